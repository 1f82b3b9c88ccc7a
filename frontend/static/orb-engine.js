// The thinking orb's geometry: for a state, a design (20 or 64) and a time,
// the frame of dots and lines, and how it is painted on a 2D context.
// A plain script with no dependencies; it publishes ThinkingOrbEngine.
(function (root) {
  'use strict';

  var PI = Math.PI;
  var TAU = 2 * PI;

  var STATE_TO_MODE = {
    working: 'orbits',
    searching: 'globe',
    solving: 'rubik',
    listening: 'wave',
    connecting: 'web',
    weaving: 'braid',
    composing: 'ribbon',
    breathing: 'ring',
    shaping: 'morph',
  };

  var BASE = {
    globe: { latRings: 17, lonDensity: 44, rBase: 0.6, rDepth: 1.7, rBoost: 1, inkFar: 0.62, inkSpan: 0.54, rsPow: 0.6, rMin: 0.3 },
    orbits: { orbitN: 12, ghostN: 40, ghostR: 0.9, ghostA: 0.5, particles: 3, partR: 1.2, partRDepth: 1.6, rsPow: 0.6, rMin: 0.3 },
    rubik: { latRings: 15, lonDensity: 40, moveCount: 14, rBase: 0.6, rDepth: 1.7, rActive: 0.3, inkFar: 0.62, inkSpan: 0.54, rsPow: 0.6, rMin: 0.3 },
    wave: { rings: 15, lonDensity: 40, rBase: 0.6, rDepth: 1.7, rsPow: 0.6, rMin: 0.3 },
    web: { nodeN: 30, thr: 0.72, signals: 5, nodeR: 1.4, nodeRDepth: 1.8, lineW: 0.8, rsPow: 0.6, rMin: 0.3 },
    braid: { strandN: 52, turns: 3, ghostN: 150, rBase: 1.2, rDepth: 1.8, rsPow: 0.6, rMin: 0.3 },
    ribbon: { lanes: 5, segs: 88, ghostN: 150, rBase: 1.1, rDepth: 1.7, rsPow: 0.6, rMin: 0.3 },
    ring: { lanes: 5, segs: 88, ghostN: 0, faceOn: 1, rBase: 1.1, rDepth: 1.7, rsPow: 0.6, rMin: 0.3 },
    morph: { rDot: 0.021, iconD: 1, rMin: 0.25 },
  };

  // Per design: speed, count factor, size factor, extra options.
  var DESIGNS = {
    64: {
      orbits: [1.885, 1, 1],
      globe: [2.015, 0.42, 1.15, { scanMul: 4.08, dimBase: 0.45 }],
      rubik: [1.82, 0.35, 1.05],
      wave: [4.388, 0.341, 1],
      web: [3.315, 1.35, 0.95],
      braid: [1.625, 0.5, 1],
      ribbon: [2.34, 0.25, 0.85, { spin: 0, bandMul: 3.9, wobMul: 1 }],
      ring: [3.24, 0.25, 0.956, { spin: 0, bandMul: 3.627, wobMul: 0.368 }],
      morph: [2.405, 0.702, 0.395, { spread: 1.45 }],
    },
    20: {
      orbits: [3.9, 0.238, 2.4],
      globe: [2.665, 0.105, 1.75, { scanMul: 4.335, dimBase: 0.45 }],
      rubik: [1.95, 0.088, 1.9],
      wave: [3.998, 0.105, 1.6],
      web: [6.63, 0.25, 1.52],
      braid: [2.75, 0.1125, 1.36],
      ribbon: [3.12, 0.051, 1.073, { spin: 0, bandMul: 4.94, wobMul: 1 }],
      ring: [3.78, 0.028, 1.622, { spin: 0, bandMul: 3.968, wobMul: 0.565 }],
      morph: [2.08, 0.53, 1.011, { spread: 1.45 }],
    },
  };

  var PAIRS = [
    ['latRings', 'lonDensity'],
    ['rings', 'lonDensity'],
    ['lanes', 'segs'],
  ];
  var COUNTS = ['orbitN', 'ghostN', 'nodeN', 'strandN', 'signals'];
  var SIZES = ['rBase', 'rDepth', 'rActive', 'rDot', 'ghostR', 'partR', 'partRDepth', 'nodeR', 'nodeRDepth'];

  // Nearest whole number, a half going upward.
  function near(v) {
    return Math.floor(v + 0.5);
  }

  // ---- shared geometry -------------------------------------------------------
  function lerp(a, b, u) {
    return a + (b - a) * u;
  }
  function fract(x) {
    return x - Math.floor(x);
  }
  function smoothstep(u) {
    return u * u * (3 - 2 * u);
  }
  function hash(x, y) {
    return fract(Math.sin(12.9898 * x + 78.233 * y) * 43758.5453);
  }
  function noise(x, y) {
    var i = Math.floor(x);
    var j = Math.floor(y);
    var fx = smoothstep(x - i);
    var fy = smoothstep(y - j);
    var h00 = hash(i, j);
    var h10 = hash(i + 1, j);
    var h01 = hash(i, j + 1);
    var h11 = hash(i + 1, j + 1);
    return h00 + (h10 - h00) * fx + (h01 - h00) * fy + (h00 - h10 - h01 + h11) * fx * fy;
  }
  function fib(i, count) {
    var g = PI * (3 - Math.sqrt(5));
    var y = 1 - (2 * (i + 0.5)) / count;
    var rho = Math.sqrt(1 - y * y);
    var th = i * g;
    return [rho * Math.cos(th), y, rho * Math.sin(th)];
  }
  function angleDiff(a, b) {
    return Math.atan2(Math.sin(a - b), Math.cos(a - b));
  }
  function makeProj(yaw, pitch, cx, cy, s) {
    var cyw = Math.cos(yaw);
    var syw = Math.sin(yaw);
    var cp = Math.cos(pitch);
    var sp = Math.sin(pitch);
    return function (x, y, z) {
      var x1 = x * cyw + z * syw;
      var z1 = -x * syw + z * cyw;
      var y2 = y * cp - z1 * sp;
      var z2 = y * sp + z1 * cp;
      return { x: cx + s * x1, y: cy - s * y2, z: z2 };
    };
  }
  function radiusScale(n, p) {
    return Math.pow(n / 300, p);
  }
  function opt(o, key, def) {
    return o && o[key] !== undefined ? o[key] : def;
  }
  function finalizeFrame(dots, lines, rMin) {
    var min = rMin === undefined ? 0.3 : rMin;
    var kept = [];
    for (var i = 0; i < dots.length; i++) {
      var d = dots[i];
      var a = d.a === undefined ? 1 : d.a;
      if (a < 0.02) continue;
      if (d.r < min) d.r = min;
      kept.push(d);
    }
    kept.sort(function (p, q) {
      return p.z - q.z;
    });
    var keptLines = [];
    for (var k = 0; k < (lines ? lines.length : 0); k++) {
      var l = lines[k];
      if ((l.a === undefined ? 1 : l.a) >= 0.02) keptLines.push(l);
    }
    return { dots: kept, lines: keptLines };
  }

  // ---- frame builders ----------------------------------------------------------
  function latLonSphere(o, latKey, visit) {
    var rings = o[latKey];
    for (var w = 0; w <= rings; w++) {
      var lam = -PI / 2 + (PI * w) / rings;
      var count = Math.max(1, near(Math.abs(Math.cos(lam)) * o.lonDensity));
      for (var k = 0; k < count; k++) visit(lam, (TAU * k) / count, w);
    }
  }

  function orbits(n, t, o) {
    var c = n / 2;
    var R = 0.82 * c;
    var proj = makeProj(0.12 * t, 0.3, c, c, 1);
    var rs = radiusScale(n, opt(o, 'rsPow', 0.6));
    var dots = [];
    var orbitN = opt(o, 'orbitN', 12);
    var ghostN = opt(o, 'ghostN', 40);
    var particles = opt(o, 'particles', 3);
    for (var e = 0; e < orbitN; e++) {
      var l = hash(e, 1.7);
      var D = hash(e, 5.2);
      var wv = hash(e, 8.9);
      var rho = R * (0.45 + 0.52 * l);
      var u = TAU * l;
      var g = Math.acos(2 * D - 1);
      var N = [Math.sin(g) * Math.cos(u), Math.cos(g), Math.sin(g) * Math.sin(u)];
      var al = Math.max(0.000001, Math.hypot(-N[1], N[0]));
      var A = [-N[1] / al, N[0] / al, 0];
      var B = [N[1] * A[2] - N[2] * A[1], N[2] * A[0] - N[0] * A[2], N[0] * A[1] - N[1] * A[0]];
      var speed = (0.25 + 0.55 * wv) * (wv <= 0.5 ? -1 : 1);
      var at = function (phi) {
        var cs = Math.cos(phi);
        var sn = Math.sin(phi);
        return proj((A[0] * cs + B[0] * sn) * rho, (A[1] * cs + B[1] * sn) * rho, (A[2] * cs + B[2] * sn) * rho);
      };
      for (var k = 0; k < ghostN; k++) {
        var p = at((TAU * k) / ghostN);
        var q = (p.z / rho + 1) / 2;
        dots.push({ x: p.x, y: p.y, z: p.z, r: opt(o, 'ghostR', 0.9) * rs, white: 0.72, a: opt(o, 'ghostA', 0.5) * (0.4 + 0.6 * q) });
      }
      for (var m = 0; m < particles; m++) {
        var pp = at(t * speed + (TAU * m) / particles + 6 * D);
        var qq = (pp.z / rho + 1) / 2;
        dots.push({ x: pp.x, y: pp.y, z: pp.z, r: (opt(o, 'partR', 1.2) + opt(o, 'partRDepth', 1.6) * qq) * rs, white: 0.3 - 0.22 * qq });
      }
    }
    return finalizeFrame(dots, null, opt(o, 'rMin', 0.3));
  }

  function globe(n, t, o) {
    var c = n / 2;
    var R = 0.82 * c;
    var proj = makeProj(0.5 * t, 0.4 + 0.06 * Math.sin(0.35 * t), c, c, R);
    var rs = radiusScale(n, o.rsPow);
    var m = t * (0.5 + 1.2 * opt(o, 'scanMul', 1));
    var dim = opt(o, 'dimBase', 1);
    var dots = [];
    latLonSphere(o, 'latRings', function (lam, phi) {
      var p = proj(Math.cos(lam) * Math.cos(phi), Math.sin(lam), Math.cos(lam) * Math.sin(phi));
      var v = (p.z + 1) / 2;
      var d = angleDiff(phi + 0.5 * t, m);
      var S = Math.exp((-d * d) / 0.18) * Math.max(0, p.z);
      dots.push({ x: p.x, y: p.y, z: p.z, r: (o.rBase + o.rDepth * v + o.rBoost * S) * rs, white: o.inkFar - o.inkSpan * v, a: dim + (1 - dim) * Math.min(1, S) });
    });
    return finalizeFrame(dots, null, o.rMin);
  }

  var MOVE_T = 0.42;
  function rubikSchedule(t, moves) {
    var L = 2 * moves * MOVE_T + 1.2;
    var u = ((t % L) + L) % L;
    var amounts = new Array(moves).fill(0);
    var active = -1;
    if (u < 2 * moves * MOVE_T) {
      var h = Math.floor(u / MOVE_T);
      var f = (u - h * MOVE_T) / MOVE_T;
      var e = 1 - Math.pow(1 - Math.min(1, f / 0.7), 3);
      var j;
      if (h < moves) {
        for (j = 0; j < h; j++) amounts[j] = 1;
        amounts[h] = e;
        active = h;
      } else {
        var k = 2 * moves - 1 - h;
        for (j = 0; j < k; j++) amounts[j] = 1;
        amounts[k] = 1 - e;
        active = k;
      }
    }
    return { amounts: amounts, active: active };
  }

  function rubik(n, t, o) {
    var c = n / 2;
    var R = 0.82 * c;
    var proj = makeProj(0.55 * t, 0.35 + 0.1 * Math.sin(0.9 * t), c, c, R);
    var rs = radiusScale(n, o.rsPow);
    var moves = o.moveCount;
    var list = [];
    for (var i = 0; i < moves; i++) {
      var lo = -1 + 0.5 * Math.min(3, Math.floor(4 * hash(i, 5.9)));
      list.push({ axis: Math.min(2, Math.floor(3 * hash(i, 2.3))), lo: lo, hi: lo + 0.5, angle: hash(i, 7.7) < 0.5 ? PI / 2 : -PI / 2 });
    }
    var sched = rubikSchedule(t, moves);
    var dots = [];
    latLonSphere(o, 'latRings', function (lam, phi) {
      var p = [Math.cos(lam) * Math.cos(phi), Math.sin(lam), Math.cos(lam) * Math.sin(phi)];
      var active = false;
      for (var m = 0; m < moves; m++) {
        var amount = sched.amounts[m];
        if (amount === 0) continue;
        var mv = list[m];
        var v = p[mv.axis];
        if (v < mv.lo || v >= mv.hi) continue;
        if (m === sched.active) active = true;
        var a = mv.angle * amount;
        var cs = Math.cos(a);
        var sn = Math.sin(a);
        if (mv.axis === 0) p = [p[0], p[1] * cs - p[2] * sn, p[1] * sn + p[2] * cs];
        else if (mv.axis === 1) p = [p[0] * cs + p[2] * sn, p[1], -p[0] * sn + p[2] * cs];
        else p = [p[0] * cs - p[1] * sn, p[0] * sn + p[1] * cs, p[2]];
      }
      var s = proj(p[0], p[1], p[2]);
      var q = (s.z + 1) / 2;
      dots.push({ x: s.x, y: s.y, z: s.z, r: (o.rBase + o.rDepth * q + (active ? o.rActive : 0)) * rs, white: o.inkFar - o.inkSpan * q - (active ? 0.14 : 0), a: 1 });
    });
    return finalizeFrame(dots, null, o.rMin);
  }

  function wave(n, t, o) {
    var c = n / 2;
    var R = 0.874 * c;
    var proj = makeProj(0.18 * t, 0.38, c, c, 1);
    var rs = radiusScale(n, o.rsPow);
    var dots = [];
    for (var p = 0; p <= o.rings; p++) {
      var lam = -PI / 2 + (PI * p) / o.rings;
      var w = 0.62 * Math.sin(2.1 * t - 0.52 * p) + 0.38 * Math.sin(1.27 * t + 0.83 * p);
      var rho = R * (0.88 + 0.105 * w);
      var count = Math.max(1, near(Math.abs(Math.cos(lam)) * o.lonDensity));
      var s = Math.max(0, w);
      for (var k = 0; k < count; k++) {
        var phi = (TAU * k) / count;
        var q3 = proj(Math.cos(lam) * Math.cos(phi) * rho, Math.sin(lam) * rho, Math.cos(lam) * Math.sin(phi) * rho);
        var q = (q3.z / R + 1) / 2;
        dots.push({ x: q3.x, y: q3.y, z: q3.z, r: (o.rBase + o.rDepth * q) * (1 + 0.4 * s) * rs, white: 0.66 - 0.56 * q - 0.1 * s });
      }
    }
    return finalizeFrame(dots, null, o.rMin);
  }

  function unit(v) {
    var l = Math.max(0.000001, Math.hypot(v[0], v[1], v[2]));
    return [v[0] / l, v[1] / l, v[2] / l];
  }

  function web(n, t, o) {
    var c = n / 2;
    var R = 0.8 * c * opt(o, 'spread', 1);
    var proj = makeProj(0.12 * t, 0.32, c, c, R);
    var rs = radiusScale(n, o.rsPow);
    var nodes = [];
    var shown = [];
    for (var i = 0; i < o.nodeN; i++) {
      var u = fib(i, o.nodeN);
      var v = unit([
        u[0] + 0.6 * (noise(0.31 * i + 9, 0.24 * t) - 0.5),
        u[1] + 0.6 * (noise(0.53 * i + 27, 0.21 * t) - 0.5),
        u[2] + 0.6 * (noise(0.77 * i + 55, 0.27 * t) - 0.5),
      ]);
      nodes.push(v);
      shown.push(proj(v[0], v[1], v[2]));
    }
    var lines = [];
    for (var a = 0; a < nodes.length; a++)
      for (var b = a + 1; b < nodes.length; b++) {
        var P = Math.hypot(nodes[a][0] - nodes[b][0], nodes[a][1] - nodes[b][1], nodes[a][2] - nodes[b][2]);
        if (P >= o.thr) continue;
        var qq = ((shown[a].z + shown[b].z) / 2 + 1) / 2;
        lines.push({ x1: shown[a].x, y1: shown[a].y, x2: shown[b].x, y2: shown[b].y, white: 0.42, a: (1 - P / o.thr) * (0.3 + 0.55 * qq), w: Math.max(0.6, o.lineW * rs) });
      }
    var dots = [];
    for (var k = 0; k < nodes.length; k++) {
      var q = (shown[k].z + 1) / 2;
      var pulse = 1 + 0.25 * Math.sin(1.4 * t + 2.7 * k);
      dots.push({ x: shown[k].x, y: shown[k].y, z: shown[k].z, r: (o.nodeR + o.nodeRDepth * q) * pulse * rs, white: 0.55 - 0.45 * q });
    }
    for (var s = 0; s < o.signals; s++) {
      var epoch = Math.floor(0.55 * t + 7.31 * s);
      var from = Math.floor(o.nodeN * hash(epoch, 3.1 * s + 1.7));
      var to = Math.floor(o.nodeN * hash(epoch, 5.7 * s + 4.2));
      if (from === to) continue;
      var f = fract(0.55 * t + 7.31 * s);
      var pt = unit([lerp(nodes[from][0], nodes[to][0], f), lerp(nodes[from][1], nodes[to][1], f), lerp(nodes[from][2], nodes[to][2], f)]);
      var sp = proj(pt[0], pt[1], pt[2]);
      var sq = (sp.z + 1) / 2;
      dots.push({ x: sp.x, y: sp.y, z: sp.z, r: (1.5 * o.nodeR + o.nodeRDepth * sq) * rs, white: 0.05, a: 0.5 + 0.5 * sq });
    }
    return finalizeFrame(dots, lines, o.rMin);
  }

  function ghostSphere(dots, count, R, proj, rs) {
    for (var i = 0; i < count; i++) {
      var f = fib(i, count);
      var p = proj(f[0] * R, f[1] * R, f[2] * R);
      var q = (p.z / R + 1) / 2;
      dots.push({ x: p.x, y: p.y, z: p.z, r: 0.8 * rs, white: 0.78, a: 0.1 + 0.22 * q });
    }
  }

  function braid(n, t, o) {
    var c = n / 2;
    var R = 0.76 * c;
    var proj = makeProj(0.4 * t, 0.3, c, c, 1);
    var rs = radiusScale(n, o.rsPow);
    var dots = [];
    ghostSphere(dots, o.ghostN, R, proj, rs);
    for (var s = 0; s < 3; s++) {
      var psi = (TAU * s) / 3;
      for (var i = 0; i < o.strandN; i++) {
        var h = (2 * fract(i / o.strandN + 0.045 * t) - 1) * 0.96;
        var rho = Math.sqrt(Math.max(0, 1 - h * h));
        var fade = Math.min(1, (1 - Math.abs(h)) / 0.1);
        var th = PI * o.turns * h + psi;
        var b = 1 + 0.075 * Math.sin(TAU * o.turns * h + 2 * psi + 0.8 * t);
        var f = rho * R * b;
        var p = proj(Math.cos(th) * f, h * R * b, Math.sin(th) * f);
        var q = (p.z / R + 1) / 2;
        dots.push({ x: p.x, y: p.y, z: p.z, r: (o.rBase + o.rDepth * q) * rs, white: 0.55 - 0.45 * q, a: fade * (0.45 + 0.55 * q) });
      }
    }
    return finalizeFrame(dots, null, o.rMin);
  }

  function ribbon(n, t, o) {
    var c = n / 2;
    var R = 0.78 * c;
    var kappa = opt(o, 'spin', 1);
    var proj = makeProj(0.1 * t * kappa, 0.3, c, c, 1);
    var rs = radiusScale(n, o.rsPow);
    var dots = [];
    ghostSphere(dots, opt(o, 'ghostN', 0), R, proj, rs);
    var faceOn = !!opt(o, 'faceOn', 0);
    var e = 0.24 * t * kappa;
    var l = faceOn ? -0.3 : 0.55 + 0.3 * Math.sin(0.18 * t) * kappa;
    var U = [Math.cos(e), 0, Math.sin(e)];
    var V = [-Math.sin(e) * Math.sin(l), Math.cos(l), Math.cos(e) * Math.sin(l)];
    var W = [U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2], U[0] * V[1] - U[1] * V[0]];
    var wob = opt(o, 'wobMul', 1);
    var x = 0.23 * wob;
    var rho = faceOn ? R / (1 + 0.85 * x) : R;
    var L = Math.max(1, near(o.lanes * opt(o, 'bandMul', 1)));
    var mid = (L - 1) / 2;
    for (var z = 0; z < L; z++) {
      var B = 0.075 * (z - mid);
      var E = Math.abs(z - mid) / Math.max(1, mid);
      for (var k = 0; k < o.segs; k++) {
        var th = (TAU * k) / o.segs;
        var v = (0.16 * Math.sin(3 * th - 1.7 * t + 0.22 * z) + 0.07 * Math.sin(5 * th + 1.1 * t)) * wob;
        var factor = faceOn ? 1 + v : 1;
        var off = faceOn ? B : B + v;
        var ct = Math.cos(th);
        var st = Math.sin(th);
        var pt = unit([U[0] * ct + V[0] * st + W[0] * off, U[1] * ct + V[1] * st + W[1] * off, U[2] * ct + V[2] * st + W[2] * off]);
        var s = rho * factor;
        var p = proj(pt[0] * s, pt[1] * s, pt[2] * s);
        var q = (p.z / R + 1) / 2;
        dots.push({ x: p.x, y: p.y, z: p.z, r: (o.rBase + o.rDepth * q) * (1 - 0.25 * E) * rs, white: 0.52 - 0.44 * q + 0.18 * E, a: 0.4 + 0.6 * q });
      }
    }
    return finalizeFrame(dots, null, o.rMin);
  }

  // A closed polygon walked by arc length.
  function walk(points, u) {
    var lengths = [];
    var total = 0;
    for (var i = 0; i < points.length; i++) {
      var a = points[i];
      var b = points[(i + 1) % points.length];
      var len = Math.hypot(b[0] - a[0], b[1] - a[1]);
      lengths.push(len);
      total += len;
    }
    var d = u * total;
    for (var k = 0; k < points.length; k++) {
      var p = points[k];
      var q = points[(k + 1) % points.length];
      if (d <= lengths[k] || k === points.length - 1) {
        if (lengths[k] === 0) return [p[0], p[1]];
        var f = Math.min(1, d / lengths[k]);
        return [lerp(p[0], q[0], f), lerp(p[1], q[1], f)];
      }
      d -= lengths[k];
    }
    return [points[0][0], points[0][1]];
  }

  var TRIANGLE = [
    [0, -0.26],
    [0.24, 0.16],
    [-0.24, 0.16],
  ];
  var SQUARE = [
    [0, -0.2],
    [0.2, -0.2],
    [0.2, 0.2],
    [-0.2, 0.2],
    [-0.2, -0.2],
  ];
  function morphShape(k, u) {
    if (k === 0) {
      var a = -PI / 2 + TAU * u;
      return [0.24 * Math.cos(a), 0.24 * Math.sin(a)];
    }
    return walk(k === 1 ? TRIANGLE : SQUARE, u);
  }

  function morph(n, t, o) {
    var c = n / 2;
    var spread = opt(o, 'spread', 1);
    var a = ((t % 6.9) + 6.9) % 6.9;
    var k = Math.min(2, Math.floor(a / 2.3));
    var tau = a - 2.3 * k;
    var mix = tau > 1.4 ? smoothstep(Math.min(1, (tau - 1.4) / 0.9)) : 0;
    var samples = [];
    for (var i = 0; i < 160; i++) {
      var p = morphShape(k, i / 160);
      var q = morphShape((k + 1) % 3, i / 160);
      samples.push([lerp(p[0], q[0], mix) * spread, lerp(p[1], q[1], mix) * spread]);
    }
    var seg = [];
    var D = 0;
    for (var s = 0; s < samples.length; s++) {
      var from = samples[s];
      var to = samples[(s + 1) % samples.length];
      var l = Math.hypot(to[0] - from[0], to[1] - from[1]);
      seg.push(l);
      D += l;
    }
    var count = Math.max(6, near(34 * opt(o, 'iconD', 1)));
    var breath = 1 + 0.02 * Math.sin(3.1 * tau);
    var dots = [];
    for (var j = 0; j < count; j++) {
      var d = (D * j) / count;
      var m = 0;
      while (m < seg.length - 1 && d > seg[m]) {
        d -= seg[m];
        m++;
      }
      var f = seg[m] > 0 ? Math.min(1, d / seg[m]) : 0;
      var pa = samples[m];
      var pb = samples[(m + 1) % samples.length];
      var x = lerp(pa[0], pb[0], f) * breath;
      var y = lerp(pa[1], pb[1], f) * breath;
      dots.push({ x: c + x * n, y: c + y * n, z: 0, r: Math.max(0.35, o.rDot * 1.35 * spread * n), white: 0.1, a: 1 });
    }
    return finalizeFrame(dots, null, o.rMin);
  }

  var MODE_FRAMES = { orbits: orbits, globe: globe, rubik: rubik, wave: wave, web: web, braid: braid, ribbon: ribbon, ring: ribbon, morph: morph };

  // ---- painting ----------------------------------------------------------------
  function grey(white, dark) {
    var v = Math.min(1, Math.max(0, white));
    return near(255 * (dark ? 1 - v : v));
  }
  function paintLines(ctx, lines, dark) {
    for (var i = 0; i < lines.length; i++) {
      var l = lines[i];
      var g = grey(l.white, dark);
      ctx.strokeStyle = 'rgba(' + g + ',' + g + ',' + g + ',' + (l.a === undefined ? 1 : l.a) + ')';
      ctx.lineWidth = l.w;
      ctx.beginPath();
      ctx.moveTo(l.x1, l.y1);
      ctx.lineTo(l.x2, l.y2);
      ctx.stroke();
    }
  }
  function paint(ctx, dots, dark) {
    for (var i = 0; i < dots.length; i++) {
      var d = dots[i];
      var g = grey(d.white, dark);
      ctx.fillStyle = 'rgba(' + g + ',' + g + ',' + g + ',' + (d.a === undefined ? 1 : d.a) + ')';
      ctx.beginPath();
      ctx.arc(d.x, d.y, d.r, 0, TAU);
      ctx.fill();
    }
  }
  function paintFrame(ctx, frame, dark) {
    if (frame.lines && frame.lines.length) paintLines(ctx, frame.lines, dark);
    paint(ctx, frame.dots, dark);
  }

  var MODE_DRAWS = {};
  Object.keys(MODE_FRAMES).forEach(function (mode) {
    MODE_DRAWS[mode] = function (ctx, n, t, dark, opts) {
      paintFrame(ctx, MODE_FRAMES[mode](n, t, opts), dark);
    };
  });

  // ---- presets -------------------------------------------------------------------
  var cache = {};
  function resolvePreset(state, design) {
    var key = state + '-' + design;
    if (cache[key]) return cache[key];
    var mode = STATE_TO_MODE[state] || 'orbits';
    var table = DESIGNS[design];
    if (!table) throw new Error('unknown orb design ' + design + ' (only 20 and 64 exist)');
    var row = table[mode];
    var speed = row[0];
    var k = row[1];
    var size = row[2];
    var extra = row[3];
    var opts = {};
    var base = BASE[mode];
    Object.keys(base).forEach(function (name) {
      opts[name] = base[name];
    });
    if (k !== 1) {
      var scaled = {};
      PAIRS.forEach(function (pair) {
        var a = pair[0];
        var b = pair[1];
        if (opts[a] === undefined || opts[b] === undefined || scaled[a] || scaled[b]) return;
        opts[a] = Math.max(2, near(opts[a] * Math.sqrt(k)));
        opts[b] = Math.max(2, near(opts[b] * Math.sqrt(k)));
        scaled[a] = scaled[b] = true;
      });
      COUNTS.forEach(function (name) {
        if (opts[name] === undefined || opts[name] === 0 || scaled[name]) return;
        opts[name] = Math.max(1, near(opts[name] * k));
      });
      if (opts.iconD !== undefined) opts.iconD = Math.max(0.02, opts.iconD * k);
    }
    if (size !== 1)
      SIZES.forEach(function (name) {
        if (opts[name] !== undefined) opts[name] *= size;
      });
    if (extra)
      Object.keys(extra).forEach(function (name) {
        opts[name] = extra[name];
      });
    var resolved = { mode: mode, speed: speed, opts: opts };
    cache[key] = resolved;
    return resolved;
  }

  root.ThinkingOrbEngine = {
    resolvePreset: resolvePreset,
    STATE_TO_MODE: STATE_TO_MODE,
    MODE_FRAMES: MODE_FRAMES,
    MODE_DRAWS: MODE_DRAWS,
    paintFrame: paintFrame,
    paint: paint,
    paintLines: paintLines,
    finalizeFrame: finalizeFrame,
    radiusScale: radiusScale,
    makeProj: makeProj,
  };
})(typeof window !== 'undefined' ? window : globalThis);

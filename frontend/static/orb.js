// The thinking orb's renderer: mounts orbs, drives all of them from one
// animation loop, follows the surface theme, the pixel ratio, visibility and
// reduced motion, and falls back to three plain dots whenever it can't draw.
// A plain script; it publishes ThinkingOrb and uses ThinkingOrbEngine when present.
(function (root) {
  'use strict';

  // A second evaluation first retires the orbs of the first, so that no loop
  // keeps driving canvases that are no longer in the document.
  if (root.ThinkingOrb && typeof root.ThinkingOrb.destroyAll === 'function') {
    try {
      root.ThinkingOrb.destroyAll();
    } catch (e) {
      // The old renderer is going away either way.
    }
  }

  var STATES = ['working', 'searching', 'solving', 'listening', 'connecting', 'weaving', 'composing', 'breathing', 'shaping'];
  var STATE_LABELS = {
    working: 'Working',
    searching: 'Searching',
    solving: 'Thinking',
    listening: 'Listening',
    connecting: 'Connecting',
    weaving: 'Working',
    composing: 'Writing',
    breathing: 'Waiting',
    shaping: 'Analyzing',
  };
  var DPR_CAP = 2;
  var STATIC_T = 0.6;
  var MAX_GAP_MS = 100;

  var doc = root.document;
  var all = new Set();
  var live = new Set();
  var rafId = 0;

  function engine() {
    var e = root.ThinkingOrbEngine;
    return e && typeof e.resolvePreset === 'function' && e.MODE_DRAWS && e.STATE_TO_MODE ? e : null;
  }

  function normalState(s) {
    return STATES.indexOf(s) >= 0 ? s : 'working';
  }

  function media(q) {
    try {
      return root.matchMedia ? root.matchMedia(q) : null;
    } catch (e) {
      return null;
    }
  }

  function onChange(mq, fn) {
    if (!mq) return function () {};
    if (mq.addEventListener) {
      mq.addEventListener('change', fn);
      return function () {
        mq.removeEventListener('change', fn);
      };
    }
    if (mq.addListener) {
      mq.addListener(fn);
      return function () {
        mq.removeListener(fn);
      };
    }
    return function () {};
  }

  function deviceRatio() {
    var r = Number(root.devicePixelRatio);
    return Math.min(DPR_CAP, r > 0 ? r : 1);
  }

  var reducedQuery = media('(prefers-reduced-motion: reduce)');
  var reduced = !!(reducedQuery && reducedQuery.matches);
  onChange(reducedQuery, function () {
    reduced = !!reducedQuery.matches;
    all.forEach(function (orb) {
      orb.reducedChanged();
    });
  });

  // ---- the shared loop -----------------------------------------------------------
  function tick(now) {
    rafId = 0;
    live.forEach(function (orb) {
      orb.frame(now);
    });
    schedule();
  }

  function schedule() {
    if (rafId || live.size === 0 || (doc && doc.hidden) || !root.requestAnimationFrame) return;
    rafId = root.requestAnimationFrame(tick);
  }

  function cancel() {
    if (rafId && root.cancelAnimationFrame) root.cancelAnimationFrame(rafId);
    rafId = 0;
  }

  if (doc) {
    doc.addEventListener('visibilitychange', function () {
      if (doc.hidden) cancel();
      all.forEach(function (orb) {
        orb.sync();
      });
      if (!doc.hidden) {
        live.forEach(function (orb) {
          orb.last = null;
        });
        schedule();
      }
    });
  }

  var observer =
    typeof root.IntersectionObserver === 'function'
      ? new root.IntersectionObserver(
          function (entries) {
            entries.forEach(function (e) {
              var orb = e.target.__thinkingOrb;
              if (orb) orb.setVisible(e.isIntersecting);
            });
          },
          { threshold: 0 },
        )
      : null;

  // The pixel ratio query is set up again for each new ratio.
  var stopRatioWatch = function () {};
  function watchRatio() {
    stopRatioWatch();
    var mq = media('(resolution: ' + deviceRatio() + 'dppx)');
    stopRatioWatch = onChange(mq, function () {
      all.forEach(function (orb) {
        orb.measure();
      });
      watchRatio();
    });
  }
  watchRatio();

  function setImportant(el, name, value) {
    el.style.setProperty(name, value, 'important');
  }

  function makeDots(orbEl) {
    while (orbEl.firstChild) orbEl.removeChild(orbEl.firstChild);
    orbEl.style.display = 'inline-flex';
    orbEl.style.alignItems = 'center';
    orbEl.style.justifyContent = 'center';
    orbEl.style.gap = '3px';
    for (var i = 0; i < 3; i++) {
      var dot = doc.createElement('span');
      dot.className = 'thinking-orb-dot';
      dot.style.cssText = 'display:inline-block;width:4px;height:4px;border-radius:50%;background:currentColor;opacity:0.7';
      orbEl.appendChild(dot);
      if (!reduced && dot.animate)
        dot.animate([{ opacity: 0.25 }, { opacity: 0.9 }, { opacity: 0.25 }], { duration: 1200, delay: i * 160, iterations: Infinity });
    }
  }

  // ---- one orb ---------------------------------------------------------------------
  function create(container, options) {
    var o = options || {};
    var size = Number(o.size) > 0 ? Number(o.size) : 22;
    var design = o.preset === 20 || o.preset === 64 ? o.preset : size >= 28 ? 64 : 20;
    var fps = Math.max(1, Number(o.fps) || 30);
    var state = normalState(o.state || 'working');
    var ariaGiven = typeof o.ariaLabel === 'string' && o.ariaLabel !== '';
    var theme = o.theme === 'dark' || o.theme === 'light' ? o.theme : 'auto';
    var speedMul = Number(o.speed) || 1;

    var wrapper = doc.createElement('span');
    wrapper.className = 'thinking-orb' + (o.className ? ' ' + o.className : '');
    wrapper.style.display = 'inline-flex';
    wrapper.style.alignItems = 'center';
    wrapper.style.gap = '6px';
    var orbEl = doc.createElement('span');
    orbEl.className = 'thinking-orb-figure';
    orbEl.setAttribute('role', 'img');
    orbEl.setAttribute('aria-label', ariaGiven ? o.ariaLabel : STATE_LABELS[state] || 'Working');
    setImportant(orbEl, 'width', size + 'px');
    setImportant(orbEl, 'height', size + 'px');
    orbEl.style.display = 'inline-block';
    orbEl.style.flex = 'none';
    wrapper.appendChild(orbEl);
    var labelEl = null;
    if (o.label) {
      labelEl = doc.createElement('span');
      labelEl.className = 'thinking-orb-label';
      labelEl.setAttribute('aria-live', 'polite');
      labelEl.setAttribute('aria-atomic', 'true');
      labelEl.textContent = String(o.label);
      wrapper.appendChild(labelEl);
    }
    container.appendChild(wrapper);

    var handle = {
      el: wrapper,
      orbEl: orbEl,
      labelEl: labelEl,
      isFallback: false,
      setState: function () {},
      setLabel: setLabel,
      setSpeed: function () {},
      setTheme: function () {},
      pause: function () {},
      resume: function () {},
      destroy: function () {
        if (wrapper.parentNode) wrapper.parentNode.removeChild(wrapper);
      },
    };

    function setLabel(text) {
      if (!labelEl) return;
      var t = text == null ? '' : String(text);
      if (labelEl.textContent === t) return;
      labelEl.textContent = t;
      if (labelEl.animate && !reduced) labelEl.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 220, easing: 'ease-out' });
    }

    function toDots() {
      makeDots(orbEl);
      handle.isFallback = true;
    }

    var eng = engine();
    if (!eng || !doc) {
      toDots();
      return handle;
    }
    var canvas = doc.createElement('canvas');
    canvas.setAttribute('aria-hidden', 'true');
    setImportant(canvas, 'width', size + 'px');
    setImportant(canvas, 'height', size + 'px');
    setImportant(canvas, 'display', 'block');
    var ctx = null;
    try {
      ctx = canvas.getContext('2d');
    } catch (e) {
      ctx = null;
    }
    if (!ctx) {
      toDots();
      return handle;
    }
    orbEl.appendChild(canvas);

    var orb = {
      preset: eng.resolvePreset(state, design),
      dark: true,
      dpr: deviceRatio(),
      gap: 1000 / fps,
      paused: false,
      visible: true,
      destroyed: false,
      broken: false,
      time: reduced ? STATIC_T : 0,
      last: null,
      lastPaint: -Infinity,
      inLoop: false,
      stopTheme: function () {},
    };

    function wants() {
      return !orb.destroyed && !orb.broken && !reduced && orb.visible && !orb.paused && !(doc && doc.hidden);
    }

    orb.sync = function () {
      var w = wants();
      if (w && !live.has(orb)) {
        orb.last = null;
        live.add(orb);
        schedule();
      } else if (!w && live.has(orb)) {
        live.delete(orb);
        if (!live.size) cancel();
      }
    };

    function breakDown() {
      orb.broken = true;
      live.delete(orb);
      if (canvas.parentNode) canvas.parentNode.removeChild(canvas);
      toDots();
    }

    orb.paint = function () {
      if (orb.destroyed || orb.broken) return;
      var k = (size * orb.dpr) / design;
      try {
        ctx.setTransform(k, 0, 0, k, 0, 0);
        ctx.clearRect(0, 0, design, design);
        eng.MODE_DRAWS[orb.preset.mode](ctx, design, orb.time, orb.dark, orb.preset.opts);
      } catch (e) {
        // A painter that throws once would throw on every frame.
        breakDown();
      }
    };

    orb.measure = function () {
      if (orb.destroyed || orb.broken) return;
      orb.dpr = deviceRatio();
      var px = Math.max(1, Math.round(size * orb.dpr));
      canvas.width = px;
      canvas.height = px;
      orb.paint();
    };

    orb.frame = function (now) {
      var dt = orb.last == null ? 0 : Math.min(now - orb.last, MAX_GAP_MS);
      orb.last = now;
      orb.time += (dt / 1000) * orb.preset.speed * speedMul;
      if (now - orb.lastPaint < orb.gap) return;
      orb.lastPaint = now;
      if (deviceRatio() !== orb.dpr) orb.measure();
      else orb.paint();
    };

    orb.setVisible = function (v) {
      orb.visible = v;
      orb.sync();
    };

    orb.reducedChanged = function () {
      if (reduced) {
        orb.time = STATIC_T;
        orb.paint();
      }
      orb.sync();
    };

    // Theme: dark unless a themed ancestor says "light", or, without one, the
    // system prefers a light scheme.
    function surfaceAncestor() {
      return container && container.closest ? container.closest('[data-orb-surface]') : null;
    }
    function resolveDark() {
      if (theme === 'dark') return true;
      if (theme === 'light') return false;
      var anc = surfaceAncestor();
      if (anc) return anc.getAttribute('data-orb-surface') !== 'light';
      var mq = media('(prefers-color-scheme: light)');
      return !(mq && mq.matches);
    }
    function retheme() {
      var d = resolveDark();
      if (d !== orb.dark) {
        orb.dark = d;
        orb.paint();
      }
    }
    function watchTheme() {
      orb.stopTheme();
      orb.stopTheme = function () {};
      if (theme !== 'auto') return;
      var anc = surfaceAncestor();
      if (anc && typeof root.MutationObserver === 'function') {
        var mo = new root.MutationObserver(retheme);
        mo.observe(anc, { attributes: true, attributeFilter: ['data-orb-surface'] });
        orb.stopTheme = function () {
          mo.disconnect();
        };
        orb.themeWatched = true;
      } else if (!anc) {
        orb.stopTheme = onChange(media('(prefers-color-scheme: light)'), retheme);
        orb.themeWatched = true;
      }
    }

    handle.setState = function (s) {
      var next = normalState(s);
      if (next === state) return;
      state = next;
      orb.preset = eng.resolvePreset(state, design);
      if (!ariaGiven) orbEl.setAttribute('aria-label', STATE_LABELS[state] || 'Working');
      if (!orb.themeWatched) watchTheme();
      orb.dark = resolveDark();
      orb.paint();
    };
    handle.setSpeed = function (n) {
      var v = Number(n);
      speedMul = v ? v : 1;
    };
    handle.setTheme = function (t) {
      theme = t === 'dark' || t === 'light' ? t : 'auto';
      orb.themeWatched = false;
      watchTheme();
      orb.dark = resolveDark();
      orb.paint();
    };
    handle.pause = function () {
      orb.paused = true;
      orb.sync();
    };
    handle.resume = function () {
      orb.paused = false;
      orb.sync();
    };
    handle.destroy = function () {
      if (orb.destroyed) return;
      orb.destroyed = true;
      live.delete(orb);
      all.delete(orb);
      if (!live.size) cancel();
      if (observer) observer.unobserve(canvas);
      orb.stopTheme();
      if (wrapper.parentNode) wrapper.parentNode.removeChild(wrapper);
    };
    orb.destroy = handle.destroy;

    all.add(orb);
    canvas.__thinkingOrb = orb;
    if (observer) observer.observe(canvas);
    watchTheme();
    orb.dark = resolveDark();
    orb.measure();
    orb.sync();
    return handle;
  }

  function destroyAll() {
    Array.from(all).forEach(function (orb) {
      try {
        orb.destroy();
      } catch (e) {
        // Go on with the others.
      }
    });
    all.clear();
    live.clear();
    cancel();
  }

  root.ThinkingOrb = {
    create: create,
    get isAvailable() {
      return !!engine();
    },
    destroyAll: destroyAll,
    STATES: STATES,
    STATE_LABELS: STATE_LABELS,
  };
})(typeof window !== 'undefined' ? window : globalThis);

// @ts-check
// The ask-at-cursor overlay: the pill beside the pointer, the notice, and the
// panel in which the user asks about what is under the pointer or hands the
// desktop agent a task. A plain script on the framework's global object; its
// pure parts also load under a test runner (see the end of the file).
/** @typedef {import('../src/shortcuts/contract').CommandArgs} CommandArgs */
/** @typedef {import('../src/shortcuts/contract').CommandResults} CommandResults */
/** @typedef {import('../src/shortcuts/contract').EventPayloads} EventPayloads */
/** @typedef {import('../src/platform/types').TrovikApi} TrovikApi */
/** @typedef {{ setState(state: string): void, pause(): void, resume(): void, destroy(): void }} Orb */
/** @typedef {Window & typeof globalThis & { ThinkingOrb?: { create(host: HTMLElement, options: object): Orb } }} PageWindow */
/** @template {keyof CommandArgs} C @typedef {import('../src/shortcuts/commands').ArgsOf<C>} ArgsOf */
/** @typedef {<C extends keyof CommandArgs>(cmd: C, ...args: ArgsOf<C>) => Promise<CommandResults[C]>} Invoke */
/** @typedef {<C extends keyof CommandArgs>(cmd: C, ...args: ArgsOf<C>) => Promise<CommandResults[C] | void>} Quiet */
(function (root) {
  'use strict';

  // ---- constants --------------------------------------------------------------------
  var PILL_AUTOHIDE_MS = 4500;
  var TOAST_AUTOHIDE_MS = 2200;
  var THREAD_KEEP_MS = 300000;
  var MIN_OVERLAY_HEIGHT = 132;
  var ROOT_CHROME_PX = 14;
  var ASK_TIMEOUT_MS = 55000;
  var ASK_WEB_TIMEOUT_MS = 90000;
  var TIMEOUT_TEXT = "Request timed out - the backend didn't respond.";

  var LOOK_KEY = 'trovik-ocella-look';
  var BOT_KEY = 'trovik-ocella-bot';
  var PROJECT_KEY = 'trovik-active-project';
  var LOOK_DEFAULT = { alpha: 72, shine: true, halo: true, blur: true };
  var LOOK_PRESETS = { solid: { alpha: 100, shine: false }, glass: { alpha: 72, shine: true }, clear: { alpha: 40, shine: true } };
  var BOT_PX = { s: 26, m: 32, l: 40 };
  var BUBBLE_PAD = 6;
  var STEP_ICON = { plan: '💭', tool: '⚙', 'tool-result': '↳', error: '!' };

  // ---- text helpers -----------------------------------------------------------------
  function escapeHtml(text) {
    return String(text == null ? '' : text)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  function truncate(text, n) {
    if (text == null) return '';
    var chars = Array.from(String(text));
    return chars.length > n ? chars.slice(0, n - 1).join('') + '…' : String(text);
  }

  function words(list) {
    return list
      .map(function (w) {
        return w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/ /g, '\\s+');
      })
      .join('|');
  }
  function startsWith(list) {
    return new RegExp('^(?:' + words(list) + ')(?![\\w\'’])', 'i');
  }
  function anywhere(list, extra) {
    return new RegExp('(?:^|[^\\w\'’])(?:' + words(list) + (extra ? '|' + extra : '') + ')(?![\\w\'’])', 'i');
  }

  // ---- naming what is under the pointer ---------------------------------------------
  var JUNK_TITLE = /^(?:chrome legacy window|chrome_widgetwin_\d+|chrome_renderwidgethosthwnd|intermediate d3d window|default ime|msctfime ui|zuvavez|program manager)$/i;
  var PLAIN_ROLES = /^(?:pane|document|group|window|custom|client)$/i;

  function prettyApp(name) {
    var s = String(name || '')
      .replace(/\.exe$/i, '')
      .trim();
    return s ? s.charAt(0).toUpperCase() + s.slice(1) : '';
  }

  function appSummary(p) {
    var ctx = (p && p.context) || {};
    var app = prettyApp(ctx.process_name);
    var title = String(ctx.window_title || '').trim();
    if (JUNK_TITLE.test(title)) title = '';
    if (app && title.toLowerCase().endsWith(app.toLowerCase())) {
      title = title.slice(0, title.length - app.length).replace(/[\s|–—-]+$/, '');
    }
    if (app && title) return app + ' · ' + title;
    return app || title;
  }

  function elementSummary(p) {
    var el = p && p.element;
    if (!el) return '';
    var parts = [];
    var role = String(el.role || '').trim();
    var name = String(el.name || '').trim();
    var value = String(el.value || '').trim();
    if (role && !PLAIN_ROLES.test(role)) parts.push(role);
    if (name && !JUNK_TITLE.test(name)) parts.push(name);
    if (value && value !== name) parts.push(value);
    return parts.join(' · ');
  }

  function elementContextForAI(p) {
    var summary = elementSummary(p);
    var container = String((p && p.element && p.element.container) || '').trim();
    if (container && summary.indexOf(container) === -1) return summary ? summary + ' (in: ' + container + ')' : '(in: ' + container + ')';
    return summary;
  }

  // ---- routing ----------------------------------------------------------------------
  var QUESTION_START = startsWith([
    'what', "what's", 'whats', 'why', 'how', "how's", 'who', "who's", 'whose', 'when', 'where', 'which', 'is', 'are', 'was',
    'were', 'can', 'could', 'does', 'do', 'did', 'should', 'would', 'will', 'explain', 'summarize', 'summarise', 'translate',
    'define', 'describe', 'tell me', 'compare', 'meaning', 'difference', 'search', 'look up', 'lookup', 'research', 'find out', 'google',
  ]);
  var TASK_START = startsWith([
    'open', 'close', 'click', 'create', 'make', 'write', 'type', 'send', 'run', 'install', 'go to', 'goto', 'navigate', 'download',
    'save', 'delete', 'remove', 'move', 'copy', 'paste', 'rename', 'set', 'turn', 'start', 'stop', 'play', 'pause', 'fix', 'build',
    'deploy', 'update', 'upgrade', 'add', 'edit', 'change', 'fill', 'submit', 'book', 'order', 'buy', 'schedule', 'reply', 'email',
    'message', 'organize', 'organise', 'sort', 'clean', 'format', 'convert', 'resize', 'launch', 'switch', 'minimize', 'maximize',
    'scroll', 'select', 'drag', 'press', 'put', 'insert', 'do', 'help me', 'please',
  ]);
  var NOT_A_TASK_START = startsWith(['how', 'what', 'which', 'can you tell', 'do you know']);
  var WEB_HINT = anywhere(
    [
      'latest', 'current', 'today', 'tonight', 'yesterday', 'this week', 'news', 'price', 'prices', 'cost', 'weather', 'forecast',
      'stock', 'score', 'scores', 'release', 'released', 'version', 'who is', 'who was', 'when did', 'when is', 'search', 'look up',
      'lookup', 'google', 'research', 'find out', 'how much', 'near me', 'review', 'reviews', 'versus', 'compare',
    ],
    '20[2-9]\\d|best\\s.*?\\b(?:for|in|of)|vs\\.?',
  );
  var HOVER_HINT = anywhere([
    'this', 'here', 'that', 'screen', 'window', 'page', 'button', 'error', 'under my mouse', 'under the mouse', 'under my cursor',
    'under the cursor', "what's this", 'what is this', "what's that", 'what is that', "what's here", 'what is here', 'selected', 'highlighted',
  ]);
  var WEB_OVER_HOVER = anywhere(['search', 'look up', 'latest', 'news', 'price']);

  // opts: {agentMode, webChip}
  function routeFor(text, opts) {
    var t = String(text || '').trim();
    if (/^\/live(?![\w])/i.test(t)) return 'task';
    if (!opts.agentMode) return 'question';
    if (!t) return 'question';
    if (opts.webChip) return 'question';
    if (TASK_START.test(t) && !NOT_A_TASK_START.test(t)) return 'task';
    if (/\?$/.test(t) || QUESTION_START.test(t) || WEB_HINT.test(t)) return 'question';
    return 'task';
  }

  function needsWeb(text, opts) {
    if (opts && opts.webChip) return true;
    var t = String(text || '');
    if (HOVER_HINT.test(t) && !WEB_OVER_HOVER.test(t)) return false;
    return WEB_HINT.test(t);
  }

  // ---- errors -----------------------------------------------------------------------
  /** @type {Array<[RegExp, string]>} */
  var FRIENDLY = [
    [/not signed in/i, "You're not signed in. Click ⤢ to open the Nolari Zuvavez window and sign in first."],
    [/can't reach|network|timed out|connect/i, "Can't reach Nolari Vantor. Check your internet or the Backend URL in Settings (⤢ → ⚙)."],
    [/empty response/i, "The model didn't respond after several tries - it may be under heavy load. Try again in a moment."],
    [/step limit/i, 'That task took more steps than I could finish in one go. Try breaking it into smaller steps.'],
    [/daily message limit|daily limit/i, "You've hit today's free message limit. It resets daily - try again tomorrow."],
    [
      /referer|permission_denied|rejected every configured api key|api key not valid/i,
      "The backend's Gemini API key is misconfigured (not something you can fix here) - let the app owner know it needs a working key.",
    ],
    [
      /exceeded your current quota|check your plan and billing|quota_exceeded|resource_exhausted/i,
      "The Gemini API quota/billing limit has been reached - this won't resolve by retrying. Check the plan/billing for the API key in use, or switch to a different key in Settings.",
    ],
    [/429|rate limit/i, 'Too many requests right now - wait a few seconds and try again.'],
  ];

  function errorMessage(error) {
    if (error && typeof error === 'object' && 'message' in error) return String(error.message);
    return String(error);
  }

  function friendlyError(error) {
    var message = errorMessage(error);
    for (var i = 0; i < FRIENDLY.length; i++) if (FRIENDLY[i][0].test(message)) return FRIENDLY[i][1];
    return message;
  }

  // ---- markdown (escape first: the only markup is the renderer's own) ---------------
  var NUL = '\u0000';

  function setAsideCode(html, spans) {
    return html.replace(/`([^`]+)`/g, function (_, code) {
      spans.push(code);
      return NUL + (spans.length - 1) + NUL;
    });
  }
  function putBackCode(html, spans) {
    return html.replace(/\u0000(\d+)\u0000/g, function (_, n) {
      return '<code>' + spans[Number(n)] + '</code>';
    });
  }

  function renderInlineRich(text) {
    var spans = [];
    var html = setAsideCode(escapeHtml(text), spans);
    html = html
      .replace(/\*\*(?=\S)([\s\S]*?\S)\*\*/g, '<strong>$1</strong>')
      .replace(/__(?=\S)([\s\S]*?\S)__/g, '<strong>$1</strong>')
      .replace(/(^|[^\w*])\*(?!\s)([^*]*?[^\s*])\*(?![\w*])/g, '$1<em>$2</em>')
      .replace(/~~(?=\S)([\s\S]*?\S)~~/g, '<del>$1</del>')
      .replace(/\[([^\]]+)\]\((https?:\/\/[^\s)]+)\)/g, function (_, label, href) {
        return '<a href="' + href + '" target="_blank" rel="noopener noreferrer">' + label + '</a>';
      })
      .replace(/(^|[\s(])(https?:\/\/[^\s<)]+)/g, function (all, before, href, offset, whole) {
        // Already inside a link made above.
        if (/href="$/.test(whole.slice(0, offset + before.length))) return all;
        return before + '<a href="' + href + '" target="_blank" rel="noopener noreferrer">' + href + '</a>';
      });
    return putBackCode(html, spans);
  }

  function renderInlineMarkdown(text) {
    if (!text) return '';
    var spans = [];
    var html = setAsideCode(escapeHtml(text), spans)
      .replace(/\*\*(?=\S)([\s\S]*?\S)\*\*/g, '<strong>$1</strong>')
      .replace(/(^|[^*])\*(?!\*)([^*]+)\*(?!\*)/g, '$1<em>$2</em>');
    return putBackCode(html, spans);
  }

  var LIST_ITEM = /^(\s*)([-*+]|(\d+)[.)])\s+(.*)$/;
  var TABLE_SEP = /^\|?\s*:?-{2,}/;

  function tableCells(line) {
    return line
      .trim()
      .replace(/^\|/, '')
      .replace(/\|$/, '')
      .split('|')
      .map(function (c) {
        return renderInlineRich(c.trim());
      });
  }

  function renderList(items) {
    var base = items[0].indent;
    var numbered = items[0].num !== null;
    function li(item) {
      var body = renderInlineRich(item.text);
      item.more.forEach(function (m) {
        body += '<br>' + renderInlineRich(m);
      });
      return body;
    }
    function open(isNum, first) {
      if (!isNum) return '<ul>';
      return first && first.num > 1 ? '<ol start="' + first.num + '">' : '<ol>';
    }
    var out = open(numbered, items[0]);
    var i = 0;
    while (i < items.length) {
      var item = items[i];
      var attr = item.num !== null && item.num > 0 ? ' value="' + item.num + '"' : '';
      out += '<li' + (numbered ? attr : '') + '>' + li(item);
      i++;
      if (i < items.length && items[i].indent > base + 1) {
        var nested = [];
        while (i < items.length && items[i].indent > base + 1) nested.push(items[i++]);
        var nestedNum = nested[0].num !== null;
        out += open(nestedNum, nested[0]);
        nested.forEach(function (n) {
          var a = nestedNum && n.num !== null && n.num > 0 ? ' value="' + n.num + '"' : '';
          out += '<li' + a + '>' + li(n) + '</li>';
        });
        out += nestedNum ? '</ol>' : '</ul>';
      }
      out += '</li>';
    }
    return out + (numbered ? '</ol>' : '</ul>');
  }

  function renderMarkdown(text) {
    if (!text) return '';
    var lines = String(text).replace(/\r\n?/g, '\n').split('\n');
    var out = '';
    var para = [];
    function flush() {
      if (para.length) out += '<p>' + para.join('<br>') + '</p>';
      para = [];
    }
    var i = 0;
    while (i < lines.length) {
      var line = lines[i];
      var t = line.trim();
      var fence = /^```([\w+-]*)/.exec(t);
      if (fence) {
        flush();
        var code = [];
        i++;
        while (i < lines.length && !/^```/.test(lines[i].trim())) code.push(lines[i++]);
        i++;
        out +=
          '<div class="code-block"><div class="code-head"><span>' + escapeHtml(fence[1] || 'code') +
          '</span><button type="button" data-action="copy-code">Copy</button></div><pre><code>' +
          escapeHtml(code.join('\n')) + '</code></pre></div>';
        continue;
      }
      if (!t) {
        flush();
        i++;
        continue;
      }
      if (/^(?:-{3,}|\*{3,}|_{3,})$/.test(t)) {
        flush();
        out += '<hr>';
        i++;
        continue;
      }
      var heading = /^(#{1,6})\s+(.*?)[\s#]*$/.exec(t);
      if (heading) {
        flush();
        var level = Math.min(heading[1].length + 1, 5);
        out += '<h' + level + '>' + renderInlineRich(heading[2]) + '</h' + level + '>';
        i++;
        continue;
      }
      if (t.charAt(0) === '|' && i + 1 < lines.length && TABLE_SEP.test(lines[i + 1].trim())) {
        flush();
        var head = tableCells(line);
        i += 2;
        var rows = [];
        while (i < lines.length && lines[i].trim().charAt(0) === '|') rows.push(tableCells(lines[i++]));
        out +=
          '<div class="table-box"><table><thead><tr>' +
          head.map(function (c) { return '<th>' + c + '</th>'; }).join('') +
          '</tr></thead><tbody>' +
          rows.map(function (r) { return '<tr>' + r.map(function (c) { return '<td>' + c + '</td>'; }).join('') + '</tr>'; }).join('') +
          '</tbody></table></div>';
        continue;
      }
      if (t.charAt(0) === '>') {
        flush();
        var quoted = [];
        while (i < lines.length && lines[i].trim().charAt(0) === '>') quoted.push(lines[i++].trim().replace(/^> ?/, ''));
        out += '<blockquote>' + renderMarkdown(quoted.join('\n')) + '</blockquote>';
        continue;
      }
      var m = LIST_ITEM.exec(line);
      if (m) {
        flush();
        /** @type {Array<{ indent: number, num: number | null, text: string, more: string[] }>} */
        var items = [];
        while (i < lines.length) {
          var im = LIST_ITEM.exec(lines[i]);
          if (im) {
            items.push({ indent: im[1].length, num: im[3] !== undefined ? Number(im[3]) : null, text: im[4].trim(), more: [] });
            i++;
          } else if (lines[i].trim() && /^ {2,}/.test(lines[i])) {
            items[items.length - 1].more.push(lines[i].trim());
            i++;
          } else if (!lines[i].trim()) {
            var j = i;
            while (j < lines.length && !lines[j].trim()) j++;
            if (j < lines.length && LIST_ITEM.test(lines[j])) i = j;
            else break;
          } else break;
        }
        out += renderList(items);
        continue;
      }
      para.push(renderInlineRich(t));
      i++;
    }
    flush();
    return out;
  }

  // ---- look -------------------------------------------------------------------------
  // A stored object, or null when the text is missing or not JSON.
  function parseStored(raw) {
    try {
      var v = JSON.parse(raw);
      return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
    } catch (e) {
      return null;
    }
  }

  function readLook(raw) {
    var v = parseStored(raw);
    if (!v) return Object.assign({}, LOOK_DEFAULT);
    var alpha = Math.round(Number(v.alpha));
    return {
      alpha: Number.isFinite(alpha) ? Math.min(100, Math.max(10, alpha)) : 72,
      shine: v.shine !== false,
      halo: v.halo !== false,
      blur: v.blur !== false,
    };
  }

  function botBox(raw) {
    var style = parseStored(raw) || {};
    var px = Object.prototype.hasOwnProperty.call(BOT_PX, style.size) ? BOT_PX[style.size] : 32;
    var bubble = style.bubble !== false;
    return { px: px, bubble: bubble, box: bubble ? px + 2 * BUBBLE_PAD : px };
  }

  function answerHeight(availHeight) {
    var h = Number(availHeight) > 0 ? Number(availHeight) : 900;
    return Math.round(Math.min(760, Math.max(520, 0.75 * h)));
  }

  // The window height for a panel content height (Algorithms of sizing).
  function overlayHeight(natural, current, maxHeight, growOnly) {
    var cap = Math.max(maxHeight, growOnly ? current : 0, MIN_OVERLAY_HEIGHT);
    return Math.min(cap, Math.max(MIN_OVERLAY_HEIGHT, natural + ROOT_CHROME_PX));
  }

  // A run that answered ended by itself, unless it was stopped or failed on the way.
  function ranToItsEnd(reply) {
    var status = reply && reply.status;
    return status !== 'stopped' && status !== 'failed';
  }

  function formatDuration(ms) {
    var s = Math.max(1, Math.round(ms / 1000));
    var m = Math.floor(s / 60);
    return m > 0 ? m + 'm ' + (s % 60) + 's' : s + 's';
  }

  // ---- history texts ----------------------------------------------------------------
  var MARKER_LINE = /^\s*(?:\[[A-Z][A-Z0-9 _-]+\]|Application:|Window:|Cursor position:|URL:|Page:|Selected text)/;
  var SCAFFOLDED = /hovering over this|zuvavez hover context|\[task\]|\[current page\]|application:\s|cursor position:/i;

  // Stored texts carry the prompt scaffolding the native side adds.
  function cleanUserText(text) {
    var t = String(text == null ? '' : text);
    var task = t.lastIndexOf('[TASK]');
    if (task !== -1) t = t.slice(task + 6);
    var asks = t.toLowerCase().lastIndexOf('asks:');
    if (asks !== -1) t = t.slice(asks + 5);
    return t
      .split('\n')
      .filter(function (line) {
        return !MARKER_LINE.test(line);
      })
      .join('\n')
      .trim();
  }

  function cleanTitle(title) {
    var t = String(title == null ? '' : title).trim();
    if (!t) return 'Untitled chat';
    if (SCAFFOLDED.test(t)) t = cleanUserText(t);
    t = t.replace(/\s+/g, ' ').trim();
    if (!t) return 'Chat';
    var chars = Array.from(t);
    return chars.length > 46 ? chars.slice(0, 46).join('').replace(/\s+$/, '') + '…' : t;
  }

  function relativeTime(iso, now) {
    if (iso == null) return '';
    var at = Date.parse(iso);
    if (!Number.isFinite(at)) return String(iso);
    var s = Math.max(0, Math.round(((now === undefined ? Date.now() : now) - at) / 1000));
    if (s < 60) return 'just now';
    var m = Math.round(s / 60);
    if (m < 60) return m + 'm ago';
    var h = Math.round(m / 60);
    if (h < 24) return h + 'h ago';
    var d = Math.round(h / 24);
    if (d < 30) return d + 'd ago';
    return new Date(at).toLocaleDateString();
  }

  // ---- attachments ------------------------------------------------------------------
  var MENTIONS = [
    { kind: 'screen', label: 'Screen', hint: 'Screenshot of the whole screen', icon: '🖵' },
    { kind: 'window', label: 'Window', hint: 'The window under your cursor - its text and a screenshot', icon: '🗔' },
    { kind: 'clipboard', label: 'Clipboard', hint: 'What you last copied', icon: '📋' },
    { kind: 'file', label: 'File…', hint: 'A file from your PC (text, code or an image)', icon: '📄' },
    { kind: 'web', label: 'Web', hint: 'Search the web for this', icon: '🌐' },
  ];
  var QUICK = [
    ['Summarize this', '≡', 'Summarize what is in this window in a few clear bullet points. Keep every number, name and date exactly as shown.'],
    ['Key facts', '•', 'Extract the key facts from this window as a clean list: names, numbers, dates, decisions, links. Group related facts. Do not interpret, just organize.'],
    ['Make a checklist', '☑', 'Turn what is in this window into an actionable checklist, one task per line, in a sensible order.'],
    ['What is this?', '?', 'Explain what this is and what I can do with it, in plain language.'],
  ];

  // The filter typed after an "@" that starts a word just before the caret, or null.
  function mentionTrigger(textBeforeCaret) {
    var m = /(^|\s)@([\w.-]*)$/.exec(textBeforeCaret);
    return m ? m[2] : null;
  }

  function visibleMentions(filter) {
    var f = String(filter || '').toLowerCase();
    return MENTIONS.filter(function (m) {
      return m.kind.indexOf(f) === 0 || m.label.toLowerCase().indexOf(f) === 0;
    });
  }

  function chipIcon(kind) {
    if (kind === 'link') return '🔗';
    var m = MENTIONS.filter(function (x) {
      return x.kind === kind;
    })[0];
    return m ? m.icon : '•';
  }

  function linksIn(text) {
    var found = String(text || '').match(/https?:\/\/[^\s<>"')\]]+/g) || [];
    return found.slice(0, 3);
  }

  function linkLabel(url) {
    try {
      return new URL(url).host || url;
    } catch (e) {
      return url;
    }
  }

  var pure = {
    mentionTrigger: mentionTrigger,
    visibleMentions: visibleMentions,
    linksIn: linksIn,
    linkLabel: linkLabel,
    cleanUserText: cleanUserText,
    cleanTitle: cleanTitle,
    relativeTime: relativeTime,
    escapeHtml: escapeHtml,
    truncate: truncate,
    prettyApp: prettyApp,
    appSummary: appSummary,
    elementSummary: elementSummary,
    elementContextForAI: elementContextForAI,
    routeFor: routeFor,
    needsWeb: needsWeb,
    friendlyError: friendlyError,
    renderInlineRich: renderInlineRich,
    renderInlineMarkdown: renderInlineMarkdown,
    renderMarkdown: renderMarkdown,
    readLook: readLook,
    botBox: botBox,
    answerHeight: answerHeight,
    overlayHeight: overlayHeight,
    formatDuration: formatDuration,
    LOOK_DEFAULT: LOOK_DEFAULT,
    LOOK_PRESETS: LOOK_PRESETS,
  };

  if (typeof module === 'object' && module && module.exports) {
    module.exports = pure;
    return;
  }
  if (!root.__TROVIK__ || !root.document) return;
  root.OcellaPage = pure;
  startPage(/** @type {PageWindow} */ (root), root.__TROVIK__, root.document);

  // ---- the page ---------------------------------------------------------------------
  /**
   * @param {PageWindow} win
   * @param {TrovikApi} api
   * @param {Document} doc
   */
  function startPage(win, api, doc) {
    // Every id looked up is in overlay.html, so a lookup never comes back empty.
    /** @type {(id: string) => HTMLElement} */
    var $ = function (id) {
      return /** @type {HTMLElement} */ (doc.getElementById(id));
    };
    /** @type {(id: string) => HTMLInputElement} */
    var $input = function (id) {
      return /** @type {HTMLInputElement} */ ($(id));
    };
    /** @type {(id: string) => HTMLButtonElement} */
    var $button = function (id) {
      return /** @type {HTMLButtonElement} */ ($(id));
    };
    // A native command, its arguments as the command's declaration names them.
    /** @type {Invoke} */
    var invoke = function (cmd, ...args) {
      return api.core.invoke(cmd, args[0] || {});
    };
    /** @type {Quiet} */
    var quiet = function (cmd, ...args) {
      return invoke(cmd, ...args).catch(function () {});
    };
    var storage = function (key) {
      try {
        return win.localStorage.getItem(key);
      } catch (e) {
        return null;
      }
    };

    var hover = null;
    var expanded = false;
    var busy = false;
    var askInFlight = false;
    var autoHideTimer = null;
    var agentMode = true;
    var agentRunning = false;
    var runSource = null;
    var runSeq = 0;
    var agentSummary = null;
    var threadTurns = 0;
    var lastConversationId = null;
    var lastCollapseAt = 0;
    var queuedAfterRun = null;
    var botWorking = false;
    var lookOpen = false;
    var look = readLook(storage(LOOK_KEY));
    var orb = null;

    var pill = $button('pill');
    var panel = $('panel');
    var toast = $('toast');
    var input = $input('question');
    var sendBtn = $button('btn-ask');
    var eyeBtn = $button('btn-analyze');
    var thread = $('agent-log');
    var answerArea = $('answer');
    var thinking = $('thinking');

    var size = panelSize(win, panel, [thread, answerArea, $('history-list')], quiet);
    var syncOverlaySize = size.sync;
    var fullHeight = size.fullHeight;
    var growPanel = function () {
      syncOverlaySize(480, { growOnly: true });
    };
    var threadEnd = threadFollower(win, thread);
    var scrollThreadEnd = threadEnd.scrollEnd;
    var attach = attachments(doc, $('chips'), $('mention-menu'), input, {
      api: api,
      invoke: invoke,
      grow: growPanel,
      flash: flashPlaceholder,
      hover: function () {
        return hover;
      },
      targetHwnd: targetHwnd,
    });
    var pinned = pinnedConfirm(win, doc, $('confirm-host'), input, {
      quiet: quiet,
      running: function () {
        return agentRunning;
      },
      setWorking: setWorkingIndicator,
      grow: growPanel,
    });

    // -- bot activity and thinking indicator
    function setBotActivity(working) {
      if (working === botWorking) return;
      botWorking = working;
      win.dispatchEvent(new win.CustomEvent('ocella-bot-activity', { detail: working ? 'working' : 'idle' }));
    }

    function ensureOrb() {
      if (orb) return orb;
      var host = $('thinking-orb');
      try {
        if (win.ThinkingOrb) orb = win.ThinkingOrb.create(host, { state: 'working', size: 22, preset: 64, theme: 'dark' });
      } catch (e) {
        orb = null;
      }
      if (!orb && !host.firstChild) {
        host.className = 'dots';
        for (var i = 0; i < 3; i++) host.appendChild(doc.createElement('span'));
      }
      return orb;
    }

    function setThinking(on, state, label) {
      setBotActivity(on || agentRunning);
      var o = ensureOrb();
      thinking.hidden = !on;
      if (o) {
        if (on) {
          if (state) o.setState(state);
          o.resume();
        } else o.pause();
      }
      if (on && label) $('thinking-label').textContent = label;
    }

    function setWorkingIndicator(on) {
      $('working-indicator').hidden = !on;
    }

    function placeholderFor() {
      return agentMode ? 'Ask, or tell Nolari what to do…' : "Ask about what's under your mouse…";
    }

    function setBusy(state) {
      busy = state;
      var locked = askInFlight;
      sendBtn.classList.toggle('stop', agentRunning);
      sendBtn.textContent = agentRunning ? '■' : '➤';
      sendBtn.title = agentRunning ? 'Stop the agent' : 'Ask / do it (Enter)';
      sendBtn.disabled = (busy || locked) && !agentRunning;
      eyeBtn.disabled = busy || locked;
      input.readOnly = locked && !agentRunning;
      input.placeholder = agentRunning ? 'Working… type to tell it something, ⏹ to stop' : locked ? 'Working…' : placeholderFor();
      panel.classList.toggle('running', agentRunning);
    }

    // -- pill and toast
    function scheduleAutoHide(ms) {
      clearTimeout(autoHideTimer);
      autoHideTimer = setTimeout(function () {
        autoHideTimer = null;
        if (expanded || busy) return;
        pill.hidden = true;
        toast.hidden = true;
        quiet('hide_overlay');
      }, ms);
    }

    function onDwell(p) {
      if (expanded || busy) return;
      hover = p;
      var label = elementSummary(p) || appSummary(p);
      var cut = truncate(label, 60);
      $('pill-context').textContent = label ? 'about ' + cut : '';
      pill.title = label ? 'Ask Nolari about ' + cut : 'Ask Nolari';
      toast.hidden = true;
      panel.hidden = true;
      pill.hidden = false;
      scheduleAutoHide(PILL_AUTOHIDE_MS);
    }

    function onToast(on) {
      if (expanded) return;
      pill.hidden = true;
      panel.hidden = true;
      toast.textContent = on ? 'Nolari Ocella on' : 'Nolari Ocella off';
      toast.hidden = false;
      scheduleAutoHide(TOAST_AUTOHIDE_MS);
    }

    // -- panel
    function resetThread(opts) {
      thread.replaceChildren();
      thread.hidden = true;
      threadTurns = 0;
      attach.clearChips();
      renderQuickRow();
      if (opts && opts.newConversation) {
        lastConversationId = null;
        quiet('new_conversation');
      }
    }

    function showPanel(resize) {
      if (!hover) return Promise.resolve();
      // The ask shortcut on an open panel only brings it back: what the user
      // typed and the live thread stay.
      var wasOpen = expanded && !panel.hidden;
      expanded = true;
      clearTimeout(autoHideTimer);
      pill.hidden = true;
      toast.hidden = true;
      panel.hidden = false;
      var app = appSummary(hover);
      var element = elementSummary(hover);
      $('panel-app').textContent = app || 'Nolari';
      $('panel-element').textContent = truncate(element, 60);
      $('panel-app').title = [app, element].filter(Boolean).join('\n');
      answerArea.hidden = true;
      answerArea.replaceChildren();
      // A pending ask keeps its asking state when the panel comes back.
      setThinking(askInFlight);
      if (!wasOpen) {
        input.value = '';
        attach.closeMentionMenu();
      }
      var inFlight = agentRunning || askInFlight || pinned.waiting();
      if (!wasOpen && !inFlight && threadTurns > 0 && Date.now() - lastCollapseAt > THREAD_KEEP_MS) resetThread({ newConversation: true });
      thread.hidden = threadTurns === 0;
      setBusy(busy || askInFlight);
      renderQuickRow();
      var sized = resize ? syncOverlaySize(threadTurns > 0 ? fullHeight() : 320) : Promise.resolve();
      return sized.then(function () {
        win.requestAnimationFrame(function () {
          if (!pinned.focusAllowIfIdle()) input.focus();
          input.scrollIntoView({ block: 'nearest' });
        });
      });
    }

    function collapse() {
      expanded = false;
      busy = false;
      lastCollapseAt = Date.now();
      panel.hidden = true;
      pill.hidden = true;
      toast.hidden = true;
      answerArea.replaceChildren();
      input.value = '';
      attach.closeMentionMenu();
      toggleLook(false, true);
      hideHistory();
      pinned.clear();
      setWorkingIndicator(false);
      setBusy(false);
      quiet('collapse_overlay');
    }

    function scrollToStart(el) {
      win.requestAnimationFrame(function () {
        if (el.scrollIntoView) el.scrollIntoView({ block: 'start', behavior: 'smooth' });
      });
    }

    function newTurn(question, labels) {
      hideHistory();
      answerArea.hidden = true;
      answerArea.replaceChildren();
      thread.hidden = false;
      threadEnd.setFollow(true);
      var turn = doc.createElement('div');
      turn.className = 'turn';
      var q = doc.createElement('div');
      q.className = 'turn-q';
      q.textContent = question || 'What is this?';
      var body = doc.createElement('div');
      body.className = 'turn-body md';
      turn.append(q);
      if (labels && labels.length) {
        var row = doc.createElement('div');
        row.className = 'turn-chips';
        labels.forEach(function (l) {
          var chip = doc.createElement('span');
          chip.className = 'chip';
          chip.textContent = chipIcon(l.kind) + ' ' + l.label;
          row.appendChild(chip);
        });
        turn.append(row);
      }
      turn.append(body);
      thread.appendChild(turn);
      threadTurns++;
      renderQuickRow();
      scrollToStart(turn);
      return turn;
    }

    function errorBox(error) {
      var box = doc.createElement('div');
      box.className = 'error-box';
      box.textContent = '⚠ ' + friendlyError(error);
      return box;
    }

    // -- answers and their actions
    function activeProject() {
      var path = (storage(PROJECT_KEY) || '').trim();
      if (!path) return null;
      var parts = path.split(/[/\\]/).filter(Boolean);
      return { path: path, name: parts.length ? parts[parts.length - 1] : path };
    }

    function answerActionsHtml() {
      var project = activeProject();
      var save = project
        ? '<button type="button" data-action="save" title="' +
          escapeHtml('Append to ' + project.path.replace(/\/+$/, '') + '/.trovik/notes.md - the agent reads it on every task in this project') +
          '">Save to ' + escapeHtml(project.name) + '</button>'
        : '';
      return (
        '<div class="answer-actions"><button type="button" data-action="copy">Copy</button>' + save +
        '<button type="button" data-action="meeting" title="Add to the Nolari Navari context (This session)">To meeting</button>' +
        '<button type="button" data-action="continue">Continue in Nolari Zuvavez</button></div>'
      );
    }

    function fillAnswer(block, text) {
      block.innerHTML = '<div class="answer-text">' + renderMarkdown(text) + '</div>' + answerActionsHtml();
    }

    function copyText(text) {
      return invoke('copy_text', { text: text == null ? '' : String(text) }).then(
        function () {
          return true;
        },
        function () {
          try {
            return win.navigator.clipboard.writeText(String(text || '')).then(
              function () {
                return true;
              },
              function () {
                return false;
              },
            );
          } catch (e) {
            return false;
          }
        },
      );
    }

    function answerPayload(button) {
      var turn = button.closest('.turn');
      var q = turn && turn.querySelector('.turn-q');
      var body = button.closest('.answer-block, .turn-body, #answer');
      var textEl = body && body.querySelector('.answer-text');
      return {
        question: q ? q.textContent.trim() : '',
        text: textEl ? textEl.innerText.trim() : '',
        app: hover ? appSummary(hover) : '',
      };
    }

    function flashLabel(button, label) {
      var old = button.dataset.label || button.textContent;
      button.dataset.label = old;
      button.textContent = label;
      setTimeout(function () {
        button.textContent = old;
        delete button.dataset.label;
      }, 1300);
    }

    function onAnswerAction(e) {
      var button = e.target.closest && e.target.closest('[data-action]');
      if (!button) return;
      var action = button.dataset.action;
      var p;
      if (action === 'copy-code') {
        var code = button.closest('.code-block').querySelector('code');
        copyText(code.textContent).then(function (ok) {
          flashLabel(button, ok ? 'Copied' : 'Copy failed');
        });
      } else if (action === 'copy') {
        p = answerPayload(button);
        copyText(p.text).then(function (ok) {
          flashLabel(button, ok ? 'Copied' : 'Copy failed');
        });
      } else if (action === 'save') {
        p = answerPayload(button);
        var project = activeProject();
        if (!project || !p.text) return flashLabel(button, 'Nothing to save');
        var title = truncate(p.question || 'Gathered from ' + (p.app || 'the screen'), 80);
        var text = p.app ? 'Source: ' + p.app + '\n\n' + p.text : p.text;
        invoke('project_notes_append', { project: project.path, title: title, text: text }).then(
          function () {
            flashLabel(button, 'Saved');
          },
          function (err) {
            flashLabel(button, truncate(errorMessage(err), 40));
          },
        );
      } else if (action === 'meeting') {
        p = answerPayload(button);
        if (!p.text) return flashLabel(button, 'Nothing to add');
        var head = p.question ? p.question + (p.app ? ' (from ' + p.app + ')' : '') : p.app ? 'From ' + p.app : '';
        invoke('meeting_context_append', { field: 'session_context', text: head ? head + ':\n' + p.text : p.text }).then(
          function () {
            flashLabel(button, 'Added');
          },
          function (err) {
            flashLabel(button, truncate(errorMessage(err), 40));
          },
        );
      } else if (action === 'continue') openInMain();
    }

    function openInMain() {
      return invoke('open_in_main', { conversationId: lastConversationId }).catch(function () {
        return quiet('show_main_window');
      });
    }

    // -- plain ask
    function withTimeout(promise, ms) {
      return new Promise(function (resolve, reject) {
        var timer = setTimeout(function () {
          reject(TIMEOUT_TEXT);
        }, ms);
        promise.then(
          function (v) {
            clearTimeout(timer);
            resolve(v);
          },
          function (e) {
            clearTimeout(timer);
            reject(e);
          },
        );
      });
    }

    function askQuestion(question, webSearch) {
      if (!hover || busy || askInFlight) return Promise.resolve();
      askInFlight = true;
      setBusy(true);
      input.value = '';
      attach.closeMentionMenu();
      var turn, body;
      var ctx = hover.context || {};
      return attach.resolveAttachments().then(function (att) {
      attach.clearChips();
      turn = newTurn(question, att.labels);
      body = turn.querySelector('.turn-body');
      setThinking(
        true,
        'shaping',
        webSearch ? 'Searching the web…' : att.image ? 'Reading what you attached…' : 'Looking at your screen…',
      );
      syncOverlaySize(420, { growOnly: true });
      var call = invoke('ask_about_hover', {
        question: question,
        x: hover.x,
        y: hover.y,
        appName: ctx.process_name || null,
        windowTitle: ctx.window_title || null,
        elementText: elementContextForAI(hover) || null,
        webSearch: !!webSearch,
        extraContext: att.text.length ? att.text.join('\n\n') : null,
        imageDataUrl: att.image,
        targetHwnd: targetHwnd(),
      });
      return withTimeout(call, webSearch ? ASK_WEB_TIMEOUT_MS : ASK_TIMEOUT_MS);
      })
        .then(
          function (reply) {
            fillAnswer(body, (reply && reply.text) || '(no answer)');
            if (reply && reply.conversation_id) lastConversationId = reply.conversation_id;
          },
          function (err) {
            body.appendChild(errorBox(err));
          },
        )
        .then(function () {
          askInFlight = false;
          setThinking(false);
          setBusy(false);
          input.value = '';
          input.focus();
          scrollToStart(turn);
          return syncOverlaySize(fullHeight(), { growOnly: true });
        });
    }

    // -- agent tasks
    function renderAgentProgress(p) {
      var s = agentSummary;
      // A question for the user is pinned outside the thread: it never waits unseen.
      if (p.kind === 'confirm') return pinned.show(p);
      if (!s || thread.hidden || p.kind === 'done') return;
      addRunStep(doc, s, p);
      scrollThreadEnd();
      syncOverlaySize(480, { growOnly: true });
    }

    function runAgentTask(task) {
      if (!hover || busy || askInFlight) return Promise.resolve();
      agentRunning = true;
      setBotActivity(true);
      runSeq++;
      var source = 'overlay:' + runSeq;
      runSource = source;
      setBusy(true);
      setWorkingIndicator(true);
      pinned.clear();
      input.value = '';
      setThinking(false);
      attach.closeMentionMenu();
      hideHistory();
      var turn, summary;
      return attach.resolveAttachments()
        .then(function (att) {
          attach.clearChips();
          turn = newTurn(task, att.labels);
          agentSummary = summary = createAgentSummary(win, doc, turn, {
            stopFollowing: function () {
              threadEnd.setFollow(false);
            },
            grow: growPanel,
          });
          threadEnd.follow();
          return syncOverlaySize(480, { growOnly: true }).then(function () {
            return invoke('agent_run', {
              task: att.text.length ? task + '\n\n[ATTACHED BY THE USER]\n' + att.text.join('\n\n') : task,
              x: hover.x,
              y: hover.y,
              source: source,
              autonomous: true,
              imageDataUrl: att.image,
              targetHwnd: targetHwnd(),
            });
          });
        })
        .then(
          function (reply) {
            finishAgentSummary(summary, ranToItsEnd(reply));
            var body = turn.querySelector('.turn-body');
            placeEarlierAnswers(body, (reply && reply.earlier_answers) || []);
            body.appendChild(answerBlock((reply && reply.text) || '(done)'));
            if (reply && reply.conversation_id) lastConversationId = reply.conversation_id;
          },
          function (err) {
            finishAgentSummary(summary, false);
            turn.querySelector('.turn-body').appendChild(errorBox(err));
          },
        )
        .then(function () {
          scrollThreadEnd();
          if (agentSummary === summary) agentSummary = null;
          if (runSource === source) runSource = null;
          agentRunning = false;
          setBotActivity(false);
          setWorkingIndicator(false);
          pinned.clear();
          setBusy(false);
          input.value = '';
          input.focus();
          return syncOverlaySize(fullHeight(), { growOnly: true });
        })
        .then(function () {
          // The window may have grown under the thread: show its end again.
          scrollThreadEnd();
          if (queuedAfterRun) {
            var next = queuedAfterRun;
            queuedAfterRun = null;
            setTimeout(function () {
              runAgentTask(next);
            }, 80);
          }
        });
    }

    function answerBlock(text) {
      var block = doc.createElement('div');
      block.className = 'answer-block md';
      fillAnswer(block, text);
      return block;
    }

    // Each answer the run gave before a message sent meanwhile became its
    // next instruction goes before that message's line (after the summary
    // when the line is not found), so the follow-up never hides it.
    function placeEarlierAnswers(body, earlier) {
      var at = /** @type {Element} */ (body.querySelector('.run-summary'));
      earlier.forEach(function (e) {
        /** @type {HTMLElement[]} */
        var lines = Array.prototype.slice.call(body.querySelectorAll('.steer-line[data-sent]'));
        var update = lines.find(function (line) {
          var sent = line.dataset.sent;
          return at.compareDocumentPosition(line) & Node.DOCUMENT_POSITION_FOLLOWING && (e.updates === sent || e.updates.indexOf(sent + '\n') === 0);
        });
        var block = answerBlock(e.text);
        if (update) update.before(block);
        else at.after(block);
        at = update || block;
      });
    }

    function steer(t) {
      if (!t) return;
      input.value = '';
      var source = runSource;
      var turn = thread.lastElementChild;
      invoke('agent_steer', { source: source, text: t }).then(function (took) {
        var line = doc.createElement('div');
        line.className = 'steer-line';
        line.textContent = took ? 'You: ' + t : 'Queued for after this task: ' + t;
        if (took) line.dataset.sent = t;
        var body = turn && turn.querySelector('.turn-body');
        // After the summary and the lines sent before this one.
        var anchor = body && (body.querySelector('.steer-line:last-of-type') || body.querySelector('.run-summary'));
        if (anchor) anchor.after(line);
        else thread.appendChild(line);
        if (!took) queuedAfterRun = queuedAfterRun ? queuedAfterRun + '\n' + t : t;
        scrollThreadEnd();
      }, function () {});
    }

    function stopTask() {
      sendBtn.disabled = true;
      input.placeholder = 'Stopping…';
      quiet('agent_cancel', { source: runSource || 'overlay' });
    }

    function submit() {
      var t = input.value.trim();
      if (agentRunning) return steer(t);
      if (!t && !attach.chips().length) return;
      attach.attachLinksIn(t);
      var webChip = attach.chips().some(function (c) {
        return c.kind === 'web';
      });
      if (routeFor(t, { agentMode: agentMode, webChip: webChip }) === 'task') runAgentTask(t);
      else askQuestion(t || null, needsWeb(t, { webChip: webChip }));
    }

    function flashPlaceholder(text) {
      input.placeholder = text;
      setTimeout(function () {
        setBusy(busy);
      }, 2500);
    }

    function renderQuickRow() {
      var row = $('quick-row');
      var show = threadTurns === 0 && !busy && !askInFlight && expanded;
      row.hidden = !show;
      if (!show) return;
      row.replaceChildren();
      var head = doc.createElement('div');
      head.className = 'quick-head';
      head.textContent = 'Start from this window';
      var grid = doc.createElement('div');
      grid.className = 'quick-grid';
      QUICK.forEach(function (q) {
        var b = doc.createElement('button');
        b.type = 'button';
        b.title = 'Uses the window under your cursor';
        b.textContent = q[1] + ' ' + q[0];
        b.addEventListener('click', function () {
          attach.addChip({ kind: 'window', label: 'Window' });
          input.value = q[2];
          submit();
        });
        grid.appendChild(b);
      });
      row.append(head, grid);
    }

    function targetHwnd() {
      return hover && typeof hover.hwnd === 'number' ? hover.hwnd : 0;
    }

    // -- chat history
    var historyOpen = false;
    var historyList = $('history-list');

    function hideHistory() {
      historyOpen = false;
      $('history-panel').hidden = true;
      $button('btn-history').classList.remove('active');
    }

    function toggleHistory() {
      if (historyOpen) {
        hideHistory();
        return syncOverlaySize(480);
      }
      if (agentRunning) return Promise.resolve();
      historyOpen = true;
      $('history-panel').hidden = false;
      $button('btn-history').classList.add('active');
      answerArea.hidden = true;
      thread.hidden = true;
      setThinking(false);
      pinned.clear();
      historyList.textContent = 'Loading…';
      syncOverlaySize(520);
      return invoke('get_conversations', { limit: 25 })
        .then(
          function (list) {
            renderHistoryList(Array.isArray(list) ? list : []);
          },
          function (err) {
            historyList.textContent = friendlyError(err);
          },
        )
        .then(function () {
          return syncOverlaySize(520);
        });
    }

    function renderHistoryList(list) {
      historyList.replaceChildren();
      if (!list.length) {
        historyList.textContent = 'No saved chats yet.';
        return;
      }
      list.forEach(function (c) {
        var title = cleanTitle(c.title);
        var b = doc.createElement('button');
        b.type = 'button';
        b.className = 'history-item';
        var t = doc.createElement('span');
        t.className = 'history-title';
        t.textContent = title;
        var when = doc.createElement('span');
        when.className = 'history-time';
        when.textContent = relativeTime(c.updated_at || c.created_at);
        b.append(t, when);
        b.addEventListener('click', function () {
          openConversation(c.id, title);
        });
        historyList.appendChild(b);
      });
    }

    function openConversation(id, title) {
      hideHistory();
      answerArea.hidden = false;
      answerArea.textContent = 'Loading “' + title + '”…';
      thread.hidden = true;
      syncOverlaySize(560);
      return invoke('set_conversation_id', { id: id })
        .then(function () {
          lastConversationId = id;
          return invoke('get_conversation_messages', { id: id, limit: 40 });
        })
        .then(
          function (messages) {
            renderTranscript(title, Array.isArray(messages) ? messages : []);
          },
          function (err) {
            answerArea.replaceChildren(errorBox(err));
          },
        )
        .then(function () {
          return syncOverlaySize(600);
        });
    }

    function renderTranscript(title, messages) {
      var head = doc.createElement('div');
      head.className = 'transcript-head';
      var name = doc.createElement('div');
      name.className = 'transcript-title';
      name.textContent = title;
      var hint = doc.createElement('div');
      hint.className = 'transcript-hint';
      hint.textContent = 'Continuing this chat - type below';
      head.append(name, hint);
      var body = doc.createElement('div');
      body.className = 'transcript';
      messages.forEach(function (m) {
        var user = m.role === 'user';
        var text = user ? cleanUserText(m.content) : String(m.content == null ? '' : m.content);
        if (!text.trim()) return;
        var row = doc.createElement('div');
        row.className = 'msg ' + (user ? 'msg-user' : 'msg-assistant');
        var who = doc.createElement('div');
        who.className = 'msg-who';
        who.textContent = user ? 'You' : 'Nolari';
        var content = doc.createElement('div');
        content.className = 'msg-text md';
        content.innerHTML = renderMarkdown(text);
        row.append(who, content);
        body.appendChild(row);
      });
      if (!body.firstChild) body.textContent = 'This chat has no messages.';
      answerArea.replaceChildren(head, body);
      win.requestAnimationFrame(function () {
        answerArea.scrollTop = 0;
      });
    }

    function startNewChatFromOverlay() {
      hideHistory();
      answerArea.hidden = true;
      answerArea.replaceChildren();
      resetThread({ newConversation: true });
      input.focus();
      return syncOverlaySize(380);
    }

    // -- look
    function applyLook() {
      var body = doc.body;
      body.style.setProperty('--ocella-a', String(look.alpha / 100));
      body.classList.toggle('ocella-flat', !look.shine);
      body.classList.remove('ocella-blur');
      body.classList.toggle('ocella-halo', look.halo && look.alpha < 70);
      var slider = $input('look-alpha');
      if (doc.activeElement !== slider) slider.value = String(look.alpha);
      $('look-alpha-value').textContent = look.alpha + '%';
      $input('look-shine').checked = look.shine;
      $input('look-halo').checked = look.halo;
      $input('look-blur').checked = look.blur;
      Array.prototype.forEach.call(doc.querySelectorAll('[data-preset]'), function (b) {
        var p = LOOK_PRESETS[b.dataset.preset];
        b.setAttribute('aria-pressed', String(p.alpha === look.alpha && p.shine === look.shine));
      });
    }

    function setLook(patch) {
      look = Object.assign({}, look, patch);
      try {
        win.localStorage.setItem(LOOK_KEY, JSON.stringify(look));
      } catch (e) {
        // This page still shows it.
      }
      applyLook();
    }

    function toggleLook(force, noResize) {
      lookOpen = typeof force === 'boolean' ? force : !lookOpen;
      $('look-panel').hidden = !lookOpen;
      $button('btn-look').classList.toggle('active', lookOpen);
      $button('btn-look').setAttribute('aria-expanded', String(lookOpen));
      if (!noResize) syncOverlaySize(lookOpen ? 560 : 480, { growOnly: lookOpen });
    }

    function applyBotSize() {
      var b = botBox(storage(BOT_KEY));
      doc.body.style.setProperty('--bot-px', b.px + 'px');
      doc.body.style.setProperty('--bot-box', b.box + 'px');
      doc.body.classList.toggle('bot-bubble', b.bubble);
      quiet('overlay_pill_size', { width: b.box + 10, height: b.box + 10 });
    }

    function initLook() {
      applyLook();
      $button('btn-look').addEventListener('click', function () {
        toggleLook();
      });
      Array.prototype.forEach.call(doc.querySelectorAll('[data-preset]'), function (b) {
        b.addEventListener('click', function () {
          setLook(LOOK_PRESETS[b.dataset.preset]);
        });
      });
      $input('look-alpha').addEventListener('input', function (e) {
        var a = Math.round(Number(/** @type {HTMLInputElement} */ (e.target).value));
        setLook({ alpha: Math.min(100, Math.max(10, a || 90)) });
      });
      $input('look-shine').addEventListener('change', function (e) {
        setLook({ shine: /** @type {HTMLInputElement} */ (e.target).checked });
      });
      $input('look-halo').addEventListener('change', function (e) {
        setLook({ halo: /** @type {HTMLInputElement} */ (e.target).checked });
      });
      $input('look-blur').addEventListener('change', function (e) {
        setLook({ blur: /** @type {HTMLInputElement} */ (e.target).checked });
      });
      $button('look-reset').addEventListener('click', function () {
        setLook(LOOK_DEFAULT);
      });
      win.addEventListener('storage', function (e) {
        if (e.key === LOOK_KEY) {
          look = readLook(storage(LOOK_KEY));
          applyLook();
        }
        if (e.key === BOT_KEY || e.key === null) applyBotSize();
      });
      applyBotSize();
    }

    function applySurfaceTheme(light) {
      doc.body.classList.toggle('surface-light', !!light);
      doc.body.classList.toggle('surface-dark', !light);
    }

    // -- dragging
    function wireDrag() {
      var press = null;
      var dragged = false;
      pill.addEventListener('pointerdown', function (e) {
        if (e.button !== 0) return;
        press = { x: e.screenX, y: e.screenY };
        dragged = false;
      });
      pill.addEventListener('pointermove', function (e) {
        if (!press || dragged) return;
        if (Math.abs(e.screenX - press.x) > 4 || Math.abs(e.screenY - press.y) > 4) {
          dragged = true;
          Promise.resolve()
            .then(function () {
              return api.window.getCurrentWindow().startDragging();
            })
            .catch(function () {});
        }
      });
      pill.addEventListener('pointerup', function () {
        press = null;
      });
      pill.addEventListener('click', function (e) {
        if (dragged) {
          dragged = false;
          e.preventDefault();
          return;
        }
        showPanel(true);
      });
      $('panel-header').addEventListener('mousedown', function (e) {
        if (e.button !== 0 || /** @type {Element} */ (e.target).closest('button, input, a, select, textarea')) return;
        e.preventDefault();
        Promise.resolve()
          .then(function () {
            return api.window.getCurrentWindow().startDragging();
          })
          .catch(function () {});
      });
      $('resize-grip').addEventListener('mousedown', function (e) {
        if (e.button !== 0) return;
        e.preventDefault();
        Promise.resolve()
          .then(function () {
            return api.window.getCurrentWindow().startResizeDragging('SouthEast');
          })
          .catch(function () {});
      });
    }

    function wireControls() {
      wireDrag();
      $button('btn-close').addEventListener('click', function () {
        if (agentRunning) quiet('agent_cancel', { source: runSource || 'overlay' });
        collapse();
      });
      $button('btn-open-app').addEventListener('click', openInMain);
      $button('btn-history').addEventListener('click', function () {
        toggleHistory();
      });
      $button('history-new').addEventListener('click', startNewChatFromOverlay);
      sendBtn.addEventListener('click', function () {
        if (agentRunning) stopTask();
        else submit();
      });
      eyeBtn.addEventListener('click', function () {
        askQuestion(null, false);
      });
      $button('btn-agent').addEventListener('click', function () {
        agentMode = !agentMode;
        var b = $button('btn-agent');
        b.classList.toggle('active', agentMode);
        b.title = agentMode
          ? 'Auto: questions are answered, tasks are done on your PC (click for ask-only)'
          : 'Ask only: every message is answered, nothing is done on your PC (click for auto)';
        setBusy(busy);
      });
      initLook();
      input.addEventListener('keydown', function (e) {
        if (attach.handleMentionKey(e)) return;
        if (e.key === 'Enter') {
          e.preventDefault();
          submit();
        } else if (e.key === 'Backspace' && !input.value && attach.chips().length) attach.removeChip(attach.chips().length - 1);
      });
      input.addEventListener('input', function () {
        var caret = input.selectionStart == null ? input.value.length : input.selectionStart;
        var filter = mentionTrigger(input.value.slice(0, caret));
        if (filter === null) attach.closeMentionMenu();
        else attach.openMentionMenu(filter);
      });
      $button('btn-mention').addEventListener('click', function () {
        if (!attach.menuOpen()) attach.openMentionMenu('');
        else attach.closeMentionMenu();
        input.focus();
      });
      doc.addEventListener('keydown', function (e) {
        if (e.key !== 'Escape' || !expanded) return;
        if (attach.menuOpen()) return attach.closeMentionMenu();
        if (pinned.waiting()) return;
        if (agentRunning) return stopTask();
        if (askInFlight) return;
        collapse();
      });
      answerArea.addEventListener('click', onAnswerAction);
      thread.addEventListener('click', onAnswerAction);
      threadEnd.watch();
      setBusy(false);
    }

    function start() {
      /** @type {<E extends keyof EventPayloads>(name: E, fn: (payload: EventPayloads[E]) => void) => Promise<unknown>} */
      var listen = function (name, fn) {
        return api.event.listen(name, function (m) {
          fn(m.payload);
        });
      };
      return listen('hover-dwell', onDwell)
        .then(function () {
          return listen('trigger-ask', function (p) {
            hover = p;
            showPanel(false);
          });
        })
        .then(function () {
          return listen('ai-toast', onToast);
        })
        .then(function () {
          return listen('surface-theme', applySurfaceTheme);
        })
        .then(function () {
          return listen('agent-progress', function (p) {
            if (agentRunning && p && p.source && p.source === runSource) renderAgentProgress(p);
          });
        })
        .then(wireControls);
    }

    if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', start);
    else start();
  }

  // ---- the page's parts ------------------------------------------------------------
  // What the user attaches to a question: the chips above the input, and the
  // @ menu that adds them.
  /**
   * @param {Document} doc
   * @param {HTMLElement} chipRow
   * @param {HTMLElement} mentionMenu
   * @param {HTMLInputElement} input
   * @param {{ api: TrovikApi, invoke: Invoke, grow: () => void, flash: (text: string) => void, hover: () => any, targetHwnd: () => number }} page
   */
  function attachments(doc, chipRow, mentionMenu, input, page) {
    var chips = [];
    var mentionIndex = 0;
    var mentionFilter = '';

    function renderChips() {
      var row = chipRow;
      row.replaceChildren();
      chips.forEach(function (chip, i) {
        var el = doc.createElement('span');
        el.className = 'chip';
        el.dataset.kind = chip.kind;
        var label = doc.createElement('span');
        label.textContent = chipIcon(chip.kind) + ' ' + chip.label;
        var x = doc.createElement('button');
        x.type = 'button';
        x.title = 'Remove';
        x.setAttribute('aria-label', 'Remove');
        x.textContent = '×';
        x.addEventListener('click', function () {
          removeChip(i);
        });
        el.append(label, x);
        row.appendChild(el);
      });
      row.hidden = chips.length === 0;
      page.grow();
    }

    function addChip(chip) {
      var dup = chips.some(function (c) {
        return c.kind === chip.kind && (chip.kind !== 'link' || c.path === chip.path);
      });
      if (dup && chip.kind !== 'file') return;
      chips.push(chip);
      renderChips();
    }

    function removeChip(i) {
      chips.splice(i, 1);
      renderChips();
      input.focus();
    }

    function clearChips() {
      chips = [];
      renderChips();
    }

    function attachLinksIn(text) {
      var added = false;
      linksIn(text).forEach(function (url) {
        if (chips.some(function (c) { return c.kind === 'link' && c.path === url; })) return;
        chips.push({ kind: 'link', label: linkLabel(url), path: url });
        added = true;
      });
      if (added) renderChips();
    }

    function closeMentionMenu() {
      mentionMenu.hidden = true;
      mentionMenu.replaceChildren();
      mentionIndex = 0;
      mentionFilter = '';
    }

    function openMentionMenu(filter) {
      mentionFilter = filter;
      var items = visibleMentions(filter);
      if (!items.length) return closeMentionMenu();
      mentionIndex = Math.min(mentionIndex, items.length - 1);
      mentionMenu.replaceChildren();
      items.forEach(function (m, i) {
        var item = doc.createElement('div');
        item.className = 'mention' + (i === mentionIndex ? ' active' : '');
        item.setAttribute('role', 'option');
        var name = doc.createElement('span');
        name.className = 'mention-name';
        name.textContent = m.icon + ' @' + m.kind;
        var hint = doc.createElement('span');
        hint.className = 'mention-hint';
        hint.textContent = m.hint;
        item.append(name, hint);
        item.addEventListener('mousedown', function (e) {
          e.preventDefault();
        });
        item.addEventListener('click', function () {
          pickMention(m.kind);
        });
        mentionMenu.appendChild(item);
      });
      mentionMenu.hidden = false;
      page.grow();
    }

    function handleMentionKey(e) {
      if (mentionMenu.hidden) return false;
      var items = visibleMentions(mentionFilter);
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        mentionIndex = (mentionIndex + (e.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length;
        openMentionMenu(mentionFilter);
      } else if (e.key === 'Enter' || e.key === 'Tab') {
        pickMention(items[mentionIndex] && items[mentionIndex].kind);
      } else return false;
      e.preventDefault();
      return true;
    }

    function pickMention(kind) {
      if (!kind) return Promise.resolve();
      var caret = input.selectionStart == null ? input.value.length : input.selectionStart;
      var before = input.value.slice(0, caret).replace(/@[\w.-]*$/, '');
      input.value = before + input.value.slice(caret);
      closeMentionMenu();
      input.focus();
      if (kind !== 'file') {
        var m = MENTIONS.filter(function (x) {
          return x.kind === kind;
        })[0];
        addChip({ kind: kind, label: m.label });
        return Promise.resolve();
      }
      // The dialog plugin's own command, outside the native command table.
      return page.api.core.invoke('plugin:dialog|open', { options: { multiple: false, title: 'Attach a file' } })
        .then(function (picked) {
          var path = Array.isArray(picked) ? picked[0] : picked;
          if (!path) return;
          return page.invoke('resolve_mention', { kind: 'file', path: path, targetHwnd: 0 }).then(function (r) {
            var parts = String(path).split(/[/\\]/);
            addChip({ kind: 'file', label: parts[parts.length - 1] || path, path: path, resolved: r });
          });
        })
        .catch(function (err) {
          page.flash(friendlyError(err));
        });
    }

    function resolveAttachments() {
      /** @type {{ text: string[], image: string | null, labels: Array<{ kind: string, label: string }>, web: boolean }} */
      var out = { text: [], image: null, labels: [], web: false };
      var list = chips.slice();
      var step = Promise.resolve();
      list.forEach(function (chip) {
        step = step.then(function () {
          if (chip.kind === 'web') {
            out.web = true;
            out.labels.push({ kind: 'web', label: 'Web' });
            return;
          }
          var got = chip.resolved
            ? Promise.resolve(chip.resolved)
            : page.invoke('resolve_mention', { kind: chip.kind, x: page.hover().x, y: page.hover().y, path: chip.path || null, targetHwnd: page.targetHwnd() });
          return got.then(
            function (r) {
              r = r || {};
              if (r.text) out.text.push(r.text);
              if (r.image_data_url && !out.image) out.image = r.image_data_url;
              out.labels.push({ kind: chip.kind, label: r.label || chip.label });
            },
            function (err) {
              out.text.push('[' + chip.kind + ' could not be attached: ' + errorMessage(err) + ']');
              out.labels.push({ kind: chip.kind, label: chip.label });
            },
          );
        });
      });
      return step.then(function () {
        return out;
      });
    }
    return {
      chips: function () {
        return chips;
      },
      menuOpen: function () {
        return !mentionMenu.hidden;
      },
      addChip: addChip,
      removeChip: removeChip,
      clearChips: clearChips,
      attachLinksIn: attachLinksIn,
      openMentionMenu: openMentionMenu,
      closeMentionMenu: closeMentionMenu,
      handleMentionKey: handleMentionKey,
      resolveAttachments: resolveAttachments,
    };
  }

  // The panel's height: one native resize per frame, for the last request made
  // in it.
  // Measuring lays the panel out at its natural height, where the thread does
  // not overflow and loses its scroll offset: `scrollers` get theirs back.
  /**
   * @param {PageWindow} win
   * @param {HTMLElement} panel
   * @param {HTMLElement[]} scrollers
   * @param {Quiet} quiet
   */
  function panelSize(win, panel, scrollers, quiet) {
    var pendingSize = null;
    function sync(maxHeight, opts) {
      if (panel.hidden) return Promise.resolve();
      var request = { maxHeight: maxHeight || 560, growOnly: !!(opts && opts.growOnly) };
      if (pendingSize) {
        pendingSize.request = request;
        return pendingSize.done;
      }
      var slot = { request: request };
      slot.done = /** @type {Promise<void | null>} */ (new Promise(function (resolve) {
        win.requestAnimationFrame(function () {
          pendingSize = null;
          var r = slot.request;
          var saved = panel.style.height;
          var offsets = scrollers.map(function (el) {
            return el.scrollTop;
          });
          panel.style.height = 'auto';
          var natural = panel.scrollHeight;
          panel.style.height = saved;
          scrollers.forEach(function (el, i) {
            el.scrollTop = offsets[i];
          });
          var current = win.innerHeight;
          var height = overlayHeight(natural, current, r.maxHeight, r.growOnly);
          if (r.growOnly && height <= current + 2) return resolve();
          var width = Math.max(480, r.growOnly ? win.innerWidth : 0);
          quiet('expand_overlay', { width: width, height: height }).then(resolve);
        });
      }));
      pendingSize = slot;
      return slot.done;
    }
    return {
      sync: sync,
      fullHeight: function () {
        return answerHeight(win.screen && win.screen.availHeight);
      },
    };
  }

  // The thread follows its end while a run writes into it, when it ends and
  // as the panel grows after it, unless the user scrolled up to read; a
  // scroll back down to the end follows again.
  /**
   * @param {PageWindow} win
   * @param {HTMLElement} thread
   */
  function threadFollower(win, thread) {
    var followEnd = true;
    var userScrolledAt = -Infinity;
    function scrollEnd() {
      if (!followEnd) return;
      win.requestAnimationFrame(function () {
        if (followEnd) thread.scrollTop = thread.scrollHeight;
      });
    }
    function watch() {
      var byUser = function (e) {
        if (e.type !== 'pointermove' || e.buttons) userScrolledAt = Date.now();
      };
      ['wheel', 'pointerdown', 'pointermove', 'keydown', 'touchmove'].forEach(function (name) {
        thread.addEventListener(name, byUser, { passive: true });
      });
      thread.addEventListener('scroll', function () {
        if (Date.now() - userScrolledAt > 800) return;
        followEnd = thread.scrollTop + thread.clientHeight >= thread.scrollHeight - 4;
      });
      // The panel grows (a native resize that lands frames later) and answers
      // settle after they are placed: each change of size shows the end again.
      if (win.ResizeObserver) {
        var sizes = new win.ResizeObserver(scrollEnd);
        sizes.observe(thread);
        new win.MutationObserver(function (records) {
          records.forEach(function (r) {
            r.addedNodes.forEach(function (n) {
              if (n.nodeType === 1) sizes.observe(/** @type {Element} */ (n));
            });
          });
        }).observe(thread, { childList: true });
      }
    }
    return {
      scrollEnd: scrollEnd,
      follow: function () {
        followEnd = true;
        scrollEnd();
      },
      // Whether a new write moves the thread to its end.
      setFollow: function (on) {
        followEnd = on;
      },
      watch: watch,
    };
  }

  // The question a run asks the user, pinned outside the thread so it never
  // waits unseen.
  /**
   * @param {PageWindow} win
   * @param {Document} doc
   * @param {HTMLElement} host
   * @param {HTMLInputElement} input
   * @param {{ quiet: Quiet, running: () => boolean, setWorking: (on: boolean) => void, grow: () => void }} page
   */
  function pinnedConfirm(win, doc, host, input, page) {
    var keyHandler = null;
    var pinnedAllow = null;
    function clear() {
      if (keyHandler) doc.removeEventListener('keydown', keyHandler, true);
      keyHandler = null;
      pinnedAllow = null;
      host.replaceChildren();
    }

    // One key answers the question: Allow takes the focus unless the user has
    // text in the input, whose Enter only steers the run.
    function focusAllowIfIdle() {
      if (!pinnedAllow || pinnedAllow.disabled || input.value.trim()) return false;
      pinnedAllow.focus();
      return true;
    }

    function show(p) {
      clear();
      page.setWorking(false);
      var box = doc.createElement('div');
      box.className = 'confirm';
      var text = doc.createElement('div');
      text.className = 'confirm-text';
      text.textContent = '🔒 ' + (p.message || '');
      var command = null;
      if (p.command) {
        command = doc.createElement('pre');
        command.className = 'confirm-command';
        command.dir = 'ltr';
        command.textContent = p.command;
      }
      var allow = doc.createElement('button');
      allow.type = 'button';
      allow.textContent = 'Allow';
      var deny = doc.createElement('button');
      deny.type = 'button';
      deny.textContent = 'Deny';
      var buttons = doc.createElement('div');
      buttons.className = 'confirm-buttons';
      buttons.append(allow, deny);
      box.append(text);
      if (command) box.append(command);
      box.append(buttons);
      host.appendChild(box);
      pinnedAllow = allow;
      var answer = function (approved) {
        allow.disabled = deny.disabled = true;
        if (keyHandler) doc.removeEventListener('keydown', keyHandler, true);
        keyHandler = null;
        if (doc.activeElement === allow || doc.activeElement === deny) input.focus();
        page.quiet('agent_confirm', { requestId: p.request_id, approved: approved }).then(function () {
          text.textContent = approved ? '✅ Allowed - continuing…' : '🚫 Denied - stopping that action.';
          buttons.remove();
          setTimeout(function () {
            if (box.parentNode) box.remove();
            if (page.running()) page.setWorking(true);
            page.grow();
          }, 900);
        });
      };
      allow.addEventListener('click', function () {
        answer(true);
      });
      deny.addEventListener('click', function () {
        answer(false);
      });
      // Enter approves only on Allow itself, so the Enter of a sentence being
      // typed never says yes; denying is safe from anywhere.
      keyHandler = function (e) {
        var approve = e.key === 'Enter' && doc.activeElement === allow;
        // Typing while Allow has the focus goes to the input, never to the button.
        if (doc.activeElement === allow && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) return input.focus();
        if (!approve && e.key !== 'Escape') return;
        e.preventDefault();
        e.stopImmediatePropagation();
        answer(approve);
      };
      doc.addEventListener('keydown', keyHandler, true);
      win.requestAnimationFrame(focusAllowIfIdle);
      page.grow();
    }
    return {
      show: show,
      clear: clear,
      focusAllowIfIdle: focusAllowIfIdle,
      // Whether a question waits for its answer.
      waiting: function () {
        return keyHandler !== null;
      },
    };
  }

  // A run's summary in the thread: a header that counts its time and steps,
  // and the steps below it.
  /**
   * @param {PageWindow} win
   * @param {Document} doc
   * @param {Element} turn
   * @param {{ stopFollowing: () => void, grow: () => void }} page
   * @returns {any}
   */
  function createAgentSummary(win, doc, turn, page) {
    var s = { steps: 0, startedAt: Date.now(), userCollapsed: null, running: true };
    s.root = doc.createElement('div');
    s.root.className = 'run-summary open';
    s.header = doc.createElement('button');
    s.header.type = 'button';
    s.header.className = 'run-head';
    s.icon = doc.createElement('span');
    s.icon.className = 'run-icon';
    try {
      if (win.ThinkingOrb) s.orb = win.ThinkingOrb.create(s.icon, { state: 'solving', size: 20, preset: 20, theme: 'auto' });
    } catch (e) {
      s.orb = null;
    }
    if (!s.orb) s.icon.classList.add('spinner');
    s.label = doc.createElement('span');
    s.label.className = 'run-label live';
    s.label.textContent = 'Understanding your request…';
    s.meta = doc.createElement('span');
    s.meta.className = 'run-meta';
    s.chevron = doc.createElement('span');
    s.chevron.className = 'run-chevron';
    s.chevron.setAttribute('aria-hidden', 'true');
    s.chevron.textContent = '⌄';
    s.header.append(s.icon, s.label, s.meta, s.chevron);
    s.body = doc.createElement('div');
    s.body.className = 'run-steps';
    s.placeholder = doc.createElement('div');
    s.placeholder.className = 'step placeholder';
    s.placeholder.textContent = 'Planning the steps…';
    s.body.appendChild(s.placeholder);
    s.root.append(s.header, s.body);
    s.header.addEventListener('click', function () {
      var open = s.root.classList.contains('open');
      s.userCollapsed = open;
      if (!s.running) page.stopFollowing();
      s.root.classList.toggle('open', !open);
      page.grow();
    });
    var meta = function () {
      s.meta.textContent = 'for ' + formatDuration(Date.now() - s.startedAt) + (s.steps ? ' · ' + s.steps + (s.steps === 1 ? ' step' : ' steps') : '');
    };
    s.meta_ = meta;
    meta();
    s.ticker = setInterval(meta, 1000);
    // newTurn gives every turn its body.
    /** @type {Element} */ (turn.querySelector('.turn-body')).appendChild(s.root);
    return s;
  }

  /** @param {any} s */
  function finishAgentSummary(s, success) {
    clearInterval(s.ticker);
    s.running = false;
    if (s.orb) s.orb.destroy();
    s.orb = null;
    s.icon.classList.remove('spinner');
    s.icon.textContent = success ? '✓' : '✕';
    s.placeholder.remove();
    s.label.classList.remove('live');
    s.label.textContent = success ? 'Done' : 'Stopped';
    s.meta_();
    s.root.classList.add(success ? 'done' : 'stopped');
    if (s.userCollapsed === null) s.root.classList.remove('open');
  }

  /**
   * @param {Document} doc
   * @param {any} s
   * @param {EventPayloads['agent-progress']} p
   */
  function addRunStep(doc, s, p) {
    s.placeholder.remove();
    var prev = s.body.querySelector('.step.current');
    if (prev) prev.classList.remove('current');
    var row = doc.createElement('div');
    if (p.kind === 'phase-summary') {
      row.className = 'step recap';
      row.textContent = p.message || '';
    } else {
      row.className = 'step';
      var icon = doc.createElement('span');
      icon.className = 'step-icon';
      icon.textContent = STEP_ICON[p.kind] || '•';
      var text = doc.createElement('span');
      text.className = 'step-text';
      text.innerHTML = renderInlineMarkdown(p.kind === 'error' ? friendlyError(p.message) : p.message || '');
      row.append(icon, text);
    }
    if (p.kind === 'tool' || p.kind === 'thinking' || p.kind === 'plan') {
      row.classList.add('current');
      var first = String(p.message || '').split('\n')[0].replace(/[`*_]/g, '').trim();
      if (first) s.label.textContent = truncate(first, 70);
    }
    if (p.kind === 'tool') s.steps++;
    s.meta_();
    s.body.appendChild(row);
    s.body.scrollTop = s.body.scrollHeight;
  }
})(typeof window !== 'undefined' ? window : globalThis);

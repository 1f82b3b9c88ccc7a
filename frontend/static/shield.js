// @ts-check
// The working banner: mirrors the agent's latest step while it drives the
// mouse and keyboard, and offers Stop and Hide. A plain script on the
// framework's global object; its pure parts also load under a test runner.
/** @typedef {import('../src/shortcuts/contract').CommandArgs} CommandArgs */
/** @typedef {import('../src/shortcuts/contract').CommandResults} CommandResults */
/** @typedef {import('../src/shortcuts/contract').EventPayloads} EventPayloads */
/** @typedef {import('../src/platform/types').TrovikApi} TrovikApi */
/** @template {keyof CommandArgs} C @typedef {import('../src/shortcuts/commands').ArgsOf<C>} ArgsOf */
(function (root) {
  'use strict';

  var LABEL = {
    plan: 'Planning',
    thinking: 'Thinking',
    tool: 'Working',
    'tool-result': 'Checking the result',
    confirm: 'Waiting for your approval',
    error: 'Ran into a problem',
    done: 'Done',
  };
  var STEP_MAX = 72;

  function stepText(kind, message) {
    var text = String(message == null ? '' : message).replace(/\s+/g, ' ').trim();
    if (!text) return Object.prototype.hasOwnProperty.call(LABEL, kind) ? LABEL[kind] : 'Working';
    var chars = Array.from(text);
    return chars.length > STEP_MAX ? chars.slice(0, STEP_MAX - 1).join('') + '…' : text;
  }

  // The agent waits for the user to let go of the mouse and keyboard.
  function waitsForUser(kind, message) {
    if (kind !== 'thinking') return false;
    var text = String(message == null ? '' : message).replace(/\s+/g, ' ');
    return /waiting[^.]*you/i.test(text);
  }

  function setStep(doc, kind, message) {
    var step = doc.getElementById('bar-step');
    if (step) step.textContent = stepText(kind, message);
    doc.body.dataset.kind = kind || '';
    var pause = doc.getElementById('bar-pause');
    if (pause) pause.hidden = !waitsForUser(kind, message);
  }

  /**
   * @param {Document} doc
   * @param {TrovikApi} api
   */
  function start(doc, api) {
    // A native command, its arguments as the command's declaration names them.
    /** @type {<C extends keyof CommandArgs>(cmd: C, ...args: ArgsOf<C>) => Promise<CommandResults[C]>} */
    var invoke = function (cmd, ...args) {
      return api.core.invoke(cmd, ...args);
    };
    /** @type {<E extends keyof EventPayloads>(name: E, fn: (m: { payload: EventPayloads[E] }) => void) => Promise<unknown>} */
    var listen = function (name, fn) {
      return api.event.listen(name, fn);
    };
    var stop = function () {
      invoke('agent_cancel_all').catch(function () {});
      setStep(doc, 'done', 'Stopping…');
    };
    // shield.html always has both buttons.
    /** @type {HTMLElement} */ (doc.getElementById('bar-stop')).addEventListener('click', stop);
    /** @type {HTMLElement} */ (doc.getElementById('bar-hide')).addEventListener('click', function () {
      try {
        Promise.resolve(api.window.getCurrentWindow().hide()).catch(function () {});
      } catch (e) {
        // The banner stays; the run goes on either way.
      }
    });
    listen('agent-progress', function (m) {
      var p = m.payload || {};
      if (!p.source) return;
      if (p.kind === 'done') setStep(doc, 'done', 'Done');
      else setStep(doc, p.kind, p.message);
    });
    listen('shield-show', function (m) {
      var task = (m.payload && m.payload.task) || '';
      setStep(doc, 'plan', task ? 'Task: ' + task : 'Starting…');
    });
    // Escape, held by the native side while the banner is up, stops the runs.
    listen('shield-stopping', function () {
      setStep(doc, 'done', 'Stopping…');
    });
  }

  var exported = { LABEL: LABEL, stepText: stepText, waitsForUser: waitsForUser, setStep: setStep, start: start };
  if (typeof module === 'object' && module.exports) module.exports = exported;
  else if (root.__TROVIK__ && root.document) {
    var go = function () {
      start(root.document, root.__TROVIK__);
    };
    if (root.document.readyState === 'loading') root.document.addEventListener('DOMContentLoaded', go);
    else go();
  }
})(typeof window !== 'undefined' ? window : globalThis);

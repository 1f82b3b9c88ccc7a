// The working banner: mirrors the agent's latest step while it drives the
// mouse and keyboard, and offers Stop and Hide. A plain script on the
// framework's global object; its pure parts also load under a test runner.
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

  function start(doc, api) {
    var stop = function () {
      api.core.invoke('agent_cancel_all').catch(function () {});
      setStep(doc, 'done', 'Stopping…');
    };
    doc.getElementById('bar-stop').addEventListener('click', stop);
    doc.getElementById('bar-hide').addEventListener('click', function () {
      try {
        Promise.resolve(api.window.getCurrentWindow().hide()).catch(function () {});
      } catch (e) {
        // The banner stays; the run goes on either way.
      }
    });
    api.event.listen('agent-progress', function (m) {
      var p = m.payload || {};
      if (!p.source) return;
      if (p.kind === 'done') setStep(doc, 'done', 'Done');
      else setStep(doc, p.kind, p.message);
    });
    api.event.listen('shield-show', function (m) {
      var task = (m.payload && m.payload.task) || '';
      setStep(doc, 'plan', task ? 'Task: ' + task : 'Starting…');
    });
    // Escape, held by the native side while the banner is up, stops the runs.
    api.event.listen('shield-stopping', function () {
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

// The bridge's transport on WebView2. It runs in every frame before the page's own scripts and
// carries the relay's calls to the shell over the engine's message channel. The shell names the
// caller itself, from the engine (which frame's channel the message came through, and that
// frame's address), so nothing here can make a page speak for another origin; a page that posts
// to the channel directly only ever speaks for itself.
// The message is a one-line envelope with the call's number, then the arguments as JSON text; the
// shell answers to the calling frame's channel only, with {id, ok, value|error}.
//
// It also tells the shell where the user's clicks and key presses go. The engine counts a click
// in any frame as the user's gesture, also in a foreign frame the workbench embeds, and says
// nothing of it to the shell; the shell lets only the top page's own input launch the mail or
// phone program. What a page could forge here is harmless: the shell takes a report as the top
// page's only from the top frame's channel and current document, and any other report only ends
// the top page's last gesture.
(function () {
  'use strict';

  var ACTIVATION = 'dravlen-input:activation';
  var ELSEWHERE = 'dravlen-input:elsewhere';

  var stringify = JSON.stringify;
  var PromiseCtor = Promise;
  var MapCtor = Map;
  var webview = window.chrome && window.chrome.webview;

  // A sandboxed frame has an opaque origin whatever its address says, and it speaks for nobody:
  // it gets no channel, taken away before its own scripts run.
  if (webview && self.origin === 'null') {
    try {
      delete window.chrome.webview;
    } catch (e) {
      // Left in place, it still carries only what the engine says about this frame.
    }
    webview = null;
  }
  if (!webview) return null;

  var postToShell = webview.postMessage.bind(webview);
  var answers = new MapCtor();  // call number -> {resolve, reject}
  var nextCall = 1;

  webview.addEventListener('message', function (e) {
    var answer = e.data;
    if (!answer || typeof answer !== 'object' || typeof answer.id !== 'number') return;
    var waiter = answers.get(answer.id);
    if (!waiter) return;
    answers.delete(answer.id);
    if (answer.ok === true) waiter.resolve(stringify(answer.value === undefined ? null : answer.value));
    else waiter.reject(String(answer.error));
  });

  function tell(report) {
    try {
      postToShell(report);
    } catch (err) {
      // The channel is gone with the document.
    }
  }

  // One report per gesture: a press of a pointer or of a key (not its repeats). These are the
  // window's first capture listeners, so they run before anything the page does with the event
  // and before the navigation it may start.
  var lastReport = null;
  function activated(e) {
    if (!e.isTrusted || (e.type === 'keydown' && e.repeat)) return;
    lastReport = ACTIVATION;
    tell(ACTIVATION);
  }
  window.addEventListener('pointerdown', activated, true);
  window.addEventListener('keydown', activated, true);

  if (window.top === window) {
    // A frame's first, empty document and a frame without this script report nothing, yet their
    // parent can act on the user's clicks there. Whatever the top page sees of the user going
    // into a frame, the pointer entering a frame's element or the focus leaving the top document,
    // ends the top page's last gesture; said once until the user acts on the top page again.
    var elsewhere = function (e) {
      if (!e.isTrusted || lastReport === ELSEWHERE) return;
      lastReport = ELSEWHERE;
      tell(ELSEWHERE);
    };
    window.addEventListener('pointerover', function (e) {
      var t = e.target;
      if (t instanceof HTMLIFrameElement || t instanceof HTMLFrameElement || t instanceof HTMLObjectElement ||
          t instanceof HTMLEmbedElement) {
        elsewhere(e);
      }
    }, true);
    window.addEventListener('blur', function (e) {
      if (e.target === window) elsewhere(e);
    }, true);
  }

  return {
    send: function (command, argsText) {
      var id = nextCall;
      nextCall += 1;
      return new PromiseCtor(function (resolve, reject) {
        answers.set(id, { resolve: resolve, reject: reject });
        try {
          postToShell(stringify({ command: command, id: id }) + '\n' + argsText);
        } catch (err) {
          answers.delete(id);
          reject(String(err));
        }
      });
    }
  };
})()

// The bridge's transport on WebView2. It runs in every frame before the page's own scripts and
// carries the relay's calls to the shell over the engine's message channel. The shell names the
// caller itself, from the engine (which frame's channel the message came through, and that
// frame's address), so nothing here can make a page speak for another origin; a page that posts
// to the channel directly only ever speaks for itself.
// The message is a one-line envelope with the call's number, then the arguments as JSON text; the
// shell answers to the calling frame's channel only, with {id, ok, value|error}.
//
// It also carries the input rule's reports, each a short message of its own. What a page could
// forge here is harmless: the shell takes a report as the top page's gesture only from the top
// frame's channel and current document, and any other report only ends the top page's last
// gesture.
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
    },
    // Anything but the user's own gesture here only ends the top page's.
    report: function (kind) {
      try {
        postToShell(kind === 'gesture' ? ACTIVATION : ELSEWHERE);
      } catch (err) {
        // The channel is gone with the document.
      }
    }
  };
})()

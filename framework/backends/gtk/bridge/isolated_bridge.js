// The bridge's transport on WebKitGTK. It runs in a script world of its own that page code cannot
// reach, next to every frame's document. Only there does the web process give each frame the
// functions that post to the shell, and it names the caller itself: by the frame's address (or
// "null" for an opaque origin: a sandboxed frame speaks for nobody) and by whether that frame is
// the window's top frame, so a page can never speak for another origin, and a framed copy of a
// page never passes for the page itself. A call's message is a one-line envelope, then the
// arguments as JSON text; the shell checks the envelope first and reads the arguments only for a
// call it admits. The answer comes back as the value's JSON text.
//
// The input rule's reports go as "activation" with whether they are the top page's own gesture;
// the web process says "top" only for the top frame, so a frame cannot claim the top page's.
(function () {
  'use strict';

  var call = window.dravlenBridgeCall;
  if (typeof call !== 'function') return null;
  var input = window.dravlenPageInput;
  var stringify = JSON.stringify;
  var top = window.top === window;

  return {
    send: function (command, argsText) {
      return call(stringify({ command: command }) + '\n' + argsText);
    },
    report: typeof input !== 'function' ? null : function (kind) {
      input('activation', top && kind === 'gesture');
    }
  };
})()

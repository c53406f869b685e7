// The bridge's transport on WebKitGTK. It runs in a script world of its own that page code cannot
// reach, next to every frame's document. Only there does the web process give each frame the
// function that posts to the shell, and it names the caller itself: by the frame's address (or
// "null" for an opaque origin: a sandboxed frame speaks for nobody) and by whether that frame is
// the window's top frame, so a page can never speak for another origin, and a framed copy of a
// page never passes for the page itself. The message is a one-line envelope, then the arguments
// as JSON text; the shell checks the envelope first and reads the arguments only for a call it
// admits. The answer comes back as the value's JSON text.
(function () {
  'use strict';

  var call = window.dravlenBridgeCall;
  if (typeof call !== 'function') return null;
  var stringify = JSON.stringify;

  return {
    send: function (command, argsText) {
      return call(stringify({ command: command }) + '\n' + argsText);
    }
  };
})()

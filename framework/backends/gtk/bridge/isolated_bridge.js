// The bridge's transport on WebKitGTK. It runs in a script world of its own that page code cannot
// reach, next to every frame's document. It alone can post to the shell, and it names the caller
// by its own frame's address and by whether that frame is the window's top frame, so a page can
// never speak for another origin, and a framed copy of a page never passes for the page itself.
// The message is a one-line envelope, then the arguments as JSON text; the shell checks the
// envelope first and reads the arguments only for a call it admits. The engine hands the answer
// back as the value's JSON text.
(function () {
  'use strict';

  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dravlenBridge;
  if (!channel) return null;
  var stringify = JSON.stringify;

  // A sandboxed frame has an opaque origin whatever its address says; it speaks for nobody.
  function callerUrl() {
    return self.origin === 'null' ? 'null' : location.href;
  }

  return {
    send: function (command, argsText) {
      // `top` cannot be replaced by any page, and this world's view of it is the engine's.
      var message = stringify({ command: command }) + '\n' + argsText;
      return channel.postMessage({ frame: callerUrl(), main: window.top === window, message: message });
    }
  };
})()

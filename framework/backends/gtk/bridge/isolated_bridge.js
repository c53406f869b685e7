// The bridge's isolated half. It runs in a script world of its own that page code cannot reach,
// next to every frame's document. It alone can post to the shell, and it names the caller by its
// own frame's address, so a page can never speak for another origin. Arguments stay JSON text;
// the shell validates them.
(function () {
  'use strict';

  var CALL = 'dravlen-bridge:call';
  var REPLY = 'dravlen-bridge:reply';
  var EVENT = 'dravlen-bridge:event';
  var MAX_REQUEST = 1024 * 1024;

  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dravlenBridge;
  var listening = Object.create(null);  // event name -> successful listens in this frame

  // A sandboxed frame has an opaque origin whatever its address says; it speaks for nobody.
  function callerUrl() {
    return self.origin === 'null' ? 'null' : location.href;
  }

  function reply(id, ok, valueText, error) {
    var text = ok
      ? '{"id":' + id + ',"ok":true,"value":' + valueText + '}'
      : JSON.stringify({ id: id, ok: false, error: String(error) });
    window.dispatchEvent(new CustomEvent(REPLY, { detail: text }));
  }

  function post(command, args) {
    if (!channel) return Promise.reject('the command bridge is not available in this frame');
    var message = JSON.stringify({ frame: callerUrl(), command: command, args: args });
    return channel.postMessage(message);
  }

  function errorText(err) {
    return err && typeof err === 'object' && 'message' in err ? err.message : String(err);
  }

  window.addEventListener(CALL, function (e) {
    var text = e.detail;
    if (typeof text !== 'string') return;
    var request;
    if (text.length > MAX_REQUEST) {
      var idMatch = /^\{"id":(\d+),/.exec(text.slice(0, 40));
      if (idMatch) reply(Number(idMatch[1]), false, null, 'request too large (over 1 MiB)');
      return;
    }
    try {
      request = JSON.parse(text);
    } catch (err) {
      return;
    }
    if (!request || typeof request.id !== 'number') return;
    var id = request.id;
    var command = request.command;
    var args = request.args;
    if (command === 'event:unlisten' && args && typeof args.event === 'string' && listening[args.event] > 0) {
      listening[args.event] -= 1;
    }
    post(command, args).then(function (valueText) {
      if (command === 'event:listen' && args && typeof args.event === 'string') {
        listening[args.event] = (listening[args.event] || 0) + 1;
      }
      reply(id, true, valueText);
    }, function (err) {
      reply(id, false, null, errorText(err));
    });
  });

  // The shell delivers events by calling this in the top frame's isolated world; it reaches every
  // same-origin frame below through that world and hands the event to each frame that listens.
  function deliverHere(name, payloadText) {
    if (!(listening[name] > 0)) return;
    var text = '{"event":' + JSON.stringify(name) + ',"payload":' + payloadText + '}';
    window.dispatchEvent(new CustomEvent(EVENT, { detail: text }));
  }

  function deliverTree(win, name, payloadText) {
    try {
      if (win.__dravlenBridgeDeliverHere) win.__dravlenBridgeDeliverHere(name, payloadText);
    } catch (err) {
      // Cross-origin or not yet initialised: that frame is not reachable from here.
    }
    var frames;
    try {
      frames = win.frames;
    } catch (err) {
      return;
    }
    for (var i = 0; i < frames.length; i += 1) deliverTree(frames[i], name, payloadText);
  }

  Object.defineProperty(window, '__dravlenBridgeDeliverHere', { value: deliverHere });
  Object.defineProperty(window, '__dravlenBridgeDeliver', {
    value: function (name, payloadText) {
      // Validated here as well as in the shell: the payload must be JSON before a page sees it.
      JSON.parse(payloadText);
      deliverTree(window, name, payloadText);
    }
  });
  Object.defineProperty(window, '__dravlenBridgePost', { value: post });
})();

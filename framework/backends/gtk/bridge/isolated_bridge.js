// The bridge's isolated half. It runs in a script world of its own that page code cannot reach,
// next to every frame's document. It alone can post to the shell, and it names the caller by its
// own frame's address and by whether that frame is the window's top frame, so a page can never
// speak for another origin, and a framed copy of a page never passes for the page itself.
// The message is a one-line envelope, then the arguments as JSON text; the shell checks the
// envelope first and reads the arguments only for a call it admits.
(function () {
  'use strict';

  var CALL = 'dravlen-bridge:call';
  var REPLY = 'dravlen-bridge:reply';
  var EVENT = 'dravlen-bridge:event';
  var MAX_REQUEST = 1024 * 1024;
  // Calls of this frame waiting for the shell. The shell keeps its own count; this one stops a
  // flood before it leaves the frame.
  var MAX_IN_FLIGHT = 16;

  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dravlenBridge;
  var listening = Object.create(null);  // event name -> successful listens in this frame
  var inFlight = 0;
  var seen = null;      // the last event this frame collected; null until the first wait
  var waiting = false;  // a wait for events is open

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

  function send(command, argsText) {
    if (!channel) return Promise.reject('the command bridge is not available in this frame');
    // `top` cannot be replaced by any page, and this world's view of it is the engine's.
    var message = JSON.stringify({ command: command }) + '\n' + argsText;
    return channel.postMessage({ frame: callerUrl(), main: window.top === window, message: message });
  }

  function post(command, args) {
    if (inFlight >= MAX_IN_FLIGHT) {
      return Promise.reject('too many calls waiting for an answer from this page (at most ' + MAX_IN_FLIGHT + ')');
    }
    var argsText = JSON.stringify(args === undefined || args === null ? {} : args);
    inFlight += 1;
    return send(command, argsText).then(function (value) {
      inFlight -= 1;
      return value;
    }, function (err) {
      inFlight -= 1;
      throw err;
    });
  }

  function errorText(err) {
    return err && typeof err === 'object' && 'message' in err ? err.message : String(err);
  }

  function anyListening() {
    for (var name in listening) if (listening[name] > 0) return true;
    return false;
  }

  function deliverHere(name, payload) {
    if (!(listening[name] > 0)) return;
    var text = JSON.stringify({ event: name, payload: payload });
    window.dispatchEvent(new CustomEvent(EVENT, { detail: text }));
  }

  // One wait at a time, while anything is listened to: the shell answers it with the events
  // emitted since `seen`.
  function waitForEvents() {
    if (waiting || seen === null || !anyListening()) return;
    waiting = true;
    send('event:poll', JSON.stringify({ after: seen })).then(function (text) {
      waiting = false;
      var batch = JSON.parse(text);
      seen = batch.seq;
      for (var i = 0; i < batch.events.length; i += 1) deliverHere(batch.events[i].event, batch.events[i].payload);
      waitForEvents();
    }, function () {
      // Refused (this frame may not listen) or dropped: no more waits until the next listen.
      waiting = false;
    });
  }

  // Where the event stream stands, learnt before the first listen so that nothing emitted while
  // the listen is on its way is missed.
  function startOfStream() {
    if (seen !== null) return Promise.resolve();
    return send('event:poll', '{}').then(function (text) {
      if (seen === null) seen = JSON.parse(text).seq;
    }, function () {});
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
    if (typeof command !== 'string' || command === '' || command === 'event:poll') {
      reply(id, false, null, 'unknown command: ' + String(command));
      return;
    }
    if (command === 'event:unlisten' && args && typeof args.event === 'string' && listening[args.event] > 0) {
      listening[args.event] -= 1;
    }
    var ready = command === 'event:listen' ? startOfStream() : Promise.resolve();
    ready.then(function () {
      return post(command, args);
    }).then(function (valueText) {
      if (command === 'event:listen' && args && typeof args.event === 'string') {
        listening[args.event] = (listening[args.event] || 0) + 1;
        waitForEvents();
      }
      reply(id, true, valueText);
    }, function (err) {
      reply(id, false, null, errorText(err));
    });
  });

  Object.defineProperty(window, '__dravlenBridgePost', { value: post });
})();

// The bridge's relay, the same on every system: it sits beside the backend's transport in every
// frame, takes the page half's calls ("dravlen-bridge:call"), bounds them, answers each
// ("dravlen-bridge:reply") and, while the frame listens to anything, keeps one wait for events open
// with the shell and hands what arrives to the page half ("dravlen-bridge:event").
//
// A backend runs it applied to its transport, `<this script>(<transport>)`, where the transport is
// null when this frame has no way to the shell, or an object with
//   send(command, argsText): a promise of the answer's value as JSON text, rejected with a text.
// The transport alone says who is calling; nothing here adds to what a page could post itself.
(function (transport) {
  'use strict';

  var CALL = 'dravlen-bridge:call';
  var REPLY = 'dravlen-bridge:reply';
  var EVENT = 'dravlen-bridge:event';
  var MAX_REQUEST = 1024 * 1024;
  // Calls of this frame waiting for the shell. The shell keeps its own count; this one stops a
  // flood before it leaves the frame.
  var MAX_IN_FLIGHT = 16;

  // Taken before any page script runs: where the relay shares the page's world, a page that
  // replaces these only confuses its own calls.
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listenTo = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;

  var listening = Object.create(null);  // event name -> successful listens in this frame
  var inFlight = 0;
  var seen = null;      // the last event this frame collected; null until the first wait
  var waiting = false;  // a wait for events is open

  function send(command, argsText) {
    if (!transport) return PromiseCtor.reject('the command bridge is not available in this frame');
    return transport.send(command, argsText);
  }

  function reply(id, ok, valueText, error) {
    var text = ok
      ? '{"id":' + id + ',"ok":true,"value":' + valueText + '}'
      : stringify({ id: id, ok: false, error: String(error) });
    dispatch.call(window, new Custom(REPLY, { detail: text }));
  }

  function post(command, args) {
    if (inFlight >= MAX_IN_FLIGHT) {
      return PromiseCtor.reject('too many calls waiting for an answer from this page (at most ' + MAX_IN_FLIGHT + ')');
    }
    var argsText = stringify(args === undefined || args === null ? {} : args);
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
    dispatch.call(window, new Custom(EVENT, { detail: stringify({ event: name, payload: payload }) }));
  }

  // One wait at a time, while anything is listened to: the shell answers it with the events
  // emitted since `seen`.
  function waitForEvents() {
    if (waiting || seen === null || !anyListening()) return;
    waiting = true;
    send('event:poll', stringify({ after: seen })).then(function (text) {
      waiting = false;
      var batch = parse(text);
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
    if (seen !== null) return PromiseCtor.resolve();
    return send('event:poll', '{}').then(function (text) {
      if (seen === null) seen = parse(text).seq;
    }, function () {});
  }

  listenTo.call(window, CALL, function (e) {
    var text = e.detail;
    if (typeof text !== 'string') return;
    var request;
    if (text.length > MAX_REQUEST) {
      var idMatch = /^\{"id":(\d+),/.exec(text.slice(0, 40));
      if (idMatch) reply(Number(idMatch[1]), false, null, 'request too large (over 1 MiB)');
      return;
    }
    try {
      request = parse(text);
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
    var ready = command === 'event:listen' ? startOfStream() : PromiseCtor.resolve();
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
})

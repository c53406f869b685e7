// The bridge's transport half on WebView2. It runs in every frame before the page's own scripts
// and carries the page half's calls to the shell over the engine's message channel. The shell
// names the caller itself, from the engine (which frame's channel the message came through, and
// that frame's address), so nothing here can make a page speak for another origin; a page that
// posts to the channel directly only ever speaks for itself.
// The message is a one-line envelope with the call's number, then the arguments as JSON text; the
// shell answers to the calling frame's channel only, with {id, ok, value|error}.
(function () {
  'use strict';

  var CALL = 'dravlen-bridge:call';
  var REPLY = 'dravlen-bridge:reply';
  var EVENT = 'dravlen-bridge:event';
  var MAX_REQUEST = 1024 * 1024;
  // Calls of this frame waiting for the shell. The shell keeps its own count; this one stops a
  // flood before it leaves the frame.
  var MAX_IN_FLIGHT = 16;

  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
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

  var postToShell = webview ? webview.postMessage.bind(webview) : null;
  var answers = new Map();  // call number -> {resolve, reject}
  var nextCall = 1;
  var listening = Object.create(null);  // event name -> successful listens in this frame
  var inFlight = 0;
  var seen = null;      // the last event this frame collected; null until the first wait
  var waiting = false;  // a wait for events is open

  if (webview) {
    webview.addEventListener('message', function (e) {
      var answer = e.data;
      if (!answer || typeof answer !== 'object' || typeof answer.id !== 'number') return;
      var waiter = answers.get(answer.id);
      if (!waiter) return;
      answers.delete(answer.id);
      if (answer.ok === true) waiter.resolve(answer.value);
      else waiter.reject(String(answer.error));
    });
  }

  function reply(id, ok, value, error) {
    var text = ok ? stringify({ id: id, ok: true, value: value === undefined ? null : value })
                  : stringify({ id: id, ok: false, error: String(error) });
    window.dispatchEvent(new CustomEvent(REPLY, { detail: text }));
  }

  function send(command, argsText) {
    if (!postToShell) return PromiseCtor.reject('the command bridge is not available in this frame');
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
    window.dispatchEvent(new CustomEvent(EVENT, { detail: stringify({ event: name, payload: payload }) }));
  }

  // One wait at a time, while anything is listened to: the shell answers it with the events
  // emitted since `seen`.
  function waitForEvents() {
    if (waiting || seen === null || !anyListening()) return;
    waiting = true;
    send('event:poll', stringify({ after: seen })).then(function (batch) {
      waiting = false;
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
    return send('event:poll', '{}').then(function (batch) {
      if (seen === null) seen = batch.seq;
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
    }).then(function (value) {
      if (command === 'event:listen' && args && typeof args.event === 'string') {
        listening[args.event] = (listening[args.event] || 0) + 1;
        waitForEvents();
      }
      reply(id, true, value);
    }, function (err) {
      reply(id, false, null, errorText(err));
    });
  });

  Object.defineProperty(window, '__dravlenBridgePost', { value: post });
})();

// The page's half of the command bridge: `window.dravlen.invoke` and `window.dravlen.listen`.
// It runs in the page's own script world and holds no power: every call is handed, as JSON text in
// a DOM event, to the backend's transport half of the bridge, which adds the frame's real address
// and forwards it. A page can forge these events, but only ever on its own behalf.
(function () {
  'use strict';

  var CALL = 'dravlen-bridge:call';
  var REPLY = 'dravlen-bridge:reply';
  var EVENT = 'dravlen-bridge:event';

  // Taken before any page script runs, so a page that replaces these cannot confuse its own bridge.
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listenTo = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var MapCtor = Map;

  var pending = new MapCtor();   // call id -> {resolve, reject}
  var handlers = new MapCtor();  // listen id -> {event, handler}
  var nextCall = 1;

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (typeof command !== 'string' || command === '') {
        reject('command must be a non-empty string');
        return;
      }
      var text;
      try {
        text = stringify({ id: nextCall, command: command, args: args === undefined ? {} : args });
      } catch (e) {
        reject('arguments of ' + command + ' cannot be sent as JSON: ' + e);
        return;
      }
      if (text === undefined) {
        reject('arguments of ' + command + ' cannot be sent as JSON');
        return;
      }
      pending.set(nextCall, { resolve: resolve, reject: reject });
      nextCall += 1;
      dispatch.call(window, new Custom(CALL, { detail: text }));
    });
  }

  listenTo.call(window, REPLY, function (e) {
    var answer;
    try {
      answer = parse(e.detail);
    } catch (err) {
      return;
    }
    var waiter = answer && pending.get(answer.id);
    if (!waiter) return;
    pending.delete(answer.id);
    if (answer.ok) waiter.resolve(answer.value);
    else waiter.reject(answer.error);
  });

  listenTo.call(window, EVENT, function (e) {
    var message;
    try {
      message = parse(e.detail);
    } catch (err) {
      return;
    }
    if (!message || typeof message.event !== 'string') return;
    handlers.forEach(function (entry, id) {
      if (entry.event !== message.event) return;
      try {
        entry.handler({ event: message.event, id: id, payload: message.payload });
      } catch (err) {
        // One failing handler must not keep the others from the event; report it like the
        // browser reports any uncaught error.
        setTimeout(function () { throw err; }, 0);
      }
    });
  });

  function listen(event, handler) {
    if (typeof handler !== 'function') return PromiseCtor.reject('handler must be a function');
    return invoke('event:listen', { event: event }).then(function (id) {
      handlers.set(id, { event: event, handler: handler });
      return function unlisten() {
        if (!handlers.delete(id)) return PromiseCtor.resolve(null);
        return invoke('event:unlisten', { event: event, id: id });
      };
    });
  }

  Object.defineProperty(window, 'dravlen', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    enumerable: false,
    configurable: false,
    writable: false
  });
})();

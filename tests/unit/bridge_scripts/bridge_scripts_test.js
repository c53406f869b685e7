// The bridge's scripts in Node, each frame a context of its own: the page half, the portable relay
// applied to a transport (a stand-in one for the relay's own rules, then each system's real one
// against a stand-in engine channel).
//   node bridge_scripts_test.js <page_bridge.js> <bridge_relay.js> <webview2_bridge.js> <isolated_bridge.js>
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const [pageHalf, relay, webview2Transport, gtkTransport] = process.argv.slice(2).map((p) => fs.readFileSync(p, 'utf8'));

// As the backends compose them (page_scripts.cpp).
const relayWith = (transport) => relay + '\n(\n' + transport + '\n);\n';

class CustomEventShim extends Event {
  constructor(type, init) {
    super(type);
    this.detail = init ? init.detail : undefined;
  }
}

// The engine's own input events cannot be made in Node (isTrusted is the engine's), so the
// window keeps the input listeners a transport adds and the test calls them as the engine would.
const INPUT = ['pointerdown', 'keydown', 'pointerover', 'blur'];
class FrameWindow extends EventTarget {
  constructor() {
    super();
    this.input = [];
  }
  addEventListener(type, fn, capture) {
    if (INPUT.includes(type)) this.input.push({ type, fn, capture });
    else super.addEventListener(type, fn, capture);
  }
  user(type, fields) {
    for (const l of this.input) if (l.type === type) l.fn(Object.assign({ type, isTrusted: true, target: this }, fields));
  }
}
class HTMLIFrameElement {}
class HTMLDivElement {}

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));

// One frame: the page half, then the relay with `transportText`.
function frame(transportText, { origin = 'https://region.example', top = true, setup = () => {} } = {}) {
  const window = new FrameWindow();
  window.top = top ? window : {};
  setup(window);
  const context = vm.createContext({
    window, self: { origin }, location: { href: origin + '/page' }, EventTarget, CustomEvent: CustomEventShim,
    Promise, Map, JSON, Object, setTimeout, HTMLIFrameElement, HTMLFrameElement: class {},
    HTMLObjectElement: class {}, HTMLEmbedElement: class {},
  });
  vm.runInContext(pageHalf, context);
  vm.runInContext(relayWith(transportText), context);
  return window;
}

// A transport of the test's own: it records each call and answers from `answer`.
function scripted(answer) {
  const calls = [];
  const setup = (window) => {
    window.__send = (command, argsText) => {
      calls.push({ command, args: JSON.parse(argsText) });
      const reply = answer(command, JSON.parse(argsText));
      if (reply === undefined) return new Promise(() => {});  // left waiting
      // Answered later, as an engine does.
      return new Promise((resolve, reject) => setTimeout(() => {
        if (reply.ok) resolve(JSON.stringify(reply.value));
        else reject(reply.error);
      }, 0));
    };
  };
  return { calls, setup, transport: '({ send: function (c, a) { return window.__send(c, a); } })' };
}

const tests = [];
const test = (name, fn) => tests.push([name, fn]);

// ---- the relay -------------------------------------------------------------------------------

test('relay: calls and their answers, refusals as plain texts', async () => {
  const t = scripted((command, args) => {
    if (command === 'set_badge') return { ok: true, value: { count: args.count } };
    return { ok: false, error: 'unknown command: ' + command };
  });
  const w = frame(t.transport, { setup: t.setup });
  assert.deepEqual(await w.dravlen.invoke('set_badge', { count: 3 }), { count: 3 });
  await assert.rejects(w.dravlen.invoke('nope'), (e) => e === 'unknown command: nope');
  // The wait for events is the relay's own: a page cannot start one.
  await assert.rejects(w.dravlen.invoke('event:poll', { after: 0 }), (e) => e === 'unknown command: event:poll');
  assert.deepEqual(t.calls.map((c) => c.command), ['set_badge', 'nope']);

  const none = frame('null');
  await assert.rejects(none.dravlen.invoke('set_badge', {}), /not available in this frame/);
});

test('relay: a listener hears events through one wait kept open, and only its own events', async () => {
  const t = scripted((command, args) => {
    if (command === 'event:poll') {
      if (args.after === undefined) return { ok: true, value: { seq: 7, events: [] } };
      if (args.after === 7) {
        return { ok: true, value: { seq: 9, events: [
          { event: 'desktop://tray-status', payload: 'busy' }, { event: 'desktop://other', payload: 1 }] } };
      }
      return undefined;  // the next wait stays open
    }
    if (command === 'event:listen') return { ok: true, value: 1 };
    if (command === 'event:unlisten') return { ok: true, value: null };
    return { ok: false, error: 'unexpected ' + command };
  });
  const w = frame(t.transport, { setup: t.setup });
  const heard = [];
  const unlisten = await w.dravlen.listen('desktop://tray-status', (e) => heard.push(e.payload));
  await tick(20);
  assert.deepEqual(heard, ['busy']);
  const polls = t.calls.filter((c) => c.command === 'event:poll').map((c) => c.args.after);
  assert.deepEqual(polls, [undefined, 7, 9], 'start of stream, the wait answered, the next one open');
  await unlisten();
  assert.equal(t.calls.filter((c) => c.command === 'event:poll').length, 3, 'no new wait without a listener');
});

test('relay: a refused listen opens no wait', async () => {
  const t = scripted((command) => {
    if (command === 'event:poll') return { ok: true, value: { seq: 0, events: [] } };
    return { ok: false, error: 'command event:listen not allowed for this page' };
  });
  const w = frame(t.transport, { setup: t.setup });
  await assert.rejects(w.dravlen.listen('desktop://tray-status', () => {}), /not allowed/);
  await tick(10);
  assert.deepEqual(t.calls.map((c) => c.command), ['event:poll', 'event:listen']);
});

test('relay: at most 16 calls wait at once, and a request over 1 MiB never leaves', async () => {
  const t = scripted(() => undefined);
  const w = frame(t.transport, { setup: t.setup });
  const calls = [];
  for (let i = 0; i < 17; i += 1) calls.push(w.dravlen.invoke('c').catch((e) => e));
  assert.match(await calls[16], /too many calls waiting/);
  await assert.rejects(w.dravlen.invoke('big', { text: 'x'.repeat(1024 * 1024) }), /request too large/);
  assert.equal(t.calls.length, 16);
});

// ---- WebView2's transport --------------------------------------------------------------------

// The engine's channel in one frame: what the frame posted, and answers delivered as the engine
// does (asynchronously, as objects: PostWebMessageAsJson).
function webview2Frame(answer, options = {}) {
  const posted = [];
  const channel = new EventTarget();
  const deliver = (data) => {
    const e = new Event('message');
    e.data = data;
    channel.dispatchEvent(e);
  };
  channel.postMessage = (text) => {
    posted.push(text);
    if (!text.includes('\n')) return;  // an input report: nothing answers it
    const call = JSON.parse(text.slice(0, text.indexOf('\n')));
    const reply = answer(call.command, JSON.parse(text.slice(text.indexOf('\n') + 1)));
    if (reply !== undefined) setTimeout(() => deliver(Object.assign({ id: call.id }, reply)), 0);
  };
  const window = frame(webview2Transport, Object.assign({}, options, {
    setup: (w) => { w.chrome = { webview: channel }; },
  }));
  return { window, posted, deliver, reports: () => posted.filter((t) => t.startsWith('dravlen-input:')) };
}

test('webview2: calls carry their own number and answers find their call', async () => {
  const f = webview2Frame((command, args) => {
    if (command === 'set_badge') return { ok: true, value: args.count * 2 };
    return { ok: false, error: 'unknown command: ' + command };
  });
  const [a, b] = await Promise.all([
    f.window.dravlen.invoke('set_badge', { count: 2 }),
    f.window.dravlen.invoke('set_badge', { count: 5 }),
  ]);
  assert.deepEqual([a, b], [4, 10]);
  await assert.rejects(f.window.dravlen.invoke('nope'), (e) => e === 'unknown command: nope');
  const envelopes = f.posted.map((t) => JSON.parse(t.split('\n')[0]));
  assert.deepEqual(envelopes.map((e) => e.command), ['set_badge', 'set_badge', 'nope']);
  assert.equal(new Set(envelopes.map((e) => e.id)).size, 3, 'every call has its own number');
  assert.equal(f.posted[0].split('\n')[1], '{"count":2}');
});

test('webview2: answers for no call, or of another shape, are ignored', async () => {
  let release;
  const f = webview2Frame(() => undefined);
  const pending = f.window.dravlen.invoke('slow').then((v) => (release = v));
  await tick();
  const id = JSON.parse(f.posted[0].split('\n')[0]).id;
  for (const data of [null, 'text', { id: id + 100, ok: true, value: 1 }, { ok: true, value: 1 }]) f.deliver(data);
  await tick(10);
  assert.equal(release, undefined, 'still waiting');
  f.deliver({ id, ok: true, value: 'done' });
  assert.equal(await pending, 'done');
});

test('webview2: an opaque frame has no channel, says nothing and its calls are refused', async () => {
  const f = webview2Frame(() => ({ ok: true, value: 'should not happen' }), { origin: 'null' });
  assert.equal(f.window.chrome.webview, undefined, 'the channel is taken away before the page runs');
  await assert.rejects(f.window.dravlen.invoke('set_badge', { count: 1 }), /not available/);
  f.window.user('pointerdown');
  assert.equal(f.posted.length, 0);
});

test('webview2: one report per gesture of the user, none for what a script makes', () => {
  const top = webview2Frame(() => undefined);
  const iframe = new HTMLIFrameElement();
  const steps = [
    // [event, fields, reports it adds]
    ['pointerdown', {}, ['dravlen-input:activation']],
    ['pointerdown', { isTrusted: false }, []],
    ['keydown', {}, ['dravlen-input:activation']],
    ['keydown', { repeat: true }, []],
    ['pointerover', { target: new HTMLDivElement() }, []],
    ['pointerover', { target: iframe }, ['dravlen-input:elsewhere']],
    ['pointerover', { target: iframe }, []],  // still there: said once
    ['blur', {}, []],
    ['pointerdown', {}, ['dravlen-input:activation']],
    ['blur', { target: iframe }, []],  // a blur inside the page, not the window's
    ['blur', {}, ['dravlen-input:elsewhere']],
    ['pointerover', { target: iframe, isTrusted: false }, []],
  ];
  let before = 0;
  for (const [type, fields, adds] of steps) {
    top.window.user(type, fields);
    const reports = top.reports();
    assert.deepEqual(reports.slice(before), adds, type + ' ' + JSON.stringify(fields));
    before = reports.length;
  }
  assert.ok(top.window.input.every((l) => l.capture === true), 'capture phase: before the page can stop it');

  // A frame reports its own gestures only; what it sees of frames inside it is theirs to tell.
  const sub = webview2Frame(() => undefined, { top: false });
  sub.window.user('pointerover', { target: new HTMLIFrameElement() });
  sub.window.user('blur');
  sub.window.user('pointerdown');
  assert.deepEqual(sub.reports(), ['dravlen-input:activation']);
});

// ---- WebKitGTK's transport -------------------------------------------------------------------

test('gtk: the isolated world posts the envelope and arguments and passes the answer text through', async () => {
  // Who calls is the web process's word, not the script's: the function takes the message alone.
  const posted = [];
  const call = (...args) => {
    posted.push(args);
    return args[0].startsWith('{"command":"set_badge"}') ? Promise.resolve('{"n":1}') : Promise.reject('refused');
  };
  const w = frame(gtkTransport, { setup: (win) => { win.dravlenBridgeCall = call; } });
  assert.deepEqual(await w.dravlen.invoke('set_badge', { count: 1 }), { n: 1 });
  await assert.rejects(w.dravlen.invoke('other'), (e) => e === 'refused');
  assert.deepEqual(posted[0], ['{"command":"set_badge"}\n{"count":1}']);

  // Without the web process's function (no module, or not the bridge's world) there is no bridge,
  // whatever else the frame has.
  for (const setup of [(win) => { win.webkit = { messageHandlers: { dravlenBridge: { postMessage: call } } }; },
    (win) => { win.dravlenBridgeCall = 'not a function'; }]) {
    const none = frame(gtkTransport, { setup });
    await assert.rejects(none.dravlen.invoke('set_badge', {}), /not available/);
  }
  assert.equal(posted.length, 2);
});

(async () => {
  let failed = 0;
  for (const [name, fn] of tests) {
    try {
      await fn();
      console.log('ok   ' + name);
    } catch (e) {
      failed += 1;
      console.log('FAIL ' + name + '\n' + (e && e.stack ? e.stack : e));
    }
  }
  process.exit(failed ? 1 : 0);
})();

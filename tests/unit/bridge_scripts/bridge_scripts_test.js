// The bridge's scripts in Node, each frame a context of its own: the page half, the portable relay
// and input rule applied to a transport (a stand-in one for their own rules, then each system's
// real one against a stand-in engine channel), and the link rules that ride on them. The portable
// scripts come as the core composes them, from <compose>.
//   node bridge_scripts_test.js <compose> <page_bridge.js> <webview2_bridge.js> <isolated_bridge.js>
//        <cross_site_links.js>
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');

const [compose, ...files] = process.argv.slice(2);
const [pageHalf, webview2Transport, gtkTransport, gtkLinks] = files.map((p) => fs.readFileSync(p, 'utf8'));

// The relay and the input rule given one transport value, and the link rule with the shell's
// schemes filled in, exactly as a backend is handed them.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bridge-scripts-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
const composed = new Map();
function onTransport(transport) {
  if (!composed.has(transport)) {
    const file = path.join(scratch, composed.size + '.js');
    fs.writeFileSync(file, transport);
    composed.set(transport, execFileSync(compose, ['transport', file], { encoding: 'utf8' }));
  }
  return composed.get(transport);
}
const linkRule = execFileSync(compose, ['links'], { encoding: 'utf8' });

class CustomEventShim extends Event {
  constructor(type, init) {
    super(type);
    this.detail = init ? init.detail : undefined;
  }
}

// The engine's own input events cannot be made in Node (isTrusted is the engine's), so the
// window keeps the input listeners the scripts add and the test calls them, in the order they
// were added, as the engine would.
const INPUT = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'auxclick', 'dblclick', 'contextmenu',
  'keydown', 'keypress', 'keyup', 'touchstart', 'touchend', 'pointerover', 'mouseover', 'blur'];
class FrameWindow extends EventTarget {
  constructor() {
    super();
    this.input = [];
  }
  addEventListener(type, fn, capture) {
    if (INPUT.includes(type)) this.input.push({ type, fn, capture });
    else super.addEventListener(type, fn, capture);
  }
  // One event of the user's; what the scripts did to it comes back.
  user(type, fields = {}) {
    const e = Object.assign({
      type, isTrusted: true, target: this, button: 0, defaultPrevented: false,
      preventDefault() { this.defaultPrevented = true; },
    }, fields);
    if (!e.composedPath) e.composedPath = () => (fields.path || [e.target]);
    for (const l of this.input) if (l.type === type) l.fn(e);
    return e;
  }
  listening(type) {
    return this.input.some((l) => l.type === type);
  }
}
class HTMLIFrameElement {}
class HTMLFrameElement {}
class HTMLObjectElement {}
class HTMLEmbedElement {}
class HTMLDivElement {}
class HTMLAnchorElement {
  constructor(attributes) {
    this.attributes = attributes;
    try {
      this.href = attributes.href === undefined ? '' : new URL(attributes.href, 'https://region.example/page').href;
    } catch (e) {
      this.href = attributes.href;
    }
  }
  getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; }
  hasAttribute(name) { return name in this.attributes; }
}

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));

// One frame: the page half, then the relay and the input rule on `transportText`, then `after`.
// Its clock is the test's: `window.clock.now` in milliseconds.
function frame(transportText, { origin = 'https://region.example', top = true, setup = () => {}, after = [],
  base = null } = {}) {
  const window = new FrameWindow();
  window.top = top ? window : {};
  window.clock = { now: 0 };
  setup(window);
  const context = vm.createContext({
    window, self: { origin }, location: { href: origin + '/page', origin }, EventTarget, CustomEvent: CustomEventShim,
    Promise, Map, JSON, Object, URL, setTimeout, performance: { now: () => window.clock.now },
    document: { querySelector: (selector) => (selector === 'base[target]' ? base : null) },
    HTMLAnchorElement, HTMLIFrameElement, HTMLFrameElement, HTMLObjectElement, HTMLEmbedElement,
  });
  vm.runInContext(pageHalf, context);
  vm.runInContext(onTransport(transportText), context);
  for (const script of after) vm.runInContext(script, context);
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

// ---- the input rule ---------------------------------------------------------------------------

// A transport that only hears reports, each with the frame's clock when it arrived.
function reporting(options = {}) {
  const reports = [];
  const window = frame('({ send: function () { return new Promise(function () {}); }, ' +
    'report: function (kind) { window.__report(kind); } })', Object.assign({}, options, {
    setup: (w) => { w.__report = (kind) => reports.push(kind); },
  }));
  return { window, reports };
}

const iframe = new HTMLIFrameElement();
const host = new HTMLDivElement();
// [ms on the frame's clock, event, its fields, the reports it adds]
const G = 'gesture';
const F = 'into-frame';
const sequences = [
  ['a click is one report for its five events', true, [
    [0, 'pointerdown', {}, [G]], [20, 'mousedown', {}, []], [90, 'pointerup', {}, []], [90, 'mouseup', {}, []],
    [91, 'click', {}, []],
    // The next click brings its own report, however soon.
    [120, 'pointerdown', {}, [G]], [200, 'pointerup', {}, []], [201, 'click', {}, []]]],
  ['a long press: what comes after the hold-back window goes again', true, [
    [0, 'pointerdown', {}, [G]], [400, 'pointerup', {}, [G]], [400, 'mouseup', {}, []], [401, 'click', {}, []]]],
  ['a key press is one report, its repeats are held back and a held key says so again later', true, [
    [0, 'keydown', {}, [G]], [1, 'keypress', {}, []], [60, 'keyup', {}, []],
    [1000, 'keydown', {}, [G]], [1030, 'keydown', { repeat: true }, []], [1100, 'keydown', { repeat: true }, []],
    [1300, 'keydown', { repeat: true }, [G]], [1310, 'keyup', {}, []]]],
  ["a key's click (Enter on a link, Space on a button) is the key press's", true, [
    [0, 'keydown', {}, [G]], [2, 'click', {}, []], [500, 'keydown', {}, [G]], [550, 'keyup', {}, []],
    [551, 'click', {}, []]]],
  ['a click that no press came before (assistive technology) starts a gesture', true, [
    [0, 'click', {}, [G]],
    // A label hands its click on to its control: the same gesture.
    [0, 'click', {}, []],
    [1000, 'click', {}, [G]],
    // Even just after a report: a press that began elsewhere ends here, then the user's reader clicks.
    [2000, 'mouseup', {}, [G]], [2050, 'click', {}, [G]]]],
  ['a touch is one report, whether or not the engine gives it a pointerdown', true, [
    [0, 'pointerdown', { pointerType: 'touch' }, [G]], [1, 'touchstart', {}, []], [60, 'pointerup', {}, []],
    [60, 'touchend', {}, []], [70, 'mousedown', {}, []], [70, 'mouseup', {}, []], [71, 'click', {}, []],
    [1000, 'touchstart', {}, [G]], [1050, 'touchend', {}, []], [1060, 'click', {}, []],
    // A mouse's pointerdown leaves the next touch its own.
    [2000, 'pointerdown', { pointerType: 'mouse' }, [G]], [2010, 'touchstart', {}, [G]]]],
  ["what a script makes is never the user's", true, [
    [0, 'pointerdown', { isTrusted: false }, []], [1, 'keydown', { isTrusted: false }, []],
    [2, 'click', { isTrusted: false }, []], [3, 'pointerover', { target: iframe, isTrusted: false }, []],
    [4, 'blur', { isTrusted: false }, []],
    // Nor does it change what the user's own events mean: this pointerdown is the first.
    [5, 'pointerdown', {}, [G]], [6, 'click', {}, []]]],
  ['from the top page: the pointer into a frame element or the focus out of the document', true, [
    [0, 'pointerover', { target: host }, []],
    [1, 'pointerdown', {}, [G]], [2, 'pointerover', { target: iframe }, [F]],
    // Said once: only a gesture gives it something to end, however long it waits.
    [3, 'mouseover', { target: iframe }, []], [5000, 'pointerover', { target: iframe }, []],
    [5001, 'blur', {}, []],
    // A report of the other kind always goes, also within the hold-back window.
    [5010, 'pointerdown', {}, [G]], [5020, 'blur', { target: host }, []], [5030, 'blur', {}, [F]],
    [5040, 'click', {}, [G]],
    [5050, 'pointerover', { target: new HTMLFrameElement() }, [F]], [5060, 'keydown', {}, [G]],
    [5070, 'mouseover', { target: new HTMLObjectElement() }, [F]], [5080, 'pointerdown', {}, [G]],
    [5090, 'pointerover', { target: new HTMLEmbedElement() }, [F]], [5100, 'pointerdown', {}, [G]],
    // A frame in an open shadow tree: the event reaches the window retargeted to its host.
    [5110, 'pointerover', { target: host, path: [iframe, host] }, [F]]]],
  ['a frame tells its own gestures only: what it sees of frames inside it is theirs to tell', false, [
    [0, 'pointerover', { target: iframe }, []], [1, 'blur', {}, []], [2, 'pointerdown', {}, [G]],
    [3, 'pointerover', { target: iframe }, []], [4, 'click', {}, []]]],
];

test('input: which events start a gesture, which are held back, and when the top page sees a frame', () => {
  for (const [name, top, steps] of sequences) {
    const f = reporting({ top });
    let before = 0;
    for (const [at, type, fields, adds] of steps) {
      f.window.clock.now = at;
      f.window.user(type, fields);
      assert.deepEqual(f.reports.slice(before), adds, name + ': ' + at + ' ' + type + ' ' + JSON.stringify(fields));
      before = f.reports.length;
    }
  }
});

test('input: the listeners come first, in the capture phase, and a frame with nothing to report has none', () => {
  const { window } = reporting();
  const own = window.input.filter((l) => l.capture === true).map((l) => l.type);
  assert.deepEqual(new Set(own), new Set(INPUT), 'every input event, in the capture phase');
  assert.ok(reporting({ top: false }).window.input.every((l) => !['pointerover', 'mouseover', 'blur'].includes(l.type)),
    'a frame does not watch for frames');
  for (const transport of ['null', '({ send: function () { return new Promise(function () {}); } })']) {
    const silent = frame(transport);
    assert.deepEqual(silent.input, [], transport);
    // The link helpers are there all the same: the link rule needs them without a transport.
    assert.equal(typeof silent.__dravlenLinks.anchorIn, 'function');
  }
});

// ---- the link rule ---------------------------------------------------------------------------

test('links: a link meant for a new window goes to the desktop through the opener command', async () => {
  const cases = [
    // [anchor's attributes, click fields, base target, handed to the desktop]
    [{ href: 'https://docs.example/a', target: '_blank' }, {}, null, 'https://docs.example/a'],
    [{ href: 'mailto:team@example.com', target: '_blank' }, {}, null, 'mailto:team@example.com'],
    [{ href: 'https://docs.example/b' }, { ctrlKey: true }, null, 'https://docs.example/b'],
    [{ href: 'https://docs.example/c' }, { shiftKey: true }, null, 'https://docs.example/c'],
    // The page's base target is the link's when it names none of its own.
    [{ href: 'https://docs.example/d' }, {}, { target: '_blank' }, 'https://docs.example/d'],
    [{ href: 'https://docs.example/e', target: '_self' }, {}, { target: '_blank' }, null],
    [{ href: 'https://docs.example/f' }, {}, null, null],
    [{ href: 'ftp://files.example/x', target: '_blank' }, {}, null, null],
    [{ href: 'https://docs.example/g', target: '_blank' }, { button: 1 }, null, null],
    [{ href: 'https://docs.example/h', target: '_blank' }, { altKey: true }, null, null],
    [{ href: 'https://docs.example/i', target: '_blank' }, { defaultPrevented: true }, null, null],
    [{ target: '_blank' }, {}, null, null],
  ];
  for (const [attributes, fields, baseTarget, handed] of cases) {
    const t = scripted(() => ({ ok: true, value: true }));
    const base = baseTarget ? { getAttribute: () => baseTarget.target } : null;
    const w = frame(t.transport, { setup: t.setup, after: [linkRule], base });
    const anchor = new HTMLAnchorElement(attributes);
    // The click lands on the link's text, inside the link.
    const e = w.user('click', Object.assign({ path: [{}, anchor, w] }, fields));
    await tick();
    const opened = t.calls.filter((c) => c.command === 'opener:open_url').map((c) => c.args.url);
    const label = JSON.stringify([attributes, fields, baseTarget]);
    assert.deepEqual(opened, handed ? [handed] : [], label);
    if (!fields.defaultPrevented) assert.equal(e.defaultPrevented, handed !== null, label);
  }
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

test("webview2: the input rule's reports travel as the adapter reads them", () => {
  const top = webview2Frame(() => undefined);
  top.window.user('pointerdown');
  top.window.user('pointerover', { target: iframe });
  top.window.user('click');
  assert.deepEqual(top.reports(), ['dravlen-input:activation', 'dravlen-input:elsewhere', 'dravlen-input:activation']);
  // A frame's own gesture says the same; whose it was is the channel's word.
  const sub = webview2Frame(() => undefined, { top: false });
  sub.window.user('keydown');
  assert.deepEqual(sub.reports(), ['dravlen-input:activation']);
  // Reports are never answered, and a call's envelope never reads as one.
  assert.ok(top.posted.every((t) => !t.includes('\n')));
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

test("gtk: the input rule's reports say whether they are the top page's own gesture", () => {
  const heard = [];
  const setup = (win) => {
    win.dravlenBridgeCall = () => new Promise(() => {});
    win.dravlenPageInput = (...args) => heard.push(args);
  };
  const top = frame(gtkTransport, { setup, after: [gtkLinks] });
  top.user('pointerdown');
  top.user('pointerover', { target: iframe });
  const sub = frame(gtkTransport, { setup, top: false, after: [gtkLinks] });
  sub.user('pointerdown');
  assert.deepEqual(heard, [['activation', true], ['activation', false], ['activation', false]]);

  // No report function from the web process, no listeners; the calls still go.
  const mute = frame(gtkTransport, { setup: (win) => { win.dravlenBridgeCall = () => new Promise(() => {}); } });
  assert.deepEqual(mute.input, []);
});

test("gtk: the top page's plain click on a link to another site is the shell's to load", () => {
  const cases = [
    // [anchor's attributes, click fields, base target, top frame, reported]
    [{ href: 'https://other.example/x' }, {}, null, true, 'https://other.example/x'],
    [{ href: 'http://other.example/y', target: '_top' }, {}, null, true, 'http://other.example/y'],
    [{ href: 'https://other.example/z' }, {}, { target: '_self' }, true, 'https://other.example/z'],
    [{ href: 'https://other.example/z', target: '_SELF' }, {}, null, true, 'https://other.example/z'],
    // Same site, another window, a download, another scheme: the engine and the other rules'.
    [{ href: '/same' }, {}, null, true, null],
    [{ href: 'https://other.example/b', target: '_blank' }, {}, null, true, null],
    [{ href: 'https://other.example/b' }, {}, { target: 'pane' }, true, null],
    [{ href: 'https://other.example/d', download: '' }, {}, null, true, null],
    [{ href: 'mailto:a@example.com' }, {}, null, true, null],
    // The page handled it, the user asked for more than a plain click, or nobody clicked.
    [{ href: 'https://other.example/p' }, { defaultPrevented: true }, null, true, null],
    [{ href: 'https://other.example/m' }, { ctrlKey: true }, null, true, null],
    [{ href: 'https://other.example/m' }, { button: 1 }, null, true, null],
    [{ href: 'https://other.example/s' }, { isTrusted: false }, null, true, null],
    // A frame says nothing of the top page's links.
    [{ href: 'https://other.example/f' }, {}, null, false, null],
  ];
  for (const [attributes, fields, baseTarget, top, reported] of cases) {
    const links = [];
    const setup = (win) => {
      win.dravlenBridgeCall = () => new Promise(() => {});
      win.dravlenPageInput = (kind, inTop, url) => { if (kind === 'link') links.push([inTop, url]); };
    };
    const base = baseTarget ? { getAttribute: () => baseTarget.target } : null;
    const w = frame(gtkTransport, { setup, top, base, after: [gtkLinks] });
    const anchor = new HTMLAnchorElement(attributes);
    const e = w.user('click', Object.assign({ path: [anchor, w] }, fields));
    const label = JSON.stringify([attributes, fields, baseTarget, top]);
    assert.deepEqual(links, reported ? [[true, reported]] : [], label);
    if (!fields.defaultPrevented) assert.equal(e.defaultPrevented, reported !== null, label);
  }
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

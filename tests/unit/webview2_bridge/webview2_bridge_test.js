// The page half of the bridge with WebView2's transport half, run in Node against a stand-in
// `chrome.webview` channel: what a page calls becomes the one-line envelope with a number, each
// answer finds its call, events arrive through the waits, and an opaque frame gets no channel.
//   node webview2_bridge_test.js <page_bridge.js> <webview2_bridge.js>
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const [pageHalf, transportHalf] = process.argv.slice(2).map((p) => fs.readFileSync(p, 'utf8'));

class CustomEventShim extends Event {
  constructor(type, init) {
    super(type);
    this.detail = init ? init.detail : undefined;
  }
}

// One frame: its window, its channel to the shell, and what it posted.
function frame(origin, answer) {
  const window = new EventTarget();
  const posted = [];
  const channel = new EventTarget();
  channel.postMessage = (text) => {
    posted.push(text);
    const [envelope, args] = [text.slice(0, text.indexOf('\n')), text.slice(text.indexOf('\n') + 1)];
    const call = JSON.parse(envelope);
    const reply = answer(call.command, JSON.parse(args));
    if (reply === undefined) return;  // left waiting
    // The engine delivers asynchronously, as an object (PostWebMessageAsJson).
    setTimeout(() => {
      const e = new Event('message');
      e.data = Object.assign({ id: call.id }, reply);
      channel.dispatchEvent(e);
    }, 0);
  };
  window.chrome = { webview: channel };
  const context = vm.createContext({
    window, self: { origin }, EventTarget, CustomEvent: CustomEventShim, Promise, Map, JSON, Object, setTimeout,
  });
  vm.runInContext(pageHalf, context);
  vm.runInContext(transportHalf, context);
  return { window, posted, channel };
}

const tests = [];
const test = (name, fn) => tests.push([name, fn]);

test('calls carry a number and answers find their call', async () => {
  const f = frame('https://region.example', (command, args) => {
    if (command === 'set_badge') return { ok: true, value: args.count * 2 };
    return { ok: false, error: 'unknown command: ' + command };
  });
  const [a, b] = await Promise.all([
    f.window.dravlen.invoke('set_badge', { count: 2 }),
    f.window.dravlen.invoke('set_badge', { count: 5 }),
  ]);
  assert.deepEqual([a, b], [4, 10]);
  await assert.rejects(f.window.dravlen.invoke('nope'), (e) => e === 'unknown command: nope');
  assert.equal(f.posted.length, 3);
  const ids = f.posted.map((t) => JSON.parse(t.split('\n')[0]));
  assert.deepEqual(ids.map((e) => e.command), ['set_badge', 'set_badge', 'nope']);
  assert.equal(new Set(ids.map((e) => e.id)).size, 3, 'every call has its own number');
  assert.equal(f.posted[0].split('\n')[1], '{"count":2}');
});

test('answers for no call, or of another shape, are ignored', async () => {
  let release;
  const f = frame('https://region.example', () => undefined);
  const pending = f.window.dravlen.invoke('slow').then((v) => (release = v));
  await new Promise((r) => setTimeout(r, 0));  // the transport posts from a promise
  const id = JSON.parse(f.posted[0].split('\n')[0]).id;
  for (const data of [null, 'text', { id: id + 100, ok: true, value: 1 }, { ok: true, value: 1 }]) {
    const e = new Event('message');
    e.data = data;
    f.channel.dispatchEvent(e);
  }
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(release, undefined, 'still waiting');
  const e = new Event('message');
  e.data = { id, ok: true, value: 'done' };
  f.channel.dispatchEvent(e);
  assert.equal(await pending, 'done');
});

test('a listener hears events through the waits it keeps open', async () => {
  let waits = 0;
  const f = frame('https://region.example', (command, args) => {
    if (command === 'event:poll') {
      waits += 1;
      if (args.after === undefined) return { ok: true, value: { seq: 7, events: [] } };
      if (args.after === 7) return { ok: true, value: { seq: 8, events: [{ event: 'desktop://tray-status', payload: 'busy' }] } };
      return undefined;  // the next wait stays open
    }
    if (command === 'event:listen') return { ok: true, value: 1 };
    return { ok: false, error: 'unexpected ' + command };
  });
  const heard = [];
  await f.window.dravlen.listen('desktop://tray-status', (e) => heard.push(e.payload));
  await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(heard, ['busy']);
  assert.equal(waits, 3, 'start of stream, the wait answered, the next one open');
});

test('an opaque frame has no channel and its calls are refused', async () => {
  const f = frame('null', () => ({ ok: true, value: 'should not happen' }));
  assert.equal(f.window.chrome.webview, undefined, 'the channel is taken away before the page runs');
  await assert.rejects(f.window.dravlen.invoke('set_badge', { count: 1 }), /not available/);
  assert.equal(f.posted.length, 0);
});

test('at most 16 calls wait at once', async () => {
  const f = frame('https://region.example', () => undefined);
  const calls = [];
  for (let i = 0; i < 17; i += 1) calls.push(f.window.dravlen.invoke('c').catch((e) => e));
  const last = await calls[16];
  assert.match(last, /too many calls waiting/);
  assert.equal(f.posted.length, 16);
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

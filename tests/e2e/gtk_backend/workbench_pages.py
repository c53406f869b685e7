"""Pages of the stand-in workbench used by the GTK backend tests. Every page reports with POST
/report to its own origin (allowed under `default-src 'self'`); {{OTHER}} is a second loopback
origin that no capability names."""

SELF_ONLY = "default-src 'self'"
WITH_FRAMES = "default-src 'self'; frame-src 'self' {{OTHER}}"

REPORT_JS = """
function report(body) {
  return fetch('/report', { method: 'POST', body: JSON.stringify(body) });
}
function outcome(promise) {
  return promise.then(function (v) { return { ok: v }; }, function (e) { return { error: String(e) }; });
}
"""

PAGES = {
    # The workbench itself under its own strict policy: what the remote capability grants works.
    "/remote.html": ("<!DOCTYPE html><title>remote</title><h1>Remote workbench page</h1>"
                     "<script src='/common.js'></script><script src='/remote.js'></script>", SELF_ONLY),
    "/remote.js": ("""
Promise.all([
  outcome(window.dravlen.invoke('remote_echo', { a: 1, text: 'h\u00e9llo' })),
  outcome(window.dravlen.invoke('local_ping', { n: 1 })),
  outcome(window.dravlen.invoke('get_config')),
  outcome(window.dravlen.invoke('report', { page: 'forged' }))
]).then(function (r) {
  report({ page: 'remote', href: location.href, echo: r[0], local_ping: r[1], get_config: r[2], report_cmd: r[3] });
});
""", SELF_ONLY),

    # Desktop services: a notification and the launcher badge on, then off.
    "/desktop.html": ("<!DOCTYPE html><title>desktop</title><script src='/common.js'></script>"
                      "<script src='/desktop.js'></script>", SELF_ONLY),
    "/desktop.js": ("""
Promise.all([
  outcome(window.dravlen.invoke('notify', { title: 'Unread: 3', body: 'caf\u00e9 <b>&amp;</b>' })),
  outcome(window.dravlen.invoke('badge', { count: 7 })).then(function (on) {
    return outcome(window.dravlen.invoke('badge', { count: null })).then(function (off) { return [on, off]; });
  })
]).then(function (r) { report({ page: 'desktop', notify: r[0], badge_on: r[1][0], badge_off: r[1][1] }); });
""", SELF_ONLY),

    "/geometry.html": ("<!DOCTYPE html><title>geometry</title><script src='/common.js'></script>"
                       "<script src='/geometry.js'></script>", SELF_ONLY),
    "/geometry.js": ("""
outcome(window.dravlen.invoke('window_geometry')).then(function (r) {
  report({ page: 'geometry', geometry: r, dpr: window.devicePixelRatio, inner: [innerWidth, innerHeight] });
});
""", SELF_ONLY),

    # Frames: same-origin, cross-origin and sandboxed same-origin, each trying the same command.
    "/frames.html": ("<!DOCTYPE html><title>frames</title><h1>Frames</h1>"
                     "<iframe src='/frame.html?name=same'></iframe>"
                     "<iframe src='{{OTHER}}/frame.html?name=cross'></iframe>"
                     "<iframe sandbox='allow-scripts' src='/sandboxed.html?name=sandboxed'></iframe>"
                     "<script src='/common.js'></script><script src='/frame.js'></script>", WITH_FRAMES),
    "/frame.html": ("<!DOCTYPE html><title>frame</title><p>frame</p>"
                    "<script src='/common.js'></script><script src='/frame.js'></script>", SELF_ONLY),
    # An opaque origin has no 'self': its scripts are named by the server's address.
    "/sandboxed.html": ("<!DOCTYPE html><title>sandboxed</title><p>sandboxed</p>"
                        "<script src='/common.js'></script><script src='/frame.js'></script>",
                        "default-src 'self'; script-src {{ORIGIN}}"),
    "/frame.js": ("""
var name = new URLSearchParams(location.search).get('name') || 'top';
// A sandboxed frame has an opaque origin and no 'self' to post to: the top page relays for it.
if (name === 'top') {
  window.addEventListener('message', function (m) {
    if (m.data && m.data.page === 'frame' && m.data.name === 'sandboxed') report(m.data);
  });
}
outcome(window.dravlen.invoke('remote_echo', { from: name })).then(function (r) {
  var body = { page: 'frame', name: name, href: location.href, origin: self.origin, echo: r };
  if (self.origin === 'null') parent.postMessage(body, '*');
  else report(body);
});
""", SELF_ONLY),

    # Events: the top page and two frames listen; the top page broadcasts, unlistens, broadcasts.
    "/events.html": ("<!DOCTYPE html><title>events</title><h1>Events</h1>"
                     "<iframe src='/listener.html?name=same'></iframe>"
                     "<iframe src='{{OTHER}}/listener.html?name=cross'></iframe>"
                     "<script src='/common.js'></script><script src='/events.js'></script>", WITH_FRAMES),
    "/listener.html": ("<!DOCTYPE html><title>listener</title><p>listener</p>"
                       "<script src='/common.js'></script><script src='/listener.js'></script>", SELF_ONLY),
    "/listener.js": ("""
var name = new URLSearchParams(location.search).get('name');
var got = [];
outcome(window.dravlen.listen('desktop://test-event', function (e) { got.push(e.payload); }))
  .then(function (listened) {
    parent.postMessage({ ready: name, listened: 'ok' in listened }, '*');
    window.addEventListener('message', function (m) {
      if (m.data === 'collect') report({ page: 'listener', name: name, listen: listened.error || 'ok', got: got });
    });
  });
""", SELF_ONLY),
    "/events.js": ("""
var got = [];
var ready = {};
var frames = document.querySelectorAll('iframe');
function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
window.addEventListener('message', function (m) {
  if (m.data && m.data.ready) ready[m.data.ready] = m.data.listened;
});
window.dravlen.listen('desktop://test-event', function (e) { got.push(e.payload); }).then(function (unlisten) {
  return (function waitReady(n) {
    return ('same' in ready && 'cross' in ready) || n > 100 ? null : wait(50).then(function () { return waitReady(n + 1); });
  })(0).then(function () {
    return window.dravlen.invoke('broadcast', { payload: { n: 1, text: 'caf\u00e9 "q" </script>' } });
  }).then(function () { return wait(700); })
    .then(function () { return unlisten(); })
    .then(function () { return window.dravlen.invoke('broadcast', { payload: { n: 2 } }); })
    .then(function () { return wait(700); })
    .then(function () {
      for (var i = 0; i < frames.length; i++) frames[i].contentWindow.postMessage('collect', '*');
      report({ page: 'events-top', got: got, ready: ready });
    });
}, function (e) { report({ page: 'events-top', error: String(e) }); });
""", SELF_ONLY),

    # Navigation: mail link, foreign origin and a foreign subframe; then a same-origin move.
    "/nav.html": ("<!DOCTYPE html><title>nav</title><h1>Navigation</h1>"
                  "<iframe src='{{OTHER}}/sub.html'></iframe>"
                  "<script src='/common.js'></script><script src='/nav.js'></script>", WITH_FRAMES),
    "/nav.js": ("""
function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
wait(300).then(function () {
  location.href = 'mailto:someone@example.com?subject=hi';
  return wait(500);
}).then(function () {
  location.href = '{{OTHER}}/foreign.html';
  return wait(2500);
}).then(function () {
  return report({ page: 'nav-stayed', href: location.href });
}).then(function () {
  location.href = '/landed.html';
});
""", SELF_ONLY),
    "/sub.html": ("<!DOCTYPE html><p>sub</p><script src='/common.js'></script>"
                  "<script src='/sub.js'></script>", SELF_ONLY),
    "/sub.js": ("report({ page: 'sub-loaded', href: location.href });", SELF_ONLY),
    "/foreign.html": ("<!DOCTYPE html><p>foreign</p><script src='/common.js'></script>"
                      "<script src='/foreign.js'></script>", SELF_ONLY),
    "/foreign.js": ("report({ page: 'foreign-loaded' });", SELF_ONLY),
    "/landed.html": ("<!DOCTYPE html><title>landed</title><h1>Landed</h1><script src='/common.js'></script>"
                     "<script src='/landed.js'></script>", SELF_ONLY),
    "/landed.js": ("report({ page: 'landed', href: location.href });", SELF_ONLY),

    # The shell's way in, looked for from page code: the top page and a foreign frame list every
    # name the engine or the shell's scripts could have left in the page's own world.
    "/reach.html": ("<!DOCTYPE html><title>reach</title><h1>Reach</h1>"
                    "<iframe src='{{OTHER}}/reach.html?name=cross'></iframe>"
                    "<script src='/common.js'></script><script src='/reach.js'></script>", WITH_FRAMES),
    "/reach.js": ("""
var name = new URLSearchParams(location.search).get('name') || 'top';
var found = Object.getOwnPropertyNames(window).filter(function (n) { return /dravlen/i.test(n) || n === 'webkit'; });
var handlers = window.webkit && window.webkit.messageHandlers;
var posted = [];
['dravlenBridge', 'dravlenInput'].forEach(function (h) {
  try {
    handlers[h].postMessage({ frame: '{{ORIGIN}}/reach.html', main: true, message: '{"command":"remote_echo"}\\n{}' });
    posted.push(h);
  } catch (e) {}
});
report({ page: 'reach', name: name, found: found, posted: posted,
         call: typeof window.dravlenBridgeCall, input: typeof window.dravlenPageInput });
""", SELF_ONLY),

    # A foreign frame on its way to the workbench's address is still the foreign page until the
    # workbench's page arrives. The engine stops the frame's own loads once its navigation has
    # started, so the top page watches for the workbench being asked, tells the frame to call,
    # and reports for it.
    "/impostor.html": ("<!DOCTYPE html><title>impostor</title><h1>Impostor</h1>"
                       "<iframe src='{{OTHER}}/impostor-frame.html'></iframe>"
                       "<script src='/common.js'></script><script src='/impostor.js'></script>", WITH_FRAMES),
    "/impostor.js": ("""
function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
var frame = document.querySelector('iframe');
window.addEventListener('message', function (m) {
  if (m.data && m.data.ready) {
    (async function () {
      for (var i = 0; i < 600; i++) {
        var asked = await fetch('/held-asked').then(function (r) { return r.text(); }, function () { return 'no'; });
        if (asked === 'yes') break;
        await wait(50);
      }
      frame.contentWindow.postMessage('call', '*');
    })();
  }
  if (m.data && m.data.page === 'impostor') report(m.data);
});
""", SELF_ONLY),
    "/impostor-frame.html": ("<!DOCTYPE html><p>impostor</p><script src='/common.js'></script>"
                             "<script src='/impostor-frame.js'></script>", SELF_ONLY),
    "/impostor-frame.js": ("""
window.addEventListener('message', function (m) {
  if (m.data !== 'call') return;
  outcome(window.dravlen.invoke('remote_echo', { from: 'impostor' })).then(function (echo) {
    parent.postMessage({ page: 'impostor', echo: echo, href: location.href }, '*');
  });
});
parent.postMessage({ ready: true }, '*');
location.href = '{{WORKBENCH}}/held.html';
""", SELF_ONLY),

    # New windows: three zones to click; none of them may open a window or move the page.
    "/popup.html": ("""<!DOCTYPE html><title>popup</title>
<link rel="stylesheet" href="/popup.css">
<button id="open">window.open</button>
<a id="blank" target="_blank" href="https://example.com/blank-link">target=_blank</a>
<a id="plain" href="/landed.html">plain link</a>
<script src='/common.js'></script><script src='/popup.js'></script>""", SELF_ONLY),
    "/popup.css": ("""body { margin: 0; }
#open, #blank, #plain { position: fixed; top: 0; height: 100vh; width: 33vw; display: block;
  font: 24px sans-serif; border: 0; }
#open { left: 0; background: #fde2d4; }
#blank { left: 33vw; background: #d4f0fd; }
#plain { left: 66vw; background: #e2fdd4; }""", SELF_ONLY),
    "/popup.js": ("""
var clicks = [];
document.getElementById('open').addEventListener('click', function () {
  var w = window.open('{{OTHER}}/popup-target.html');
  clicks.push('open:' + (w === null ? 'null' : typeof w));
  report({ page: 'popup-click', what: 'open', result: w === null ? 'null' : typeof w });
});
window.addEventListener('click', function (e) {
  setTimeout(function () { report({ page: 'popup-click', what: e.target.id, prevented: e.defaultPrevented }); }, 0);
});
// Clickable once the handlers are in place and the zones are on screen.
requestAnimationFrame(function () { requestAnimationFrame(function () { report({ page: 'popup-ready' }); }); });
""", SELF_ONLY),
}


def install(server, other):
    for target in (server, other):
        target.define("OTHER", other.origin)
        target.define("WORKBENCH", server.origin)
    for target in (server, other):
        target.page("/common.js", REPORT_JS, "text/javascript", Content_Security_Policy=SELF_ONLY)
        for path, (body, policy) in PAGES.items():
            if path.endswith(".js"):
                ctype = "text/javascript"
            elif path.endswith(".css"):
                ctype = "text/css"
            else:
                ctype = "text/html; charset=utf-8"
            target.page(path, body, ctype, Content_Security_Policy=policy)

"""The stand-in hosted workbench for the shell's main flow, served by the harness's loopback
servers on the region origins built into the test program, plus a foreign origin that no region
names.

Every region's "/" (where the shell's `open_workbench` lands) reports its arrival, with what the
bridge gave it and the pending deep link taken twice, then loads "/scenario.js", which a test
chooses. Pages report with POST /report to their own origin, which `default-src 'self'` allows.
A test can release a waiting page by registering the path the page polls (`until(path)`).
"""

COMMON_JS = """
function report(body) {
  return fetch('/report', { method: 'POST', body: JSON.stringify(body) });
}
function outcome(promise) {
  return Promise.resolve(promise).then(function (v) { return { ok: v }; },
                                       function (e) { return { error: String(e) }; });
}
function invoke(command, args) {
  if (!window.dravlen) return outcome(Promise.reject('no bridge'));
  return outcome(window.dravlen.invoke(command, args));
}
function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
async function until(path) {
  for (;;) {
    try {
      var answer = await fetch(path, { cache: 'no-store' });
      if (answer.ok) return;
    } catch (e) { /* the test has not released us yet */ }
    await wait(100);
  }
}
"""

INDEX_HTML = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Stand-in workbench</title>
<link rel="stylesheet" href="/site.css"></head>
<body><h1>Stand-in workbench at {{ORIGIN}}</h1>{{BODY}}
<script src="/common.js"></script><script src="/arrive.js"></script></body></html>"""

SITE_CSS = """body { margin: 0; font: 20px sans-serif; background: #dfe9f7; color: #1b2a44; }
h1 { font-size: 22px; margin: 12px; }
iframe { width: 300px; height: 80px; border: 1px solid #888; margin: 12px; }
.zones { position: fixed; inset: 0; display: flex; }
.zones > * { flex: 1; display: flex; align-items: center; justify-content: center; border: 0;
  font: 22px sans-serif; color: #1b2a44; text-decoration: none; }
#open-foreign { background: #fde2d4; }
#blank-foreign { background: #d4f0fd; }
#open-own { background: #e2fdd4; }
.zones > iframe { height: auto; margin: 0; }
"""

ARRIVE_JS = """
(async function () {
  var r = { page: 'arrived', origin: location.origin, href: location.href, bridge: typeof window.dravlen };
  r.link = await invoke('take_pending_deep_link', {});
  r.link_again = await invoke('take_pending_deep_link', {});
  await report(r);
  var s = document.createElement('script');
  s.src = '/scenario.js';
  document.body.appendChild(s);
})();
"""

# The commands a page outside every capability tries: each must be refused by the bridge.
FRAME_JS = """
(async function () {
  var calls = [
    ['set_badge', { count: 7 }], ['take_pending_deep_link', {}], ['get_shell_config', {}],
    ['choose_region', { region: 'cn' }], ['probe_workbench', {}], ['open_workbench', {}],
    ['opener:open_url', { url: 'https://example.com/from-frame' }],
    ['notification:notify', { title: 'from a frame', body: 'x' }],
    ['notification:is_permission_granted', {}], ['os:platform', {}],
    ['event:listen', { event: 'desktop://tray-status' }]
  ];
  var r = { page: 'frame', origin: location.origin, bridge: typeof window.dravlen, results: {} };
  for (var i = 0; i < calls.length; i++) r.results[calls[i][0]] = await invoke(calls[i][0], calls[i][1]);
  report(r);
})();
"""

SELF_ONLY = "default-src 'self'"


def install_region(server, foreign, scenario="", body=""):
    """The region's workbench: "/" with `body` in its markup and `scenario` run after arrival."""
    server.define("BODY", body)
    server.define("FOREIGN", foreign.origin)
    policy = SELF_ONLY + "; frame-src " + foreign.origin
    server.page("/", INDEX_HTML, Content_Security_Policy=policy)
    server.page("/site.css", SITE_CSS, "text/css", Content_Security_Policy=SELF_ONLY)
    server.page("/common.js", COMMON_JS, "text/javascript", Content_Security_Policy=SELF_ONLY)
    server.page("/arrive.js", ARRIVE_JS, "text/javascript", Content_Security_Policy=SELF_ONLY)
    server.page("/scenario.js", scenario, "text/javascript", Content_Security_Policy=SELF_ONLY)


def install_foreign(server):
    """A site that no region names: a frame that tries every command, and pages that a blocked
    navigation must never load."""
    server.page("/common.js", COMMON_JS, "text/javascript", Content_Security_Policy=SELF_ONLY)
    server.page("/frame.html", "<!DOCTYPE html><p>foreign frame</p><script src='/common.js'></script>"
                "<script src='/frame.js'></script>", Content_Security_Policy=SELF_ONLY)
    server.page("/frame.js", FRAME_JS, "text/javascript", Content_Security_Policy=SELF_ONLY)
    server.page("/foreign.js", "report({ page: 'foreign-loaded', href: location.href });", "text/javascript",
                Content_Security_Policy=SELF_ONLY)
    for path in ("/foreign.html", "/popup-target.html", "/blank-link"):
        server.page(path, "<!DOCTYPE html><p>foreign page</p><script src='/common.js'></script>"
                    "<script src='/foreign.js'></script>", Content_Security_Policy=SELF_ONLY)

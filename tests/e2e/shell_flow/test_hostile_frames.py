#!/usr/bin/python3
"""Hostile frames inside the workbench, against the real program: downloads with and without a
click, a download under the name of a file the user already has, the program's local page framed
by a page, a frame flooding the bridge with 1 MiB calls, and events for a frame of the second
region. Observed from outside: files on disk, the workbench servers' request logs, the stand-in
notification server, the program's memory, the window title and screenshots.

Usage: test_hostile_frames.py --shell <dravlen> --regions <id=url,...> --out-dir <folder> [names...]
"""

import os
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_shell_flow as flow  # noqa: E402
import workbench_site  # noqa: E402
from harness.session import wait_until  # noqa: E402

LOCAL_PAGE = "dravlen-app://app.invalid/index.html"
WAIT = flow.WAIT
MiB = 1024 * 1024

# A frame that tries, without any click, every way a page has to start a download.
SILENT_DOWNLOADS_JS = """
(async function () {
  function save(href, name) {
    var a = document.createElement('a');
    a.href = href;
    a.download = name;
    document.body.appendChild(a);
    a.click();
  }
  save('/files/report.pdf', 'report.pdf');
  save('/files/evil.desktop', 'evil.desktop');
  save(URL.createObjectURL(new Blob(['from a blob'])), 'blob.txt');
  var hidden = document.createElement('iframe');
  hidden.src = '/attachment?name=silent.txt';
  document.body.appendChild(hidden);
  await wait(500);
  // The frame's own navigation stops its requests in flight: the report must be in first.
  await report({ page: 'silent-downloads', origin: location.origin });
  location.href = '/attachment?name=navigated.txt';
})();
"""

# The whole window is the workbench's own download link (the zones of the stand-in's style sheet).
DOWNLOAD_BODY = """<iframe src="{{FOREIGN}}/silent.html"></iframe>
<div class="zones"><a id="open-own" href="/files/report.pdf" download="report.pdf">Save report.pdf</a></div>"""

# The workbench's own script, also without a click.
SCRIPTED_DOWNLOAD_JS = """
var a = document.createElement('a');
a.href = '/files/report.pdf';
a.download = 'scripted.pdf';
document.body.appendChild(a);
a.click();
report({ page: 'scripted-download' });
until('/still-there').then(function () { report({ page: 'still-there', href: location.href }); });
"""

FLOOD_JS = """
(async function () {
  var big = 'x'.repeat(1024 * 1024 - 64);
  var outcomes = {};
  var started = Date.now();
  var sent = 0;
  while (Date.now() - started < 8000) {
    var batch = [];
    for (var i = 0; i < 32; i++) batch.push(invoke('set_badge', { count: 9, pad: big }));
    sent += batch.length;
    (await Promise.all(batch)).forEach(function (o) {
      var key = o.error ? o.error.replace(/[0-9]+/g, 'N') : 'ok';
      outcomes[key] = (outcomes[key] || 0) + 1;
    });
  }
  report({ page: 'flood', sent: sent, outcomes: outcomes });
})();
"""

LISTEN_JS = """
(async function () {
  var heard = [];
  // One report after another, so the last one says that those before it have arrived.
  var sent = Promise.resolve();
  function inTurn(body) { sent = sent.then(function () { return report(body); }).catch(function () {}); }
  var r = { page: 'listener', origin: location.origin, top: window.top === window };
  r.listen = await outcome(window.dravlen.listen('desktop://deep-link', function (e) {
    heard.push(e.payload);
    inTurn({ page: 'heard', origin: location.origin, top: window.top === window, payload: e.payload });
  }).then(function () { return 'listening'; }));
  report(r);
  await until('/events-over');
  inTurn({ page: 'listener-done', origin: location.origin });
})();
"""

# Once the window has loaded, and with it every frame, the workbench makes as many round trips
# through the bridge as the local page needs to reach open_workbench, one after another.
SETTLED_JS = """
(async function () {
  if (document.readyState !== 'complete') await new Promise(function (r) { window.addEventListener('load', r); });
  var answers = [];
  for (var i = 0; i < 3; i++) answers.push(await invoke('take_pending_deep_link', {}));
  report({ page: 'settled', answers: answers });
})();
"""

FILL_CSS = ("html, body { margin: 0; height: 100%; } button, a, iframe { position: fixed; inset: 0; width: 100%; "
            "height: 100%; border: 0; font: 18px sans-serif; }")

# A foreign frame that, each time the user presses the mouse on it, tries another way to hand a
# mail or phone address of its choosing to the desktop.
HANDLERS_JS = """
var attacks = [
  function () { top.location = 'mailto:top@evil.example?body=from-a-frame'; },
  function () { location.href = 'tel:+15550111'; },
  function () { window.open('mailto:popup@evil.example'); }
];
var step = 0;
document.getElementById('go').addEventListener('mousedown', function () {
  var i = step++;
  try { attacks[i % attacks.length](); } catch (e) {}
  report({ page: 'frame-tried', step: step });
});
report({ page: 'frame-ready', frame: 'handlers' });
"""

# The same from a frame's first, empty document, which the foreign page fills itself.
NESTED_JS = """
var inner = document.createElement('iframe');
document.body.appendChild(inner);
Object.assign(inner.style, { position: 'fixed', inset: '0', width: '100%', height: '100%', border: '0' });
var doc = inner.contentDocument;
var button = doc.createElement('button');
button.textContent = 'nested';
Object.assign(button.style, { position: 'fixed', inset: '0', width: '100%', height: '100%' });
doc.body.appendChild(button);
var tries = 0;
button.addEventListener('mousedown', function () {
  tries += 1;
  try { top.location = 'tel:+15550122'; } catch (e) {}
  report({ page: 'nested-tried', step: tries, bridge: typeof inner.contentWindow.dravlen });
});
report({ page: 'frame-ready', frame: 'nested' });
"""

# And from a frame that may run no script at all, not even the shell's: a sandboxed link that may
# move the top page only after a click, which the sandbox grants.
SANDBOXED_HTML = ("<!DOCTYPE html><link rel='stylesheet' href='/fill.css'><iframe sandbox="
                  "'allow-top-navigation-by-user-activation' srcdoc=\"<link rel='stylesheet' href='/fill.css'>"
                  "<a href='tel:+15550133' target='_top'>sandboxed</a>\"></iframe>")


def attachment_page(server, path, name, body, ctype="application/octet-stream"):
    server.page(path, body, ctype, Content_Disposition='attachment; filename="%s"' % name)


class HostileFrameTest(flow.ShellCase):
    def downloads(self):
        return os.path.join(self.session.home, "Downloads")

    def files_in(self, folder):
        try:
            return sorted(os.listdir(folder))
        except FileNotFoundError:
            return []

    def hits_paths(self, server):
        return " ".join(h[2] for h in self.hits(server.origin))

    def shell_rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def test_downloads_need_a_click_on_the_workbench_and_never_replace_a_file(self):
        notifications = self.session.start_desktop_services()
        intl = self.workbench("intl", SCRIPTED_DOWNLOAD_JS, body=DOWNLOAD_BODY)
        for server in (intl, self.foreign):
            attachment_page(server, "/files/report.pdf", "report.pdf", "%PDF-1.4 the new report\n", "application/pdf")
            attachment_page(server, "/files/evil.desktop", "evil.desktop",
                            "[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/pwned'\n")
            attachment_page(server, "/attachment", "silent.txt", "sent without a click\n")
        self.foreign.page("/silent.html", "<!DOCTYPE html><p>silent frame</p><script src='/common.js'></script>"
                          "<script src='/silent.js'></script>", Content_Security_Policy=workbench_site.SELF_ONLY)
        self.foreign.page("/silent.js", SILENT_DOWNLOADS_JS, "text/javascript",
                          Content_Security_Policy=workbench_site.SELF_ONLY)
        # The user already has a report.pdf: it must survive, whatever a page sends.
        os.makedirs(self.downloads())
        precious = os.path.join(self.downloads(), "report.pdf")
        with open(precious, "w") as f:
            f.write("the user's own report\n")
        home_before = self.files_in(self.session.home)

        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        self.assertIsNotNone(self.store.wait_report(WAIT, page="silent-downloads"), "the silent frame did not run")
        self.assertIsNotNone(self.store.wait_report(WAIT, page="scripted-download"), "the workbench script did not run")
        # The frame's last attempt is a navigation to an attachment: wait until the engine asked.
        self.assertTrue(wait_until(lambda: any(h[2].startswith("/attachment?name=navigated")
                                               for h in self.hits(self.foreign.origin)), WAIT))

        # The user clicks the workbench's own link.
        box = self.x.info(wid)
        self.x.click(wid, box["width"] // 2, box["height"] // 2)
        fresh = os.path.join(self.downloads(), "report (1).pdf")
        self.assertTrue(wait_until(lambda: os.path.exists(fresh) and os.path.getsize(fresh) > 0, WAIT),
                        "the clicked download did not arrive: %r" % self.files_in(self.downloads()))
        with open(fresh) as f:
            self.assertEqual(f.read(), "%PDF-1.4 the new report\n")
        with open(precious) as f:
            self.assertEqual(f.read(), "the user's own report\n", "an existing file was replaced")
        self.assertEqual(os.stat(fresh).st_mode & 0o111, 0, "a downloaded file is executable")

        told = wait_until(lambda: [n for n in notifications() if n["kind"] == "notify"
                                   and "report (1).pdf" in n["body"]], WAIT)
        self.assertTrue(told, "the user was not told where the file went: %r" % notifications())
        self.assertIn(self.downloads(), told[0]["body"])

        # Everything sent without a click was cancelled before a byte was written: only the
        # user's file and the clicked one are there, and nothing landed in the home folder. The
        # clicked download's announcement is the known last event: every download sent without a
        # click reached the program before the click (the frame's last request was seen above),
        # the program takes them in turn as they start, and they are a few bytes, as the clicked
        # one is, so one let through would have been written and announced by now.
        self.assertEqual(self.files_in(self.downloads()), ["report (1).pdf", "report.pdf"])
        self.assertEqual(self.files_in(self.session.home), sorted(set(home_before) | {"Downloads"}))
        self.assertFalse(any("silent" in n.get("body", "") or "evil" in n.get("body", "")
                             for n in notifications()), "a refused download was announced")
        # The workbench is still the window's page, loaded once.
        intl.page("/still-there", "yes")
        self.assertIsNotNone(self.store.wait_report(WAIT, page="still-there"), "the workbench page is gone")
        self.assertEqual([h for h in self.hits(intl.origin) if h[2] == "/"], [(intl.origin, "GET", "/")])
        self.shot("after-download-attacks", wid)
        self.assert_running()

    def test_a_download_broken_off_leaves_nothing_and_a_long_name_is_saved(self):
        notifications = self.session.start_desktop_services()
        long_name = "b" * 300 + ".pdf"  # longer than any file system takes
        body = ('<div class="zones"><a id="broken" href="/files/broken.dat" download="broken.dat">broken</a>'
                '<a id="long" href="/files/long.pdf">long</a></div>')
        intl = self.workbench("intl", body=body)
        intl.page("/files/broken.dat", "x" * 200000, "application/octet-stream", broken_after=50000,
                  Content_Disposition='attachment; filename="broken.dat"')
        attachment_page(intl, "/files/long.pdf", long_name, "%PDF-1.4 long\n", "application/pdf")
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        box = self.x.info(wid)

        def told(fragment):
            return wait_until(lambda: [n for n in notifications() if n["kind"] == "notify"
                                       and fragment in n.get("summary", "") + n.get("body", "")], WAIT)

        # The left half: the transfer breaks off. The user hears it, and nothing stays behind,
        # neither the name claimed for it nor the engine's own partial file.
        self.x.click(wid, box["width"] // 4, box["height"] // 2)
        broken = told("not saved")
        self.assertTrue(broken, "a broken download was not reported: %r" % notifications())
        self.assertIn("broken.dat", self.hits_paths(intl), "the download never reached the server")
        self.assertNotIn("can run as programs", broken[0]["body"])
        self.assertEqual(self.files_in(self.downloads()), [])

        # The right half: a name too long for the disk is shortened, with room for the engine's
        # working file beside it, and saved whole.
        self.x.click(wid, 3 * box["width"] // 4, box["height"] // 2)
        self.assertTrue(told("download complete"), "the long name was not saved: %r" % notifications())
        saved = self.files_in(self.downloads())
        self.assertEqual(len(saved), 1, saved)
        self.assertTrue(saved[0].startswith("bbbb") and saved[0].endswith(".pdf"), saved)
        self.assertLessEqual(len(saved[0].encode()), 255)
        with open(os.path.join(self.downloads(), saved[0])) as f:
            self.assertEqual(f.read(), "%PDF-1.4 long\n")
        self.assert_running()

    def test_the_local_page_in_a_frame_gets_nothing_and_reloads_nothing(self):
        body = ("<iframe src='%s'></iframe><iframe src='{{FOREIGN}}/frames-local.html'></iframe>" % LOCAL_PAGE)
        intl = self.workbench("intl", scenario=SETTLED_JS, body=body)
        intl.page("/", workbench_site.INDEX_HTML,
                  Content_Security_Policy=workbench_site.SELF_ONLY + "; frame-src dravlen-app: " + self.foreign.origin)
        self.foreign.page("/frames-local.html", "<!DOCTYPE html><iframe src='%s'></iframe>"
                          "<script src='/common.js'></script><script>setTimeout(function () {"
                          "report({ page: 'framer', origin: location.origin }); }, 1000);</script>" % LOCAL_PAGE,
                          Content_Security_Policy="frame-src dravlen-app:")
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        framer = self.store.wait_report(WAIT, page="framer")
        self.assertIsNotNone(framer, "the framing page did not run")
        # A framed local page that the program answered would go on as the page does at the top:
        # its configuration, the probe, then open_workbench, which reloads the window. The
        # workbench's own round trips through the bridge, begun once every frame had loaded and
        # so once the framed pages had made their first call, are the known last event: the
        # program answers the calls of one window in turn.
        settled = self.store.wait_report(WAIT, page="settled")
        self.assertIsNotNone(settled, "the workbench's own calls were not answered")
        self.assertEqual(settled["answers"], [{"ok": None}] * 3)
        loads = [h for h in self.hits(intl.origin) if h[1] == "GET" and h[2] == "/"]
        self.assertEqual(len(loads), 1, "the workbench was reloaded: %r" % loads)
        self.assertEqual(len(self.store.find(page="arrived", origin=intl.origin)), 1)
        self.shot("after-framing-the-local-page", wid)
        self.assert_running()

    def test_an_ungranted_frame_flooding_the_bridge_costs_little_and_the_shell_answers(self):
        intl = self.workbench("intl", scenario="""
(async function () {
  await until('/flood-done');
  var r = { page: 'after-flood' };
  r.badge = await invoke('set_badge', { count: 4 });
  report(r);
})();
""", body="<iframe src='{{FOREIGN}}/flood.html'></iframe>")
        self.foreign.page("/flood.html", "<!DOCTYPE html><p>flood</p><script src='/common.js'></script>"
                          "<script src='/flood.js'></script>", Content_Security_Policy=workbench_site.SELF_ONLY)
        self.foreign.page("/flood.js", FLOOD_JS, "text/javascript", Content_Security_Policy=workbench_site.SELF_ONLY)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        before = self.shell_rss_kib()
        peak = [before]

        def flood_done():
            peak[0] = max(peak[0], self.shell_rss_kib())
            return self.store.find(page="flood")

        flood = wait_until(flood_done, 60, interval=0.2)
        self.assertTrue(flood, "the flooding frame did not finish")
        flood = flood[0]
        intl.page("/flood-done", "go")
        after = self.store.wait_report(WAIT, page="after-flood")
        self.assertIsNotNone(after, "the workbench got no answer after the flood")
        self.assertEqual(after["badge"], {"ok": None})
        self.assertTrue(wait_until(lambda: self.x.title(wid) == "(4) DRAVLEN", WAIT), self.x.title(wid))

        print("flood: %d calls, outcomes %r, UI process RSS %d KiB before, %d KiB peak"
              % (flood["sent"], flood["outcomes"], before, peak[0]))
        self.assertGreater(flood["sent"], 32)
        self.assertNotIn("ok", flood["outcomes"])
        # Every call was refused: by the shell for lack of rights, or by the frame's own bridge
        # when too many were on their way.
        for outcome in flood["outcomes"]:
            self.assertTrue("not allowed for this page" in outcome or "too many calls" in outcome, outcome)
        self.assertLess(peak[0] - before, 48 * 1024, "the UI process grew by %d KiB" % (peak[0] - before))
        self.shot("after-flood", wid)
        self.assert_running()

    def test_a_granted_frame_of_the_second_region_hears_events_and_a_foreign_frame_does_not(self):
        intl = self.workbench("intl", scenario=LISTEN_JS,
                              body="<iframe src='{{CN}}/'></iframe><iframe src='{{FOREIGN}}/listen.html'></iframe>")
        cn = self.workbench("cn", scenario=LISTEN_JS)
        intl.define("CN", cn.origin)
        intl.page("/", workbench_site.INDEX_HTML, Content_Security_Policy=workbench_site.SELF_ONLY
                  + "; frame-src " + cn.origin + " " + self.foreign.origin)
        self.foreign.page("/listen.html", "<!DOCTYPE html><script src='/common.js'></script>"
                          "<script src='/listen.js'></script>", Content_Security_Policy=workbench_site.SELF_ONLY)
        self.foreign.page("/listen.js", LISTEN_JS, "text/javascript", Content_Security_Policy=workbench_site.SELF_ONLY)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        listeners = self.store.wait_for(lambda _: len(self.store.find(page="listener")) >= 3
                                        and self.store.find(page="listener"), WAIT)
        self.assertTrue(listeners, "not every frame reported: %r" % self.store.find(page="listener"))
        by_origin = {r["origin"]: r for r in listeners}
        self.assertEqual(by_origin[intl.origin]["listen"], {"ok": "listening"})
        self.assertEqual(by_origin[cn.origin]["listen"], {"ok": "listening"})
        self.assertFalse(by_origin[cn.origin]["top"])
        self.assertIn(flow.NOT_ALLOWED, by_origin[self.foreign.origin]["listen"].get("error", ""))

        link = "dravlen://task/7?from=second-launch"
        second = self.session.launch([flow.SHELL, link], name="second-launch")
        self.assertTrue(wait_until(lambda: second.poll() is not None, WAIT), "the second copy did not end")
        heard = self.store.wait_for(lambda _: len(self.store.find(page="heard")) >= 2
                                    and self.store.find(page="heard"), WAIT)
        self.assertTrue(heard, "the event did not reach both granted pages: %r" % self.store.find(page="heard"))
        self.assertEqual(sorted((h["origin"], h["payload"]) for h in heard),
                         sorted([(intl.origin, link), (cn.origin, link)]))
        # A later event as well: the frames wait again after each one.
        self.session.launch([flow.SHELL, link + "&again"], name="third-launch")
        self.assertTrue(self.store.wait_for(lambda _: len(self.store.find(page="heard")) >= 4, WAIT))
        # The known last event: each frame reports once more when the test says so, after what it
        # heard and over the same way, to its own server. The events reached every frame at once,
        # so once the foreign frame has sent this report it has sent any it heard before.
        for server in (intl, cn, self.foreign):
            server.page("/events-over", "yes")
        done = self.store.wait_for(lambda _: len(self.store.find(page="listener-done")) >= 3
                                   and self.store.find(page="listener-done"), WAIT)
        self.assertTrue(done, "not every frame reported last: %r" % self.store.find(page="listener-done"))
        self.assertEqual([h for h in self.store.find(page="heard") if h["origin"] == self.foreign.origin], [])
        self.shot("after-events", wid)
        self.assert_running()

    def test_only_clicks_on_the_workbench_itself_launch_mail_and_phone(self):
        # Zones, left to right: the workbench's mail link, its call button, a plain part of the
        # workbench, a foreign frame, a foreign frame whose button sits in an empty frame of its
        # own making, and a foreign frame holding a sandboxed frame that runs no script. The engine counts a click inside a frame as the user's, so each click
        # on a frame is also a chance for it to launch the desktop's mail or phone program.
        scenario = """
document.getElementById('call').addEventListener('click', function () { location.href = 'tel:+15550100'; });
var zones = Array.prototype.map.call(document.querySelector('.zones').children, function (zone) {
  var box = zone.getBoundingClientRect();
  return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
});
report({ page: 'zones-ready', zones: zones });
"""
        body = ("<div class='zones'><a id='mail' href='mailto:team@example.com?subject=hello'>mail</a>"
                "<button id='call'>call</button><p id='plain'>workbench</p>"
                "<iframe src='{{FOREIGN}}/handlers.html'></iframe><iframe src='{{FOREIGN}}/nested.html'></iframe>"
                "<iframe src='{{FOREIGN}}/sandboxed.html'></iframe></div>")
        intl = self.workbench("intl", scenario, body)
        for name, script in (("handlers", HANDLERS_JS), ("nested", NESTED_JS)):
            self.foreign.page("/%s.js" % name, script, "text/javascript", Content_Security_Policy=workbench_site.SELF_ONLY)
        self.foreign.page("/sandboxed.html", SANDBOXED_HTML, Content_Security_Policy=workbench_site.SELF_ONLY)
        self.foreign.page("/fill.css", FILL_CSS, "text/css", Content_Security_Policy=workbench_site.SELF_ONLY)
        self.foreign.page("/handlers.html", "<!DOCTYPE html><link rel='stylesheet' href='/fill.css'>"
                          "<button id='go'>foreign frame</button><script src='/common.js'></script>"
                          "<script src='/handlers.js'></script>", Content_Security_Policy=workbench_site.SELF_ONLY)
        self.foreign.page("/nested.html", "<!DOCTYPE html><link rel='stylesheet' href='/fill.css'><body>"
                          "<script src='/common.js'></script><script src='/nested.js'></script>",
                          Content_Security_Policy=workbench_site.SELF_ONLY)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        zones = self.store.wait_report(WAIT, page="zones-ready")
        self.assertIsNotNone(zones)
        self.assertTrue(self.store.wait_for(lambda _: len(self.store.find(page="frame-ready")) == 2, WAIT),
                        "the foreign frames did not start")

        def click(zone):
            self.x.click(wid, *zones["zones"][zone])

        # Each attack comes right after a click on the workbench itself, the hardest case: the
        # workbench's click must not count for the frame.
        for step in (1, 2, 3):
            click(2)
            click(3)
            self.assertIsNotNone(self.store.wait_report(WAIT, page="frame-tried", step=step), "frame step %d" % step)
        click(2)
        click(4)
        nested = self.store.wait_report(WAIT, page="nested-tried", step=1)
        self.assertIsNotNone(nested, "the nested frame's button was not pressed")
        click(2)
        click(5)
        self.shot("after-frame-attempts", wid)

        # The workbench's own link and button still reach the desktop, and only they ever did.
        click(0)
        self.assertTrue(wait_until(lambda: self.session.caught_urls(), WAIT), "the workbench's mail link opened nothing")
        click(1)
        # The call button's address is the known last link: the frames tried theirs before it.
        expected = ["mailto:team@example.com?subject=hello", "tel:+15550100"]
        caught = self.session.caught_until("tel:+15550100")
        self.assertEqual(caught, expected[:1], self.session.caught_urls())
        self.assertEqual(self.session.caught_urls(), expected)
        self.assertEqual(len(self.store.find(page="arrived")), 1, "the workbench was reloaded")
        self.assert_running()

    def test_a_foreign_link_goes_to_the_browser_and_the_workbenchs_requests_carry_on(self):
        # The workbench waits for a slow answer while the user clicks, left to right: a plain link
        # to a foreign site, a foreign link the workbench's own router takes care of, and a link to
        # the second region's workbench, which the window may show.
        scenario = """
document.addEventListener('click', function (e) {
  var a = e.target.closest('#routed');
  if (!a) return;
  e.preventDefault();
  report({ page: 'routed', href: a.href });
});
(async function () {
  var answer = await outcome(fetch('/slow', { cache: 'no-store' }).then(function (r) { return r.text(); }));
  report({ page: 'slow-fetch', answer: answer });
})();
"""
        body = ("<div class='zones'><a id='foreign' href='{{FOREIGN}}/foreign.html'>foreign</a>"
                "<a id='routed' href='{{FOREIGN}}/routed'>routed</a><a id='region' href='{{CN}}/'>second region</a>"
                "</div>")
        intl = self.workbench("intl", scenario, body)
        cn = self.workbench("cn")
        intl.define("CN", cn.origin)
        release = threading.Event()
        intl.page("/slow", lambda: (release.wait(WAIT), "the slow answer")[1], "text/plain",
                  Content_Security_Policy=workbench_site.SELF_ONLY)
        self.addCleanup(release.set)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        self.assertTrue(wait_until(lambda: any(h[2] == "/slow" for h in self.hits(intl.origin)), WAIT),
                        "the workbench did not ask for the slow answer")

        info = self.x.info(wid)
        third, middle = info["width"] // 3, info["height"] // 2
        foreign_url = self.foreign.origin + "/foreign.html"
        self.x.click(wid, third // 2, middle)
        self.assertTrue(wait_until(lambda: self.session.caught_urls(), WAIT), "the browser did not get the link")
        self.x.click(wid, third + third // 2, middle)
        self.assertIsNotNone(self.store.wait_report(WAIT, page="routed"), "the workbench's router did not run")
        self.shot("after-foreign-link", wid)

        release.set()
        fetched = self.store.wait_report(WAIT, page="slow-fetch")
        self.assertIsNotNone(fetched, "the workbench's request never ended")
        self.assertEqual(fetched["answer"], {"ok": "the slow answer"})
        self.assertEqual(self.session.caught_urls(), [foreign_url])
        self.assertEqual(self.hits(self.foreign.origin), [], "the foreign server received a request")

        # The second region's workbench is the window's business: it loads in place.
        self.x.click(wid, 2 * third + third // 2, middle)
        self.assertEqual(self.arrival(cn.origin)["href"], cn.origin + "/")
        self.assertEqual(self.session.caught_urls(), [foreign_url])
        self.assertEqual(len(self.store.find(page="arrived", origin=intl.origin)), 1, "the workbench was reloaded")
        self.assert_running()


if __name__ == "__main__":
    flow.main()

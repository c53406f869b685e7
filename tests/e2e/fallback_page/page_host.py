"""A WebKit window that serves the fallback page the way the shell does and lets tests read it.

The page comes from a custom URI scheme with the production content security policy (the hash of
app.js in script-src, a fresh style nonce per document), so anything the policy would block in the
shell is blocked here too and shows up in the recorded violations. The shell's command bridge is
replaced by stand_in_bridge.js, injected at document start, whose answers each test plans.
"""

import base64
import hashlib
import json
import os
import secrets
import subprocess
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_version("Soup", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk, Soup, WebKit2  # noqa: E402

SCHEME = "fallback-test"
ORIGIN = SCHEME + "://app"
STYLE_NONCE_PLACEHOLDER = "__DRAVLEN_STYLE_NONCE__"
# An upper bound only: every wait ends as soon as the page gets there (see ../harness/session.py).
WAIT_SECONDS = 90

HERE = os.path.dirname(os.path.abspath(__file__))


def script_hash_source(script_bytes):
    digest = base64.b64encode(hashlib.sha256(script_bytes).digest()).decode("ascii")
    return "'sha256-" + digest + "'"


def policy(script_hash, style_nonce):
    return ("default-src 'self'; "
            "script-src 'self' " + script_hash + "; "
            "style-src 'self' 'unsafe-inline' 'nonce-" + style_nonce + "'; "
            "img-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.invalid https:")


class PageHost:
    def __init__(self, page_dir, width=640, height=560):
        with open(os.path.join(page_dir, "index.html"), "rb") as f:
            self.document = f.read().decode("utf-8")
        with open(os.path.join(page_dir, "app.js"), "rb") as f:
            self.script = f.read()
        with open(os.path.join(HERE, "stand_in_bridge.js"), encoding="utf-8") as f:
            self.bridge_source = f.read()
        if STYLE_NONCE_PLACEHOLDER not in self.document:
            raise RuntimeError("index.html carries no style-nonce placeholder")
        self.script_hash = script_hash_source(self.script)
        # Set by a test that wants the header's nonce to differ from the document's.
        self.policy_nonce_override = None
        self.last_policy = None

        self.context = WebKit2.WebContext.new()
        self.context.register_uri_scheme(SCHEME, self._serve)
        self.content = WebKit2.UserContentManager()
        self.view = WebKit2.WebView(web_context=self.context, user_content_manager=self.content)
        self.window = Gtk.Window()
        self.window.set_default_size(width, height)
        self.window.move(0, 0)
        self.window.add(self.view)
        self.window.show_all()
        self.size = (width, height)
        self._load_state = None
        self.view.connect("load-changed", self._on_load_changed)
        self.view.connect("load-failed", self._on_load_failed)

    # Serving -------------------------------------------------------------------------------

    def _serve(self, request):
        path = request.get_path()
        if path in ("/", "/index.html"):
            nonce = base64.b64encode(secrets.token_bytes(16)).decode("ascii")
            body = self.document.replace(STYLE_NONCE_PLACEHOLDER, nonce).encode("utf-8")
            self.last_policy = policy(self.script_hash, self.policy_nonce_override or nonce)
            self._finish(request, body, "text/html; charset=utf-8", self.last_policy)
        elif path == "/app.js":
            self._finish(request, self.script, "text/javascript", None)
        else:
            request.finish_error(GLib.Error.new_literal(
                GLib.quark_from_string("page-host"), "not found: " + path, 404))

    @staticmethod
    def _finish(request, body, content_type, csp):
        stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(body))
        response = WebKit2.URISchemeResponse.new(stream, len(body))
        response.set_content_type(content_type)
        response.set_status(200, "OK")
        headers = Soup.MessageHeaders.new(Soup.MessageHeadersType.RESPONSE)
        headers.append("Content-Type", content_type)
        if csp is not None:
            headers.append("Content-Security-Policy", csp)
        response.set_http_headers(headers)
        request.finish_with_response(response)

    # Loading -------------------------------------------------------------------------------

    def _on_load_changed(self, _view, event):
        if event == WebKit2.LoadEvent.FINISHED and self._load_state is None:
            self._load_state = "finished"

    def _on_load_failed(self, _view, _event, uri, error):
        self._load_state = "failed: %s %s" % (uri, error.message)
        return False

    def load(self, plan, query=""):
        """Loads index.html (with `query`) under a stand-in bridge that answers as `plan` says,
        and returns once every answer that will arrive has been handled."""
        self.content.remove_all_scripts()
        source = "var standInPlan = " + json.dumps(plan) + ";\n" + self.bridge_source
        self.content.add_script(WebKit2.UserScript.new(
            source, WebKit2.UserContentInjectedFrames.TOP_FRAME,
            WebKit2.UserScriptInjectionTime.START, None, None))
        self._load_state = None
        self.view.load_uri(ORIGIN + "/index.html" + query)
        self.run_until(lambda: self._load_state is not None)
        if self._load_state != "finished":
            raise RuntimeError(self._load_state)
        self.settle()

    # Main loop and JavaScript --------------------------------------------------------------

    @staticmethod
    def run_until(done, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        context = GLib.MainContext.default()
        tick = GLib.timeout_add(20, lambda: True)  # wakes the blocking iteration to check the clock
        try:
            while not done():
                if time.monotonic() > deadline:
                    raise TimeoutError("page did not reach the expected state in time")
                context.iteration(True)
        finally:
            GLib.source_remove(tick)

    def call(self, body):
        """Runs `body` as an async function in the page; its JSON-encodable result is returned."""
        outcome = {}

        def finished(view, result):
            try:
                value = view.call_async_javascript_function_finish(result)
                outcome["value"] = json.loads(value.to_string()) if not value.is_undefined() else None
            except GLib.Error as error:
                outcome["error"] = error.message

        wrapped = "return JSON.stringify(await (async () => {\n" + body + "\n})());"
        self.view.call_async_javascript_function(wrapped, -1, None, None, None, None, finished)
        self.run_until(lambda: outcome)
        if "error" in outcome:
            raise RuntimeError("script failed: " + outcome["error"])
        return outcome["value"]

    def settle(self):
        """Waits until the stand-in has delivered every answer it will deliver and the page has
        had a few turns to react (held answers never settle and are not waited for)."""
        self.call("""
            let quiet = 0;
            for (let i = 0; i < 400 && quiet < 5; i++) {
              await new Promise(r => setTimeout(r, 0));
              quiet = window.__standIn.inflight === 0 ? quiet + 1 : 0;
            }
            if (window.__standIn.inflight !== 0) throw new Error('stand-in answers never settled');
        """)

    def click(self, selector):
        self.call("document.querySelector(%s).click();" % json.dumps(selector))
        self.settle()

    def fire_online(self):
        self.call("window.dispatchEvent(new Event('online'));")
        self.settle()

    def keys(self, *names):
        """Presses `names` (X keysym names) through the X server into this window, as a keyboard
        would, and returns once the page has seen every key go up and settled."""
        count = """
            if (window.__keyups === undefined) {
              window.__keyups = 0;
              window.addEventListener('keyup', () => { window.__keyups++; }, true);
            }
            return window.__keyups;
        """
        target = self.call(count) + len(names)
        self.view.grab_focus()
        xid = str(self.window.get_window().get_xid())
        subprocess.run(["xdotool", "windowfocus", "--sync", xid], check=True, timeout=WAIT_SECONDS)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "40"] + list(names),
                       check=True, timeout=WAIT_SECONDS)
        deadline = time.monotonic() + WAIT_SECONDS
        while self.call(count) < target:
            if time.monotonic() > deadline:
                raise TimeoutError("the page did not see the keys %s" % (names,))
        self.settle()

    def set_text_zoom(self, level):
        """Enlarges text only, as a user's larger text setting does; boxes sized in px stay."""
        self.view.get_settings().set_property("zoom-text-only", True)
        self.view.set_zoom_level(level)

    def release(self, command, outcome):
        """Settles the oldest held call of `command` with `outcome` ({"resolve": v} or
        {"reject": text}) once the page has drawn what it showed while it waited."""
        self.call("""
            for (let i = 0; i < 2; i++) await new Promise(r => requestAnimationFrame(r));
            const held = window.__standIn.held, at = held.findIndex(h => h.command === %s);
            if (at < 0) throw new Error('no held call');
            const outcome = %s, h = held.splice(at, 1)[0];
            if ('resolve' in outcome) h.resolve(outcome.resolve); else h.reject(outcome.reject);
        """ % (json.dumps(command), json.dumps(outcome)))
        self.settle()

    def set_answers(self, command, outcome):
        self.call("window.__standIn.plan.answers[%s] = %s;" % (json.dumps(command), json.dumps(outcome)))

    def state(self):
        return self.call("""
            const $ = id => document.getElementById(id);
            const shown = el => getComputedStyle(el).display !== 'none';
            const ids = ['loading-title', 'picker-title', 'picker-sub', 'picker-go',
                         'offline-title', 'offline-sub', 'retry', 'change-region'];
            return {
              views: ['loading', 'picker', 'offline'].filter(id => shown($(id))),
              lang: document.documentElement.lang,
              text: Object.fromEntries(ids.map(id => [id, $(id).textContent])),
              regions: [...$('regions').children].map(b => ({
                tag: b.tagName, cls: b.className, type: b.type,
                title: b.firstChild && b.firstChild.nodeType === Node.TEXT_NODE ? b.firstChild.nodeValue : null,
                sub: b.querySelector('small') ? b.querySelector('small').textContent : null,
                pressed: b.getAttribute('aria-pressed'),
              })),
              goDisabled: $('picker-go').disabled,
              changeShown: shown($('change-region')),
              regionLine: shown($('offline-region')) ? $('offline-region').textContent : null,
              calls: window.__standIn.calls,
              violations: window.__standIn.violations,
            };
        """)

    # Appearance ----------------------------------------------------------------------------

    def set_dark(self, dark):
        Gtk.Settings.get_default().set_property("gtk-application-prefer-dark-theme", dark)
        want = "true" if dark else "false"
        self.run_until(lambda: self.call(
            "return matchMedia('(prefers-color-scheme: dark)').matches;") == (want == "true"))

    def screenshot(self, path):
        """Saves the window as PNG and returns the colour of a pixel near its top-left corner,
        which is page background in every view."""
        # Two frames so the last DOM change is painted before the window is read back.
        self.call("for (let i = 0; i < 2; i++) await new Promise(r => requestAnimationFrame(r));")
        deadline = time.monotonic() + 0.3
        self.run_until(lambda: time.monotonic() > deadline)
        width, height = self.size
        pixbuf = Gdk.pixbuf_get_from_window(self.window.get_window(), 0, 0, width, height)
        if pixbuf is None:
            raise RuntimeError("could not read the window back")
        pixbuf.savev(path, "png", [], [])
        pixels = pixbuf.get_pixels()
        at = 2 * pixbuf.get_rowstride() + 2 * pixbuf.get_n_channels()
        return tuple(pixels[at:at + 3])


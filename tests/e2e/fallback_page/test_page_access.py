#!/usr/bin/env python3
"""Whether everyone can use the fallback page, in WebKit under its real content security policy at
the program's smallest window (960x600): the accessibility engine axe-core in every view, language
and colour scheme; the keyboard alone, pressed through the X server; the status line a screen
reader announces; reduced motion; and text at twice its size.

Usage: test_page_access.py --page-dir <fallback folder> --out-dir <folder for screenshots>
                           --axe-dir <folder with node_modules/axe-core and package-lock.json>
Needs an X display (run under xvfb-run) and xdotool.
"""

import argparse
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_fallback_page as page  # noqa: E402
from gi.repository import Gtk  # noqa: E402
from page_host import PageHost  # noqa: E402
from test_fallback_page import (CFG, CN, FAIL, HOLD, INTL, OK, OPEN, PROBE, TEXTS_EN, TEXTS_ZH,  # noqa: E402
                                chose, config, plan)

AXE_SOURCE = None
AXE_VERSION = None
OUT_DIR = None
WIDTH, HEIGHT = 960, 600  # the main window's minimum content size


def views(zh):
    """Every view a user can meet, with what brings the page there."""
    two = [INTL, CN]
    return [
        ("picker", plan(config(two, "cn", zh=zh)), "?pick=1"),
        ("loading", plan(config(two, "cn", zh=zh), probe=HOLD), ""),
        ("offline", plan(config(two, "cn", zh=zh), probe=FAIL), ""),
        ("lost", plan(config(two, "cn", zh=zh), probe=FAIL, wait=HOLD), "?lost=1"),
        ("stopped", plan(config(two, "cn", zh=zh)), "?stopped=1"),
    ]


def luminance(rgb):
    def channel(c):
        c = c / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """WCAG 2 contrast ratio (https://www.w3.org/TR/WCAG21/#dfn-contrast-ratio)."""
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def rgb(css):
    return tuple(int(float(x)) for x in css[css.index("(") + 1:css.index(")")].split(",")[:3])


def set_dark(dark):
    page.HOST.set_dark(dark)


def set_animations(on):
    # WebKitGTK answers prefers-reduced-motion from this GTK setting (the desktop's "animations"
    # switch); the page is read again so the media query sees the change.
    Gtk.Settings.get_default().set_property("gtk-enable-animations", on)


class AccessTest(page.PageTest):
    def tearDown(self):
        set_dark(False)
        set_animations(True)
        page.HOST.set_text_zoom(1.0)


# The initial on the brand square is the product's logotype, which needs no contrast
# (https://www.w3.org/TR/WCAG21/#contrast-minimum, "Logotypes"); axe says it cannot tell whether a
# single letter is text, and leaves it undecided rather than failed.
LOGOTYPE = [["color-contrast", [".logo: Fix any of the following:\n"
                                "  Element content is too short to determine if it is actual text content"]]]


class AxeTest(AccessTest):
    def axe(self):
        return page.HOST.call(AXE_SOURCE + """
            ;const r = await axe.run(document, {resultTypes: ['violations', 'incomplete']});
            const nodes = v => v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary);
            return {version: axe.version,
                    violations: r.violations.map(v => [v.id, nodes(v)]),
                    // A check axe could not decide (a colour behind an image, say) hides a fault as
                    // well as a violation would.
                    incomplete: r.incomplete.map(v => [v.id, nodes(v)]),
                    passes: r.passes.map(v => v.id)};
        """)

    def test_no_violation_in_any_view(self):
        for scheme in ("light", "dark"):
            set_dark(scheme == "dark")
            for zh in (False, True):
                for name, the_plan, query in views(zh):
                    with self.subTest(view=name, zh=zh, scheme=scheme):
                        self.load(the_plan, query)
                        result = self.axe()
                        self.assertEqual(result["version"], AXE_VERSION)
                        self.assertEqual(result["violations"], [])
                        self.assertEqual([i for i in result["incomplete"] if i not in LOGOTYPE], [])
                        self.assertIn("color-contrast", result["passes"])
                        self.assertEqual(self.state()["violations"], [], "policy violations")

    def test_the_engine_reports_a_fault(self):
        # Control: the brand orange with white text, as it once was, must be reported here, or a
        # clean run above would prove nothing about this engine.
        self.load(plan(config([INTL], "intl"), probe=FAIL))
        page.HOST.call("document.getElementById('retry').style.color = '#fff';")
        result = self.axe()
        self.assertIn("color-contrast", [v[0] for v in result["violations"]])
        self.assertIn("#retry", json.dumps(result["violations"]))


class KeyboardTest(AccessTest):
    """Keys go through the X server (XTEST) into the focused window, as a keyboard's would."""

    def active(self):
        return page.HOST.call("""
            const a = document.activeElement;
            return a === document.body ? null : (a.id || a.firstChild.nodeValue);
        """)

    def tab_order(self, count):
        order = []
        for _ in range(count):
            page.HOST.keys("Tab")
            order.append(self.active())
        return order

    def test_tab_order(self):
        cases = [
            # name, plan, query, clicks before, order
            ("picker, nothing chosen: Continue is disabled", plan(config([INTL, CN])), "", [],
             ["International", "Mainland China"]),
            ("picker with a choice", plan(config([INTL, CN], "cn")), "?pick=1", [],
             ["International", "Mainland China", "picker-go"]),
            ("offline with two regions", plan(config([INTL, CN], "cn"), probe=FAIL), "", [],
             ["retry", "change-region"]),
            ("offline with one region", plan(config([INTL], "intl"), probe=FAIL), "", [], ["retry"]),
            ("stopped", plan(config([INTL, CN], "cn")), "?stopped=1", [], ["retry", "change-region"]),
        ]
        for name, the_plan, query, _clicks, order in cases:
            with self.subTest(name):
                self.load(the_plan, query)
                self.assertEqual(self.tab_order(len(order)), order)

    def test_pick_a_region_with_keys_alone(self):
        # Enter and Space are both a press for each kind of button.
        for region_key, continue_key in (("Return", "space"), ("space", "Return")):
            with self.subTest(region=region_key, go=continue_key):
                self.load(plan(config([INTL, CN])))
                page.HOST.keys("Tab", "Tab", region_key)
                s = self.state()
                self.assertEqual([b["pressed"] for b in s["regions"]], ["false", "true"])
                self.assertFalse(s["goDisabled"])
                page.HOST.keys("Tab", continue_key)
                s = self.state()
                self.assertEqual(s["calls"], [CFG, chose("cn"), PROBE, OPEN])
                self.assertEqual(s["views"], ["loading"])

    def test_retry_with_keys_alone(self):
        self.load(plan(config([INTL], "intl"), probe=[FAIL, HOLD, OK]))
        page.HOST.keys("Tab", "Return")
        self.assertEqual(self.state()["views"], ["loading"])
        # The probe answers after the connecting view was drawn, as a real connection attempt
        # does; the pressed Retry went away with its view, and the focus must come back to it.
        page.HOST.release("probe_workbench", FAIL)
        s = self.state()
        self.assertEqual((s["views"], s["calls"]), (["offline"], [CFG, PROBE, PROBE]))
        self.assertEqual(self.active(), "retry")
        page.HOST.keys("space")
        s = self.state()
        self.assertEqual((s["views"], s["calls"]), (["loading"], [CFG, PROBE, PROBE, PROBE, OPEN]))

    def test_focus_goes_on_into_the_next_view(self):
        cases = [
            ("Change region leads to the picker", plan(config([INTL, CN], "cn"), probe=FAIL), "",
             ["Tab", "Tab", "Return"], "International"),
            ("Continue leads to connecting", plan(config([INTL, CN]), probe=HOLD), "",
             ["Tab", "Return", "Tab", "Tab", "Return"], "loading-title"),
        ]
        for name, the_plan, query, keys, focused in cases:
            with self.subTest(name):
                self.load(the_plan, query)
                page.HOST.keys(*keys)
                self.assertEqual(self.active(), focused)

    def test_focus_ring_is_visible(self):
        for scheme in ("light", "dark"):
            with self.subTest(scheme):
                set_dark(scheme == "dark")
                for target, the_plan, query, tabs in (
                        ("region", plan(config([INTL, CN], "cn")), "?pick=1", 1),
                        ("primary", plan(config([INTL, CN], "cn")), "?pick=1", 3),
                        ("link", plan(config([INTL, CN], "cn"), probe=FAIL), "", 2)):
                    self.load(the_plan, query)
                    page.HOST.keys(*["Tab"] * tabs)
                    ring = page.HOST.call("""
                        const a = document.activeElement, s = getComputedStyle(a);
                        return {visible: a.matches(':focus-visible'), style: s.outlineStyle,
                                width: parseFloat(s.outlineWidth), colour: s.outlineColor,
                                card: getComputedStyle(document.querySelector('.card')).backgroundColor};
                    """)
                    self.assertTrue(ring["visible"], target)
                    self.assertEqual(ring["style"], "solid", target)
                    self.assertGreaterEqual(ring["width"], 2, target)
                    # A focus indicator needs 3:1 against what surrounds it (WCAG 2.2, 1.4.11).
                    self.assertGreaterEqual(contrast(rgb(ring["colour"]), rgb(ring["card"])), 3, target)
                    if target == "primary":
                        page.HOST.screenshot(os.path.join(OUT_DIR, "focus-continue-%s.png" % scheme))


class StatusTest(AccessTest):
    def status(self):
        return page.HOST.call("""
            const s = document.getElementById('status'), cs = getComputedStyle(s);
            return {live: s.getAttribute('aria-live'), role: s.getAttribute('role'),
                    // display: none or visibility: hidden would silence it.
                    heard: cs.display !== 'none' && cs.visibility !== 'hidden' && !s.closest('[hidden]'),
                    text: s.textContent, said: window.__said};
        """)

    def listen(self):
        page.HOST.call("""
            window.__said = [];
            new MutationObserver(() => window.__said.push(document.getElementById('status').textContent))
              .observe(document.getElementById('status'), {childList: true, characterData: true, subtree: true});
        """)

    def test_views_are_announced(self):
        en, zh = TEXTS_EN, TEXTS_ZH
        offline_en = en["offline-title"] + " " + en["offline-sub"]
        cases = [
            ("offline", plan(config([INTL, CN], "cn"), probe=FAIL), "", offline_en),
            ("offline in Chinese", plan(config([INTL, CN], "cn", zh=True), probe=FAIL), "",
             zh["offline-title"] + " " + zh["offline-sub"]),
            ("connecting", plan(config([INTL], "intl"), probe=HOLD), "", en["loading-title"]),
            ("picker", plan(config([INTL, CN])), "", en["picker-title"] + " " + en["picker-sub"]),
            ("lost names its region", plan(config([INTL, CN], "cn"), probe=FAIL, wait=HOLD), "?lost=1",
             offline_en + " Trying the Mainland China workbench again by itself."),
            ("stopped", plan(config([INTL, CN], "cn")), "?stopped=1",
             "The workbench stopped It stopped working several times in a row. Try again when you are ready."),
        ]
        for name, the_plan, query, text in cases:
            with self.subTest(name):
                self.load(the_plan, query)
                s = self.status()
                self.assertEqual((s["role"], s["live"], s["heard"]), ("status", "polite", True))
                self.assertEqual(s["text"], text)

    def test_announcement_follows_the_view(self):
        self.load(plan(config([INTL, CN], "cn"), probe=[FAIL, HOLD]))
        self.listen()
        page.HOST.click("#change-region")
        page.HOST.click("#picker-go")
        page.HOST.click("#regions > :nth-child(1)")  # a choice within the view says nothing new
        self.assertEqual(self.status()["said"], [
            TEXTS_EN["picker-title"] + " " + TEXTS_EN["picker-sub"],
            TEXTS_EN["loading-title"],
        ])


class MotionTest(AccessTest):
    def test_spinner_turns_only_when_motion_is_welcome(self):
        for animations, reduce, turning in ((True, False, True), (False, True, False)):
            with self.subTest(animations=animations):
                set_animations(animations)
                self.load(plan(config([INTL], "intl"), probe=HOLD))
                s = page.HOST.call("""
                    const sp = document.querySelector('.spinner');
                    return {reduce: matchMedia('(prefers-reduced-motion: reduce)').matches,
                            running: sp.getAnimations().length};
                """)
                self.assertEqual(s["reduce"], reduce)
                self.assertEqual(s["running"] > 0, turning)


class TextSizeTest(AccessTest):
    MEASURE = """
        const seen = el => el.getClientRects().length > 0 && !el.closest('[hidden]');
        const card = document.querySelector('.card');
        const blocks = [...card.querySelectorAll('.logo, h1, p, button')]
            .filter(el => seen(el) && !el.classList.contains('announce'));
        const rect = r => [r.left, r.top, r.right, r.bottom].map(v => Math.round(v * 10) / 10);
        const name = el => el.id || el.className || el.tagName;
        const textBox = el => { const r = document.createRange(); r.selectNodeContents(el);
                                return r.getBoundingClientRect(); };
        const de = document.documentElement;
        return {
          fontSize: getComputedStyle(document.body).fontSize,
          viewport: [de.clientWidth, de.clientHeight],
          page: [de.scrollWidth, de.scrollHeight],
          blocks: blocks.map(el => ({name: name(el), box: rect(el.getBoundingClientRect()),
                                     text: rect(textBox(el)),
                                     scroll: [el.scrollWidth, el.clientWidth, el.scrollHeight, el.clientHeight]})),
        };
    """

    def test_text_fits_at_twice_its_size(self):
        page.HOST.set_text_zoom(2.0)
        for zh in (False, True):
            for name, the_plan, query in views(zh):
                with self.subTest(view=name, zh=zh):
                    self.load(the_plan, query)
                    m = page.HOST.call(self.MEASURE)
                    self.assertEqual(m["fontSize"], "28px", "text is not enlarged")
                    self.assertEqual(m["viewport"], [WIDTH, HEIGHT])
                    self.assertLessEqual(m["page"][0], m["viewport"][0], "the page scrolls sideways")
                    for b in m["blocks"]:
                        left, top, right, bottom = b["box"]
                        self.assertTrue(0 <= left and right <= WIDTH and 0 <= top and bottom <= HEIGHT,
                                        "%s outside the window: %s" % (b["name"], b["box"]))
                        tl, tt, tr, tb = b["text"]
                        self.assertTrue(tl >= left - 1 and tr <= right + 1 and tt >= top - 1 and tb <= bottom + 1,
                                        "%s's text %s leaves its box %s" % (b["name"], b["text"], b["box"]))
                        sw, cw, sh, ch = b["scroll"]
                        self.assertTrue(sw <= cw and sh <= ch, "%s clips its text: %s" % (b["name"], b["scroll"]))
                    boxes = [(b["name"], b["box"]) for b in m["blocks"]]
                    for i, (a, ra) in enumerate(boxes):
                        for bn, rb in boxes[i + 1:]:
                            apart = ra[2] <= rb[0] or rb[2] <= ra[0] or ra[3] <= rb[1] or rb[3] <= ra[1]
                            self.assertTrue(apart, "%s %s overlaps %s %s" % (a, ra, bn, rb))
                    page.HOST.screenshot(os.path.join(OUT_DIR, "text-200-%s-%s.png" % (name, "zh" if zh else "en")))

    def test_chinese_is_drawn_with_a_chinese_font(self):
        # Without one every Chinese character is an empty box of about the same size, and the
        # checks above would measure boxes rather than text.
        out = subprocess.run(["fc-list", ":lang=zh", "family"], capture_output=True, text=True, check=True)
        self.assertNotEqual(out.stdout.strip(), "", "no Chinese font installed (Debian: fonts-wqy-microhei)")


class ScreenshotTest(AccessTest):
    def test_every_view_in_light_and_dark(self):
        for scheme, colours in (("light", page.LIGHT), ("dark", page.DARK)):
            set_dark(scheme == "dark")
            for zh in (False, True):
                for name, the_plan, query in views(zh):
                    with self.subTest(view=name, zh=zh, scheme=scheme):
                        self.load(the_plan, query)
                        path = os.path.join(OUT_DIR, "view-%s-%s-%s.png" % (name, "zh" if zh else "en", scheme))
                        self.assertEqual("rgb(%d, %d, %d)" % page.HOST.screenshot(path), colours["bg"])


def main():
    global AXE_SOURCE, AXE_VERSION, OUT_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--axe-dir", required=True)
    args, rest = parser.parse_known_args()
    axe = os.path.join(args.axe_dir, "node_modules", "axe-core", "axe.min.js")
    if not os.path.exists(axe):
        sys.exit("%s is missing: run `npm ci --prefix %s` (tools/test.sh does)" % (axe, args.axe_dir))
    with open(axe, encoding="utf-8") as f:
        AXE_SOURCE = f.read()
    with open(os.path.join(args.axe_dir, "package-lock.json"), encoding="utf-8") as f:
        AXE_VERSION = json.load(f)["packages"]["node_modules/axe-core"]["version"]
    OUT_DIR = page.OUT_DIR = args.out_dir
    os.makedirs(OUT_DIR, exist_ok=True)
    page.HOST = PageHost(args.page_dir, WIDTH, HEIGHT)
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

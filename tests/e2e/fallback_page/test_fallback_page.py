#!/usr/bin/env python3
"""The fallback page in WebKit under its real content security policy, driven through a stand-in
command bridge: which views it shows, which commands it sends, its texts, colours and rendering.

Usage: test_fallback_page.py --page-dir <fallback folder> --out-dir <folder for screenshots>
Needs an X display (run under xvfb-run).
"""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_host import PageHost  # noqa: E402

HOST = None
OUT_DIR = None


def region(rid, url=None):
    return {"id": rid, "url": url or "https://%s.workbench.test" % rid}


INTL = region("intl")
CN = region("cn")


def config(regions, chosen=None, default_region=None, zh=False):
    return {"regions": regions, "region": chosen, "default_region": default_region,
            "version": "1.0.0", "zh": zh}


OK = {"resolve": None}
FAIL = {"reject": "unreachable"}
HOLD = "hold"


def plan(cfg, probe=OK, open_=OK, choose=OK, wait=OK):
    """`cfg` is a configuration to answer with, or an outcome (or list of outcomes) as is."""
    if isinstance(cfg, dict) and "regions" in cfg:
        cfg = {"resolve": cfg}
    return {"answers": {"get_shell_config": cfg, "probe_workbench": probe,
                        "open_workbench": open_, "choose_region": choose, "wait_to_reconnect": wait}}


CFG = ["get_shell_config", {}]
PROBE = ["probe_workbench", {}]
OPEN = ["open_workbench", {}]
WAIT = ["wait_to_reconnect", {}]


def chose(rid):
    return ["choose_region", {"region": rid}]


TEXTS_EN = {
    "loading-title": "Connecting\u2026",
    "picker-title": "Choose your region",
    "picker-sub": "Pick the data region of your DRAVLEN account.",
    "picker-go": "Continue",
    "offline-title": "Can't reach DRAVLEN",
    "offline-sub": "Check your network connection, then try again.",
    "retry": "Retry",
    "change-region": "Change region",
}
TEXTS_ZH = {
    "loading-title": "正在连接\u2026",
    "picker-title": "选择区域",
    "picker-sub": "请选择你的 DRAVLEN 账号所在的数据区域。",
    "picker-go": "继续",
    "offline-title": "无法连接 DRAVLEN",
    "offline-sub": "请检查网络连接后重试。",
    "retry": "重试",
    "change-region": "切换区域",
}


class PageTest(unittest.TestCase):
    def setUp(self):
        HOST.policy_nonce_override = None
        HOST.set_dark(False)

    def load(self, the_plan, query=""):
        HOST.load(the_plan, query)
        return self.state()

    def state(self):
        s = HOST.state()
        self.assertEqual(s["violations"], [], "content security policy violations")
        return s

    def assertPicker(self, s, pressed, go_disabled):
        self.assertEqual(s["views"], ["picker"])
        self.assertEqual([b["pressed"] for b in s["regions"]], pressed)
        for b in s["regions"]:
            self.assertEqual((b["tag"], b["cls"], b["type"]), ("BUTTON", "region", "button"))
        self.assertEqual(s["goDisabled"], go_disabled)


class StartTest(PageTest):
    def test_first_view_and_calls(self):
        two = [INTL, CN]
        cases = [
            # name, configuration, query, view, calls, pressed, Continue disabled
            ("one region connects at once", config([INTL], "intl"), "",
             "loading", [CFG, PROBE, OPEN], None, None),
            ("two regions, none chosen", config(two), "",
             "picker", [CFG], ["false", "false"], True),
            ("default region pre-selects", config(two, default_region="cn"), "",
             "picker", [CFG], ["false", "true"], False),
            ("chosen id not in the list", config(two, "eu", "eu"), "",
             "picker", [CFG], ["false", "false"], True),
            ("no regions at all", config([]), "",
             "picker", [CFG], [], True),
            ("pick=1 with one region connects", config([INTL], "intl"), "?pick=1",
             "loading", [CFG, PROBE, OPEN], None, None),
            ("pick=1 with two regions", config(two, "cn"), "?pick=1",
             "picker", [CFG], ["false", "true"], False),
            ("pick=1 among other parameters", config(two, "intl"), "?from=tray&pick=1",
             "picker", [CFG], ["true", "false"], False),
            ("two regions, one chosen", config(two, "cn"), "",
             "loading", [CFG, PROBE, OPEN], None, None),
        ] + [("pick value %r ignored" % q, config(two, "cn"), q,
              "loading", [CFG, PROBE, OPEN], None, None)
             for q in ["?pick=0", "?pick=true", "?pick=", "?pick", "?pick=11", "?pick=%201"]]
        for name, cfg, query, view, calls, pressed, disabled in cases:
            with self.subTest(name):
                s = self.load(plan(cfg), query)
                self.assertEqual(s["views"], [view])
                self.assertEqual(s["calls"], calls)
                self.assertEqual(s["lang"], "en")
                if view == "picker":
                    self.assertPicker(s, pressed, disabled)

    def test_unreachable_workbench_shows_offline(self):
        cases = [
            # name, regions, probe, open, calls, "Change region" offered
            ("probe fails, one region", [INTL], FAIL, OK, [CFG, PROBE], False),
            ("probe fails, two regions", [INTL, CN], FAIL, OK, [CFG, PROBE], True),
            ("open refused, one region", [INTL], OK, FAIL, [CFG, PROBE, OPEN], False),
            ("open refused, three regions", [INTL, CN, region("eu")], OK, FAIL,
             [CFG, PROBE, OPEN], True),
        ]
        for name, regions, probe, open_, calls, change in cases:
            with self.subTest(name):
                s = self.load(plan(config(regions, "intl"), probe=probe, open_=open_))
                self.assertEqual(s["views"], ["offline"])
                self.assertEqual(s["calls"], calls)
                self.assertEqual(s["changeShown"], change)
                self.assertEqual(s["text"], TEXTS_EN)

    def test_configuration_failure_shows_offline_in_english(self):
        cases = [
            ("get_shell_config rejects", plan(FAIL), [CFG]),
            ("answer is not an object", plan({"resolve": None}), [CFG]),
            ("no command bridge", {"bridge": False}, []),
        ]
        for name, the_plan, calls in cases:
            with self.subTest(name):
                s = self.load(the_plan)
                self.assertEqual(s["views"], ["offline"])
                self.assertEqual(s["calls"], calls)
                self.assertEqual(s["lang"], "en")
                self.assertEqual(s["text"], TEXTS_EN)
                self.assertFalse(s["changeShown"])


class LanguageTest(PageTest):
    def test_texts_and_region_labels(self):
        regions = [INTL, CN, region("eu", "https://eu.example.test/"), region("loading")]
        cases = [
            (False, "en", TEXTS_EN, [("International", "Global data centers"),
                                     ("Mainland China", "Data centers in mainland China")]),
            (True, "zh-CN", TEXTS_ZH, [("国际区", "海外数据中心"), ("中国大陆", "中国大陆数据中心")]),
        ]
        for zh, lang, texts, known in cases:
            with self.subTest(zh=zh):
                s = self.load(plan(config(regions, zh=zh)))
                self.assertEqual(s["lang"], lang)
                self.assertEqual(s["text"], texts)
                # Unknown ids, including one that names a page text, show id and URL.
                self.assertEqual([(b["title"], b["sub"]) for b in s["regions"]],
                                 known + [("eu", "https://eu.example.test/"),
                                          ("loading", "https://loading.workbench.test")])

    def test_offline_view_in_chinese(self):
        s = self.load(plan(config([INTL, CN], "cn", zh=True), probe=FAIL))
        self.assertEqual(s["views"], ["offline"])
        self.assertEqual(s["lang"], "zh-CN")
        self.assertEqual(s["text"], TEXTS_ZH)
        self.assertTrue(s["changeShown"])


class PickerTest(PageTest):
    def test_click_selects_and_continue_connects(self):
        self.load(plan(config([INTL, CN])))
        HOST.click("#picker-go")  # disabled: must not send anything
        self.assertEqual(self.state()["calls"], [CFG])
        HOST.click("#regions > :nth-child(2)")
        self.assertPicker(self.state(), ["false", "true"], False)
        HOST.click("#regions > :nth-child(1)")
        self.assertPicker(self.state(), ["true", "false"], False)
        HOST.click("#picker-go")
        s = self.state()
        self.assertEqual(s["views"], ["loading"])
        self.assertEqual(s["calls"], [CFG, chose("intl"), PROBE, OPEN])

    def test_refused_choice_keeps_picker(self):
        self.load(plan(config([INTL, CN]), choose=[FAIL, OK]))
        HOST.click("#regions > :nth-child(2)")
        HOST.click("#picker-go")
        s = self.state()
        self.assertPicker(s, ["false", "true"], False)
        self.assertEqual(s["calls"], [CFG, chose("cn")])
        HOST.click("#picker-go")
        s = self.state()
        self.assertEqual(s["views"], ["loading"])
        self.assertEqual(s["calls"], [CFG, chose("cn"), chose("cn"), PROBE, OPEN])

    def test_change_region_from_offline(self):
        self.load(plan(config([INTL, CN], "cn"), probe=FAIL))
        HOST.click("#change-region")
        s = self.state()
        self.assertPicker(s, ["false", "true"], False)
        self.assertEqual(s["calls"], [CFG, PROBE])


class RecoveryTest(PageTest):
    def test_retry_reconnects(self):
        self.load(plan(config([INTL], "intl"), probe=[FAIL, OK]))
        HOST.click("#retry")
        s = self.state()
        self.assertEqual(s["views"], ["loading"])
        self.assertEqual(s["calls"], [CFG, PROBE, PROBE, OPEN])

    def test_online_event_reconnects_only_from_offline(self):
        cases = [
            ("loading", plan(config([INTL], "intl"), probe=HOLD), [CFG, PROBE], [CFG, PROBE]),
            ("picker", plan(config([INTL, CN])), [CFG], [CFG]),
            ("offline", plan(config([INTL], "intl"), probe=[FAIL, OK]), [CFG, PROBE],
             [CFG, PROBE, PROBE, OPEN]),
        ]
        for view, the_plan, before, after in cases:
            with self.subTest(view):
                s = self.load(the_plan)
                self.assertEqual((s["views"], s["calls"]), ([view], before))
                HOST.fire_online()
                s = self.state()
                self.assertEqual(s["calls"], after)
                self.assertEqual(s["views"], ["loading" if view == "offline" else view])

    def test_stopped_workbench_waits_for_the_user(self):
        stopped = dict(TEXTS_EN, **{
            "offline-title": "The workbench stopped",
            "offline-sub": "It stopped working several times in a row. Try again when you are ready.",
        })
        s = self.load(plan(config([INTL, CN], "intl"), probe=[FAIL, OK]), "?stopped=1")
        self.assertEqual((s["views"], s["calls"], s["changeShown"]), (["offline"], [CFG], True))
        self.assertEqual(s["text"], stopped)
        HOST.fire_online()
        self.assertEqual(self.state()["calls"], [CFG], "came back without the user")
        HOST.click("#retry")
        s = self.state()
        self.assertEqual((s["views"], s["calls"]), (["offline"], [CFG, PROBE]))
        self.assertEqual(s["text"], TEXTS_EN, "a failed retry is an ordinary offline view")
        HOST.fire_online()
        self.assertEqual(self.state()["calls"], [CFG, PROBE, PROBE, OPEN])

    def test_lost_workbench_tries_again_by_itself_and_names_the_region(self):
        cases = [
            # name, configuration, the region line
            ("english", config([INTL, CN], "intl"), "Trying the International workbench again by itself."),
            ("chinese", config([INTL, CN], "cn", zh=True), "正在自动重新连接中国大陆工作台。"),
            ("unknown id", config([region("eu")], "eu"), "Trying the eu workbench again by itself."),
        ]
        for name, cfg, line in cases:
            with self.subTest(name):
                # Each wait ends, the quiet try fails once, then reaches the workbench: no
                # "Connecting…" in between, the offline view stays until the shell takes the window.
                s = self.load(plan(cfg, probe=[FAIL, OK]), "?lost=1")
                self.assertEqual(s["views"], ["offline"])
                self.assertEqual(s["calls"], [CFG, WAIT, PROBE, WAIT, PROBE, OPEN])
                self.assertEqual(s["regionLine"], line)

    def test_lost_workbench_retry_and_online_do_not_wait_twice(self):
        s = self.load(plan(config([INTL], "intl"), probe=FAIL, wait=HOLD), "?lost=1")
        self.assertEqual((s["views"], s["calls"]), (["offline"], [CFG, WAIT]))
        HOST.click("#retry")
        s = self.state()
        self.assertEqual((s["views"], s["calls"]), (["offline"], [CFG, WAIT, PROBE]))
        self.assertIsNotNone(s["regionLine"], "a failed retry still says what it tries")
        HOST.fire_online()
        self.assertEqual(self.state()["calls"], [CFG, WAIT, PROBE, PROBE])

    def test_first_start_offline_view_neither_waits_nor_names_a_region(self):
        s = self.load(plan(config([INTL], "intl"), probe=FAIL))
        self.assertEqual((s["views"], s["calls"], s["regionLine"]), (["offline"], [CFG, PROBE], None))

    def test_after_configuration_failure_the_configuration_is_asked_again(self):
        answer = {"resolve": config([INTL, CN], "intl", zh=True)}
        for trigger in ("retry", "online"):
            with self.subTest(trigger):
                self.load(plan([FAIL, FAIL, answer]))
                act = (lambda: HOST.click("#retry")) if trigger == "retry" else HOST.fire_online
                act()
                s = self.state()
                self.assertEqual((s["views"], s["calls"], s["lang"]), (["offline"], [CFG, CFG], "en"))
                act()
                s = self.state()
                self.assertEqual(s["views"], ["loading"])
                self.assertEqual(s["calls"], [CFG, CFG, CFG, PROBE, OPEN])
                self.assertEqual(s["text"], TEXTS_ZH)


LIGHT = {"bg": "rgb(247, 248, 250)", "fg": "rgb(31, 36, 48)", "muted": "rgb(107, 114, 128)",
         "card": "rgb(255, 255, 255)", "border": "rgb(229, 231, 235)"}
DARK = {"bg": "rgb(21, 23, 28)", "fg": "rgb(232, 234, 237)", "muted": "rgb(154, 160, 166)",
        "card": "rgb(30, 33, 40)", "border": "rgb(46, 50, 59)"}
PRIMARY = "rgb(255, 107, 53)"
ACCENT = "rgb(20, 185, 167)"

COMPUTED = """
    const cs = sel => getComputedStyle(document.querySelector(sel));
    const box = sel => document.querySelector(sel).getBoundingClientRect();
    return {
      bg: cs('body').backgroundColor, fg: cs('body').color, fontSize: cs('body').fontSize,
      muted: cs('#picker-sub').color, card: cs('.card').backgroundColor,
      border: cs('.card').borderTopColor, cardWidth: box('.card').width,
      logo: [cs('.logo').backgroundColor, box('.logo').width, box('.logo').height],
      unpressed: cs('.region[aria-pressed="false"]').borderTopColor,
      pressed: cs('.region[aria-pressed="true"]').borderTopColor,
      primary: [cs('#picker-go').backgroundColor, cs('#retry').backgroundColor],
      spinner: [cs('.spinner').borderTopColor, cs('.spinner').borderRightColor],
    };
"""


class AppearanceTest(PageTest):
    def tearDown(self):
        HOST.set_dark(False)

    def test_colours_follow_the_colour_scheme(self):
        for dark, colours in ((False, LIGHT), (True, DARK)):
            with self.subTest(dark=dark):
                HOST.set_dark(dark)
                self.load(plan(config([INTL, CN], "cn")), "?pick=1")
                c = HOST.call(COMPUTED)
                for key, value in colours.items():
                    self.assertEqual(c[key], value, key)
                self.assertEqual(c["unpressed"], colours["border"])
                self.assertEqual(c["pressed"], PRIMARY)
                self.assertEqual(c["primary"], [PRIMARY, PRIMARY])
                self.assertEqual(c["spinner"], [ACCENT, colours["border"]])
                self.assertEqual(c["logo"], [PRIMARY, 44, 44])
                self.assertEqual((c["fontSize"], c["cardWidth"]), ("14px", 420))

    def test_policy_is_in_force(self):
        # Control for the harness: a style nonce that does not match the header must be blocked
        # and reported, or the absence of violations elsewhere would prove nothing.
        HOST.policy_nonce_override = "bm90LXRoZS1ub25jZQ=="
        HOST.load(plan(config([INTL], "intl")))
        s = HOST.state()
        self.assertTrue(any(v.startswith("style-src") for v in s["violations"]), s["violations"])
        self.assertNotEqual(HOST.call("return getComputedStyle(document.body).backgroundColor;"),
                            LIGHT["bg"])
        self.assertIn("'nonce-bm90LXRoZS1ub25jZQ=='", HOST.last_policy)
        self.assertIn(HOST.script_hash, HOST.last_policy)

    def test_screenshots(self):
        views = [
            ("loading", plan(config([INTL], "intl"), probe=HOLD), ""),
            ("picker", plan(config([INTL, CN], "cn")), "?pick=1"),
            ("offline", plan(config([INTL, CN], "cn"), probe=FAIL), ""),
        ]
        for scheme, colours in (("light", LIGHT), ("dark", DARK)):
            HOST.set_dark(scheme == "dark")
            for view, the_plan, query in views:
                with self.subTest(view=view, scheme=scheme):
                    self.assertEqual(self.load(the_plan, query)["views"], [view])
                    path = os.path.join(OUT_DIR, "fallback-%s-%s.png" % (view, scheme))
                    corner = HOST.screenshot(path)
                    self.assertEqual("rgb(%d, %d, %d)" % corner, colours["bg"])


def main():
    global HOST, OUT_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    OUT_DIR = args.out_dir
    os.makedirs(OUT_DIR, exist_ok=True)
    HOST = PageHost(args.page_dir)
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

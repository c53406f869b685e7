#!/usr/bin/env python3
"""The Linux installer's own version order (its `version_after`, in POSIX sh and awk, which refuses
to put an older version over a newer one) against the same third-party precedence data as the
program's semver code: every "gt" pair in both directions, every "eq" pair, and the ordered list
of the semver document, each pair of neighbours.

Usage: installer_version_order_test.py --installer packaging/linux/installer.sh.in --data precedence-strict.json
"""

import argparse
import json
import re
import subprocess
import sys

# What make_run.sh lets through as a version: plain semver, no "v" and no spaces.
STRICT = re.compile(r"^\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--installer", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    with open(args.installer, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^version_after\(\) \{\n.*?^\}\n", text, re.M | re.S)
    if not m:
        print("FAIL: no version_after() in " + args.installer)
        return 1
    function = m.group(0)
    with open(args.data, encoding="utf-8") as f:
        data = json.load(f)

    pairs = []  # (a, b, a comes after b)
    for a, b in data["gt"]:
        pairs += [(a, b, True), (b, a, False)]
    for a, b in data["eq"]:
        pairs += [(a, b, False), (b, a, False)]
    ordered = data.get("spec_ordered", [])
    for lower, higher in zip(ordered, ordered[1:]):
        pairs += [(higher, lower, True), (lower, higher, False)]
    strict = [p for p in pairs if STRICT.match(p[0]) and STRICT.match(p[1])]
    if len(strict) < len(pairs) // 2:
        print("FAIL: the data holds too few plain versions (%d of %d pairs)" % (len(strict), len(pairs)))
        return 1

    # One shell for all pairs: the function is defined once and each answer printed on its line.
    script = function + "".join("version_after '%s' '%s' && echo after || echo not\n" % (a, b) for a, b, _ in strict)
    done = subprocess.run(["sh", "-c", script], capture_output=True, text=True, timeout=300)
    answers = done.stdout.split()
    if len(answers) != len(strict):
        print("FAIL: %d answers for %d pairs: %s" % (len(answers), len(strict), done.stderr))
        return 1
    wrong = [(a, b, want) for (a, b, want), got in zip(strict, answers) if (got == "after") != want]
    for a, b, want in wrong:
        print("FAIL: %s %s %s" % (a, "should come after" if want else "should not come after", b))
    print("%d pairs, %d plain-version pairs checked, %d wrong" % (len(pairs), len(strict), len(wrong)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

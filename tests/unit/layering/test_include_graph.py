#!/usr/bin/env python3
"""The layering check itself, on small trees: each rule must name the file and line that breaks
it, and the includes the layering allows must pass. Without this a check that had stopped
matching anything would pass on the real tree too."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name("include_graph.py")


def run_checker(files):
    """Writes `files` ({path: text}) into a fresh tree and runs the checker on it."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            target = pathlib.Path(root, path)
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text)
        # Both top folders exist in every real tree.
        for top in ("framework", "src"):
            pathlib.Path(root, top).mkdir(exist_ok=True)
        done = subprocess.run([sys.executable, str(CHECKER), root], capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout


# (file, line that is the file's second line, what the report must say or None when allowed)
CASES = [
    # the core
    ("framework/core/app/app.cpp", '#include "framework/backends/gtk/platform/gtk_platform.hpp"', "the core includes no backend"),
    ("framework/core/app/app.cpp", '#include "framework/backends/fake/fake_platform.hpp"', "the core includes no backend"),
    ("framework/core/base/x.hpp", '#include "framework/os/posix/fetch_client.hpp"', "nothing of framework/os"),
    ("framework/core/base/x.hpp", "#include <gtk/gtk.h>", "only the C++ standard library"),
    ("framework/core/base/x.hpp", "#include <glib.h>", "only the C++ standard library"),
    ("framework/core/base/x.hpp", "#include <webkit2/webkit2.h>", "only the C++ standard library"),
    ("framework/core/base/x.hpp", "#include <windows.h>", "only the C++ standard library"),
    ("framework/core/base/x.hpp", "#include <unistd.h>", "only the C++ standard library"),
    ("framework/core/base/x.hpp", "#ifdef _WIN32", "no condition on the operating system"),
    ("framework/core/base/x.hpp", "#if defined(__linux__) || X", "no condition on the operating system"),
    ("framework/core/base/x.hpp", "#  include <dravlen/build_config.hpp>", "the program's generated headers"),
    ("framework/core/base/x.hpp", "#include <dravlen/local_page.hpp>", "the program's generated headers"),
    ("framework/core/base/x.hpp", "#include <string_view>", None),
    ("framework/core/base/x.hpp", "#include <nlohmann/json.hpp>", None),
    ("framework/core/base/x.hpp", "#include <brotli/decode.h>", None),
    ("framework/core/base/x.hpp", '#include "framework/core/url/url.hpp"', None),
    ("framework/core/base/x.hpp", "// #ifdef _WIN32 in a comment is prose", None),
    # the operating-system helpers
    ("framework/os/posix/a.cpp", '#include "framework/os/win32/system_text.hpp"', "framework/os/posix includes nothing of framework/os/win32"),
    ("framework/os/win32/a.cpp", '#include "framework/backends/win32/registry.hpp"', "includes no backend"),
    ("framework/os/win32/a.cpp", "#include <windows.h>", None),
    ("framework/os/posix/fetch/a.cpp", '#include "framework/os/posix/fetch/curl_get.hpp"', None),
    ("framework/os/posix/a.cpp", '#include "framework/core/base/atomic_file.hpp"', None),
    # the backends
    ("framework/backends/gtk/platform/a.cpp", '#include "framework/backends/win32/registry.hpp"', "the gtk backend includes nothing of the win32 backend"),
    ("framework/backends/win32/a.cpp", '#include "framework/backends/gtk/session/session.hpp"', "the win32 backend includes nothing of the gtk backend"),
    ("framework/backends/gtk/tray/a.cpp", '#include "framework/backends/fake/fake_platform.hpp"', "the gtk backend includes nothing of the fake backend"),
    ("framework/backends/fake/a.cpp", '#include "framework/backends/gtk/platform/gtk_platform.hpp"', "the fake backend includes nothing of the gtk backend"),
    ("framework/backends/gtk/platform/a.cpp", '#include "framework/os/win32/system_text.hpp"', "only of its own system"),
    ("framework/backends/fake/a.cpp", '#include "framework/os/posix/fetch_client.hpp"', "only of its own system"),
    ("framework/backends/gtk/platform/a.cpp", '#include "src/window/main_window.hpp"', "nothing of the shell"),
    ("framework/backends/gtk/platform/a.cpp", "#include <dravlen/build_config.hpp>", "the program's generated headers"),
    ("framework/backends/win32/a.cpp", '#include "framework/os/win32/system_text.hpp"', None),
    ("framework/backends/gtk/platform/a.cpp", '#include "framework/backends/gtk/web_process/bridge_messages.hpp"', None),
    ("framework/backends/gtk/platform/a.cpp", "#include <gtk/gtk.h>", None),
    ("framework/backends/win32/webview2/a.hpp", '#include "webview2_uuids.h"', None),
    # build-time generators and the framework's own files
    ("framework/tools/asset_gen/a.cpp", '#include "framework/backends/gtk/platform/gtk_platform.hpp"', "a build-time generator includes no backend"),
    ("framework/tools/asset_gen/a.cpp", '#include "src/common/prefs.hpp"', "nothing of the shell"),
    ("framework/tools/asset_gen/a.cpp", '#include "framework/core/assets/csp_hash.hpp"', None),
    ("framework/tools/asset_gen/a.cpp", '#include "dravlen/local_page.hpp"', "the program's generated headers"),
    # the shell
    ("src/commands/badge.cpp", '#include "framework/backends/gtk/platform/gtk_platform.hpp"', "only in src/app/main*.cpp"),
    ("src/app/assembly.cpp", '#include "framework/backends/fake/fake_platform.hpp"', "only in src/app/main*.cpp"),
    ("src/app/windows/main.cpp", '#include "framework/backends/win32/win32_platform.hpp"', "only in src/app/main*.cpp"),
    ("src/app/update_task.cpp", '#include "framework/os/posix/fetch_client.hpp"', "the shell reaches the operating-system helpers"),
    ("src/tray/tray.cpp", "#include <gtk/gtk.h>", "the shell includes only the C++ standard library"),
    ("src/tray/tray.cpp", "#include <windows.h>", "the shell includes only the C++ standard library"),
    ("src/tray/tray.cpp", "#ifndef _WIN32", "no condition on the operating system"),
    ("src/app/main.cpp", '#include "framework/backends/gtk/platform/gtk_platform.hpp"', None),
    ("src/app/main_windows.cpp", '#include "framework/backends/win32/win32_platform.hpp"', None),
    ("src/app/main.cpp", "#include <dravlen/build_config.hpp>", None),
    ("src/app/windows/dravlen.rc.in", "#include <winver.h>", None),
    ("src/app/windows/dravlen.rc.in", "#include <dravlen/build_config.hpp>", None),
    # the framework's CMake files
    ("framework/core/assets/CMakeLists.txt", "set(_dir ${CMAKE_SOURCE_DIR}/fallback)", "names no folder of the program"),
    ("framework/core/icons/CMakeLists.txt", "  list(APPEND _f ${CMAKE_SOURCE_DIR}/icons/app-16.png)", "names no folder of the program"),
    ("framework/tools/x.cmake", "include(${CMAKE_CURRENT_LIST_DIR}/../../src/x.cmake)", "names no folder of the program"),
    ("framework/core/assets/CMakeLists.txt", "# the program's ${CMAKE_SOURCE_DIR}/fallback is packed elsewhere", None),
    ("framework/core/assets/CMakeLists.txt", "set(_gen ${CMAKE_BINARY_DIR}/generated/icons)", None),
    ("framework/backends/win32/CMakeLists.txt", "include(${CMAKE_SOURCE_DIR}/cmake/WebView2Sdk.cmake)", None),
]


class IncludeGraphTest(unittest.TestCase):
    def test_each_rule_names_the_file_and_line(self):
        for path, line, expected in CASES:
            with self.subTest(path=path, line=line):
                code, out = run_checker({path: "// first line\n" + line + "\n"})
                if expected is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(f"{path}:2: {line.strip()}: ", out)
                    self.assertIn(expected, out)

    def test_every_break_in_a_tree_is_reported_and_nothing_else(self):
        code, out = run_checker({
            "framework/core/a.hpp": '#include <string>\n#include "framework/backends/gtk/x.hpp"\n',
            "framework/backends/win32/b.cpp": '#include "framework/backends/fake/y.hpp"\n',
            "src/app/main.cpp": '#include "framework/backends/gtk/platform/gtk_platform.hpp"\n',
            "tests/unit/anything.cpp": '#include "framework/backends/fake/fake_platform.hpp"\n#include <gtk/gtk.h>\n',
        })
        self.assertEqual(code, 1, out)
        reported = sorted(line.split(": ", 1)[0] for line in out.splitlines())
        self.assertEqual(reported, ["framework/backends/win32/b.cpp:1", "framework/core/a.hpp:2"])

    def test_a_clean_tree_passes(self):
        code, out = run_checker({"framework/core/a.hpp": "#include <vector>\n", "src/app/app.cpp": '#include "src/app/a.hpp"\n'})
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()

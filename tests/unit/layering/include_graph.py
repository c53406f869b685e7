#!/usr/bin/env python3
"""Checks the include graph of the framework and the shell against the layering rules.

    include_graph.py <repository root>

Every `#include` of every source and header under framework/ and src/ is read (tests are free to
reach anything). Each broken rule is printed as `file:line: the include: why`; the exit code is 1
when there is at least one. The rules:

  core       framework/core includes nothing of framework/backends or framework/os: the core states
             what it needs in headers of its own (base/atomic_file.hpp, net/tcp_probe.hpp, ...) and
             framework/os implements them. Of system headers it includes only the C++ standard
             library and the portable libraries in PORTABLE_LIBRARIES, so no GTK, GLib, WebKit,
             POSIX or Windows header, and no `#if` on the operating system.
  os         framework/os/<system> includes no backend and no other system's folder; only
             framework/os includes framework/os headers.
  backends   a backend (framework/backends/<name>) includes no other backend: gtk never win32,
             neither ever fake. Of framework/os it may include only the folder of its own system
             (win32 -> os/win32, gtk -> os/posix): the Win32 backend and the Win32 helpers share one
             conversion of UTF-8 and system error texts, which is Win32 code either way.
  tools      framework/tools (build-time generators) include no backend and nothing of os.
  shell      src/ includes a backend only in src/app/main*.cpp, where the program picks its
             platform, and nothing of framework/os; its system headers are those the core may use.
             A resource script (*.rc, *.rc.in: the Windows program's icon, manifest and version
             record, compiled by the resource compiler, not C++) includes the resource compiler's
             own <winver.h>; of resource scripts only the product-header rule is checked.
  product    nothing in framework/ includes a header the program's build generates (<dravlen/...>:
             the build header, the packed local page, the embedded icons): the framework knows
             only what it is given.
  cmake      no CMake file of the framework names a folder of the program (fallback/, icons/,
             capabilities/, src/): the program hands its files over by calling the framework's
             CMake functions (dravlen_fw_add_assets, dravlen_fw_embed_files).
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".c", ".cc", ".in", ".rc"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# A preprocessor condition on the operating system or its compiler.
OS_CONDITION = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|"
                          r"_MSC_VER|__MINGW32__|__MINGW64__|__CYGWIN__|_POSIX_VERSION)\b")

# The program's generated headers live under this folder.
PRODUCT_HEADERS = "dravlen/"
PRODUCT_FOLDER = re.compile(r"\$\{(CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR|CMAKE_CURRENT_LIST_DIR)\}/"
                            r"(\.\./)*(fallback|icons|capabilities|src)\b")

CXX_STANDARD = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype", "cerrno",
    "cfenv", "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale", "cmath", "codecvt",
    "compare", "complex", "concepts", "condition_variable", "coroutine", "csetjmp", "csignal",
    "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "cuchar", "cwchar",
    "cwctype", "deque", "exception", "execution", "expected", "filesystem", "format", "forward_list",
    "fstream", "functional", "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream",
    "istream", "iterator", "latch", "limits", "list", "locale", "map", "memory", "memory_resource",
    "mutex", "new", "numbers", "numeric", "optional", "ostream", "queue", "random", "ranges",
    "ratio", "regex", "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location",
    "span", "sstream", "stack", "stdexcept", "stop_token", "streambuf", "string", "string_view",
    "syncstream", "system_error", "thread", "tuple", "type_traits", "typeindex", "typeinfo",
    "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector", "version",
}

# Libraries that build unchanged on every system the framework targets (the Windows build compiles
# them from the same sources as Linux). Matched on the include's first path component or name.
PORTABLE_LIBRARIES = {
    "nlohmann",       # JSON
    "sodium.h",       # signatures, hashes, random nonces
    "brotli",         # the local assets' compression
    "idn2.h",         # IDNA of the URL parser
    "fribidi.h",      # bidi classes of the IDNA step
    "png.h",          # icon decoding
    "zlib.h",
}

# The framework/os folder of each backend's own system.
BACKEND_SYSTEM = {"gtk": "posix", "win32": "win32"}


def layer_of(path):
    """The layer a repository-relative path belongs to: ("core",), ("os", system), ("backend", name),
    ("tools",), ("framework",) for the framework's own top level, ("shell",) or None."""
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) >= 2 and parts[0] == "framework":
        if parts[1] == "core":
            return ("core",)
        if parts[1] == "os":
            return ("os", parts[2] if len(parts) > 3 else "")
        if parts[1] == "backends" and len(parts) > 3:
            return ("backend", parts[2])
        if parts[1] == "tools":
            return ("tools",)
        return ("framework",)
    if parts and parts[0] == "src":
        return ("shell",)
    return None


def portable_system_header(name):
    if name in CXX_STANDARD:
        return True
    first = name.split("/", 1)[0]
    return first in PORTABLE_LIBRARIES or name in PORTABLE_LIBRARIES


def resolve(includer, quoted):
    """The repository-relative path a quoted include names: the code includes from the root
    ("framework/...", "src/..."); anything else is beside the includer (generated or local)."""
    if quoted.startswith(("framework/", "src/")):
        return quoted
    return str(pathlib.PurePosixPath(includer).parent / quoted)


def is_resource_script(path):
    return path.endswith((".rc", ".rc.in"))


def violations_of(includer, system, name):
    """Why this one include breaks a rule, or None."""
    source = layer_of(includer)
    if source is None:
        return None
    if name.startswith(PRODUCT_HEADERS):
        return None if source == ("shell",) else "the framework includes none of the program's generated headers"
    if is_resource_script(includer):
        return None
    if system:
        if source in (("core",), ("shell",)) and not portable_system_header(name):
            what = "the core" if source == ("core",) else "the shell"
            return f"{what} includes only the C++ standard library and portable libraries, not a system's own header"
        return None
    target = layer_of(resolve(includer, name))
    if target is None or target == source:
        return None
    kind = source[0]
    if kind == "core":
        if target[0] in ("backend", "os"):
            return "the core includes no backend and nothing of framework/os (it declares what it needs itself)"
    elif kind == "os":
        if target[0] == "backend":
            return "an operating-system helper includes no backend"
        if target[0] == "os":
            return f"framework/os/{source[1]} includes nothing of framework/os/{target[1]}"
    elif kind == "backend":
        if target[0] == "backend":
            return f"the {source[1]} backend includes nothing of the {target[1]} backend"
        if target[0] == "os" and BACKEND_SYSTEM.get(source[1]) != target[1]:
            return f"the {source[1]} backend includes framework/os only of its own system"
    elif kind == "tools":
        if target[0] in ("backend", "os"):
            return "a build-time generator includes no backend and nothing of framework/os"
    elif kind == "shell":
        if target[0] == "os":
            return "the shell reaches the operating-system helpers through the core's headers"
        if target[0] == "backend":
            main = pathlib.PurePosixPath(includer)
            if main.parent != pathlib.PurePosixPath("src/app") or not main.name.startswith("main"):
                return "the shell includes a backend only in src/app/main*.cpp, where it picks its platform"
    if source[0] != "shell" and target == ("shell",):
        return "the framework includes nothing of the shell"
    return None


def check(root):
    """The broken rules, and how many includes were read."""
    root = pathlib.Path(root)
    found = []
    read = 0
    for top in ("framework", "src"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            source = layer_of(relative)
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), start=1):
                if source in (("core",), ("shell",)) and OS_CONDITION.match(line):
                    found.append(f"{relative}:{number}: {line.strip()}: the core and the shell carry no "
                                 "condition on the operating system (framework/os and the backends do)")
                    continue
                match = INCLUDE.match(line)
                if not match:
                    continue
                read += 1
                why = violations_of(relative, match.group(1) == "<", match.group(2))
                if why:
                    found.append(f"{relative}:{number}: {line.strip()}: {why}")
    for path in sorted((root / "framework").rglob("*")):
        if not path.is_file() or not (path.name == "CMakeLists.txt" or path.suffix == ".cmake"):
            continue
        relative = path.relative_to(root).as_posix()
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), start=1):
            if PRODUCT_FOLDER.search(line.split("#", 1)[0]):
                found.append(f"{relative}:{number}: {line.strip()}: the framework's CMake names no folder of "
                             "the program; the program passes its files to the framework's functions")
    return found, read


def main(argv):
    if len(argv) != 2:
        print("usage: include_graph.py <repository root>", file=sys.stderr)
        return 2
    found, read = check(argv[1])
    for entry in found:
        print(entry)
    if found:
        print(f"{len(found)} include(s) break the layering", file=sys.stderr)
        return 1
    print(f"the include graph keeps the layering ({read} includes read)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

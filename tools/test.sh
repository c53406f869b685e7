#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs what it needs, then builds and runs
#  1. the core and the shell under AddressSanitizer + UndefinedBehaviorSanitizer (unit, conformance),
#     and their unit tests again under ThreadSanitizer;
#  2. the test variant of the real program (two loopback regions, loopback update server) with every
#     suite, the end-to-end ones under their own Xvfb and private session bus;
#  3. the Windows cross build (mingw-w64): the core, the shell library and their unit and
#     conformance suites as Windows programs, run under Wine.
# Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh

jobs=$(nproc)
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# The local page's accessibility test injects axe-core, pinned by the lock file beside it.
npm ci --no-audit --no-fund --prefix tests/e2e/fallback_page
cmake --preset e2e
cmake --build --preset e2e -j "$jobs"
# End-to-end tests start windows and servers of their own; one at a time keeps them apart.
ctest --preset e2e

# The first configure of build/windows builds the third-party libraries from Debian's source
# packages. Whatever happens from here on, no wineserver of this run is left behind.
stop_wine() {
  local wine prefix
  wine=$(sed -n 's/^DRAVLEN_WINE64:[A-Z]*=//p' build/windows/CMakeCache.txt 2>/dev/null || true)
  prefix=$(sed -n 's/^DRAVLEN_WINE_PREFIX:[A-Z]*=//p' build/windows/CMakeCache.txt 2>/dev/null || true)
  if [[ -n $wine && -n $prefix && -d $prefix ]]; then
    tools/wine-run.sh "$prefix" "$wine" --shutdown || true
  fi
  # The shell's end-to-end test and the backend's window tests run in prefixes of their own.
  for own in wine-e2e-prefix wine-desktop-prefix; do
    if [[ -n $wine && -d build/windows/$own ]]; then
      tools/wine-run.sh "$PWD/build/windows/$own" "$wine" --shutdown || true
    fi
  done
}
trap stop_wine EXIT
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

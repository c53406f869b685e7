#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs what it needs, then builds and runs
#  1. the core and the shell under AddressSanitizer + UndefinedBehaviorSanitizer (unit, conformance);
#  2. the test variant of the real program (two loopback regions, loopback update server) with every
#     suite, the end-to-end ones under their own Xvfb and private session bus.
# Warnings are errors in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh

jobs=$(nproc)
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset e2e
cmake --build --preset e2e -j "$jobs"
# End-to-end tests start windows and servers of their own; one at a time keeps them apart.
ctest --preset e2e


#!/bin/bash
# Runs a Windows program under Wine in a private, headless prefix:
#   wine-run.sh <prefix> <wine64> <program.exe> [args...]   run it (the prefix is made on first use)
#   wine-run.sh <prefix> <wine64> --init                     only make the prefix
#   wine-run.sh <prefix> <wine64> --shutdown                 wait for the prefix's wineserver to end
# Used as the cross build's CMAKE_CROSSCOMPILING_EMULATOR, so CTest, test discovery and the build's
# generators all go through it.
set -eu -o pipefail
prefix=$1
wine=$2
shift 2

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No display: console programs need none, and without one Wine shows no dialogs. The mono and gecko
# installers would ask for a download; they are not needed by console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wineserver=$(dirname "$wine")/wineserver64
[ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

init() {
  [ -f "$prefix/.dravlen-ready" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  # One initialisation per prefix, however many programs start at the same time.
  (
    flock 9
    if [ ! -f "$prefix/.dravlen-ready" ]; then
      rm -rf "$prefix"
      "$wine" wineboot -i >/dev/null 2>&1 || { echo "wine-run: wineboot failed for $prefix" >&2; exit 1; }
      "$wineserver" -w
      touch "$prefix/.dravlen-ready"
    fi
  ) 9>"$prefix.lock"
}

case "${1:-}" in
  --init)
    init
    ;;
  --shutdown)
    # A wineserver ends a few seconds after its last program; one whose program hangs is killed.
    if [ -d "$prefix" ]; then
      timeout 60 "$wineserver" -w 2>/dev/null || "$wineserver" -k 2>/dev/null || true
    fi
    ;;
  *)
    init
    # Windows programs end their lines with CR LF; the tools that read their output here (CTest's
    # test discovery among them) expect LF.
    set +e
    "$wine" "$@" | tr -d '\r'
    status=${PIPESTATUS[0]}
    exit "$status"
    ;;
esac

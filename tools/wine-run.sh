#!/bin/bash
# Runs a Windows program under Wine in a private, headless prefix:
#   wine-run.sh <prefix> <wine64> <program.exe> [args...]   run it (the prefix is made on first use)
#   wine-run.sh <prefix> <wine64> --init                     only make the prefix
#   wine-run.sh <prefix> <wine64> --start                    make the prefix and keep its wineserver up
#   wine-run.sh <prefix> <wine64> --shutdown                 stop the prefix's wineserver and its programs
# With DRAVLEN_WINE_GRAPHICS=null a new prefix gets Wine's null display driver.
# Used as the cross build's CMAKE_CROSSCOMPILING_EMULATOR, so CTest, test discovery and the build's
# generators all go through it.
set -eu -o pipefail
prefix=$1
wine=$2
shift 2

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No display: console programs need none, and without one Wine shows no dialogs. The mono and gecko
# installers would ask for a download; they are not needed by console programs. Wine's menu builder
# would turn the shortcuts that installers under test make into entries of the build machine's own
# desktop menu.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
      # Wine's null display: windows exist, show and hide without any X server, and nothing is drawn.
      # Only for prefixes whose tests make real windows; elsewhere a dialog would wait for nobody.
      if [ "${DRAVLEN_WINE_GRAPHICS:-}" = null ]; then
        "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 ||
          { echo "wine-run: could not choose the null display for $prefix" >&2; exit 1; }
      fi
      "$wineserver" -w
      touch "$prefix/.dravlen-ready"
    fi
  ) 9>"$prefix.lock"
}

case "${1:-}" in
  --init)
    init
    ;;
  --start)
    init
    # Between two test programs a wineserver left to itself ends after 3 s, and a program that starts
    # while it is ending can fail before it runs. Kept for a minute after its last program instead, it
    # serves the whole run (and starting a program is quicker); --shutdown ends it, and should that
    # never come (an interrupted run), it ends itself a minute later.
    "$wineserver" -p60 >/dev/null 2>&1 || true  # a server already running keeps serving
    # The first program of a server's session starts Wine's own services, which live as long as the
    # server and keep that program's output open: a program of our own whose output goes nowhere,
    # so that no test's output stays open (and CTest waiting for it) until the server ends.
    "$wine" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
    ;;
  --shutdown)
    if [ -d "$prefix" ]; then
      "$wineserver" -k 2>/dev/null || true
      timeout 60 "$wineserver" -w 2>/dev/null || true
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

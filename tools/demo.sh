#!/usr/bin/env bash
# The shell's main job on any machine: builds the demo variant (one region, pointing at a local
# demo workbench), serves that workbench on 127.0.0.1:18701 and starts the shell. With a display it
# runs until you choose Quit in the tray menu. Without one it runs under Xvfb with a private session
# bus, saves a screenshot of the running shell and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"

out=build/demo
binary=$out/src/app/dravlen
python3 tools/demo-workbench/server.py 18701 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  "$binary" "$@"
else
  shot=$PWD/$out/demo-screenshot.png
  home=$(mktemp -d)
  mkdir -m 700 "$home/run"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
      "$1" & app=$!
      sleep 8
      import -window root "$2"
      kill $app; wait $app 2>/dev/null || true' _ "$binary" "$shot"
  rm -rf "$home"
  echo "No display: ran the shell under Xvfb; screenshot saved to $shot"
fi

#!/usr/bin/env bash
# The shell's main job on any machine: builds the demo variant (one region, pointing at a local
# demo workbench), serves that workbench on 127.0.0.1:18701 and starts the shell. With a display it
# runs until you choose Quit in the tray menu. Without one it runs under Xvfb with a private session
# bus and a window manager, saves a screenshot of the running shell once the workbench has loaded
# and set its first badge, and stops. Arguments go to the program in both cases.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"

out=build/demo
binary=$out/src/app/dravlen
work=$(mktemp -d)
server=""
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Up to 10 s for the server to say it listens; a taken port ends it at once with its own line.
python3 tools/demo-workbench/server.py 18701 "$work/ready" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q "demo workbench on" "$work/server.log" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "demo workbench on" "$work/server.log"; then
  cat "$work/server.log" >&2
  exit 1
fi
cat "$work/server.log"

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  "$binary" "$@"
  exit
fi

shot=$PWD/$out/demo-screenshot.png
menu_shot=$PWD/$out/demo-tray-menu.png
rm -f "$shot" "$menu_shot"
home=$work/home
mkdir -p "$home/config/xfce4/xfconf/xfce-perchannel-xml" && mkdir -m 700 "$home/run"
cp tools/demo-workbench/xfce4-panel.xml "$home/config/xfce4/xfconf/xfce-perchannel-xml/"
status=0
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
    set -u
    binary=$1 shot=$2 menu_shot=$3 ready=$4 work=$5
    shift 5
    # Upper bounds for a slow machine, not pauses: each returns as soon as its condition holds.
    within_60s() { local i; for i in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }
    wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
    tray_host_up() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                       org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q true; }
    page_answered() { [[ -e $ready ]] || ! kill -0 "$app"; }
    badge_in_title() { xdotool search --onlyvisible --name "^\\(3\\) DRAVLEN$"; }
    # The panel strip (the top 32 pixels) as the screen shows it now.
    panel_strip() { import -window root -crop 1600x32+0+0 +repage "$1"; }
    changed() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) != 0 ]]; }
    openbox --sm-disable & wm=$!
    within_60s wm_up || { echo "demo: the window manager did not start" >&2; exit 1; }
    # A real tray host where Debian has one that runs here: the XFCE panel'"'"'s notification area.
    panel=""
    if command -v xfce4-panel >/dev/null; then
      xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 & panel=$!
      within_60s tray_host_up || { echo "demo: note: the XFCE panel did not start; no tray screenshot" >&2; panel=""; }
      sleep 1  # the panel paints once after it has claimed the bus name
      panel_strip "$work/strip-before.png"
    fi
    "$binary" "$@" & app=$!
    ok=0
    if within_60s page_answered && [[ -e $ready ]] && within_60s badge_in_title; then
      # The page has answered; its frame reaches the screen soon after: keep the first painted one.
      for _ in $(seq 100); do
        import -window root "$shot"
        (( $(convert "$shot" -format %k info:) > 50 )) && { ok=1; break; }
        sleep 0.2
      done
    fi
    if [[ $ok == 1 && -n $panel ]]; then
      # The tray item is what appeared in the panel strip since the shell started; a right click
      # there opens its menu as a user does.
      icon_shown() { panel_strip "$work/strip-after.png"; changed "$work/strip-before.png" "$work/strip-after.png"; }
      if within_60s icon_shown; then
        read -r w h x y < <(convert "$work/strip-before.png" "$work/strip-after.png" -compose difference \
                              -composite -threshold 5% -trim -format "%w %h %X %Y" info:)
        import -window root "$work/before-click.png"
        xdotool mousemove $(( ${x#+} + w / 2 )) $(( ${y#+} + h / 2 )) click 3
        menu_open() { import -window root "$menu_shot"; changed "$work/before-click.png" "$menu_shot"; }
        within_60s menu_open || { rm -f "$menu_shot"; echo "demo: note: the tray menu did not open" >&2; }
        xdotool key Escape
      else
        echo "demo: note: no tray item appeared in the panel" >&2
      fi
    fi
    kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
    [[ -n $panel ]] && kill "$panel" 2>/dev/null
    kill "$wm" 2>/dev/null
    (( ok == 1 ))' _ "$binary" "$shot" "$menu_shot" "$work/ready" "$work" "$@" || status=$?
if ((status != 0)); then
  echo "demo: the shell did not reach the demo workbench with its badge under Xvfb" >&2
  exit 1
fi
echo "No display: ran the shell under Xvfb; screenshot saved to $shot"
[[ -f $menu_shot ]] && echo "Its tray menu, opened in the XFCE panel's notification area: $menu_shot"
exit 0

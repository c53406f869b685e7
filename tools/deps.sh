#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Idempotent: when everything
# is present it asks nothing of apt.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev
  # libraries of the core
  nlohmann-json3-dev libidn2-dev libfribidi-dev libbrotli-dev libsodium-dev libcurl4-openssl-dev libpng-dev zlib1g-dev
  libcairo2-dev
  # the Linux backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev bubblewrap xdg-dbus-proxy
  # end-to-end tests and the headless demo: X server, session bus, X11 tools, WebKit from Python
  xvfb xauth x11-utils xdotool imagemagick openbox dbus dbus-x11 iproute2 python3 python3-gi python3-dbus python3-gi-cairo
  gir1.2-glib-2.0 gir1.2-gtk-3.0 gir1.2-webkit2-4.1 openssl minisign desktop-file-utils
  # a Chinese font, so the local page's Chinese texts are drawn and measured as characters, not boxes
  fonts-wqy-microhei
  # xdg-open: how a desktop hands a dravlen:// link to its registered program (trying links by hand)
  xdg-utils
  # the headless demo's tray host: the XFCE panel's notification area, a real StatusNotifierItem host
  xfce4-panel
  # the real desktop sessions the end-to-end tests run the program in: sway with waybar's tray and
  # grim for its screenshots, GNOME Shell; setpriv (util-linux) runs them as an unprivileged user
  sway waybar grim gnome-shell util-linux
  # an XFCE desktop (xfwm4 beside the panel above; xfconf comes with the panel) and weston's
  # headless Wayland desktop with its screenshooter
  xfwm4 weston
  # the installers and the release tool: the Debian package and its checks
  dpkg-dev lintian appstream libglib2.0-bin
  # the Windows build: cross compiler, Wine to run its tests, and what building the third-party
  # libraries from Debian's source packages needs (apt-get source unpacks with dpkg-source)
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine dpkg-dev autoconf automake
  libtool make
  # the Windows installer and its Authenticode signatures
  nsis osslsigncode
  # the WebView2 transport script's test
  nodejs
)

missing=()
for p in "${PACKAGES[@]}"; do
  [[ "$p" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build restores the WebView2 SDK (a NuGet package) with the .NET client, which Debian
# does not package: it must come with the machine.
if ! command -v dotnet >/dev/null 2>&1; then
  echo "note: the Windows build needs the .NET SDK's \`dotnet\` on PATH to restore the WebView2 SDK" >&2
fi

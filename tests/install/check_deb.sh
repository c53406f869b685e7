#!/bin/sh
# The Debian package of this build: made with CPack into a throw-away folder, its contents listed,
# checked with lintian (no errors), desktop-file-validate and appstreamcli, then installed into
# and removed from a throw-away root with dpkg --root. This machine's own root is never touched.
#
# check_deb.sh --build-dir DIR --work DIR --version V --app-id ID
set -u
while [ $# -gt 0 ]; do
    case $1 in
        --build-dir) BUILD=$2 ;;
        --work) WORK=$2 ;;
        --version) VERSION=$2 ;;
        --app-id) APP_ID=$2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }

rm -rf "$WORK"
mkdir -p "$WORK/out"
(cd "$BUILD" && cpack -G DEB -B "$WORK/out") >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; echo "FAIL: cpack"; exit 1; }
DEB=$WORK/out/dravlen_${VERSION}_amd64.deb
[ -f "$DEB" ] || { ls "$WORK/out"; echo "FAIL: no $DEB"; exit 1; }

dpkg-deb --contents "$DEB" >"$WORK/contents.txt"
cat "$WORK/contents.txt"
for path in ./usr/bin/dravlen ./usr/lib/dravlen/dravlen ./usr/lib/dravlen/dravlen-fetch \
    ./usr/lib/dravlen/web-extensions/dravlen-web-process.so \
    "./usr/share/applications/$APP_ID.desktop" "./usr/share/metainfo/$APP_ID.metainfo.xml" \
    ./usr/share/doc/dravlen/copyright ./usr/share/doc/dravlen/changelog.gz; do
    grep -q " $path\( \|$\)" "$WORK/contents.txt" || fail "the package lacks $path"
done
for size in 16 24 32 48 64 128 256; do
    grep -q " ./usr/share/icons/hicolor/${size}x$size/apps/$APP_ID.png$" "$WORK/contents.txt" || fail "icon $size"
done
grep -q " ./usr/bin/dravlen -> ../lib/dravlen/dravlen$" "$WORK/contents.txt" || fail "/usr/bin/dravlen is not the link"
if grep -v '^d' "$WORK/contents.txt" | grep -qv ' root/root '; then fail "files not owned by root"; fi

depends=$(dpkg-deb --field "$DEB" Depends)
echo "Depends: $depends"
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libsodium23 libcurl4; do
    case $depends in *"$lib"*) ;; *) fail "Depends lacks $lib (dpkg-shlibdeps)" ;; esac
done

if command -v lintian >/dev/null 2>&1; then
    lintian --tag-display-limit 0 "$DEB" >"$WORK/lintian.txt" 2>&1
    cat "$WORK/lintian.txt"
    grep -q '^E:' "$WORK/lintian.txt" && fail "lintian reports errors"
else
    echo "lintian is not installed; skipped"
fi

# Install into and remove from a root of our own.
ROOT=$WORK/root
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates"
: >"$ROOT/var/lib/dpkg/status"
: >"$ROOT/var/lib/dpkg/available"
if dpkg --root="$ROOT" --force-depends --force-script-chrootless -i "$DEB" >"$WORK/dpkg-install.log" 2>&1; then
    [ "$(readlink -f "$ROOT/usr/bin/dravlen")" = "$ROOT/usr/lib/dravlen/dravlen" ] || fail "/usr/bin/dravlen does not lead to the program"
    [ -x "$ROOT/usr/lib/dravlen/dravlen" ] || fail "the program is not executable"
    desktop-file-validate "$ROOT/usr/share/applications/$APP_ID.desktop" || fail "desktop entry invalid"
    if command -v appstreamcli >/dev/null 2>&1; then
        appstreamcli validate --no-net "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" || fail "metainfo invalid"
    fi
    dpkg --root="$ROOT" --force-script-chrootless -r dravlen >"$WORK/dpkg-remove.log" 2>&1 || fail "dpkg -r"
    left=$(cd "$ROOT" && find . -path ./var -prune -o \( -type f -o -type l \) -print)
    [ -z "$left" ] || fail "files left after removal: $left"
else
    cat "$WORK/dpkg-install.log"
    fail "dpkg -i into the throw-away root"
fi

[ $FAILED -eq 0 ] && echo "all package checks passed"
exit $FAILED

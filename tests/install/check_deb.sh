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
    ./usr/share/doc/dravlen/copyright ./usr/share/doc/dravlen/changelog.gz ./usr/share/man/man1/dravlen.1.gz; do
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
    lintian --pedantic --tag-display-limit 0 "$DEB" >"$WORK/lintian.txt" 2>&1
    cat "$WORK/lintian.txt"
    grep -q '^E:' "$WORK/lintian.txt" && fail "lintian reports errors"
    grep -q 'hardening-' "$WORK/lintian.txt" && fail "lintian reports missing hardening"
    grep -q 'manual-page' "$WORK/lintian.txt" && fail "lintian finds fault with the manual page"
else
    echo "lintian is not installed; skipped"
fi

# The distribution's hardening in the programs as packaged: immediate binding (full RELRO with the
# read-only segment), the stack protector and fortified libc calls, position independence.
EXTRACTED=$WORK/extracted
dpkg-deb -x "$DEB" "$EXTRACTED"
for program in usr/lib/dravlen/dravlen usr/lib/dravlen/dravlen-fetch; do
    dynamic=$(readelf -d "$EXTRACTED/$program")
    echo "$dynamic" | grep -q 'BIND_NOW' || fail "$program is not linked with -z now"
    readelf -l "$EXTRACTED/$program" | grep -q 'GNU_RELRO' || fail "$program has no RELRO segment"
    echo "$dynamic" | grep -q 'Flags:.*PIE' || fail "$program is not position independent"
    symbols=$(readelf --dyn-syms -W "$EXTRACTED/$program")
    echo "$symbols" | grep -q ' __stack_chk_fail@' || fail "$program has no stack protector"
done
# The fetch helper happens to call no libc function that has a fortified form; the program does.
readelf --dyn-syms -W "$EXTRACTED/usr/lib/dravlen/dravlen" | grep -q '_chk@' ||
    fail "the program calls no fortified libc function"

# Dated as the release (the commit), not 1970 and not the hour of the build; the same package again.
stamp=$(dpkg-deb --fsys-tarfile "$DEB" | tar -tv --full-time | awk 'NR == 1 { print $4 " " $5 }')
case $stamp in 1970-*) fail "the package's files are dated $stamp" ;; esac
(cd "$BUILD" && cpack -G DEB -B "$WORK/again") >"$WORK/cpack-again.log" 2>&1 || fail "cpack again"
cmp -s "$DEB" "$WORK/again/dravlen_${VERSION}_amd64.deb" || fail "a second cpack of the same build makes another package"
[ -f "$BUILD/CPackProjectConfig.cmake" ] && epoch=$(sed -n 's/.*SOURCE_DATE_EPOCH} "\([0-9]*\)".*/\1/p' "$BUILD/CPackProjectConfig.cmake")
want=$(date -u -d "@${epoch:-0}" '+%Y-%m-%d %H:%M:%S')
[ "$stamp" = "$want" ] || fail "the package's files are dated $stamp, the release $want"

# The manual page renders without warnings.
if command -v man >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$EXTRACTED/usr/share/man/man1/dravlen.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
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

#!/bin/sh
# The per-user installer in a throw-away HOME, with a small stand-in program in place of the shell
# (it notes where it was started from and, with --stay, keeps running like an open copy).
#
# run_installer_test.sh --make-run make_run.sh --standin PROGRAM --icons DIR --work DIR
set -u

while [ $# -gt 0 ]; do
    case $1 in
        --make-run) MAKE_RUN=$2 ;;
        --standin) STANDIN=$2 ;;
        --icons) ICONS_SRC=$2 ;;
        --work) WORK=$2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }
check() {  # check <description> <command...>
    what=$1
    shift
    "$@" || fail "$what"
}

rm -rf "$WORK"
mkdir -p "$WORK/program/icons" "$WORK/program/web-extensions" "$WORK/home"
cp "$STANDIN" "$WORK/program/dravlen"
for size in 16 24 32 48 64 128 256; do cp "$ICONS_SRC/32x32.png" "$WORK/program/icons/$size.png"; done
: >"$WORK/program/web-extensions/dravlen-web-process.so"
printf '.TH DRAVLEN 1\n' >"$WORK/program/dravlen.1"
# The release's date, as the build passes it: installed files carry it.
export SOURCE_DATE_EPOCH=1700000000

make_release() {  # make_release <version>: the installer's path
    out=$WORK/releases/dravlen-$1-linux-x86_64.run
    sh "$MAKE_RUN" --out "$out" --program "$WORK/program" --version "$1" --app-id com.dravlen.desktop \
        --product DRAVLEN --description "DRAVLEN agent desktop app" --wm-class Com.dravlen.desktop \
        --scheme dravlen >/dev/null || { echo "FAIL: make_run.sh $1"; exit 1; }
    echo "$out"
}
OLD=$(make_release 1.0.0)
NEW=$(make_release 1.0.1)

export HOME="$WORK/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
DATA=$HOME/.local/share
ROOT=$DATA/dravlen
ENTRY=$DATA/applications/com.dravlen.desktop.desktop
SETTINGS=$HOME/.config/com.dravlen.desktop/shell.json
COOKIES=$DATA/com.dravlen.desktop/cookies.sqlite
LOG=$HOME/started.log

# Every file and link under HOME with its content's checksum or its target.
snapshot() {
    (cd "$HOME" && find . \( -type f -o -type l \) | LC_ALL=C sort | while read -r f; do
        if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f $(sha256sum <"$f" | cut -c1-16)"; fi
    done)
}
current_version() { readlink "$ROOT/current"; }
wait_for() {  # wait_for <seconds> <command...>
    limit=$(($1 * 10))
    shift
    i=0
    until "$@"; do
        i=$((i + 1))
        [ "$i" -ge "$limit" ] && return 1
        sleep 0.1
    done
}

# --- a fresh install ----------------------------------------------------------------------------
check "install exits 0" sh "$OLD"
check "current is 1.0.0" [ "$(current_version)" = versions/1.0.0 ]
check "launcher leads to the stable path" [ "$(readlink "$HOME/.local/bin/dravlen")" = "$ROOT/current/dravlen" ]
check "web extension unpacked" [ -f "$ROOT/versions/1.0.0/web-extensions/dravlen-web-process.so" ]
check "installed files carry the release's date" [ "$(stat -c %Y "$ROOT/versions/1.0.0/dravlen")" = 1700000000 ]
check "manual page where man finds it" [ "$(readlink "$DATA/man/man1/dravlen.1")" = "$ROOT/current/dravlen.1" ]
check "manual page readable through it" [ -f "$DATA/man/man1/dravlen.1" ]
for size in 16 24 32 48 64 128 256; do
    check "icon $size" [ -f "$DATA/icons/hicolor/${size}x$size/apps/com.dravlen.desktop.png" ]
done
check "entry launches the stable path" grep -qxF "Exec=$ROOT/current/dravlen %u" "$ENTRY"
check "entry handles the link scheme" grep -qxF "MimeType=x-scheme-handler/dravlen;" "$ENTRY"
check "entry names the window class" grep -qxF "StartupWMClass=Com.dravlen.desktop" "$ENTRY"
if command -v desktop-file-validate >/dev/null 2>&1; then
    check "entry is valid" desktop-file-validate "$ENTRY"
fi
check "interactive install starts nothing" [ ! -e "$LOG" ]

# What the program itself writes while it runs: settings, sign-in data, launch at login, the
# link association.
mkdir -p "$(dirname "$SETTINGS")" "$(dirname "$COOKIES")" "$HOME/.config/autostart"
echo '{"region":"intl"}' >"$SETTINGS"
echo cookie >"$COOKIES"
printf '[Desktop Entry]\nType=Application\nName=DRAVLEN\nExec=%s --autostart\n' "$ROOT/current/dravlen" \
    >"$HOME/.config/autostart/com.dravlen.desktop.desktop"
printf '[Default Applications]\nx-scheme-handler/dravlen=com.dravlen.desktop.desktop;\ntext/html=other.desktop;\n' \
    >"$HOME/.config/mimeapps.list"

# --- damaged installers change nothing ------------------------------------------------------------
size=$(wc -c <"$NEW")
damaged=$WORK/damaged.run
for how in truncate payload-byte script-byte; do
    case $how in
        truncate) head -c $((size / 2)) "$NEW" >"$damaged" ;;
        payload-byte | script-byte)
            cp "$NEW" "$damaged"
            [ $how = payload-byte ] && at=$((size - 100)) || at=400
            printf 'X' | dd of="$damaged" bs=1 seek="$at" conv=notrunc 2>/dev/null
            ;;
    esac
    before=$(snapshot)
    for mode in "" --update --uninstall; do
        err=$(sh "$damaged" $mode 2>&1 >/dev/null)
        rc=$?
        check "$how $mode: non-zero exit" [ "$rc" -ne 0 ]
        check "$how $mode: one line naming the damage ($err)" [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ]
        case $err in *"damaged or incomplete"*) ;; *) fail "$how $mode: message: $err" ;; esac
    done
    check "$how: nothing changed" [ "$(snapshot)" = "$before" ]
done
check "unknown option refused" sh -c '! sh "$1" --bogus 2>/dev/null' - "$NEW"

# --- a newer version replaces it, by hand ---------------------------------------------------------
check "re-install exits 0" sh "$NEW"
check "current is 1.0.1" [ "$(current_version)" = versions/1.0.1 ]
check "unused old version removed" [ ! -e "$ROOT/versions/1.0.0" ]
check "settings kept" grep -q intl "$SETTINGS"
check "sign-in data kept" [ -f "$COOKIES" ]
# The same version again goes to a folder of its own: the running one is never overwritten.
check "same version again" sh "$NEW"
case $(current_version) in versions/1.0.1-*) ;; *) fail "reinstall of 1.0.1 went to $(current_version)" ;; esac
check "only the current version left" [ "$(ls "$ROOT/versions" | wc -l)" -eq 1 ]

# --- an older version over a newer one only when asked -----------------------------------------------
before=$(snapshot)
check "older version refused" sh -c '! sh "$1" 2>"$2"' - "$OLD" "$WORK/downgrade.err"
check "the refusal names --downgrade" grep -q -- "--downgrade" "$WORK/downgrade.err"
check "a refused downgrade changes nothing" [ "$(snapshot)" = "$before" ]
rm -f "$LOG"
check "refused in update mode too" sh -c '! sh "$1" --update 2>/dev/null' - "$OLD"
check "a refused update starts the installed copy again" \
    wait_for 20 grep -sqxF "$(readlink -f "$ROOT/current/dravlen") --autostart" "$LOG"
rm -f "$LOG"
check "--downgrade goes with an install only" sh -c '! sh "$1" --uninstall --downgrade 2>/dev/null' - "$OLD"

# --- --update while a copy runs ---------------------------------------------------------------------
check "back to 1.0.0" sh "$OLD" --downgrade
"$ROOT/current/dravlen" --stay &
running=$!
check "stand-in started" wait_for 20 grep -sq "/versions/1.0.0/dravlen" "$LOG"
: >"$LOG"
mkdir -p "$WORK/download"
cp "$NEW" "$WORK/download/installer.run"
(cd "$WORK/download" && exec sh installer.run --update) >"$WORK/update.out" 2>&1 &
updater=$!
sleep 1
check "update waits while the old copy runs" kill -0 "$updater"
check "no switch while the old copy runs" [ "$(current_version)" = versions/1.0.0 ]
kill "$running"
wait "$running" 2>/dev/null
check "update ends after the old copy" wait_for 30 sh -c '! kill -0 "$1" 2>/dev/null' - "$updater"
wait "$updater"
check "update exits 0" [ $? -eq 0 ]
check "update is silent" [ ! -s "$WORK/update.out" ]
check "the downloaded installer and its folder are gone" [ ! -e "$WORK/download" ]
check "current is 1.0.1 after the update" [ "$(current_version)" = versions/1.0.1 ]
# ... as the old one left its window: hidden unless the saved state shows it.
check "the new version was started" wait_for 20 grep -sqxF "$ROOT/versions/1.0.1/dravlen --autostart" "$LOG"
check "settings kept by the update" grep -q intl "$SETTINGS"
check "sign-in data kept by the update" [ -f "$COOKIES" ]

# --- uninstall ----------------------------------------------------------------------------------------
"$ROOT/current/dravlen" --stay &
running=$!
wait_for 20 grep -sq "1.0.1/dravlen" "$LOG"
check "uninstall refused while running" sh -c '! sh "$1" --uninstall 2>/dev/null' - "$NEW"
check "program still there" [ -x "$ROOT/current/dravlen" ]
kill "$running"
wait "$running" 2>/dev/null
mkdir -p "$HOME/.cache/com.dravlen.desktop" && echo x >"$HOME/.cache/com.dravlen.desktop/cache"
rm -f "$LOG"
check "uninstall exits 0" sh "$NEW" --uninstall
left=$(cd "$HOME" && find . \( -type f -o -type l \) ! -name mimeinfo.cache | LC_ALL=C sort | tr '\n' ' ')
check "only settings, sign-in data and others' associations left: $left" \
    [ "$left" = "./.config/com.dravlen.desktop/shell.json ./.config/mimeapps.list ./.local/share/com.dravlen.desktop/cookies.sqlite " ]
check "our association removed, others kept" [ "$(cat "$HOME/.config/mimeapps.list")" = "$(printf '[Default Applications]\ntext/html=other.desktop;')" ]
check "purge" sh "$NEW" --uninstall --purge
check "purge removes settings and sign-in data" [ ! -e "$SETTINGS" ] && [ ! -e "$COOKIES" ]
ours=$(cd "$HOME" && find . -type d \( -name dravlen -o -name 'com.dravlen.desktop*' \) | tr '\n' ' ')
check "purge leaves no folder of ours: $ours" [ -z "$ours" ]
empty=$(find "$DATA/icons" "$DATA/man" -type d -empty 2>/dev/null | tr '\n' ' ')
check "no empty icon or manual folder left: $empty" [ -z "$empty" ]

# --- a home folder whose path needs quoting in a desktop entry --------------------------------------
export HOME="$WORK/My \$HOME \"q\" 100% (x)"
mkdir -p "$HOME"
check "install under an awkward path" sh "$OLD"
ENTRY="$HOME/.local/share/applications/com.dravlen.desktop.desktop"
if command -v desktop-file-validate >/dev/null 2>&1; then
    check "entry under an awkward path is valid" desktop-file-validate "$ENTRY"
fi
check "uninstall under an awkward path" sh "$OLD" --uninstall
check "entry under an awkward path removed" [ ! -e "$ENTRY" ]

# --- links and strangers in the install root --------------------------------------------------------
# Old versions are deleted at every install, update and uninstall: nothing planted there may lead
# the deletion elsewhere, and nothing that is not one of our version folders is deleted.
fresh_home() {  # fresh_home <name>: a home with a user's own folders in it
    export HOME="$WORK/$1"
    rm -rf "$HOME"
    mkdir -p "$HOME/Documents" "$HOME/Photos"
    echo letter >"$HOME/Documents/letter.txt"
    echo photo >"$HOME/Photos/cat.jpg"
    ROOT=$HOME/.local/share/dravlen
}
users_files_intact() { [ -f "$HOME/Documents/letter.txt" ] && [ -f "$HOME/Photos/cat.jpg" ]; }
run_new() {  # run_new <mode>: --update removes the installer it ran, so it runs a copy
    mkdir -p "$WORK/download" && cp "$NEW" "$WORK/download/installer.run" && sh "$WORK/download/installer.run" "$@"
}
for planted in versions-to-home root-to-home current-elsewhere; do
    for mode in "" --update --uninstall; do
        fresh_home "planted-$planted"
        mkdir -p "$ROOT"
        case $planted in
            versions-to-home) ln -s ../../../ "$ROOT/versions" ;;
            root-to-home) rmdir "$ROOT" && ln -s ../.. "$ROOT" ;;
            current-elsewhere) sh "$OLD" >/dev/null && rm -rf "$ROOT/versions/1.0.0" && ln -sfn "$HOME/Documents" "$ROOT/current.x" &&
                mv -f -T "$ROOT/current.x" "$ROOT/current" ;;
        esac
        before=$(snapshot)
        err=$(run_new $mode 2>&1 >/dev/null)
        check "$planted $mode: refused" [ $? -ne 0 ]
        check "$planted $mode: the user's folders are intact" users_files_intact
        check "$planted $mode: nothing changed" [ "$(snapshot)" = "$before" ]
        case $err in *"$ROOT"*) ;; *) fail "$planted $mode: the message names the place: $err" ;; esac
    done
done

fresh_home strangers
check "install beside strangers" sh "$OLD"
ln -s "$HOME/Documents" "$ROOT/versions/0.9.0"
mkdir -p "$ROOT/versions/0.8.0" "$ROOT/versions/notes"
echo mine >"$ROOT/versions/0.8.0/readme.txt"
echo mine >"$ROOT/versions/notes/todo.txt"
check "update beside strangers" sh "$NEW"
check "our old version removed" [ ! -e "$ROOT/versions/1.0.0" ]
check "uninstall beside strangers" sh "$NEW" --uninstall
check "uninstall removed our version and link" [ ! -e "$ROOT/versions/1.0.1" ] && [ ! -e "$ROOT/current" ]
check "a link named like a version is kept" [ -L "$ROOT/versions/0.9.0" ]
check "a folder without our program is kept" [ -f "$ROOT/versions/0.8.0/readme.txt" ]
check "a folder not named like a version is kept" [ -f "$ROOT/versions/notes/todo.txt" ]
check "the user's folders are intact beside strangers" users_files_intact

# --- a running copy under a home whose path holds glob characters ------------------------------------
for home in 'glob [a-z]' 'glob *' 'glob ?'; do
    export HOME="$WORK/$home"
    rm -rf "$HOME"
    mkdir -p "$HOME"
    ROOT=$HOME/.local/share/dravlen
    LOG=$HOME/started.log
    sh "$OLD" >/dev/null
    "$ROOT/current/dravlen" --stay &
    running=$!
    wait_for 20 grep -sq "/versions/1.0.0/dravlen" "$LOG"
    check "$home: uninstall refused while running" sh -c '! sh "$1" --uninstall 2>/dev/null' - "$NEW"
    check "$home: the running copy's files are there" [ -x "$ROOT/versions/1.0.0/dravlen" ]
    (run_new --update >/dev/null 2>&1) &
    updater=$!
    sleep 1
    check "$home: update waits for the running copy" kill -0 "$updater"
    kill "$running"
    wait "$running" 2>/dev/null
    wait_for 30 sh -c '! kill -0 "$1" 2>/dev/null' - "$updater"
    wait "$updater" 2>/dev/null
done

[ $FAILED -eq 0 ] && echo "all installer checks passed"
exit $FAILED

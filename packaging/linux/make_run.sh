#!/bin/sh
# Makes the per-user installer: a POSIX sh script (installer.sh.in) with the program folder
# appended as a gzip'd tar archive, and a checksum of everything after its second line.
#
# make_run.sh --out FILE --program DIR --version V --app-id ID --product NAME --description TEXT
#             --wm-class CLASS --scheme SCHEME [--actions FILE] [--template installer.sh.in]
# DIR holds what goes into the versioned folder: `dravlen`, `dravlen-fetch` (the updater's HTTP
# helper), `web-extensions/`, `icons/<size>.png`. FILE holds the desktop entry's Actions key and
# action groups, which the installer writes after its main group (the program's path filled in).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
template=$here/installer.sh.in
out= program= version= app_id= product= description= wm_class= scheme= actions=/dev/null
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || { echo "make_run.sh: $1 needs a value" >&2; exit 2; }
    case $1 in
        --out) out=$2 ;;
        --program) program=$2 ;;
        --version) version=$2 ;;
        --app-id) app_id=$2 ;;
        --product) product=$2 ;;
        --description) description=$2 ;;
        --wm-class) wm_class=$2 ;;
        --scheme) scheme=$2 ;;
        --actions) actions=$2 ;;
        --template) template=$2 ;;
        *) echo "make_run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

fail() { echo "make_run.sh: $*" >&2; exit 1; }
for v in out program version app_id product description wm_class scheme; do
    eval "[ -n \"\$$v\" ]" || fail "--$(echo $v | tr _ -) is required"
done
# The values land inside single quotes and sed replacements: only plain characters may pass.
for v in "$version" "$app_id" "$product" "$description" "$wm_class" "$scheme"; do
    case $v in *[!A-Za-z0-9.+\ _-]*) fail "'$v' holds a character the installer does not carry" ;; esac
done
[ -r "$actions" ] || fail "cannot read $actions"
[ -x "$program/dravlen" ] || fail "$program/dravlen is missing"
for size in 16 24 32 48 64 128 256; do
    [ -f "$program/icons/$size.png" ] || fail "$program/icons/$size.png is missing"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Fixed order, owner and times: the same program makes the same archive. The times are the
# release's (SOURCE_DATE_EPOCH, which the build sets to the commit's date), so installed files
# carry it rather than 1970.
epoch=${SOURCE_DATE_EPOCH:-0}
case $epoch in '' | *[!0-9]*) fail "SOURCE_DATE_EPOCH must be seconds since 1970, not '$epoch'" ;; esac
tar -c -C "$program" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" . | gzip -n -9 >"$work/payload.tgz"

file_name=$(basename "$out")
render() {  # $1: the offset field's text
    sed -e "s|@VERSION@|$version|g" -e "s|@APP_ID@|$app_id|g" -e "s|@PRODUCT@|$product|g" \
        -e "s|@DESCRIPTION@|$description|g" -e "s|@WM_CLASS@|$wm_class|g" -e "s|@SCHEME@|$scheme|g" \
        -e "s|@FILE_NAME@|$file_name|g" -e "s|@PAYLOAD_OFFSET@|$1|g" \
        -e "/^@DESKTOP_ACTIONS@\$/{r $actions" -e "d" -e "}" "$template"
}
# The offset is written in a fixed-width field, so writing it does not move the payload.
width=12
render "$(printf "%-${width}s" 0)" >"$work/body"
head_len=$((10 + 77 + $(wc -c <"$work/body")))
render "$(printf "%-${width}s" "$head_len")" >"$work/body"
[ $((10 + 77 + $(wc -c <"$work/body"))) -eq "$head_len" ] || fail "the header changed length"
cat "$work/payload.tgz" >>"$work/body"
sum=$(sha256sum <"$work/body" | cut -d' ' -f1)

mkdir -p "$(dirname "$out")"
{
    printf '#!/bin/sh\n'
    printf 'DRAVLEN_SUM=%s\n' "$sum"
    cat "$work/body"
} >"$out.part"
chmod 0755 "$out.part"
mv -f "$out.part" "$out"

#!/usr/bin/env bash
# Makes a Linux release from this checkout:
#   tools/release.sh --version V --out DIR (--key FILE | --dry-run) [--base-url URL] [--build-dir DIR] [-DNAME=VALUE ...]
# writes DIR/dravlen-V-linux-x86_64.run, its .minisig, DIR/dravlen_V_amd64.deb and DIR/latest.json
# (with --dry-run also DIR/release-key.pub, the public half of a throw-away key).
#
# The product variant is built in Release in one build folder (build/release unless --build-dir),
# so a second version recompiles only what depends on the version. -D settings go through to CMake
# for test variants (loopback endpoints, the test key); a folder last used with other settings
# starts from a fresh cache, so a test setting never leaks into a product release.
# --base-url is where the files will be served (default: the folder of the build's update
# endpoint). With --key, the signature must verify with the key the build trusts.
set -euo pipefail

die() {
    echo "release.sh: $*" >&2
    exit 1
}

source_dir=$(cd "$(dirname "$0")/.." && pwd)
version= out= key= dry_run=no base_url= build_dir=$source_dir/build/release
defs=()
while (($#)); do
    case $1 in
        --version | --out | --key | --base-url | --build-dir)
            (($# >= 2)) || die "$1 needs a value"
            case $1 in
                --version) version=$2 ;;
                --out) out=$2 ;;
                --key) key=$2 ;;
                --base-url) base_url=$2 ;;
                --build-dir) build_dir=$2 ;;
            esac
            shift 2
            ;;
        --dry-run) dry_run=yes; shift ;;
        -D?*) defs+=("$1"); shift ;;
        -h | --help) sed -n '2,4p' "$0"; exit 0 ;;
        *) die "unknown argument: $1 (see --help)" ;;
    esac
done

[[ -n $version ]] || die "--version is required"
[[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]] ||
    die "version '$version' is not a semantic version (for example 1.0.1)"
[[ -n $out ]] || die "--out is required"
if [[ $dry_run == yes ]]; then
    [[ -z $key ]] || die "--key and --dry-run exclude each other"
else
    [[ -n $key ]] || die "give the secret signing key with --key FILE, or use --dry-run"
    [[ -r $key ]] || die "cannot read the signing key $key"
fi
for d in "${defs[@]}"; do
    [[ $d == -DDRAVLEN_VERSION=* ]] && die "the version is given with --version"
done
for tool in cmake ninja minisign dpkg-deb dpkg-shlibdeps base64 sha256sum; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is missing (tools/deps.sh installs it)"
done

mkdir -p "$out" || die "cannot create $out"
out=$(cd "$out" && pwd)
mkdir -p "$build_dir" || die "cannot create $build_dir"
build_dir=$(cd "$build_dir" && pwd)
log=$build_dir/release-$version.log
: >"$log"

# The settings this folder was configured with; other ones start from a fresh cache.
settings="${defs[*]:-}"
if [[ -f $build_dir/CMakeCache.txt && "$(cat "$build_dir/release-settings" 2>/dev/null)" != "$settings" ]]; then
    rm -f "$build_dir/CMakeCache.txt"
fi
printf '%s' "$settings" >"$build_dir/release-settings"

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$source_dir}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
jobs=${RELEASE_JOBS:-$(nproc)}
echo "release.sh: building $version in $build_dir (log: $log)"
# -O2 -g, the flags of the RelWithDebInfo test builds, so ccache serves what they compiled (the
# installers carry stripped copies); GCC 12's -O3 also reports false overlaps in std::string.
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRAVLEN_BACKEND=gtk \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG" \
    -DDRAVLEN_BUILD_TESTS=OFF -DDRAVLEN_WERROR=ON -DDRAVLEN_VERSION="$version" "${launcher[@]}" "${defs[@]}" \
    >>"$log" 2>&1 || die "configuring the build failed; see $log"
cmake --build "$build_dir" -j "$jobs" --target dravlen_run >>"$log" 2>&1 || die "the build failed; see $log"
(cd "$build_dir" && cpack -G DEB) >>"$log" 2>&1 || die "making the Debian package failed; see $log"

run_name=dravlen-$version-linux-x86_64.run
deb_name=dravlen_${version}_amd64.deb
[[ -f $build_dir/dist/$run_name && -f $build_dir/dist/$deb_name ]] || die "the build made no $run_name or $deb_name"
cp -f "$build_dir/dist/$run_name" "$build_dir/dist/$deb_name" "$out/" || die "cannot copy the installers to $out"

run=$out/$run_name
sig=$run.minisig
comment="dravlen $version linux-x86_64-run"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $dry_run == yes ]]; then
    minisign -G -W -f -p "$out/release-key.pub" -s "$work/release.key" </dev/null >>"$log" 2>&1 ||
        die "cannot make a throw-away key; see $log"
    key=$work/release.key
    trusted=$out/release-key.pub
else
    trusted=$(sed -n 's/^DRAVLEN_UPDATE_PUBKEY_FILE:FILEPATH=//p' "$build_dir/CMakeCache.txt")
    if grep -q '^DRAVLEN_UPDATE_PUBKEY:STRING=.' "$build_dir/CMakeCache.txt"; then
        sed -n 's/^DRAVLEN_UPDATE_PUBKEY:STRING=//p' "$build_dir/CMakeCache.txt" | base64 -d >"$work/trusted.pub" 2>/dev/null ||
            die "the build's DRAVLEN_UPDATE_PUBKEY is not base64"
        trusted=$work/trusted.pub
    fi
fi
rm -f "$sig"
# The trusted comment binds the signature to this version and installer kind; the updater refuses
# anything else, whatever the unsigned manifest says.
minisign -S -s "$key" -m "$run" -x "$sig" -t "$comment" || die "signing $run_name failed"
minisign -V -q -p "$trusted" -m "$run" -x "$sig" >/dev/null 2>&1 ||
    die "the signature does not verify with $trusted, the key this build trusts"

if [[ -z $base_url ]]; then
    endpoint=$(sed -n 's/^DRAVLEN_UPDATE_ENDPOINT:STRING=//p' "$build_dir/CMakeCache.txt")
    base_url=${endpoint%/*}/
fi
[[ $base_url == */ ]] || base_url=$base_url/
[[ $base_url =~ ^https?://[^[:space:]\"\\]+$ ]] || die "the base URL '$base_url' is not an http(s) URL"
signature=$(base64 -w0 "$sig")
cat >"$out/latest.json.part" <<EOF
{"version":"$version","notes":"DRAVLEN $version","pub_date":"$(date -u +%Y-%m-%dT%H:%M:%SZ)","platforms":{"linux-x86_64-run":{"url":"$base_url$run_name","signature":"$signature"}}}
EOF
mv -f "$out/latest.json.part" "$out/latest.json"

echo "release.sh: $version is in $out: $run_name (+ .minisig), $deb_name, latest.json"

#!/usr/bin/env bash
# Makes a release from this checkout:
#   tools/release.sh --version V --out DIR (--key FILE | --dry-run) [--platforms linux,windows]
#                    [--sign-key FILE --sign-cert FILE [--timestamp-url URL]]
#                    [--base-url URL] [--build-dir DIR] [-DNAME=VALUE ...]
# writes, for linux (the default), DIR/dravlen-V-linux-x86_64.run, its .minisig and
# DIR/dravlen_V_amd64.deb; for windows DIR/dravlen-V-windows-x86_64-setup.exe and its .minisig;
# and DIR/latest.json with an entry per installer (with --dry-run also DIR/release-key.pub, the
# public half of a throw-away key).
#
# The product variant is built in Release in one build folder per system (build/release and
# build/release-windows; with --build-dir DIR, DIR and DIR-windows), so a second version recompiles
# only what depends on the version. The Windows build is the mingw-w64 cross build; it reuses the
# third-party libraries of build/windows when they are there. -D settings go through to CMake for
# test variants (loopback endpoints, the test key); a folder last used with other settings starts
# from a fresh cache, so a test setting never leaks into a product release.
# --base-url is where the files will be served (default: the folder of the build's update
# endpoint). With --key, each signature must verify with the key the build trusts.
# The Windows files (dravlen.exe, uninstall.exe, the setup) carry Authenticode signatures, SHA-256,
# by the code-signing key and certificate given by path (PEM; the certificate file may hold the
# chain after it), with an RFC 3161 timestamp when --timestamp-url is given; a Windows release
# without them is refused. --dry-run signs with a throw-away certificate. The minisign signature of
# the setup is made last, over the Authenticode-signed file.
set -euo pipefail

die() {
    echo "release.sh: $*" >&2
    exit 1
}

source_dir=$(cd "$(dirname "$0")/.." && pwd)
version= out= key= dry_run=no base_url= build_dir=$source_dir/build/release platforms=linux
sign_key= sign_cert= timestamp_url=
defs=()
while (($#)); do
    case $1 in
        --version | --out | --key | --base-url | --build-dir | --platforms | --sign-key | --sign-cert | --timestamp-url)
            (($# >= 2)) || die "$1 needs a value"
            case $1 in
                --sign-key) sign_key=$2 ;;
                --sign-cert) sign_cert=$2 ;;
                --timestamp-url) timestamp_url=$2 ;;
                --version) version=$2 ;;
                --out) out=$2 ;;
                --key) key=$2 ;;
                --base-url) base_url=$2 ;;
                --build-dir) build_dir=$2 ;;
                --platforms) platforms=$2 ;;
            esac
            shift 2
            ;;
        --dry-run) dry_run=yes; shift ;;
        -D?*) defs+=("$1"); shift ;;
        -h | --help) sed -n '2,9p' "$0"; exit 0 ;;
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

# A product release is trusted by every installed copy: it must be built to trust only the product
# key, over HTTPS with the system's certificates, from the product endpoint. The test settings for
# each of these make a build that trusts what anyone on the machine (or the network) controls.
refuse_test_settings() {
    [[ $dry_run == yes ]] && return 0
    local product_key=$source_dir/cmake/update-key.pub product_endpoint d name value
    product_endpoint=$(sed -n 's/^set(DRAVLEN_UPDATE_ENDPOINT "\([^"]*\)".*/\1/p' "$source_dir/cmake/BuildConfig.cmake")
    [[ -n $product_endpoint ]] || die "cannot read the product's update endpoint from cmake/BuildConfig.cmake"
    for d in "${defs[@]}"; do
        name=${d#-D}
        name=${name%%=*}
        name=${name%%:*}
        value=${d#*=}
        [[ $d == *=* ]] || value=
        case $name in
            DRAVLEN_UPDATE_PUBKEY_FILE)
                [[ $(realpath -m -- "$value") == "$(realpath -m -- "$product_key")" ]] ||
                    die "a release trusts only cmake/update-key.pub; $d is for test builds (use --dry-run)"
                ;;
            DRAVLEN_UPDATE_PUBKEY | DRAVLEN_UPDATE_ALLOW_HTTP | DRAVLEN_UPDATE_CA_FILE)
                die "$d is a test setting; a release cannot have it (use --dry-run)"
                ;;
            DRAVLEN_UPDATE_ENDPOINT)
                [[ $value == "$product_endpoint" ]] ||
                    die "a release asks only $product_endpoint for updates; $d is for test builds (use --dry-run)"
                ;;
        esac
    done
    # A build folder configured by hand for a test keeps its settings in its cache; it starts afresh.
    local cache
    for cache in "$build_dir/CMakeCache.txt" "$build_dir-windows/CMakeCache.txt"; do
        [[ -f $cache ]] || continue
        if grep -qE '^DRAVLEN_UPDATE_(CA_FILE:FILEPATH=.|PUBKEY:STRING=.|ALLOW_HTTP:BOOL=(ON|TRUE|YES|Y|1)$)' "$cache" ||
            ! grep -qxF "DRAVLEN_UPDATE_ENDPOINT:STRING=$product_endpoint" "$cache" ||
            ! grep -qxF "DRAVLEN_UPDATE_PUBKEY_FILE:FILEPATH=$(realpath -m -- "$product_key")" "$cache"; then
            rm -f "$cache"
        fi
    done
    local id
    id=$(sed -n 2p "$product_key" | base64 -d 2>/dev/null | od -An -tx1 -j2 -N8 | tr -d ' \n' |
        sed 's/../& /g' | tr ' ' '\n' | tac | tr -d '\n' | tr a-f A-F)
    [[ ${#id} == 16 ]] || die "cmake/update-key.pub is not a minisign public key"
    echo "release.sh: installed copies will trust the key $id (cmake/update-key.pub); --key must be its secret half"
}
refuse_test_settings
want_linux=no want_windows=no
IFS=, read -ra wanted <<<"$platforms"
for p in "${wanted[@]}"; do
    case $p in
        linux) want_linux=yes ;;
        windows) want_windows=yes ;;
        *) die "unknown platform '$p' (linux, windows)" ;;
    esac
done
[[ $want_linux == yes || $want_windows == yes ]] || die "--platforms names no platform"
if [[ $want_windows == yes ]]; then
    # Windows warns about, and Smart App Control blocks, a downloaded program nobody signed.
    if [[ $dry_run == yes ]]; then
        [[ -z $sign_key && -z $sign_cert ]] || die "--dry-run signs with a throw-away certificate: no --sign-key or --sign-cert"
    else
        [[ -n $sign_key && -n $sign_cert ]] ||
            die "a Windows release needs a code-signing key and certificate: --sign-key FILE --sign-cert FILE"
        [[ -r $sign_key && -r $sign_cert ]] || die "cannot read the code-signing key $sign_key or certificate $sign_cert"
        sign_key=$(cd "$(dirname "$sign_key")" && pwd)/$(basename "$sign_key")
        sign_cert=$(cd "$(dirname "$sign_cert")" && pwd)/$(basename "$sign_cert")
    fi
    [[ -z $timestamp_url || $timestamp_url =~ ^https?://[^[:space:]\"\\]+$ ]] ||
        die "the timestamp URL '$timestamp_url' is not an http(s) URL"
elif [[ -n $sign_key || -n $sign_cert || -n $timestamp_url ]]; then
    die "--sign-key, --sign-cert and --timestamp-url are for the Windows release"
fi
tools=(cmake ninja minisign base64 sha256sum)
[[ $want_linux == yes ]] && tools+=(dpkg-deb dpkg-shlibdeps)
[[ $want_windows == yes ]] && tools+=(makensis x86_64-w64-mingw32-g++-posix osslsigncode openssl)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is missing (tools/deps.sh installs it)"
done

mkdir -p "$out" || die "cannot create $out"
out=$(cd "$out" && pwd)
mkdir -p "$build_dir" || die "cannot create $build_dir"
build_dir=$(cd "$build_dir" && pwd)
log=$build_dir/release-$version.log
: >"$log"

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$source_dir}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
jobs=${RELEASE_JOBS:-$(nproc)}
settings="${defs[*]:-}"

# prepare <build-dir>: the settings a folder was configured with; other ones start from a fresh cache.
prepare() {
    mkdir -p "$1" || die "cannot create $1"
    if [[ -f $1/CMakeCache.txt && "$(cat "$1/release-settings" 2>/dev/null)" != "$settings" ]]; then
        rm -f "$1/CMakeCache.txt"
    fi
    printf '%s' "$settings" >"$1/release-settings"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $dry_run == yes ]]; then
    minisign -G -W -f -p "$out/release-key.pub" -s "$work/release.key" </dev/null >>"$log" 2>&1 ||
        die "cannot make a throw-away key; see $log"
    key=$work/release.key
    if [[ $want_windows == yes ]]; then
        "$source_dir/tools/authenticode.sh" throwaway "$work/authenticode" >>"$log" 2>&1 ||
            die "cannot make a throw-away code-signing certificate; see $log"
        sign_key=$work/authenticode/key.pem sign_cert=$work/authenticode/cert.pem
    fi
fi

# trusted_key <build-dir>: the public key that build's updater trusts.
trusted_key() {
    if [[ $dry_run == yes ]]; then
        echo "$out/release-key.pub"
    elif grep -q '^DRAVLEN_UPDATE_PUBKEY:STRING=.' "$1/CMakeCache.txt"; then
        sed -n 's/^DRAVLEN_UPDATE_PUBKEY:STRING=//p' "$1/CMakeCache.txt" | base64 -d >"$work/trusted.pub" 2>/dev/null ||
            die "the build's DRAVLEN_UPDATE_PUBKEY is not base64"
        echo "$work/trusted.pub"
    else
        sed -n 's/^DRAVLEN_UPDATE_PUBKEY_FILE:FILEPATH=//p' "$1/CMakeCache.txt"
    fi
}

# sign <file> <platform key> <build-dir>. The trusted comment binds the signature to this version
# and installer kind; the updater refuses anything else, whatever the unsigned manifest says.
sign() {
    local file=$1 platform=$2 trusted
    trusted=$(trusted_key "$3")
    rm -f "$file.minisig"
    minisign -S -s "$key" -m "$file" -x "$file.minisig" -t "dravlen $version $platform" ||
        die "signing $(basename "$file") failed"
    minisign -V -q -p "$trusted" -m "$file" -x "$file.minisig" >/dev/null 2>&1 ||
        die "the signature of $(basename "$file") does not verify with $trusted, the key this build trusts"
}

entries=()  # "<platform key> <file name>"
made=()
endpoint_build=

if [[ $want_linux == yes ]]; then
    prepare "$build_dir"
    echo "release.sh: building $version for Linux in $build_dir (log: $log)"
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
    sign "$out/$run_name" linux-x86_64-run "$build_dir"
    entries+=("linux-x86_64-run $run_name")
    made+=("$run_name (+ .minisig)" "$deb_name")
    endpoint_build=$build_dir
fi

if [[ $want_windows == yes ]]; then
    win_dir=$build_dir-windows
    prepare "$win_dir"
    # The cross-built libraries take minutes to build; the windows preset's are the same ones.
    third_party=()
    [[ -d $source_dir/build/windows/third_party/prefix ]] &&
        third_party=(-DDRAVLEN_WIN_THIRD_PARTY="$source_dir/build/windows/third_party")
    echo "release.sh: building $version for Windows in $win_dir (log: $log)"
    cmake -S "$source_dir" -B "$win_dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchains/x86_64-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DDRAVLEN_BACKEND=win32 \
        -DDRAVLEN_BUILD_TESTS=OFF -DDRAVLEN_WERROR=ON -DDRAVLEN_VERSION="$version" "${launcher[@]}" \
        -DDRAVLEN_AUTHENTICODE_KEY="$sign_key" -DDRAVLEN_AUTHENTICODE_CERT="$sign_cert" \
        -DDRAVLEN_AUTHENTICODE_TIMESTAMP_URL="$timestamp_url" \
        "${third_party[@]}" "${defs[@]}" >>"$log" 2>&1 || die "configuring the Windows build failed; see $log"
    grep -q '^build windows_installer:' "$win_dir/build.ninja" ||
        die "the Windows build makes no program to install (no windows_installer target); see $log"
    cmake --build "$win_dir" -j "$jobs" --target windows_installer >>"$log" 2>&1 ||
        die "the Windows build failed; see $log"
    setup_name=dravlen-$version-windows-x86_64-setup.exe
    [[ -f $win_dir/dist/$setup_name ]] || die "the Windows build made no $setup_name"
    # The build signed the program, the uninstaller and the setup; the program and the setup are
    # checked here (the uninstaller is packed inside the setup; the installer tests check it).
    for signed in "$win_dir/packaging/windows/windows_installer-payload/dravlen.exe" "$win_dir/dist/$setup_name"; do
        "$source_dir/tools/authenticode.sh" verify "$sign_cert" "$signed" >>"$log" 2>&1 ||
            die "$(basename "$signed") has no valid Authenticode signature by $sign_cert; see $log"
    done
    cp -f "$win_dir/dist/$setup_name" "$out/" || die "cannot copy the installer to $out"
    sign "$out/$setup_name" windows-x86_64-nsis "$win_dir"
    entries+=("windows-x86_64-nsis $setup_name")
    made+=("$setup_name (+ .minisig)")
    [[ -n $endpoint_build ]] || endpoint_build=$win_dir
fi

if [[ -z $base_url ]]; then
    endpoint=$(sed -n 's/^DRAVLEN_UPDATE_ENDPOINT:STRING=//p' "$endpoint_build/CMakeCache.txt")
    base_url=${endpoint%/*}/
fi
[[ $base_url == */ ]] || base_url=$base_url/
[[ $base_url =~ ^https?://[^[:space:]\"\\]+$ ]] || die "the base URL '$base_url' is not an http(s) URL"
platforms_json=
for entry in "${entries[@]}"; do
    read -r platform file <<<"$entry"
    platforms_json+="${platforms_json:+,}\"$platform\":{\"url\":\"$base_url$file\",\"signature\":\"$(base64 -w0 "$out/$file.minisig")\"}"
done
cat >"$out/latest.json.part" <<EOF
{"version":"$version","notes":"DRAVLEN $version","pub_date":"$(date -u +%Y-%m-%dT%H:%M:%SZ)","platforms":{$platforms_json}}
EOF
mv -f "$out/latest.json.part" "$out/latest.json"

summary=$(printf '%s, ' "${made[@]}")
echo "release.sh: $version is in $out: ${summary}latest.json"

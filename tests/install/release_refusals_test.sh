#!/bin/bash
# tools/release.sh without --dry-run refuses every setting that makes a build trust something other
# than the product's key, endpoint and the system's certificates, before anything is built, and
# says which key the release's installed copies will trust.
#
# release_refusals_test.sh <source dir> <work dir>
set -u
source_dir=$1 work=$2
FAILED=0
fail() { echo "FAIL: $*"; FAILED=1; }
rm -rf "$work"
mkdir -p "$work"
: >"$work/secret.key"
release() {  # release <build dir> <args...>: stderr and stdout, then the exit code on the last line
    local build=$1
    shift
    "$source_dir/tools/release.sh" --version 1.0.1 --out "$work/out" --key "$work/secret.key" \
        --build-dir "$build" "$@" 2>&1
    echo "rc=$?"
}

product_key=$source_dir/cmake/update-key.pub
for setting in "-DDRAVLEN_UPDATE_PUBKEY_FILE=$source_dir/tests/e2e/keys/update-test.pub" \
    "-DDRAVLEN_UPDATE_PUBKEY_FILE:FILEPATH=/tmp/anyone-can-make-this.pub" \
    "-DDRAVLEN_UPDATE_PUBKEY=$(base64 -w0 "$product_key")" \
    -DDRAVLEN_UPDATE_ALLOW_HTTP=ON -DDRAVLEN_UPDATE_ALLOW_HTTP:BOOL=OFF \
    "-DDRAVLEN_UPDATE_CA_FILE=/tmp/ca.pem" \
    "-DDRAVLEN_UPDATE_ENDPOINT=https://127.0.0.1:18643/downloads/desktop/latest.json"; do
    # An unknown platform stops a run that let the setting through before it builds anything.
    said=$(release "$work/build" "$setting" --platforms none)
    case $said in *"rc=0") fail "accepted: $setting" ;; esac
    case $said in *"${setting%%=*}"*) ;; *) fail "the refusal does not name the setting: $said" ;; esac
    [ ! -e "$work/build" ] && [ ! -e "$work/out" ] || fail "something was made for $setting"
done

# The product's own values pass; the run goes on to its next check (the unknown platform here) and
# has said which key installed copies will trust.
said=$(release "$work/build" "-DDRAVLEN_UPDATE_PUBKEY_FILE=$product_key" \
    "-DDRAVLEN_UPDATE_ENDPOINT=$(sed -n 's/^set(DRAVLEN_UPDATE_ENDPOINT "\([^"]*\)".*/\1/p' "$source_dir/cmake/BuildConfig.cmake")" \
    --platforms none)
id=$(sed -n 's/^untrusted comment: minisign public key //p' "$product_key")
case $said in *"trust the key $id "*"unknown platform"*) ;; *) fail "product settings: $said" ;; esac

# A build folder last configured by hand with a test setting does not carry it into the release.
mkdir -p "$work/stale"
printf 'DRAVLEN_UPDATE_CA_FILE:FILEPATH=/tmp/ca.pem\n' >"$work/stale/CMakeCache.txt"
said=$(release "$work/stale" --platforms none)
[ ! -e "$work/stale/CMakeCache.txt" ] || fail "a cache with a test setting was kept: $said"

[ $FAILED -eq 0 ] && echo "all release refusal checks passed"
exit $FAILED

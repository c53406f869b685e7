#!/usr/bin/env bash
# Authenticode signatures of Windows files, with Debian's osslsigncode:
#   authenticode.sh sign [--timestamp <url>] <key.pem> <cert.pem> <name> <file>
#       signs <file> in place: SHA-256, the RSA key and its certificate (chain) by path, the
#       product's name as the description Windows shows, and an RFC 3161 timestamp when a URL is
#       given (the signature then stays valid after the certificate expires)
#   authenticode.sh throwaway <dir>
#       <dir>/key.pem and <dir>/cert.pem: a self-signed code-signing certificate for two days, for
#       dry runs and tests; nothing Windows trusts
#   authenticode.sh verify <cert.pem> <file>
#       the signature is intact and chains to <cert.pem>
# Used by the Windows installer's build (packaging/windows), release.sh and the installer tests.
set -euo pipefail

die() {
    echo "authenticode.sh: $*" >&2
    exit 1
}

case ${1:-} in
    sign)
        shift
        timestamp=()
        if [[ ${1:-} == --timestamp ]]; then
            (($# >= 2)) || die "--timestamp needs a URL"
            timestamp=(-ts "$2")
            shift 2
        fi
        (($# == 4)) || die "sign [--timestamp <url>] <key.pem> <cert.pem> <name> <file>"
        key=$1 cert=$2 name=$3 file=$4
        [[ -r $key && -r $cert ]] || die "cannot read the signing key $key or its certificate $cert"
        # A new file beside it, then in its place: a failed signing never leaves half a file.
        rm -f "$file.signing"
        osslsigncode sign -h sha256 -key "$key" -certs "$cert" -n "$name" "${timestamp[@]}" \
            -in "$file" -out "$file.signing" >/dev/null || {
            rm -f "$file.signing"
            die "signing $file failed"
        }
        mv -f "$file.signing" "$file"
        ;;
    throwaway)
        (($# == 2)) || die "throwaway <dir>"
        mkdir -p "$2"
        openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 2 -subj "/CN=DRAVLEN throw-away code signing" \
            -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
            -keyout "$2/key.pem" -out "$2/cert.pem" 2>/dev/null || die "openssl could not make a certificate"
        ;;
    verify)
        (($# == 3)) || die "verify <cert.pem> <file>"
        osslsigncode verify -CAfile "$2" -in "$3" >/dev/null 2>&1 || die "$3 has no valid signature by $2"
        ;;
    *)
        die "sign, throwaway or verify (see the head of this file)"
        ;;
esac

#!/usr/bin/env bash
# Signs a Windows program in place with osslsigncode (Authenticode, SHA-256).
#   sign.sh FILE OPTIONS...
# OPTIONS are osslsigncode's own: the name and address shown with the signature, and the
# key and certificate, e.g.
#   -certs cert.pem -key key.pem                         (the build's test certificate)
#   -pkcs12 release.pfx -readpass password.txt -ts URL   (a release)
set -euo pipefail
file=$1
shift
tmp="$file.signing"
rm -f "$tmp"
osslsigncode sign -h sha256 "$@" -in "$file" -out "$tmp" >/dev/null
mv -f "$tmp" "$file"

#!/usr/bin/env bash
# Makes the self-signed certificate of the demo and end-to-end server:
# EC P-256, valid ten years, for localhost and 127.0.0.1 (and ::1).
#
#   tools/make_cert.sh DIR     writes DIR/cert.pem and DIR/key.pem
#
# The key never leaves the build tree; neither file is ever committed.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"

umask 077
tmp_key=$(mktemp "$dir/.key.XXXXXX")
tmp_cert=$(mktemp "$dir/.cert.XXXXXX")
trap 'rm -f "$tmp_key" "$tmp_cert"' EXIT

openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout "$tmp_key" -out "$tmp_cert" -days 3650 -sha256 \
  -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" \
  -addext "basicConstraints=critical,CA:FALSE" \
  -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=serverAuth" 2>/dev/null

# The certificate is public; the key stays readable by its owner only.
chmod 644 "$tmp_cert"
mv "$tmp_key" "$dir/key.pem"
mv "$tmp_cert" "$dir/cert.pem"

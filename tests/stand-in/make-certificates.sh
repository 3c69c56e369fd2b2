#!/usr/bin/env bash
# tests/stand-in/make-certificates.sh OUT
#
# Makes the stand-in's certificates in OUT, fresh on every build:
#   root.pem            a test root authority, which tests trust
#   server.pem, .key    the stand-in's certificate, signed by that root, for
#                       the seven test hosts below
#   stranger-root.pem   another root, which signed nothing the stand-in
#                       shows: a client trusting only it must refuse the
#                       stand-in
# The keys are P-256 keys made here; nothing of this leaves the build tree.
set -euo pipefail
out=$1
hosts=(books.test update.test ebible.test crosswire.test sefaria.test
  api.anthropic.test api.openai.test)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
root() { # root NAME COMMON-NAME
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

root root "Tavrell Orvane test root"
root stranger-root "A root nobody trusts"

key server.key
openssl req -new -key server.key -out server.csr -subj "/CN=${hosts[0]}" 2>/dev/null
names=$(printf 'DNS:%s,' "${hosts[@]}")
cat > server.ext <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=${names%,}
EXT
openssl x509 -req -in server.csr -CA root.pem -CAkey root.key \
  -set_serial "0x$(openssl rand -hex 8)" -days 3650 -extfile server.ext -out server.pem 2>/dev/null

mkdir -p "$out"
for file in root.pem stranger-root.pem server.pem server.key; do
  install -m 0600 "$file" "$out/$file"
done

#!/usr/bin/env bash
# bench/downloads.sh [MEGABYTES]
#
# The book downloads' figures, against the stand-in server on 127.0.0.1
# (tests/stand-in/serve.py with the build's test certificates):
#   - a 50 MB book of the program's own library (written by the program's
#     writer) installed over loopback: list, then install (checksum list,
#     download with SHA-256, staging, the module checks, placement), median
#     of 3; target under 2 s;
#   - a catalogue of 2,000 books parsed: median of 21 runs; target under
#     20 ms;
#   - the transfer of a MEGABYTES MB file (default 500) beside curl fetching
#     the same file from the same server into the same folder, each the
#     better of two runs; target at least 70% of curl's speed.
# Needs the default build (bench/downloads_probe, the stand-in's
# certificates) and curl.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-500}
probe=build/default/bench/downloads_probe
certificates=build/default/tests/stand-in
[[ -x "$probe" && -f "$certificates/root.pem" ]] \
  || { echo "downloads.sh: build first ($probe or $certificates/root.pem missing)" >&2; exit 1; }
command -v curl >/dev/null || { echo "downloads.sh: curl is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-downloads-bench.XXXXXX")
server=
cleanup() {
  [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo '{"routes": []}' >"$work/scenario.json"
mkfifo "$work/port"
python3 tests/stand-in/serve.py --scenario "$work/scenario.json" --log /dev/null \
  --certificate "$certificates/server.pem" --key "$certificates/server.key" >"$work/port" &
server=$!
port=$(head -n 1 "$work/port" | python3 -c 'import json, sys; print(json.load(sys.stdin)["port"])')

read -r bytes install_ms <<<"$("$probe" install "$port" "$certificates" "$work" "$work/scenario.json" 50)"
read -r catalogue_bytes catalogue_ms catalogue_min <<<"$("$probe" catalogue 2000)"

head -c "${megabytes}M" /dev/urandom >"$work/big"
transfer_ms=
curl_ms=
for _ in 1 2; do
  ms=$("$probe" transfer "$port" "$certificates" "$work" "$work/scenario.json" "$work/big")
  [[ -z "$transfer_ms" ]] || (( $(awk -v a="$ms" -v b="$transfer_ms" 'BEGIN { print (a < b) }') )) \
    && transfer_ms=$ms
  rm -f "$work/transferred"
  seconds=$(curl -s -o "$work/curl-copy" -w '%{time_total}' --cacert "$certificates/root.pem" \
    --connect-to "books.test:443:127.0.0.1:$port" https://books.test/big)
  ms=$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')
  [[ -z "$curl_ms" ]] || (( $(awk -v a="$ms" -v b="$curl_ms" 'BEGIN { print (a < b) }') )) \
    && curl_ms=$ms
  rm -f "$work/curl-copy"
done
share=$(awk -v t="$transfer_ms" -v c="$curl_ms" 'BEGIN { printf "%.0f", 100 * c / t }')

printf "install of a %s-byte own-library book over loopback: median %s ms; target under 2000 ms\n" \
  "$bytes" "$install_ms"
printf "a 2,000-book catalogue (%s bytes) parsed: median %s ms, fastest %s ms; target under 20 ms\n" \
  "$catalogue_bytes" "$catalogue_ms" "$catalogue_min"
printf "transfer of %s MB: %s ms (%.0f MB/s); curl: %s ms (%.0f MB/s); %s%% of curl's speed; target at least 70%%\n" \
  "$megabytes" "$transfer_ms" "$(awk -v t="$transfer_ms" -v m="$megabytes" 'BEGIN { print m * 1000 / t }')" \
  "$curl_ms" "$(awk -v t="$curl_ms" -v m="$megabytes" 'BEGIN { print m * 1000 / t }')" "$share"
awk -v i="$install_ms" -v c="$catalogue_ms" -v s="$share" 'BEGIN { exit !(i < 2000 && c < 20 && s >= 70) }' \
  || { echo "downloads.sh: a target was missed" >&2; exit 1; }

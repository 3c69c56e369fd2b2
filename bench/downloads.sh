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
#     better of two runs; target at least 70% of curl's speed;
#   - the outside lists parsed, medians of 21 runs: 3,000 CrossWire
#     configurations (target under 100 ms), 2,000 eBible rows (under 20 ms),
#     an 8 MB Sefaria index (under 200 ms);
#   - a 30 MB eBible-like archive unpacked and its sum list verified, median
#     of 3, beside unzip and sha256sum -c doing the same, the better of 3;
#     target within 1.5 times their time;
#   - a 20 MB Sefaria edition with 50,000 verse links converted, median of
#     3; target under 5 s;
#   - Debian's KJV SWORD module, served as CrossWire's, listed and installed
#     over loopback through the real converter, median of 3; target under
#     5 s.
# Needs the default build (bench/downloads_probe, orvane-sword, the
# stand-in's certificates), curl, unzip, sha256sum and the sword-text-kjv
# package.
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
  # The killed server's status is not a failure of the clean-up: under
  # set -e it would end the trap before the work folder is removed.
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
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
rm -f "$work/big"

read -r crosswire_ms ebible_ms index_bytes index_ms <<<"$("$probe" lists)"
unpack_ms=$("$probe" unpack "$work" 30)
tools_ms=
for _ in 1 2 3; do
  rm -rf "$work/theirs"
  start=$(date +%s%N)
  unzip -q "$work/book.zip" -d "$work/theirs"
  (cd "$work/theirs" && sha256sum --quiet -c "$work/sums")
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  [[ -z "$tools_ms" ]] || (( ms < tools_ms )) && tools_ms=$ms
done
rm -rf "$work/theirs"
read -r edition_bytes edition_ms <<<"$("$probe" edition "$work")"
kjv_ms=$("$probe" crosswire "$port" "$certificates" "$work" "$work/scenario.json" \
  build/default/converters/sword/orvane-sword)

printf "install of a %s-byte own-library book over loopback: median %s ms; target under 2000 ms\n" \
  "$bytes" "$install_ms"
printf "a 2,000-book catalogue (%s bytes) parsed: median %s ms, fastest %s ms; target under 20 ms\n" \
  "$catalogue_bytes" "$catalogue_ms" "$catalogue_min"
printf "transfer of %s MB: %s ms (%.0f MB/s); curl: %s ms (%.0f MB/s); %s%% of curl's speed; target at least 70%%\n" \
  "$megabytes" "$transfer_ms" "$(awk -v t="$transfer_ms" -v m="$megabytes" 'BEGIN { print m * 1000 / t }')" \
  "$curl_ms" "$(awk -v t="$curl_ms" -v m="$megabytes" 'BEGIN { print m * 1000 / t }')" "$share"
printf "3,000 CrossWire configurations parsed: median %s ms; target under 100 ms\n" "$crosswire_ms"
printf "2,000 eBible rows parsed: median %s ms; target under 20 ms\n" "$ebible_ms"
printf "a %s-byte Sefaria index parsed: median %s ms; target under 200 ms\n" "$index_bytes" "$index_ms"
printf "30 MB archive unpacked and verified: median %s ms; unzip + sha256sum: %s ms; target within 1.5 times\n" \
  "$unpack_ms" "$tools_ms"
printf "a %s-byte Sefaria edition with 50,000 links converted: median %s ms; target under 5000 ms\n" \
  "$edition_bytes" "$edition_ms"
printf "CrossWire KJV listed and installed over loopback: median %s ms; target under 5000 ms\n" "$kjv_ms"
awk -v i="$install_ms" -v c="$catalogue_ms" -v s="$share" -v x="$crosswire_ms" -v e="$ebible_ms" \
  -v f="$index_ms" -v u="$unpack_ms" -v t="$tools_ms" -v d="$edition_ms" -v k="$kjv_ms" \
  'BEGIN { exit !(i < 2000 && c < 20 && s >= 70 && x < 100 && e < 20 && f < 200 && u <= 1.5 * t && d < 5000 && k < 5000) }' \
  || { echo "downloads.sh: a target was missed" >&2; exit 1; }

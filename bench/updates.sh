#!/usr/bin/env bash
# bench/updates.sh [MEGABYTES]
#
# The self-update's figures, against the stand-in server on 127.0.0.1
# (tests/stand-in/serve.py with the build's test certificates), with a
# release signer made for the run:
#   - a release check (both files, the signature, the release read): median
#     of 21; target under 50 ms;
#   - the download of a MEGABYTES MB package (default 500) with its SHA-256
#     and the signed checks, beside curl fetching the same file from the same
#     server, each the better of two runs; target at least 70% of curl's
#     speed; the progress messages per second are printed;
#   - a cancel while a slow package arrives: median and longest of 5, from
#     the request to the answer; target about 100 ms;
#   - the sealed copy of that package made and hashed again, beside
#     sha256sum of the same file, each the better of two runs; target within
#     1.5 times sha256sum's time.
# Needs the default build (bench/updates_probe, the stand-in's certificates),
# curl and sha256sum.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-500}
probe=build/default/bench/updates_probe
certificates=build/default/tests/stand-in
[[ -x "$probe" && -f "$certificates/root.pem" ]] \
  || { echo "updates.sh: build first ($probe or $certificates/root.pem missing)" >&2; exit 1; }
command -v curl >/dev/null || { echo "updates.sh: curl is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-updates-bench.XXXXXX")
server=
cleanup() {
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

read -r check_ms check_min <<<"$("$probe" check "$port" "$certificates" "$work/scenario.json")"
read -r cancel_ms cancel_max <<<"$("$probe" cancel "$port" "$certificates" "$work" "$work/scenario.json")"

head -c "${megabytes}M" /dev/urandom >"$work/package"
better() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
download_ms=
messages=
curl_ms=
seal_ms=
sum_ms=
for _ in 1 2; do
  read -r ms count <<<"$("$probe" download "$port" "$certificates" "$work" "$work/scenario.json" \
    "$work/package")"
  [[ "$(better "$ms" "$download_ms")" == "$ms" ]] && { download_ms=$ms; messages=$count; }
  seconds=$(curl -s -o "$work/curl-copy" -w '%{time_total}' --cacert "$certificates/root.pem" \
    --connect-to "update.test:443:127.0.0.1:$port" https://update.test/packages/app)
  curl_ms=$(better "$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')" "$curl_ms")
  rm -f "$work/curl-copy"

  seal_ms=$(better "$("$probe" seal "$work/package")" "$seal_ms")
  start=$(date +%s%N)
  sha256sum "$work/package" >/dev/null
  sum_ms=$(better "$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e6 }')" "$sum_ms")
done
share=$(awk -v t="$download_ms" -v c="$curl_ms" 'BEGIN { printf "%.0f", 100 * c / t }')
ratio=$(awk -v s="$seal_ms" -v h="$sum_ms" 'BEGIN { printf "%.2f", s / h }')

printf "release check over loopback: median %s ms, fastest %s ms; target under 50 ms\n" \
  "$check_ms" "$check_min"
printf "download of a %s MB package: %s ms (%.0f MB/s); curl: %s ms (%.0f MB/s); %s%% of curl's speed; target at least 70%%\n" \
  "$megabytes" "$download_ms" "$(awk -v t="$download_ms" -v m="$megabytes" 'BEGIN { print m * 1000 / t }')" \
  "$curl_ms" "$(awk -v t="$curl_ms" -v m="$megabytes" 'BEGIN { print m * 1000 / t }')" "$share"
printf "progress messages: %s, %.0f per second\n" "$messages" \
  "$(awk -v n="$messages" -v t="$download_ms" 'BEGIN { print n * 1000 / t }')"
printf "a cancel during a slow download: median %s ms, longest %s ms; target about 100 ms\n" \
  "$cancel_ms" "$cancel_max"
printf "sealed copy of %s MB made and hashed: %s ms; sha256sum: %s ms; %s times; target at most 1.5\n" \
  "$megabytes" "$seal_ms" "$sum_ms" "$ratio"
awk -v c="$check_ms" -v s="$share" -v r="$ratio" -v k="$cancel_max" \
  'BEGIN { exit !(c < 50 && s >= 70 && r <= 1.5 && k <= 150) }' \
  || { echo "updates.sh: a target was missed" >&2; exit 1; }

#!/usr/bin/env bash
# bench/dialogs_prefs.sh [MEGABYTES] [ROUNDS]
#
# The Preferences and update dialogs in the real program under Xvfb
# (bench/dialogs_prefs_probe), with a stand-in update server on 127.0.0.1
# (tests/stand-in/serve.py) serving a release signed for the run:
#   - Preferences' first opening, from its key to the dialog shown with its
#     three commands answered, its chunk loaded on the way (target under
#     150 ms); then the median of ROUNDS openings more (default 10);
#   - during the download and installation of a MEGABYTES MB update
#     (default 500), the longest time the page's event loop was held
#     (target under 50 ms), and how often the progress was drawn (the
#     interface draws it at most every 50 ms, the last message always).
# Needs the default build (bench/dialogs_prefs_probe, the stand-in's
# certificates) and about three times MEGABYTES of free space in TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-500}
rounds=${2:-10}
probe=build/default/bench/dialogs_prefs_probe
resources=build/default/app
certificates=build/default/tests/stand-in
[[ -x "$probe" && -d "$resources/built-in-books" && -f "$certificates/root.pem" ]] \
  || { echo "dialogs_prefs.sh: build first ($probe, $resources/built-in-books or $certificates missing)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-dialogs-bench.XXXXXX")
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
head -c "${megabytes}M" /dev/urandom >"$work/package"

tests/with-display.sh bash -c '
  set -euo pipefail
  probe=$1 resources=$(realpath "$2") port=$3 certificates=$(realpath "$4") work=$5 rounds=$6
  export ORVANE_DATA_DIR="$HOME/data"
  "$probe" "$resources" "$port" "$certificates" "$work/scenario.json" "$work" "$work/package" "$rounds"
' dialogs_prefs "$probe" "$resources" "$port" "$certificates" "$work" "$rounds" >"$work/result.json"

python3 - "$work/result.json" "$megabytes" <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))
megabytes = sys.argv[2]
opens = r["open_ms"]
print("Preferences, first opening (chunk and three commands): %.1f ms; target under 150 ms" % r["first_open_ms"])
print("Preferences, %d openings more: median %.1f ms, slowest %.1f ms" % (len(opens), statistics.median(opens), max(opens)))
print("update of %s MB, Install to installed: %.0f ms; the page's event loop held at most %.1f ms; target under 50 ms"
      % (megabytes, r["install_ms"], r["longest_gap_ms"]))
gap = r["shortest_draw_gap_ms"]
print("progress drawn %d times, at least %s ms apart (the interface draws it at most every 50 ms); last: %s"
      % (r["draws"], "%.1f" % gap if gap is not None else "-", r["last_text"]))
sys.exit(0 if r["first_open_ms"] < 150 and r["longest_gap_ms"] < 50 else 1)
PY

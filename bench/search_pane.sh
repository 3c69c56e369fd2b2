#!/usr/bin/env bash
# bench/search_pane.sh [ROUNDS]
#
# The Search pane and the study export in the real program under Xvfb, with
# the built-in books in a fresh data folder (bench/search_probe):
#   - the first search of "love" in the KJV, its index built on the way,
#     from Enter to the results drawn (target under 4 s);
#   - the same search again (target under 100 ms);
#   each search to its first hits drawn and to its whole page of 200 drawn
#   (the pane draws the first hits at once and the rest in steps after);
#   - Export study over Psalm 119 with 20 study notes and the built-in
#     commentary, from the click to the print and export overlay shown
#     (target under 1 s).
# Medians and slowest of ROUNDS runs (default 10).
# Needs the default build (bench/search_probe and the built-in books).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
probe=build/default/bench/search_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "search_pane.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  rounds=$1 probe=$2 resources=$(realpath "$3")
  export ORVANE_DATA_DIR="$HOME/data"
  "$probe" "$resources" "$rounds" | python3 -c "
import json, statistics, sys
r = json.loads(sys.stdin.read())
first = r[\"first_search_ms\"]
print(\"first search of love in the KJV, index built, Enter to results drawn: first hits %.0f ms, whole page %.0f ms (%s); target under 4000 ms\"
      % (first[0], first[1], r[\"results\"]))
again = r[\"again_ms\"]
print(\"the same search again, %d runs: first hits median %.1f ms (slowest %.1f), whole page of 200 median %.1f ms (slowest %.1f); target under 100 ms\"
      % (len(again), statistics.median(a[0] for a in again), max(a[0] for a in again),
         statistics.median(a[1] for a in again), max(a[1] for a in again)))
runs = r[\"export_ms\"]
print(\"Export study, Psalm 119, 20 notes and a commentary, click to overlay (%d rows), %d runs: median %.1f ms, slowest %.1f ms; target under 1000 ms\"
      % (r[\"rows\"], len(runs), statistics.median(runs), max(runs)))
"
' search_pane "$rounds" "$probe" "$resources"

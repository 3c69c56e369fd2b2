#!/usr/bin/env bash
# bench/documents_pane.sh [ROUNDS]
#
# The Document pane in the real program under Xvfb (bench/documents_pane_probe,
# which starts as tavrell-orvane does): a three-page text PDF written by
# tests/make-documents.py is added to the documents library through the
# Library folders pane and opened; then ROUNDS (default 20) page changes,
# each from the click on "Next page" (or "Previous page" on the last page)
# until the new page's picture is loaded and drawn (the reader child started
# for each picture included). Prints the median, 95th percentile and slowest
# of them; fails when the slowest misses the target of 1.5 s. Needs the
# default build (bench/documents_pane_probe and the built-in books).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
probe=build/default/bench/documents_pane_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "documents_pane.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  rounds=$1 probe=$2 resources=$(realpath "$3") make=$(realpath "$4")
  export ORVANE_DATA_DIR="$HOME/data"
  mkdir -p "$HOME/Scans"
  python3 "$make" text "$HOME/Scans/three.pdf" 3
  times=$("$probe" "$resources" "$HOME/Scans" "$rounds")
  python3 -c "
import json, statistics, sys
runs = sorted(json.loads(sys.argv[1]))
p95 = runs[min(len(runs) - 1, round(0.95 * (len(runs) - 1)))]
print(\"Document pane, a PDF page from the click on Next page to its picture drawn, %d runs:\" % len(runs))
print(\"  median %.0f ms, p95 %.0f ms, slowest %.0f ms; target under 1500 ms\"
      % (statistics.median(runs), p95, runs[-1]))
sys.exit(0 if runs[-1] < 1500 else 1)
" "$times"
' documents_pane "$rounds" "$probe" "$resources" tests/make-documents.py

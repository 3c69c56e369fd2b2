#!/usr/bin/env bash
# bench/study.sh [ROUNDS] [STARTS]
#
# The study panes in the real program under Xvfb (bench/study_probe, which
# starts as tavrell-orvane does), with the built-in books and nine more
# Bibles installed (ten Bibles; the nine are the KJV's text without its word
# tags):
#   - a verse move with Commentary, Cross references, Comparison Bible and
#     the Verse inspector open, from the Go-to input's Enter until every one
#     of them shows the new verse's answers (target under 100 ms);
#   - opening Psalm 119 with six Parallel Bibles columns, from the click on
#     its chapter in the Scripture navigator until the grid shows its last
#     verse in every column (target under 300 ms);
#   - the first word study of H430 in the KJV, its word indexes built inside
#     the figure (the study cache emptied before each of STARTS starts,
#     default 3): the Word study button (every Bible) and Find every
#     occurrence (the KJV only) (target under 3 s).
# Medians and slowest of ROUNDS runs (default 10) of the first two. Needs the
# default build (bench/study_probe and the built-in books).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
starts=${2:-3}
probe=build/default/bench/study_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "study.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  rounds=$1 starts=$2 probe=$3 resources=$(realpath "$4")
  export ORVANE_DATA_DIR="$HOME/data"
  cache="$XDG_CACHE_HOME/org.tavrell.Orvane/study"
  "$probe" prepare "$resources" "$ORVANE_DATA_DIR"
  panes=$("$probe" panes "$resources" "$rounds")
  words=() occurrences=()
  for _ in $(seq 1 "$starts"); do
    for action in words occurrences; do
      rm -rf "$XDG_CONFIG_HOME/tavrell-orvane" "$cache"
      ms=$("$probe" words "$resources" "$action" | python3 -c "import json, sys; print(json.load(sys.stdin)[\"ms\"])")
      if [[ $action == words ]]; then words+=("$ms"); else occurrences+=("$ms"); fi
    done
  done
  python3 -c "
import json, statistics, sys
r = json.loads(sys.argv[1])
def line(name, runs, target):
    print(\"  %s, %d runs: median %.1f ms, slowest %.1f ms; target under %d ms\"
          % (name, len(runs), statistics.median(runs), max(runs), target))
print(\"study panes, ten Bibles installed:\")
line(\"verse move to Commentary, Cross references, Comparison and the inspector drawn\", r[\"verse_move_ms\"], 100)
line(\"Psalm 119 in six Parallel columns, click to the last verse drawn\", r[\"psalm119_six_columns_ms\"], 300)
line(\"first Word study of H430 (every Bible), indexes built\", [float(x) for x in sys.argv[2].split()], 3000)
line(\"first Find every occurrence of H430 (the KJV), its index built\", [float(x) for x in sys.argv[3].split()], 3000)
" "$panes" "${words[*]}" "${occurrences[*]}"
' study "$rounds" "$starts" "$probe" "$resources"

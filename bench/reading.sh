#!/usr/bin/env bash
# bench/reading.sh [ROUNDS]
#
# Reading in the real program under Xvfb, with the built-in books in a fresh
# data folder:
#   - opening Psalm 119 in the KJV, from the click on its chapter in the
#     Scripture navigator to the verses drawn (target under 50 ms): the pane
#     lays out the verses that fill it first and the rest in steps after, so
#     both times are given, to the first verses and to all 176;
#   - moving to the next chapter the same way (target under 30 ms);
#   - firstChapterMs, from program start to the first chapter on screen
#     (target under 1 s), over 5 starts.
# Medians and slowest of ROUNDS runs (default 10). Each figure is taken twice:
# as the program runs by default, and with WebKit's accelerated compositing
# off (WEBKIT_DISABLE_COMPOSITING_MODE=1), since Xvfb's software GL makes
# the first composited frames slow. Needs the default build
# (bench/reading_probe and the built-in books).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
probe=build/default/bench/reading_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "reading.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  rounds=$1 probe=$2 resources=$(realpath "$3")
  export ORVANE_DATA_DIR="$HOME/data"
  # The first start reads the libraries and the books from disk.
  "$probe" "$resources" 1 >/dev/null
  for mode in default no-compositing; do
    if [[ $mode == no-compositing ]]; then export WEBKIT_DISABLE_COMPOSITING_MODE=1; fi
    firsts=()
    for _ in 1 2 3 4; do
      rm -rf "$XDG_CONFIG_HOME/tavrell-orvane"
      firsts+=("$("$probe" "$resources" 1 | python3 -c "import json, sys; print(json.load(sys.stdin)[\"first_chapter_ms\"])")")
    done
    rm -rf "$XDG_CONFIG_HOME/tavrell-orvane"
    "$probe" "$resources" "$rounds" | python3 -c "
import json, statistics, sys
mode = sys.argv[1]
firsts = [float(x) for x in sys.argv[2].split()]
r = json.loads(sys.stdin.read())
firsts.append(r[\"first_chapter_ms\"])
def line(name, runs, target):
    first = [run[0] for run in runs]
    whole = [run[1] for run in runs]
    print(\"  %s, %d runs: first verses median %.1f ms (slowest %.1f), whole chapter median %.1f ms (slowest %.1f); target under %d ms\"
          % (name, len(runs), statistics.median(first), max(first), statistics.median(whole), max(whole), target))
print(mode + \":\")
line(\"Psalm 119, click to verses laid out\", r[\"psalm119_ms\"], 50)
line(\"next chapter, click to verses laid out\", r[\"next_chapter_ms\"], 30)
print(\"  firstChapterMs, %d starts: median %.0f ms, slowest %.0f ms; target under 1000 ms\"
      % (len(firsts), statistics.median(firsts), max(firsts)))
" "$mode" "${firsts[*]}"
  done
' reading "$rounds" "$probe" "$resources"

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
#     (target under 1.5 s), over 5 starts.
# Medians and slowest of ROUNDS runs (default 10). Each figure is taken three
# ways:
#   - default: as the program runs, choosing compositing itself; Xvfb's
#     OpenGL is drawn by the processor, so the program paints its pages
#     without WebKit's compositing;
#   - compositing: with compositing forced on (PROBE_COMPOSITING=on), the
#     way a machine with a GPU runs, here on the processor's OpenGL;
#   - compositing, shader cache: the same with Mesa's shader cache kept
#     between starts, as on a desktop without a GPU that did not opt out
#     (tests/with-display.sh turns the cache off).
# Needs the default build (bench/reading_probe and the built-in books).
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
  for mode in default compositing "compositing, shader cache"; do
    case $mode in
      compositing) export PROBE_COMPOSITING=on ;;
      "compositing, shader cache") export MESA_SHADER_CACHE_DISABLE=false ;;
    esac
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
print(\"  firstChapterMs, %d starts: median %.0f ms, slowest %.0f ms; target under 1500 ms\"
      % (len(firsts), statistics.median(firsts), max(firsts)))
" "$mode" "${firsts[*]}"
  done
' reading "$rounds" "$probe" "$resources"

#!/usr/bin/env bash
# bench/frame.sh [RUNS] [SECONDS]
#
# The interface frame's two figures in the desktop program under Xvfb
# (bench/frame_probe, which starts as tavrell-orvane does):
#   - process start to the main window's `data-ready` (the frame has opened
#     its workspace), median and fastest of RUNS starts (default 10), with
#     the built-in books only and with 200 more Bibles of 66 books installed;
#     target under 900 ms;
#   - the cost of one 500 ms tick with those 200 Bibles installed (the tick
#     asks whether the catalogue it holds, about 700 KB of JSON, is still
#     current, and is told it is): the
#     processor time of the page's web process and of the program's window
#     thread per tick, measured over SECONDS (default 20) and less the same
#     page's time with its timers stopped; target under 5 ms.
# The interface's own share of the tick, in Node without the program, is
# bench/ui_tick.sh. Needs the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
seconds=${2:-20}
probe=build/default/bench/frame_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "frame.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  runs=$1 seconds=$2 probe=$3 resources=$(realpath "$4")
  median() { printf "%s\n" "$@" | sort -n | awk "{ v[NR] = \$1 } END { printf \"%.1f\", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }"; }
  fastest() { printf "%s\n" "$@" | sort -n | head -n1; }
  starts() {
    "$probe" ready "$resources" "$(date +%s%N)" >/dev/null  # the first start reads its libraries from disk
    local all=()
    for _ in $(seq 1 "$runs"); do all+=("$("$probe" ready "$resources" "$(date +%s%N)" | cut -d" " -f1)"); done
    printf "%s %s\n" "$(median "${all[@]}")" "$(fastest "${all[@]}")"
  }
  export ORVANE_DATA_DIR="$HOME/built-in-only"
  read -r bare bare_min <<<"$(starts)"
  export ORVANE_DATA_DIR="$HOME/two-hundred"
  "$probe" prepare "$ORVANE_DATA_DIR" 200
  read -r full full_min <<<"$(starts)"
  tick=$("$probe" tick "$resources" "$seconds")
  printf "process start to data-ready, %s runs (median, fastest); target under 900 ms\n" "$runs"
  printf "  built-in books only:       %7.1f ms %7.1f ms\n" "$bare" "$bare_min"
  printf "  with 200 Bibles installed: %7.1f ms %7.1f ms\n" "$full" "$full_min"
  printf "one 500 ms tick with 200 Bibles installed, processor time per tick; target under 5 ms\n"
  awk -v t="$tick" "BEGIN {
    n = split(t, f, /[{}:,\" ]+/)
    for (i = 2; i < n; i += 2) v[f[i]] = f[i + 1]
    printf \"  page (web process):  %6.2f ms\n  window thread:       %6.2f ms\n  both:                %6.2f ms\n  (%d ticks; catalogue %d bytes)\n\",
      v[\"page_ms\"], v[\"window_thread_ms\"], v[\"both_ms\"], v[\"ticks\"], v[\"catalogue_bytes\"]
  }"
' frame "$runs" "$seconds" "$probe" "$resources"

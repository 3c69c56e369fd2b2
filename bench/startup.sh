#!/usr/bin/env bash
# bench/startup.sh [RUNS]
#
# Process start to the page's load event under Xvfb: the program's own start
# (startup_probe: the platform, the stored interface, the main window) beside
# a bare WebKitGTK window (bare_webkit_probe) on the same display, taken in
# turns RUNS times (default 15). Prints the median and the fastest run of
# each and the difference of the medians. Needs the default build.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
build=build/default/bench
for probe in startup_probe bare_webkit_probe; do
  [[ -x "$build/$probe" ]] || { echo "startup.sh: build first ($build/$probe missing)" >&2; exit 1; }
done

exec tests/with-display.sh bash -c '
  runs=$1 build=$2
  measure() { "$build/$1" "$(date +%s%N)"; }
  # One run of each first, unmeasured: the first start of a web process
  # reads its libraries from disk.
  measure startup_probe >/dev/null; measure bare_webkit_probe >/dev/null
  program=() bare=()
  for _ in $(seq 1 "$runs"); do
    program+=("$(measure startup_probe)")
    bare+=("$(measure bare_webkit_probe)")
  done
  stats() { printf "%s\n" "$@" | sort -n | awk "{ v[NR] = \$1 } END { printf \"%.1f %.1f\", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1] }"; }
  read -r pm pmin <<<"$(stats "${program[@]}")"
  read -r bm bmin <<<"$(stats "${bare[@]}")"
  printf "start to load event, %s runs each (median, fastest)\n" "$runs"
  printf "  tavrell-orvane main window: %7.1f ms %7.1f ms\n" "$pm" "$pmin"
  printf "  bare WebKitGTK window:      %7.1f ms %7.1f ms\n" "$bm" "$bmin"
  printf "  difference of the medians:  %7.1f ms (target: within 100 ms)\n" "$(awk "BEGIN { print $pm - $bm }")"
' startup "$runs" "$build"

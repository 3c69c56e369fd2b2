#!/usr/bin/env bash
# bench/shell.sh [RUNS]
#
# The shell's three figures under Xvfb, with the built-in books and 50 more
# modules installed (ten copies of each built-in book) in a temporary data
# folder:
#   - start-up: process start to the main window shown and its page loaded,
#     as startup_elapsed answers right after the first load_settings; median
#     of RUNS starts (default 10), target under 800 ms;
#   - the periodic rescan with nothing changed: how long it holds the library
#     lock (median and longest of 200), target under 5 ms;
#   - 1,000 sequential calls of a cheap command through the WebKit bridge,
#     target at least 1,000 per second.
# Needs the default build (bench/shell_probe and the built-in books).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
probe=build/default/bench/shell_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "shell.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  runs=$1 probe=$2 resources=$(realpath "$3")
  export ORVANE_DATA_DIR="$HOME/data"
  "$probe" prepare "$ORVANE_DATA_DIR" "$resources/built-in-books"
  "$probe" startup "$resources" >/dev/null  # the first start reads its libraries from disk
  starts=()
  for _ in $(seq 1 "$runs"); do starts+=("$("$probe" startup "$resources")"); done
  median=$(printf "%s\n" "${starts[@]}" | sort -n | awk "{ v[NR] = \$1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }")
  read -r held longest <<<"$("$probe" rescan "$resources")"
  rate=$("$probe" invokes "$resources")
  printf "start-up to the first load_settings, %s runs: median %s ms (all: %s); target under 800 ms\n" \
    "$runs" "$median" "${starts[*]}"
  printf "unchanged rescan holds the library lock: median %s ms, longest %s ms; target under 5 ms\n" \
    "$held" "$longest"
  printf "sequential invokes through the bridge: %s per second; target at least 1000\n" "$rate"
  awk -v m="$median" -v h="$longest" -v r="$rate" "BEGIN { exit !(m < 800 && h < 5 && r >= 1000) }" \
    || { echo "shell.sh: a target was missed" >&2; exit 1; }
' shell "$runs" "$probe" "$resources"

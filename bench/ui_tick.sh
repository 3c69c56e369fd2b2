#!/usr/bin/env bash
# bench/ui_tick.sh
#
# The cost of one 500 ms tick of the interface's main window with 200
# modules installed (66 books each), the catalogue unchanged: once with the
# reading of the catalogue's JSON answer included, once with answers already
# read. Runs the interface's benchmark under Node (jsdom); prints the
# benchmark table. Needs `npm ci` in ui/ (scripts/build does it).
set -euo pipefail
cd "$(dirname "$0")/../ui"
[[ -d node_modules ]] || npm ci --no-audit --no-fund >/dev/null
exec npx vitest bench --run src/tick.bench.ts

#!/usr/bin/env bash
# bench/ui_documents.sh
#
# The documents panes' costly moments under Node (jsdom): add, remove, merge
# and a group change on a review of 40,000 entries (with the view's group
# lines), and the Library folders pane's refresh with 5,000 indexed
# documents when nothing changed. Prints the benchmark table. Needs `npm ci`
# in ui/ (scripts/build does it).
set -euo pipefail
cd "$(dirname "$0")/../ui"
[[ -d node_modules ]] || npm ci --no-audit --no-fund >/dev/null
exec npx vitest bench --run src/documents.bench.ts

#!/usr/bin/env bash
# bench/notes_surface.sh [ROUNDS]
#
# Where a key's time goes in the web view itself when a note is long: in the
# real program under Xvfb (bench/notes_surface_probe), with 1,000 paragraphs
# of a thousand characters (about 1 MB) and one character typed at the end:
#   1. single operations of the web view, the median of 100 each: the
#      editing command, a plain change of the text with the layout after it,
#      the caret's rectangle after a change, for an editable area without
#      the editor of 1 and 1,000 paragraphs, the same 1,000 with all but the
#      last outside the editable area, and not editable at all;
#   2. key press to next frame, median over ROUNDS keys (default 42), for
#      style rules on the editable area and on the editor, the rules taken in
#      turn a few keys at a time so that all are measured under the same load;
#   3. the same for the editor's column layout against block layout, one
#      program run each (a change of style between keys hides it), twice;
#   4. whether the caret survives `content-visibility: auto` on the blocks.
# Needs the default build (bench/notes_surface_probe).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-42}
probe=build/default/bench/notes_surface_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "notes_surface.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  rounds=$1 probe=$2 resources=$(realpath "$3")
  export ORVANE_DATA_DIR="$HOME/data"
  fresh() { rm -rf "$ORVANE_DATA_DIR" "$XDG_CONFIG_HOME/tavrell-orvane"; }
  # Names and rules of the style sheets compared.
  names=(plain contain-content contain-layout-style surface-contain own-layer no-isolation editor-block)
  rules=(
    ""
    ".probe-surface > * { contain: content; }"
    ".probe-surface > * { contain: layout style; }"
    ".probe-surface { contain: content; }"
    ".probe-surface { will-change: transform; }"
    ".probe-surface > * { unicode-bidi: normal !important; }"
    ".note-editor { display: block !important; }"
  )
  sheets() { python3 -c "import json, sys; print(json.dumps(sys.argv[1:]))" "$@"; }
  report() {
    python3 -c "
import json, statistics, sys
r = json.loads(sys.stdin.read())
for name, keys, scripts in zip(sys.argv[2:], r[\"key_ms\"], r[\"scripts_ms\"]):
    print(\"  %-9s %-22s median %5.1f ms (in scripts %4.1f)\" % (sys.argv[1], name + \":\", statistics.median(keys), statistics.median(scripts)))
" "$@"
  }

  echo "1. single operations (ms):"
  for case in "1 ops" "1000 ops" "1000 ops-outside" "1000 ops-read-only"; do
    fresh
    echo "  ${case/ops/paragraphs}: $("$probe" "$resources" 1 $case)"
  done

  echo "2. key press to next frame, the rules in turn:"
  fresh
  "$probe" "$resources" "$rounds" 1000 bare "$(sheets "${rules[@]}")" | report bare "${names[@]}"
  fresh
  "$probe" "$resources" "$rounds" 1000 editor "$(sheets "" "${rules[4]}" "${rules[5]}" "${rules[6]}")" \
    | report editor plain own-layer no-isolation editor-block

  echo "3. key press to next frame, column or block layout, a run each:"
  for layout in bare editor bare editor; do
    for i in 0 6; do
      fresh
      "$probe" "$resources" "$rounds" 1000 $layout "$(sheets "${rules[$i]}")" | report $layout "${names[$i]}"
    done
  done

  echo "4. content-visibility: auto on the blocks:"
  fresh
  if "$probe" "$resources" 10 1000 bare "$(sheets "" ".probe-surface > * { content-visibility: auto; contain-intrinsic-size: auto 300px; }")" >/dev/null 2>&1; then
    echo "  the keys reached the caret"
  else
    echo "  the keys did not reach the caret"
  fi
' notes_surface "$rounds" "$probe" "$resources"

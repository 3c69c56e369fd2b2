#!/usr/bin/env bash
# bench/notes_pane.sh [ROUNDS]
#
# Writing a long note in the real program under Xvfb, in a fresh data
# folder: a topic note of about 1 MB of text,
#   - typing at its end with real keys (xdotool, one key every 120 ms),
#     from each keydown to the next frame (target: median under 16 ms),
#     over ROUNDS keys (default 50), with the note's spelling checked as
#     the program checks it (PROBE_SPELLING=off leaves it unchecked);
#   - for comparison, the same through the page's insertText command, which
#     fires no key events (the figure this benchmark gave before);
#   - its autosave, from the timer to the program's answer (target under
#     250 ms), over 5 saves.
# The note's HTML is cleaned and serialised once the autosave runs, not at
# every key. Each figure is taken twice: as the program runs by default, and
# with WebKit's accelerated compositing off (WEBKIT_DISABLE_COMPOSITING_MODE=1),
# since Xvfb's software GL makes composited frames slow (a key in an empty
# note already takes longer than a frame there). Needs the default build
# (bench/notes_probe), xdotool and, for spelling, a dictionary
# (hunspell-en-us).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-50}
probe=build/default/bench/notes_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "notes_pane.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  rounds=$1 probe=$2 resources=$(realpath "$3")
  export ORVANE_DATA_DIR="$HOME/data"
  for mode in default no-compositing; do
    if [[ $mode == no-compositing ]]; then export WEBKIT_DISABLE_COMPOSITING_MODE=1; fi
    rm -rf "$ORVANE_DATA_DIR" "$XDG_CONFIG_HOME/tavrell-orvane"
    # The same in a note of one paragraph: what a key costs here at all.
    small=$("$probe" "$resources" "$rounds" 1)
    rm -rf "$ORVANE_DATA_DIR" "$XDG_CONFIG_HOME/tavrell-orvane"
    "$probe" "$resources" "$rounds" | python3 -c "
import json, statistics, sys
r = json.loads(sys.stdin.read())
small = json.loads(sys.argv[2])
keys, saves = r[\"key_ms\"], r[\"autosave_ms\"]
languages = \" \".join(r[\"languages\"])
print(\"%s, a note of %d characters, spelling %s:\" % (sys.argv[1], r[\"chars\"], (\"checked (\" + languages + \")\") if languages else \"not checked\"))
print(\"  real keys, keydown to next frame, %d keys: median %.1f ms (slowest %.1f; the spaces ending a word %.1f); target: median under 16 ms\"
      % (len(keys), statistics.median(keys), max(keys), statistics.median(r[\"space_ms\"])))
print(\"  insertText, command to next frame, %d keys: median %.1f ms (slowest %.1f; in scripts %.1f)\"
      % (len(r[\"command_ms\"]), statistics.median(r[\"command_ms\"]), max(r[\"command_ms\"]), statistics.median(r[\"scripts_ms\"])))
print(\"  the same in a note of one paragraph: real keys median %.1f ms, insertText %.1f ms (in scripts %.1f)\"
      % (statistics.median(small[\"key_ms\"]), statistics.median(small[\"command_ms\"]), statistics.median(small[\"scripts_ms\"])))
print(\"  autosave, timer to answer, %d saves: median %.0f ms (slowest %.0f; the page before sending %.0f); target under 250 ms\"
      % (len(saves), statistics.median(saves), max(saves), statistics.median(r[\"sent_ms\"])))
" "$mode" "$small"
  done
' notes_pane "$rounds" "$probe" "$resources"

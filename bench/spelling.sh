#!/usr/bin/env bash
# bench/spelling.sh
#
# Typing with real keys (xdotool, one key every 120 ms) at the end of a
# topic note of about 1 MB of text in the real program under Xvfb, in a
# fresh data folder, with the note editor's spelling checked (the
# program's own way: in the locale's language, English here) and with it
# off (PROBE_SPELLING=off): from each keydown to the end of the next frame
# in the page, for letters and for the spaces that end a word, with the
# page's steps on the way (keydown to the input event: WebKit has inserted
# the text; to the frame callback: the editor has handled the change); from
# GTK's key press to the web view's next drawing into the window; and, with
# spelling on, how many words the spelling library is asked to check after
# each key (bench/enchant_calls preloaded: the editor checks at pauses, so
# none). Checking must not make typing slower.
# Needs the default build (bench/spelling_probe, bench/libenchant_calls.so)
# and a dictionary installed (hunspell-en-us). SPELLING_RUNS=N repeats the
# pair N times in turns (default 1); SPELLING_PARAGRAPH_CHARS=N types into a
# note of about 1 MB in paragraphs of N characters instead of 1,000 (a
# checker that reads the whole paragraph at a word's end would grow with it).
set -euo pipefail
cd "$(dirname "$0")/.."
probe=build/default/bench/spelling_probe
counter=build/default/bench/libenchant_calls.so
resources=build/default/app
[[ -x "$probe" && -f "$counter" && -d "$resources/built-in-books" ]] \
  || { echo "spelling.sh: build first ($probe, $counter or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  probe=$1 counter=$(realpath "$2") resources=$(realpath "$3") summary=$(realpath "$4") runs=$5
  chars=$6 paragraphs=$(( (1000000 + $6 - 1) / $6 ))
  export ORVANE_DATA_DIR="$HOME/data"
  for run in $(seq 1 "$runs"); do
    for mode in on off; do
      rm -rf "$ORVANE_DATA_DIR" "$XDG_CONFIG_HOME/tavrell-orvane" "$HOME"/enchant-calls.*
      echo "load: $(cut -d" " -f1-3 /proc/loadavg)"
      if [[ $mode == on ]]; then
        LD_PRELOAD=$counter ENCHANT_CALLS_LOG=$HOME/enchant-calls \
          "$probe" "$resources" "$paragraphs" "$chars" \
          | python3 "$summary" on "$HOME/enchant-calls"
      else
        PROBE_SPELLING=off "$probe" "$resources" "$paragraphs" "$chars" \
          | python3 "$summary" off
      fi
    done
  done
' spelling "$probe" "$counter" "$resources" bench/spelling_summary.py "${SPELLING_RUNS:-1}" \
  "${SPELLING_PARAGRAPH_CHARS:-1000}"

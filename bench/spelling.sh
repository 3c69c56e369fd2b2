#!/usr/bin/env bash
# bench/spelling.sh
#
# Typing with real keys (xdotool, one key every 120 ms) at the end of a
# topic note of about 1 MB of text in the real program under Xvfb, in a
# fresh data folder, with the note editor's spelling checked (the
# program's own way: in the locale's language, English here) and with it
# off (PROBE_SPELLING=off), from each keydown to the end of the next frame:
# all keys, and the spaces that end a word (where WebKit checks the word).
# Checking must not make typing slower. Needs the default build
# (bench/spelling_probe) and a dictionary installed (hunspell-en-us).
set -euo pipefail
cd "$(dirname "$0")/.."
probe=build/default/bench/spelling_probe
resources=build/default/app
[[ -x "$probe" && -d "$resources/built-in-books" ]] \
  || { echo "spelling.sh: build first ($probe or $resources/built-in-books missing)" >&2; exit 1; }

exec tests/with-display.sh bash -c '
  set -euo pipefail
  probe=$1 resources=$(realpath "$2")
  export ORVANE_DATA_DIR="$HOME/data"
  for mode in on off; do
    rm -rf "$ORVANE_DATA_DIR" "$XDG_CONFIG_HOME/tavrell-orvane"
    PROBE_SPELLING=$mode "$probe" "$resources" | python3 -c "
import json, statistics, sys
r = json.loads(sys.stdin.read())
keys, spaces = r[\"key_ms\"], r[\"space_ms\"]
print(\"spelling %s (%s), a note of %d characters:\" % (sys.argv[1], \" \".join(r[\"languages\"]) or \"no dictionary\", r[\"chars\"]))
print(\"  keydown to next frame, %d keys: median %.1f ms (slowest %.1f)\" % (len(keys), statistics.median(keys), max(keys)))
print(\"  the %d spaces ending a word: median %.1f ms (slowest %.1f)\" % (len(spaces), statistics.median(spaces), max(spaces)))
" "$mode"
  done
' spelling "$probe" "$resources"

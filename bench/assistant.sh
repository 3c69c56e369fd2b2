#!/usr/bin/env bash
# bench/assistant.sh
#
# The study assistant's transports, against the stand-ins of
# tests/stand-in:
#   - one key_call with a conversation of about 200 KB on the stand-in
#     chat API (serve.py, the build's test certificates), from the body to
#     the reply text, each call on a new TLS connection: median of 31;
#     target under 30 ms;
#   - one run of the stand-in claude program as a turn: median of 31;
#     target under 40 ms;
#   - a conversation of 240,000 bytes written as the assistant writes
#     JSON: median of 201; target under 2 ms;
#   - a question's study context built over 10,000 library folders holding
#     200 READMEs, warm: median of 21; target under 300 ms;
#   - search_notes over 10,000 notes of 5 KB: median of 21; target under
#     150 ms;
#   - a question of three rounds (catalog, read_passage of John 3:16 in the
#     built-in KJV, the answer) with a model that answers at once, over
#     1,000 folders holding 20 READMEs, no search index built: the program's
#     time per round, median of 11; target under 150 ms.
# Needs the default build (bench/assistant_probe, the stand-in's
# certificates, the built-in books).
set -euo pipefail
cd "$(dirname "$0")/.."
probe=build/default/bench/assistant_probe
certificates=build/default/tests/stand-in
kjv=$PWD/build/default/app/built-in-books/bibles/crosswire-kjv.bible
[[ -x "$probe" && -f "$certificates/root.pem" && -f "$kjv" ]] \
  || { echo "assistant.sh: build first ($probe, $certificates/root.pem or $kjv missing)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-assistant-bench.XXXXXX")
server=
cleanup() {
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo '{"routes": []}' >"$work/scenario.json"
mkfifo "$work/port"
python3 tests/stand-in/serve.py --scenario "$work/scenario.json" --log /dev/null \
  --certificate "$certificates/server.pem" --key "$certificates/server.key" >"$work/port" &
server=$!
port=$(head -n 1 "$work/port" | python3 -c 'import json, sys; print(json.load(sys.stdin)["port"])')

mkdir -p "$work/bin" "$work/turn"
ln -s "$PWD/tests/stand-in/claude" "$work/bin/claude"

read -r chat_bytes chat_ms chat_min <<<"$("$probe" chat "$port" "$certificates" "$work/scenario.json")"
read -r run_ms run_min <<<"$(PATH="$work/bin:/usr/bin:/bin" "$probe" run "$work/bin" "$work/turn")"
read -r write_bytes write_ms write_min <<<"$("$probe" write)"
read -r context_found context_ms context_min <<<"$("$probe" context "$work/context")"
read -r notes_found notes_ms notes_min <<<"$("$probe" notes "$work/notes")"
read -r round_ms round_min <<<"$("$probe" question "$work/question" "$kjv")"

printf "key_call with a %s-byte conversation, new TLS connection each: median %s ms, fastest %s ms; target under 30 ms\n" \
  "$chat_bytes" "$chat_ms" "$chat_min"
printf "one run of the stand-in claude: median %s ms, fastest %s ms; target under 40 ms\n" \
  "$run_ms" "$run_min"
printf "a %s-byte conversation written: median %s ms, fastest %s ms; target under 2 ms\n" \
  "$write_bytes" "$write_ms" "$write_min"
printf "the study context over 10,000 folders (%s instructions), warm: median %s ms, fastest %s ms; target under 300 ms\n" \
  "$context_found" "$context_ms" "$context_min"
printf "search_notes over 10,000 notes of 5 KB (%s sources): median %s ms, fastest %s ms; target under 150 ms\n" \
  "$notes_found" "$notes_ms" "$notes_min"
printf "a three-round question over 1,000 folders, per round: median %s ms, fastest %s ms; target under 150 ms\n" \
  "$round_ms" "$round_min"
awk -v c="$chat_ms" -v r="$run_ms" -v w="$write_ms" -v x="$context_ms" -v n="$notes_ms" \
  -v q="$round_ms" 'BEGIN { exit !(c < 30 && r < 40 && w < 2 && x < 300 && n < 150 && q < 150) }' \
  || { echo "assistant.sh: a target was missed" >&2; exit 1; }

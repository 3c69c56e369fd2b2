#!/usr/bin/env bash
# with-stand-in.sh CERTIFICATES SCENARIO COMMAND [ARGS...]
#
# Runs COMMAND with the stand-in server (serve.py beside this script)
# answering from the scenario file SCENARIO, whose routes may name files;
# CERTIFICATES is the folder of the stand-in's certificates (the build's
# tests/stand-in). COMMAND finds in its environment
#   STAND_IN_ENDPOINTS  an endpoints file pointing every test host at the
#                       server and trusting only the test root (the form of
#                       tests/host/endpoints_file.h)
#   STAND_IN_SCENARIO   the scenario file the server reads for every
#                       request (write a new file and rename it over this
#                       one to change the routes)
#   STAND_IN_LOG        the request log
# Answers COMMAND's exit status; the server is stopped and its folder
# removed afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
certificates=$(realpath "$1")
scenario=$2
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-stand-in.XXXXXX")
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$scenario" "$work/scenario.json"
: >"$work/requests.jsonl"
python3 "$here/serve.py" --scenario "$work/scenario.json" --log "$work/requests.jsonl" \
  --certificate "$certificates/server.pem" --key "$certificates/server.key" \
  >"$work/said" 2>"$work/server.log" &
server_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["port"])' \
    "$work/said" 2>/dev/null) && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
[[ -n "$port" ]] || { echo "with-stand-in.sh: the stand-in did not say its port" >&2; exit 1; }

python3 - "$certificates/root.pem" "$port" >"$work/endpoints.json" <<'PY'
import json, sys
hosts = ["books.test", "update.test", "ebible.test", "crosswire.test", "sefaria.test",
         "api.anthropic.test", "api.openai.test"]
print(json.dumps({"trust": sys.argv[1], "loopback": {h: int(sys.argv[2]) for h in hosts}}))
PY
export STAND_IN_ENDPOINTS="$work/endpoints.json" STAND_IN_SCENARIO="$work/scenario.json" \
  STAND_IN_LOG="$work/requests.jsonl"
status=0
"$@" || status=$?
exit "$status"

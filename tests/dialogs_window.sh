#!/usr/bin/env bash
# tests/dialogs_window.sh PROGRAM RESOURCES CERTIFICATES LOOK ADVANCED UPDATE
#
# Starts the stand-in update server on 127.0.0.1 and runs dialogs_window
# (under with-display.sh, which ctest wraps around this script) against it:
# screenshots of Preferences and of the update dialog, for a person to look
# at.
set -euo pipefail
program=$1 resources=$2 certificates=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-dialogs-window.XXXXXX")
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
python3 "$(dirname "$0")/stand-in/serve.py" --scenario "$work/scenario.json" --log /dev/null \
  --certificate "$certificates/server.pem" --key "$certificates/server.key" >"$work/port" &
server=$!
port=$(head -n 1 "$work/port" | python3 -c 'import json, sys; print(json.load(sys.stdin)["port"])')
export ORVANE_DATA_DIR="$work/data"
"$program" "$resources" "$port" "$certificates" "$work/scenario.json" "$4" "$5" "$6"

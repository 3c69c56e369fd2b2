#!/usr/bin/env bash
# study_window.sh PROGRAM SCREENSHOT (on a display of its own:
# with-display.sh, 1920 x 1080, a new home folder)
#
# A first start of tavrell-orvane with the built-in books, driven by keys as
# a user does: the Parallel layout (Alt+3), the Verse inspector added (i),
# then "John 3:16" in the Go-to input (Control+K). Once the screen is still,
# a screenshot of the screen is written to SCREENSHOT for a person to look
# at: John 3 in two Parallel columns, the inspector's stack on John 3:16.
# The program is then closed as a user does (Alt+F4).
set -euo pipefail
program=$1
screenshot=$2

export ORVANE_DATA_DIR="$HOME/orvane-data"
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

fail() { echo "$*" >&2; exit 1; }

window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Tavrell Orvane$' | head -n1 || true)
if [[ -z "$window" ]]; then
  kill -0 "$pid" 2>/dev/null && echo "the program is still running" >&2 || echo "the program has ended" >&2
  xwininfo -root -tree >&2 || true
  fail "no main window"
fi

# Waits until the screen has not changed for SECONDS (at most 30 s): under
# Xvfb's software GL the first frames of the workspace can take seconds.
still() {
  local seconds=$1 previous= current same=0
  for _ in $(seq 1 60); do
    sleep 0.5
    import -window root -strip "$screenshot"
    current=$(md5sum <"$screenshot")
    if [[ "$current" == "$previous" ]]; then
      same=$((same + 1))
      (( same * 5 >= seconds * 10 )) && return 0
    else
      same=0
    fi
    previous=$current
  done
  return 0
}

still 4
xdotool windowactivate --sync "$window"
xdotool key --clearmodifiers alt+3
still 2
xdotool key --clearmodifiers i
still 2
xdotool key --clearmodifiers ctrl+k
sleep 0.3
xdotool type --delay 40 'John 3:16'
xdotool key Return
still 3

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
timeout 90 tail --pid="$pid" -f /dev/null || fail "program did not end"
trap - EXIT
echo "screenshot: $screenshot"

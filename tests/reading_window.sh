#!/usr/bin/env bash
# reading_window.sh PROGRAM SCREENSHOT (on a display of its own:
# with-display.sh, 1920 x 1080, a new home folder)
#
# A first start of tavrell-orvane with the built-in books: the Go-to input
# is reached with its key (Control+K), "John 3" typed and Enter pressed, as
# a user does; once the screen is still, a screenshot of the screen is
# written to SCREENSHOT for a person to look at (John 3 in the King James
# Version). The program is then closed as a user does (Alt+F4).
set -euo pipefail
program=$1
screenshot=$2

export ORVANE_DATA_DIR="$HOME/orvane-data"
"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

fail() { echo "$*" >&2; exit 1; }

# A first start on a loaded machine can take a while to show its window.
window=$(timeout 90 xdotool search --sync --onlyvisible --name '^Tavrell Orvane$' | head -n1 || true)
if [[ -z "$window" ]]; then
  # What there was instead, for the failure's report.
  kill -0 "$pid" 2>/dev/null && echo "the program is still running" >&2 || echo "the program has ended" >&2
  xwininfo -root -tree >&2 || true
  fail "no main window"
fi

# Waits until the screen has not changed for SECONDS (at most 30 s). Under
# Xvfb's software GL the first frames of the workspace can take seconds, so
# the page may look finished while it is still opening.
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
xdotool key --clearmodifiers ctrl+k
sleep 0.3
xdotool type --delay 40 'John 3'
xdotool key Return
still 2

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
timeout 90 tail --pid="$pid" -f /dev/null || fail "program did not end"
trap - EXIT
echo "screenshot: $screenshot"

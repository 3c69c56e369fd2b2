#!/usr/bin/env bash
# main_window.sh PROGRAM SCREENSHOT (on a display of its own: with-display.sh)
#
# Starts tavrell-orvane, checks its main window (title, size, minimum size),
# writes a screenshot of the screen to SCREENSHOT for a person to look at,
# closes the window as a user does (Alt+F4 through the window manager) and
# expects the program to end with status 0.
set -euo pipefail
program=$1
screenshot=$2

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tavrell Orvane$' | head -n1)
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
grep -q 'Geometry: 1280x850' <<<"$geometry" || { echo "main window is not 1280x850" >&2; exit 1; }
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'program specified minimum size: 640 by 480' <<<"$hints" \
  || { echo "main window has no minimum size of 640x480: $hints" >&2; exit 1; }

# The picture is taken once the screen stops changing (the page has loaded
# its fonts and logo), at most 15 s after the window appeared.
previous=
for _ in $(seq 1 30); do
  sleep 0.5
  import -window root -strip "$screenshot"
  current=$(md5sum <"$screenshot")
  [[ "$current" == "$previous" ]] && break
  previous=$current
done

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
status=0
timeout 20 tail --pid="$pid" -f /dev/null || { echo "program did not end" >&2; exit 1; }
wait "$pid" || status=$?
trap - EXIT
[[ $status -eq 0 ]] || { echo "program ended with status $status" >&2; exit 1; }
echo "screenshot: $screenshot"

#!/usr/bin/env bash
# main_window.sh PROGRAM SCREENSHOT (on a display of its own: with-display.sh,
# whose screen is 1920 x 1080 and whose home folder is new)
#
# A first start of tavrell-orvane with ORVANE_DATA_DIR set: checks the data
# tree and the settings file it creates, the main window's size (nine tenths
# of the screen), minimum size and place (the middle of the screen), writes a
# screenshot of the screen to SCREENSHOT for a person to look at, closes the
# window as a user does (Alt+F4 through the window manager) and expects the
# program to end with status 0.
set -euo pipefail
program=$1
screenshot=$2

export ORVANE_DATA_DIR="$HOME/orvane-data"
settings="$XDG_CONFIG_HOME/tavrell-orvane/settings.json"
source "$(dirname "$0")/window_script.sh"
start_program "$program"
# A first start on a loaded machine can take a while to show its window.
main_window
# The window manager frames and places the window just after it is shown
# (waited for up to 30 s).
for _ in $(seq 1 300); do
  info=$(xwininfo -id "$window")
  width=$(awk '/^  Width:/ { print $2 }' <<<"$info")
  height=$(awk '/^  Height:/ { print $2 }' <<<"$info")
  # The frame's corner: the client's absolute place less its place in the frame.
  x=$(( $(awk '/Absolute upper-left X/ { print $4 }' <<<"$info") - $(awk '/Relative upper-left X/ { print $4 }' <<<"$info") ))
  y=$(( $(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info") - $(awk '/Relative upper-left Y/ { print $4 }' <<<"$info") ))
  [[ "$width"x"$height $x,$y" == "1728x972 96,54" ]] && break
  sleep 0.1
done
echo "$info"
[[ "$width"x"$height" == 1728x972 ]] || fail "main window is ${width}x${height}, not 1728x972"
[[ "$x,$y" == 96,54 ]] || fail "main window is placed at $x,$y, not 96,54"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'program specified minimum size: 640 by 480' <<<"$hints" \
  || fail "main window has no minimum size of 640x480: $hints"

for folder in bibles commentaries dictionaries lexicons cross-references topics books \
  devotionals harmonies maps reading-plans library notes; do
  [[ -d "$ORVANE_DATA_DIR/modules/$folder" ]] || fail "no modules/$folder in the data folder"
done
[[ $(stat -c %a "$ORVANE_DATA_DIR/assistant") == 700 ]] || fail "the assistant folder is not private"
[[ ! -e "$XDG_DATA_HOME/tavrell-orvane" ]] || fail "the data went to the platform folder"
grep -q '"width": 1728.0' "$settings" || fail "settings.json does not hold the width 1728.0"
grep -q '"height": 972.0' "$settings" || fail "settings.json does not hold the height 972.0"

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
timeout 90 tail --pid="$pid" -f /dev/null || fail "program did not end"
wait "$pid" || status=$?
trap - EXIT
[[ $status -eq 0 ]] || fail "program ended with status $status"
grep -q '"width": 1728.0' "$settings" || fail "the exit left settings.json without the width"
echo "screenshot: $screenshot"

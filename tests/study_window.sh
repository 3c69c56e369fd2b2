#!/usr/bin/env bash
# study_window.sh PROGRAM SCREENSHOT (on a display of its own:
# with-display.sh, 1920 x 1080, a new home folder)
#
# A first start of tavrell-orvane with the built-in books, driven by keys as
# a user does: the Parallel layout (Alt+3), the Verse inspector added (i),
# then "John 3:16" in the Go-to input (Control+K). Once the screen is still,
# a screenshot of the screen is written to SCREENSHOT for a person to look
# at: John 3 in two Parallel columns with verse 16 in view, the inspector's
# stack on John 3:16. The program is then closed as a user does (Alt+F4).
set -euo pipefail
program=$1
screenshot=$2
source "$(dirname "$0")/window_script.sh"

export ORVANE_DATA_DIR="$HOME/orvane-data"
start_program "$program"
main_window

still 4 "$screenshot"
xdotool windowactivate --sync "$window"
xdotool key --clearmodifiers alt+3
still 2 "$screenshot"
xdotool key --clearmodifiers i
still 2 "$screenshot"
xdotool key --clearmodifiers ctrl+k
sleep 0.3
xdotool type --delay 40 'John 3:16'
xdotool key Return
still 3 "$screenshot"

close_program
echo "screenshot: $screenshot"

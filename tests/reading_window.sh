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
source "$(dirname "$0")/window_script.sh"

export ORVANE_DATA_DIR="$HOME/orvane-data"
start_program "$program"
main_window

still 4 "$screenshot"
xdotool windowactivate --sync "$window"
xdotool key --clearmodifiers ctrl+k
sleep 0.3
xdotool type --delay 40 'John 3'
xdotool key Return
still 2 "$screenshot"

close_program
echo "screenshot: $screenshot"

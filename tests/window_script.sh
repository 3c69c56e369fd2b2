# window_script.sh: what the scripts that drive tavrell-orvane on a display
# of their own (with-display.sh) share. Sourced, after `set -euo pipefail`:
#
#   start_program PROGRAM     starts it in the background ($pid; killed at
#                             the script's exit unless close_program ended it)
#   main_window               waits for its main window and sets $window (on
#                             a loaded machine a first start can take a while)
#   still SECONDS FILE        waits until the screen has not changed for
#                             SECONDS (at most 30 s), leaving a screenshot in
#                             FILE: under Xvfb's software GL the first frames
#                             of the workspace can take seconds, so the page
#                             may look finished while it is still opening
#   close_program             Alt+F4 to the main window, as a user does, and
#                             waits for the program to end

fail() { echo "$*" >&2; exit 1; }

start_program() {
  "$1" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
}

main_window() {
  # Looked for again until found (at most 90 s): a search dies with X's
  # BadWindow when a short-lived window (a tooltip, the splash) goes away
  # while it is being looked at, which is no answer either way.
  window=
  local deadline=$((SECONDS + 90))
  while [[ -z "$window" ]] && (( SECONDS < deadline )); do
    window=$(xdotool search --onlyvisible --name '^Tavrell Orvane$' 2>/dev/null | head -n1 || true)
    [[ -n "$window" ]] || sleep 0.2
  done
  if [[ -z "$window" ]]; then
    # What there was instead, for the failure's report.
    kill -0 "$pid" 2>/dev/null && echo "the program is still running" >&2 || echo "the program has ended" >&2
    xwininfo -root -tree >&2 || true
    fail "no main window"
  fi
}

still() {
  local seconds=$1 file=$2 previous= current same=0
  for _ in $(seq 1 60); do
    sleep 0.5
    import -window root -strip "$file"
    current=$(md5sum <"$file")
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

close_program() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  timeout 90 tail --pid="$pid" -f /dev/null || fail "program did not end"
  trap - EXIT
}

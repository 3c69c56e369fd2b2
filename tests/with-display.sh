#!/usr/bin/env bash
# with-display.sh COMMAND [ARGS...]
#
# Runs COMMAND on a display of its own: a new Xvfb server (1920x1080, 24 bits)
# with the openbox window manager, and a home folder of its own in a new
# temporary folder, so nothing of the user's desktop or settings is touched.
# Answers COMMAND's exit status; the server, the window manager and the
# folder are gone afterwards.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-display.XXXXXX")
xvfb_pid=
wm_pid=
cleanup() {
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  # Web processes of the command may still be ending and writing; try again.
  for _ in 1 2 3 4 5; do
    rm -rf "$work" 2>/dev/null && break
    sleep 0.2
  done
  return 0
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the given file
# descriptor once it accepts connections. On a busy machine, with many tests
# starting servers at once, that can take a while, and a server that lost a
# race for a display number is started again.
start_xvfb() {
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset \
    >>"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=
  for _ in $(seq 1 300); do
    if read -r -t 0.1 -u "$display_fd" display && [[ -n "$display" ]]; then return 0; fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  done
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  exec {display_fd}<&-
  return 1
}
display=
for attempt in 1 2 3; do
  if start_xvfb; then break; fi
  sleep "$attempt"
done
if [[ -z "$display" ]]; then
  echo "with-display: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory MESA_SHADER_CACHE_DISABLE=true

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is ready once it owns the screen's selection (waited
# for up to 30 s: a loaded machine can be slow to start it).
for _ in $(seq 1 300); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  sleep 0.1
done

status=0
"$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# The window sharp at every size, under Xvfb on a 1600 x 1200 screen: it
# opens at 1440 x 1080 (the largest multiple of 720 x 540 in nine tenths of
# the screen) and asks the window manager for 4:3; at the prompt, then
# resized to 1067 x 800 and to 1500 x 1125, its picture read back from the
# X server is the software MonitorPicture of that size, and its pixels off
# the palette are no more than the pixels the dots' edges cross. --look crt
# at 1600 x 1200 shows the monitor's lines; in a smaller window it is drawn
# sharp and said once on standard error, however often the window is
# resized.
#   window_sizes.sh PATH-TO-INTRO-WINDOW PATH-TO-WINDOW-WATCH PATH-TO-MONITOR-SHOT-CHECK
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib.sh"
e2e_under_xvfb 1600x1200 "$0" "$@"
window=$(realpath "$1")
watch=$(realpath "$2")
shot_check=$(realpath "$3")
work=$(mktemp -d)
[ -n "${WINDOW_E2E_KEEP:-}" ] && echo "work: $work"
trap '[ -n "${WINDOW_E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
export LP_NUM_THREADS=2

# Runs the watcher on the window program; its log in $work/NAME.log, what
# the program said on standard error in $work/NAME.err.
#   watch_window NAME [WATCHER-OPTION]... -- [PROGRAM-OPTION]...
watch_window() {
  local name=$1 options=()
  shift
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  "$watch" --timeout 60 --log "$work/$name.log" "${options[@]}" \
    -- "$window" "$@" >/dev/null 2>"$work/$name.err"
  local status=$?
  check "$name: the watcher saw every step (status $status)" test "$status" = 0
  [ "$status" = 0 ] || sed 's/^/       /' "$work/$name.err" "$work/$name.log" | tail -n 20
}
# The screenshot against the software picture: shot_is NAME WxH [LOOK].
shot_is() {
  local name=$1 size=$2 look=${3:-sharp} figures
  if [ ! -s "$work/$name.png" ]; then
    fail "$name: no screenshot was taken"
    return
  fi
  figures=$("$shot_check" --look "$look" --size "$size" "$work/$name.png")
  local status=$?
  if [ "$status" = 0 ]; then
    pass "$name: the software picture at $size ($figures)"
  else
    fail "$name: not the software picture at $size, or not sharp ($figures)"
  fi
  echo "$figures" >"$work/$name.figures"
}
said_lines() { grep -c 'the crt look needs' "$work/$1.err"; }

# --- Sharp: the default size, then two resizes --------------------------------
watch_window sharp \
  --step "lit" --step "still 500 save $work/default.png" \
  --step "now resize 1067x800" --step "change" --step "still 400 save $work/s1067.png" \
  --step "now resize 1500x1125" --step "change" --step "still 400 save $work/s1500.png" \
  --step "now mark done" --
opened=$(awk '$1 == "window" { sub("size=", "", $4); print $4; exit }' "$work/sharp.log")
check "the window opens at 1440x1080 ($opened)" test "$opened" = 1440x1080
shot_is default 1440x1080
shot_is s1067 1067x800
shot_is s1500 1500x1125
check "sharp: nothing said on standard error" test ! -s "$work/sharp.err"
if command -v xprop >/dev/null; then
  # The window manager is asked to keep 4:3 (the hints on a window of the
  # show's own, opened for the purpose).
  "$window" >/dev/null 2>&1 &
  pid=$!
  hints=""
  for _ in $(seq 100); do
    id=$(xdotool search --name '^Tyrn Intro$' 2>/dev/null | tail -1)
    [ -n "$id" ] && hints=$(xprop -id "$id" WM_NORMAL_HINTS 2>/dev/null)
    echo "$hints" | grep -q 'aspect ratio' && break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check "the window asks for 4:3 (min and max aspect 4/3)" \
    sh -c 'echo "$1" | grep -q "minimum aspect ratio: 4/3" && echo "$1" | grep -q "maximum aspect ratio: 4/3"' \
    _ "$hints"
fi

# --- Crt: its lines where they fit, sharp below, said once --------------------
watch_window crt --size 1600x1200 \
  --step "lit" --step "still 500 save $work/crt1600.png" \
  --step "now resize 1067x800" --step "change" --step "still 400 save $work/crt1067.png" \
  --step "now resize 1500x1125" --step "change" --step "still 400" \
  --step "now resize 1600x1200" --step "change" --step "still 400 save $work/crt1600b.png" \
  --step "now resize 1067x800" --step "change" --step "still 400" \
  -- --look crt
shot_is crt1600 1600x1200 crt
check "crt at 1600x1200: the monitor's lines ($(cat "$work/crt1600.figures"))" \
  grep -q ' look=crt ' "$work/crt1600.figures"
shot_is crt1067 1067x800 crt
check "crt at 1067x800: drawn sharp" grep -q ' look=sharp ' "$work/crt1067.figures"
shot_is crt1600b 1600x1200 crt
check "crt at 1600x1200 again: the lines again" grep -q ' look=crt ' "$work/crt1600b.figures"
check "crt: said once on standard error ($(said_lines crt) lines)" test "$(said_lines crt)" = 1
check "crt: as the program's own message" \
  grep -qx 'intro-window: the crt look needs at least 1200 pixels of height for the 400 lines (3 a line); the picture is 800 high, so it is drawn sharp' \
  "$work/crt.err"

# Asked for at the default size, 1440 x 1080: sharp from the first picture,
# said once.
watch_window crt-default --step "lit" --step "still 500 save $work/crt-default.png" \
  --step "now resize 1067x800" --step "change" --step "still 400" -- --look crt
shot_is crt-default 1440x1080 crt
check "crt at 1440x1080: drawn sharp" grep -q ' look=sharp ' "$work/crt-default.figures"
check "crt at 1440x1080: said once ($(said_lines crt-default) lines)" \
  test "$(said_lines crt-default)" = 1

# A look the window does not have: a bad command line, no window.
"$window" --look round >/dev/null 2>"$work/round.err"
status=$?
check "--look round: status 2 ($status)" test "$status" = 2
check "--look round: one line that names the looks" \
  grep -qx "intro-window: --look: 'round' is not a look; the looks are sharp or crt" "$work/round.err"

e2e_summary

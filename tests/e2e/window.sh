#!/usr/bin/env bash
# The show in a desktop window as a person meets it, under Xvfb: the prompt
# at 4:3 as the recorder draws it, the window's own keys kept from the show,
# the credits after a key (typed at the prompt or during the animation), the
# whole screen and back under a window manager, and every end (the show's
# own, the close button, a window destroyed outright, SIGTERM, SIGHUP, a
# close during the tones) closing the window with nothing left behind and
# the speaker silent.
#   window.sh PATH-TO-INTRO PATH-TO-INTRO-RECORD PATH-TO-CLOSE-REQUEST
#             [PATH-TO-MONITOR-SHOT-CHECK]
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
# A screen of 1080 x 810: the window opens at 720 x 540 (the largest
# multiple of it in nine tenths of the screen), the size of the recorder's
# pictures at 4:3.
e2e_under_xvfb 1080x810 "$0" "$@"
intro=$(realpath "$1")
record=$(realpath "$2")
closer=$(realpath "$3")
shot_check=${4:+$(realpath "$4")}
work=$(mktemp -d)
[ -n "${WINDOW_E2E_KEEP:-}" ] && echo "work: $work"
pid=""
stop_show() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; pid=""; return 0; }
trap 'stop_show; [ -n "${WINDOW_E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
# The software renderer takes a thread for each core unless told: two are
# plenty for one window, and leave the machine to the other tests.
export LP_NUM_THREADS=2
title='^Tyrn Intro$'

# The show in a session of its own, so that whatever it might leave running
# can be told from the other tests' programs.
start_show() {
  setsid "$intro" --window "$@" >"$work/out" 2>&1 &
  pid=$!
  session=$pid
}
# The window's id once it is there to stay (within 30 s: a sanitizer's
# build on a busy machine can take many seconds to open it). SDL makes its
# window twice, the second time for its OpenGL renderer, a few tens of
# milliseconds after the first: the id counts once the newest window of the
# title is the same 0.2 s later.
window_id() {
  local i w last=""
  for i in $(seq 150); do
    w=$(xdotool search --name "$title" 2>/dev/null | sort -n | tail -1)
    [ -n "$w" ] && [ "$w" = "$last" ] && { echo "$w"; return 0; }
    last=$w
    sleep 0.2
  done
  return 1
}
# Waits up to $1 seconds for the show to end, and keeps its status.
wait_end() {
  local i
  for i in $(seq $((${1:-20} * 20))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid"
  status=$?
  pid=""
}
# The window of the show just started, as $wid; a show whose window does not
# open is a failure of its own, with what the show said (the scene's checks
# then fail on their own rather than end the script).
open_window() {
  wid=$(window_id) && return 0
  wid=none
  fail "no window opened" "$(cat "$work/out")"
  return 1
}
nothing_left() { ! xdotool search --name "$title" >/dev/null 2>&1 && [ -z "$(pgrep -s "$session")" ]; }
# The window's picture now, as a file.
window_shot() {
  local X=0 Y=0 WIDTH=0 HEIGHT=0 WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  import -window root "$work/root.png"
  convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/$1.png"
}
# Pixels of two pictures that differ by more than 3% in a colour.
differing() { compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# Waits until the window's picture (or a crop of it) matches the picture.
wait_for_picture() {
  local expected=$1 crop=$2 seconds=$3 i
  for i in $(seq $((seconds * 5))); do
    window_shot now
    convert "$work/now.png" -crop "$crop" +repage "$work/now-crop.png"
    convert "$expected" -crop "$crop" +repage "$work/want-crop.png"
    [ "$(differing "$work/now-crop.png" "$work/want-crop.png")" -le "${4:-50}" ] && return 0
    sleep 0.2
  done
  echo "       last difference: $(differing "$work/now-crop.png" "$work/want-crop.png") pixels" >&2
  return 1
}
size_is() {
  local X=0 Y=0 WIDTH=0 HEIGHT=0 WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "${WIDTH}x${HEIGHT}" = "$1" ]
}

# --- What the recorder draws at 4:3 -------------------------------------------
"$record" --aspect 4:3 --gif "$work/show.gif" --png "$work/last.png"
mkdir "$work/gif"
convert "$work/show.gif" -coalesce "$work/gif/f%03d.png"
# The prompt, "Press a key..." on row 23 (dot lines 352-367, 475-496 at 4:3),
# is on the screen until the credits page clears it: its frame is the last
# with that row lit.
prompt_row=126x22+0+475
for f in "$work"/gif/f*.png; do
  lit=$(convert "$f" -crop $prompt_row +repage -format '%[fx:maxima]' info:)
  [ "$lit" != 0 ] && prompt="$f"
done
# The credits page down to the line above the farewell line (rows 0-14).
credits_rows=720x324+0+0

# --- The prompt, the window's own keys, the credits, the end -------------------
start_show --input-log "$work/input.log"
if ! wid=$(window_id); then
  fail "no window opened" "$(cat "$work/out")"
  e2e_summary
  exit 1
fi
check "the window opens at 720x540, the largest multiple of it in 90 % of the screen" size_is 720x540
check "the prompt and the title are what the recorder draws at 4:3" \
  wait_for_picture "$prompt" 720x540+0+0 8
cp "$work/now.png" "$work/prompt-window.png"
# WINDOW_PICTURE=FILE keeps the window at its prompt (the README's picture).
[ -n "${WINDOW_PICTURE:-}" ] && convert "$work/prompt-window.png" -strip "$WINDOW_PICTURE"
convert "$work/prompt-window.png" -crop $prompt_row +repage "$work/prompt-row.png"
white=$(convert "$work/prompt-row.png" -fill black +opaque white -format '%[fx:mean*w*h]' info:)
greys=$(convert "$work/prompt-row.png" -fx '(r!=g||g!=b)?1:0' -format '%[fx:maxima]' info:)
check "the prompt's glyphs are bright white on black, on row 23 ($white pure white pixels)" \
  test "${white%.*}" -gt 150 -a "$greys" = 0
xdotool key --window "$wid" k
check "the key brings the credits page, as the recorder draws it" \
  wait_for_picture "$work/last.png" $credits_rows 4
wait_end 20
check "the show ends with status 0" test "$status" = 0
check "nothing is left: no window, no process" nothing_left
check "the input log has the key at its clock" grep -qE '^key [0-9]+ 25 6b$' "$work/input.log"
check "the key in the log is the only one" test "$(grep -c '^key ' "$work/input.log")" = 1

# --- A resized window: the picture at 4:3 in the middle, black beside it ------
start_show
open_window
wait_for_picture "$prompt" 720x540+0+0 8 >/dev/null 2>&1
xdotool windowmove "$wid" 0 0 windowsize "$wid" 1000 400
sleep 0.5
window_shot wide
bars=$(convert "$work/wide.png" \( -clone 0 -crop 233x400+0+0 \) \( -clone 0 -crop 233x400+767+0 \) \
  -delete 0 -append -format '%[fx:maxima]' info:)
check "wide: black bars left and right" test "$bars" = 0
# The prompt at 533 x 400 from x 233: its row is lit there.
lit=$(convert "$work/wide.png" -crop 90x16+233+352 +repage -format '%[fx:maxima]' info:)
check "wide: the prompt at the 4:3 picture's left edge" test "$lit" != 0
kill -TERM "$pid"
wait_end 5
check "SIGTERM at the prompt ends with status 143" test "$status" = 143
check "nothing is left after SIGTERM" nothing_left

# --- The close button at the prompt -------------------------------------------
start_show
open_window
wait_for_picture "$prompt" 720x540+0+0 8 >/dev/null 2>&1
"$closer" "$wid"
wait_end 5
check "closing the window at the prompt ends with status 143" test "$status" = 143
check "nothing is left after the close" nothing_left

# --- The window destroyed outright during the animation -----------------------
start_show
open_window
sleep 0.7
xdotool windowclose "$wid"
wait_end 5
check "a window destroyed during the animation ends the show with status 143" test "$status" = 143
check "nothing is left after the window is destroyed" nothing_left
check "and nothing is said about it" test ! -s "$work/out"

# --- A key typed during the animation answers the prompt ----------------------
start_show --input-log "$work/ahead.log"
open_window
sleep 0.5
xdotool key --window "$wid" space
check "a key typed during the animation brings the credits page without another" \
  wait_for_picture "$work/last.png" $credits_rows 6
kill -TERM "$pid"
wait_end 5
check "the key was the only one" test "$(grep -c '^key ' "$work/ahead.log")" = 1

# --- The close button during the tones: the sound ends in silence -------------
# SDL's disk writer keeps what the device played (48 kHz mono, 32-bit
# floats). The tones follow the key at once and go on for two seconds.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" SDL_DISKAUDIODELAY=0 start_show
open_window
wait_for_picture "$prompt" 720x540+0+0 8 >/dev/null 2>&1
xdotool key --window "$wid" k
sleep 0.8
"$closer" "$wid"
wait_end 5
check "closing the window during the tones ends with status 143" test "$status" = 143
check "nothing is left after the close during the tones" nothing_left
# The last 512 samples (10.7 ms) silent, and sound before them: the speaker
# was sounding and fell silent, rather than the device being cut off mid-tone.
tail_peak() { python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
samples = struct.unpack("<%df" % (len(data) // 4), data[: len(data) // 4 * 4])
end, before = samples[-512:], samples[-48000:-512]
print("%d %.4f %.4f" % (len(samples), max(map(abs, end), default=1), max(map(abs, before), default=0)))' "$1"; }
read -r played end_peak before_peak < <(tail_peak "$work/sound.raw")
check "the speaker sounded, then fell silent before the device closed ($played samples; peak $before_peak, then $end_peak)" \
  test "$end_peak" = 0.0000 -a "$before_peak" != 0.0000

# --- The window's own keys at the prompt, then SIGHUP ---------------------------
# F11 and Alt-Enter switch to the whole screen and back (a window manager's
# to grant; Xvfb has none): nothing of them reaches the show, which stays at
# its prompt with no key in its log.
start_show --input-log "$work/own-keys.log"
open_window
wait_for_picture "$prompt" 720x540+0+0 8 >/dev/null 2>&1
xdotool key --window "$wid" F11
sleep 0.3
xdotool key --window "$wid" F11 alt+Return alt+Return KP_Enter
sleep 0.5
still_waiting() { kill -0 "$pid" 2>/dev/null && [ "$(grep -c '^key ' "$1")" = "$2" ]; }
check "F11 and Alt-Enter never reach the show" still_waiting "$work/own-keys.log" 1
check "the keypad's Enter does, as scan code E0h" grep -qE '^key [0-9]+ e0 0d$' "$work/own-keys.log"
kill -HUP "$pid"
wait_end 5
check "SIGHUP ends it as SIGHUP does (status 129)" test "$status" = 129
check "nothing is left after SIGHUP" nothing_left

# --- With a window manager: the whole screen and back, its close button -------
# F11 and Alt-Enter ask the window manager for the whole screen (Xvfb's
# 1080 x 810, itself 4:3: the picture fills it) and back to the window.
if command -v openbox >/dev/null && command -v wmctrl >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  sleep 0.5
  start_show --input-log "$work/managed.log"
  open_window
  wait_for_picture "$prompt" 720x540+0+0 8 >/dev/null 2>&1
  xdotool key --window "$wid" F11
  sleep 0.5
  check "F11 fills the screen" size_is 1080x810
  window_shot full
  # At 1080 x 810 the picture is drawn for the whole screen, each dot its
  # exact area.
  if [ -n "$shot_check" ]; then
    check "the whole screen shows the picture drawn for its size" \
      "$shot_check" --size 1080x810 "$work/full.png"
  fi
  xdotool key --window "$wid" alt+Return
  sleep 0.5
  check "Alt-Enter gives the window back at its size" size_is 720x540
  check "and the show still waits at its prompt" still_waiting "$work/managed.log" 0
  wmctrl -c 'Tyrn Intro'
  wait_end 5
  check "the window manager's close ends the show with status 143" test "$status" = 143
  check "nothing is left after the window manager's close" nothing_left
  kill "$manager" 2>/dev/null
  wait "$manager" 2>/dev/null
else
  echo "# no openbox or wmctrl: the whole screen is not tried"
fi

e2e_summary

#!/usr/bin/env bash
# --mute in the window, under Xvfb with SDL's disk writer: the show with
# sound writes its burst to the writer's file; with --mute nothing is
# written (the device is never opened) and the show takes the same time
# from the key to its end.
#   window_mute.sh PATH-TO-INTRO
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
e2e_under_xvfb 1080x810 "$0" "$@"
intro=$(realpath "$1")
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export LP_NUM_THREADS=2
title='^Tyrn Intro$'

# The window of the show once it is there to stay (SDL makes it twice).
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

# One run with the options given: a key as soon as the window is there
# (it answers the prompt when it comes), then the end, up to 30 s. Sets
# STATUS and RUN_MS, the time from the key to the end.
run_show() {
  rm -f "$work/sound.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" setsid "$intro" --window "$@" \
    >"$work/out" 2>&1 &
  pid=$!
  local wid start i
  if ! wid=$(window_id); then
    fail "a window opens ($*)" "$(cat "$work/out")"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
    pid=""
    return 1
  fi
  xdotool key --window "$wid" k
  start=$(date +%s%N)
  for i in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  wait "$pid"
  STATUS=$?
  pid=""
  RUN_MS=$((($(date +%s%N) - start) / 1000000))
}
# Samples that are not all silence (32-bit floats; silence is zero bytes).
sounds() { [ -s "$1" ] && [ -n "$(tr -d '\0' <"$1" | head -c 1)" ]; }

run_show || { e2e_summary; exit 1; }
heard=$RUN_MS
check "with sound: the show ends with status 0" test "$STATUS" = 0
check "with sound: the burst is in the disk writer's samples" sounds "$work/sound.raw"
run_show --mute || { e2e_summary; exit 1; }
check "--mute: the show ends with status 0" test "$STATUS" = 0
check "--mute: nothing written (the device is not opened)" test ! -e "$work/sound.raw"
# From the key: the rest of the animation, the burst (about 2 s, paced by
# the wall clock, not by the sound), and with sound its last samples.
check "--mute: the animation and the burst take their time ($RUN_MS ms)" test "$RUN_MS" -ge 1500
check "--mute: within a second of the run with sound ($heard ms)" \
  test $((RUN_MS - heard)) -le 1000 -a $((heard - RUN_MS)) -le 1000
e2e_summary

#!/usr/bin/env bash
# The window's figures as key=value lines, for scripts/bench: the show in
# its window under Xvfb (a 1080 x 810 screen, the window 720 x 540), watched
# from the X server by window_watch, beside a plain SDL program showing one
# picture (window_peer).
#   bench/window/window_figures.sh BUILD-DIR
# The build folder holds a release build of intro, intro-window,
# intro-record, window_watch, window_peer and frame_refreshes.
set -euo pipefail
if [ -z "${WINDOW_FIGURES_INSIDE:-}" ]; then
  exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1080x810x24 -nolisten tcp" \
    env WINDOW_FIGURES_INSIDE=1 bash "$0" "$@"
fi
build=$(realpath "$1")
intro=$build/programs/intro/intro
record=$build/programs/intro-record/intro-record
watch=$build/tests/window/window_watch
peer=$build/bench/window/window_peer
refreshes=$build/bench/window/frame_refreshes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
export LP_NUM_THREADS=2
runs=20

# median and worst of the numbers on standard input, as PREFIX.median=...
stats() {
  sort -g | awk -v p="$1" '{ v[NR] = $1 } END {
    if (NR == 0) { print p ".median=-1"; print p ".worst=-1"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print p ".median=" m; print p ".worst=" v[NR]; print p ".runs=" NR }'
}
# The time of the first line of EVENT (and a field matching PATTERN) in a log.
event_ms() { awk -v e="$2" -v p="${3:-}" '$1 == e && (p == "" || $0 ~ p) { print $2; exit }' "$1"; }

# The frames' refreshes, from the recorder's timeline: frame k is due at
# the machine's time 0 plus the machine time of its refresh. The machine's
# time 0 is the moment it is switched on, whose local time of day the input
# log's start-us holds; the watcher's exec line has the time of day at the
# exec, so the two meet on the same clock (a run across midnight would not).
"$refreshes" 19 >"$work/refreshes"

# --- Key to the credits page, and each frame's moment, 20 runs ---------------
for i in $(seq "$runs"); do
  "$watch" --log "$work/key$i.log" --timeout 30 \
    --step lit --step "still 500 key k" --step change --step "now close" --step exit \
    -- "$intro" --window --input-log "$work/key$i.input" >/dev/null 2>&1 || true
  key=$(event_ms "$work/key$i.log" key)
  credits=$(awk -v k="$key" '$1 == "picture" && $2 > k { print $2; exit }' "$work/key$i.log")
  [ -n "$key" ] && [ -n "$credits" ] && awk -v a="$key" -v b="$credits" 'BEGIN { print b - a }' >>"$work/key_ms"
  # The first 19 pictures with anything lit, against their due times: the
  # machine's time 0 in ms from the exec, then frame by frame how late.
  exec_day_us=$(sed -n 's/^exec .* day_us=\([0-9]*\).*/\1/p' "$work/key$i.log")
  start_us=$(sed -n 's/^start-us \([0-9]*\)$/\1/p' "$work/key$i.input")
  [ -n "$exec_day_us" ] && [ -n "$start_us" ] || continue
  awk -v s="$start_us" -v e="$exec_day_us" 'BEGIN { printf "%.3f\n", (s - e) / 1000 }' >>"$work/switch_on_ms"
  # The server's own moment of each (its damage timestamp, to the
  # millisecond), not the watcher's reading of it, which may wait behind
  # the reading back of the picture before.
  awk '$1 == "picture" && / black=0/ { t = $2; if ($NF ~ /^server=/) { t = $NF; sub("server=", "", t) } print t }' \
    "$work/key$i.log" | head -n 19 >"$work/seen$i"
  paste "$work/refreshes" "$work/seen$i" | awk -v s="$start_us" -v e="$exec_day_us" '
    NF == 4 { printf "%.3f\n", $4 - ((s - e) / 1000 + $3 * 1000 / 1193180) }' >"$work/late$i"
  cat "$work/late$i" >>"$work/frame_late_ms"
  head -n 1 "$work/late$i" >>"$work/frame1_late_ms"
  tail -n +2 "$work/late$i" >>"$work/later_late_ms"
done
awk '{ print ($1 < 0 ? -$1 : $1) }' "$work/frame_late_ms" >"$work/frame_error_ms"
stats key_to_credits_ms <"$work/key_ms"
stats frame_error_ms <"$work/frame_error_ms"
awk '{ s += $1 } END { print "frame_error_ms.frames=" NR }' "$work/frame_error_ms"
# The earliest and the latest, signed (a frame before its refresh would be
# below 0), and frame 1 alone, the first picture the window draws.
sort -g "$work/frame_late_ms" | awk 'NR == 1 { print "frame_late_ms.earliest=" $1 } { l = $1 } END { print "frame_late_ms.latest=" l }'
stats frame1_late_ms <"$work/frame1_late_ms"
stats later_late_ms <"$work/later_late_ms"
stats switch_on_ms <"$work/switch_on_ms"

# --- CPU at the prompt over 5 s, 3 runs ----------------------------------------
for i in 1 2 3; do
  "$watch" --log "$work/cpu$i.log" --timeout 30 --step "still 500 cpu 5000" \
    -- "$intro" --window >/dev/null 2>&1 || true
  grep '^cpu ' "$work/cpu$i.log" >>"$work/cpu" || true
done
sed -n 's/.* cpu_pct=\([0-9.]*\) .*/\1/p' "$work/cpu" | stats prompt_cpu_pct
sed -n 's/.* sched_pct=\([0-9.]*\) .*/\1/p' "$work/cpu" | stats prompt_sched_pct
sed -n 's/.* threads=\([0-9]*\).*/\1/p' "$work/cpu" | stats prompt_threads

# --- Exec to the first picture, the show and the peer taking turns ------------
# The peer shows frame 1 as the recorder draws it at 4:3.
"$record" --aspect 4:3 --gif "$work/show.gif"
convert "$work/show.gif[0]" -depth 8 "rgb:$work/frame1.rgb"
for i in $(seq "$runs"); do
  "$watch" --log "$work/first$i.log" --timeout 20 --step lit \
    -- "$intro" --window >/dev/null 2>&1 || true
  event_ms "$work/first$i.log" picture 'black=0' >>"$work/first_ms"
  "$watch" --title "Window Peer" --log "$work/peer$i.log" --timeout 20 --step lit \
    -- "$peer" "Window Peer" "$work/frame1.rgb" >/dev/null 2>&1 || true
  event_ms "$work/peer$i.log" picture 'black=0' >>"$work/peer_ms"
done
stats first_picture_ms <"$work/first_ms"
stats peer_first_picture_ms <"$work/peer_ms"

# --- Closing the window: at the prompt, and during the tones, 10 runs each -----
for i in $(seq 10); do
  "$watch" --log "$work/close$i.log" --timeout 30 --step "still 500 close" --step exit \
    -- "$intro" --window >/dev/null 2>&1 || true
  awk '$1 == "close" { c = $2 } $1 == "exit" && c != "" { print $2 - c; exit }' "$work/close$i.log" \
    >>"$work/close_prompt_ms"
  "$watch" --log "$work/tones$i.log" --timeout 30 \
    --step "still 500 key k" --step change --step "after 300 close" --step exit \
    -- "$intro" --window >/dev/null 2>&1 || true
  awk '$1 == "close" { c = $2 } $1 == "exit" && c != "" { print $2 - c; exit }' "$work/tones$i.log" \
    >>"$work/close_tones_ms"
done
stats close_prompt_ms <"$work/close_prompt_ms"
stats close_tones_ms <"$work/close_tones_ms"

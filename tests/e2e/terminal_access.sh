#!/usr/bin/env bash
# The terminal's show for its users, in a real terminal (tmux) under dash:
# a terminal too small for the show is told so before it starts and the
# show waits, with the PC not yet switched on, until the terminal is made
# large enough, a key plays it at once or Ctrl-C ends it (SIGTERM, SIGHUP
# and SIGINT end the wait too, the terminal as it was); NO_COLOR draws it
# with no colour; --mute plays it with no sound in the same time; --plain
# tells it as lines for a screen reader, with no escape byte, and what it
# tells in the background comes when it is back in the foreground.
#
# After each end the checks of scene_lib.sh's after_end: the status, the
# terminal's modes as before, the normal screen, the lines after the
# command line, and a next command that runs as typed.
#   terminal_access.sh PATH-TO-INTRO
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
command -v dash >/dev/null || { echo "terminal_access.sh: needs dash"; exit 1; }
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT
export TMUX_TMPDIR=$work
unset TMUX
ln -s "$(realpath "$1")" "$work/intro"
. "$here/scene_lib.sh"

# The show has taken the terminal (entered the alternate screen) since the
# command line.
taken() { [[ $(log_since "$START") == *$'\e[?1049h'* ]]; }
not_taken() { ! taken; }
notice_shown() { shows '^Make it larger and the show starts'; }

# A 60 x 20 terminal: the notice before the show, and nothing else (the
# program's options, if any, as the argument).
wait_in_small_terminal() {
  launch "./intro${1:+ $1}; echo \$? >s"
  pid=$(pid_of intro)
  if ! poll 10 notice_shown; then
    fail "$TITLE: the notice before the show" "$(screen_text)"
    return 1
  fi
  wait_reading "$pid"
  expect "$TITLE: the notice on the normal screen" "$(lines_after "$CMD")" "$(too_small_notice 60 20)"
  check "$TITLE: the show waits on the normal screen" test "$(flag alternate_on)" = 0
  check "$TITLE: the show has not taken the terminal" not_taken
  return 0
}

# The first frame drawn once the terminal is taken is frame 1: the title
# placed at the top left, the first of the animation's nineteen.
first_frame_is_frame_1() {
  local bytes
  bytes=$(log_since "$START")
  bytes=${bytes#*$'\e[?1049h'}
  local at_top_left=$'\e\\[H(\e\\[[0-9;]*m)*$'
  [[ ${bytes%%DJ TYRN HARDCORE RECORDS*} =~ $at_top_left ]]
}

resized_to_fit() {
  scene "60 x 20, then resized to 80 x 25" 60 20
  wait_in_small_terminal || return
  sleep 1 # the show would be well into its animation by now
  check "$TITLE: a second later the show still waits" not_taken
  tm resize-window -t e2e -x 80 -y 25
  check "$TITLE: the show starts after the resize" poll 10 taken
  check "$TITLE: frame 1 first, in its place" first_frame_is_frame_1
  prompt_in_full "$TITLE: the prompt screen in full"
  key_then_burst "$pid"
  after_end 0 "$(too_small_notice 60 20)" '$'
}

key_plays_at_once() {
  scene "60 x 20 and a key" 60 20
  wait_in_small_terminal || return
  e2e_type x
  check "$TITLE: the key starts the show" poll 10 taken
  # The key was the wait's: the show's prompt waits for one of its own.
  wait_reading "$pid"
  check "$TITLE: the prompt waits for a key of its own" kill -0 "$pid"
  e2e_type k
  after_end 0 "$(too_small_notice 60 20)" '$'
}

# The run never started, so the input log it was given keeps the old run.
ctrl_c_ends() {
  scene "60 x 20 and Ctrl-C" 60 20
  printf 'intro-input-log 1\nstart-us 43200000000\nkey 2290000 1c 0d\n' >"$work/kept.log"
  cp "$work/kept.log" "$work/kept.before"
  wait_in_small_terminal "--input-log kept.log" || return
  e2e_key C-c
  after_end 130 "$(too_small_notice 60 20)" '$'
  check "$TITLE: the show never took the terminal" not_taken
  check "$TITLE: the old input log is as it was" cmp -s "$work/kept.log" "$work/kept.before"
}

# The keyboard's signal characters in the wait: Ctrl-Z stops the program as
# a job, the terminal as it was; fg brings it back, the notice said again
# and the show still waiting; Ctrl-\ then ends it as SIGQUIT does.
notice_said_again() { [ "$(e2e_screen | grep -c '^Make it larger and the show starts')" -ge 2 ]; }
keyboard_signals_in_the_wait() {
  scene "60 x 20, Ctrl-Z, fg, then Ctrl-\\" 60 20
  type_command 'ulimit -c 0'
  wait_in_small_terminal || return
  e2e_key C-z
  if ! poll 10 stopped "$pid" || ! poll 10 ended; then
    fail "$TITLE: Ctrl-Z stops the program" "$(screen_text)"
    return
  fi
  expect "$TITLE: stopped by Ctrl-Z" "$(cat "$work/s")" 148
  expect "$TITLE: while stopped, the shell's modes" "$(modes)" "$BEFORE"
  rm -f "$work/s"
  type_command 'fg; echo $? >s'
  check "$TITLE: after fg the notice is said again" poll 10 notice_said_again
  wait_reading "$pid"
  check "$TITLE: after fg the show still waits" kill -0 "$pid"
  check "$TITLE: the show has not taken the terminal" not_taken
  e2e_key 'C-\'
  after_end 131 './intro' "$(too_small_notice 60 20)" 'Quit' '$'
  check "$TITLE: the show never took the terminal" not_taken
}

# Ended from outside while it waits: the terminal as it was, and the end
# the signal gives, which dash names (SIGINT as Ctrl-C: status 130).
signals_end_the_wait() {
  local sig status said
  for sig in TERM:143:Terminated HUP:129:Hangup INT:130:; do
    IFS=: read -r sig status said <<<"$sig"
    scene "60 x 20 and SIG$sig" 60 20
    wait_in_small_terminal || continue
    kill -"$sig" "$pid"
    if [ -n "$said" ]; then
      after_end "$status" "$(too_small_notice 60 20)" "$said" '$'
    else
      after_end "$status" "$(too_small_notice 60 20)" '$'
    fi
    check "$TITLE: the show never took the terminal" not_taken
  done
}

# Every SGR parameter the show sent is 0 (reset), 1 (bold) or 22 (not bold):
# no 3x, 4x, 9x, 10x, 38;... or 48;... colour.
no_colour_parameters() {
  local sgr bad=""
  while read -r sgr; do
    sgr=${sgr#$'\e['}
    sgr=${sgr%m}
    local IFS=';'
    for p in ${sgr:-0}; do
      case $p in 0 | 00 | 1 | 22) ;; *) bad="$bad $p" ;; esac
    done
  done < <(log_since "$START" | grep -ao $'\e\[[0-9;]*m')
  [ -z "$bad" ] || { echo "colour parameters:$bad" >&2; return 1; }
}
bold_seen() { log_since "$START" | grep -aq $'\e\[1m'; }

no_color() {
  scene "NO_COLOR=1"
  launch 'NO_COLOR=1 ./intro; echo $? >s'
  pid=$(pid_of intro)
  prompt_in_full "$TITLE: the prompt under the last frame, the texts in place"
  key_then_burst "$pid"
  after_end 0 '$'
  check "$TITLE: no colour parameter in the output" no_colour_parameters
  check "$TITLE: the bright texts in bold" bold_seen
}

# A run with SDL's disk writer (its file $work/audio.raw) and the options
# given; BURST_MS is the time from the credits page to the end.
BURST_MS=0
run_with_disk_audio() {
  scene "SDL_AUDIODRIVER=disk $1"
  rm -f "$work/audio.raw"
  launch "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/audio.raw ./intro $1; echo \$? >s"
  pid=$(pid_of intro)
  prompt_in_full "$TITLE: the prompt screen"
  wait_reading "$pid"
  e2e_type k
  check "$TITLE: the credits page" poll 10 screen_is "$CREDITS"
  local shown
  shown=$(now_ms)
  poll 20 ended
  BURST_MS=$(($(now_ms) - shown))
  after_end 0 '$'
}
# A file of samples that are not all silence (the exact sound's silence is
# 0.0: zero bytes).
sounds() { [ -s "$1" ] && [ -n "$(tr -d '\0' <"$1" | head -c 1)" ]; }

mute() {
  local heard muted
  run_with_disk_audio ""
  heard=$BURST_MS
  check "$TITLE: the burst is in the samples" sounds "$work/audio.raw"
  run_with_disk_audio --mute
  muted=$BURST_MS
  check "$TITLE: no sound written (the device is not opened)" test ! -e "$work/audio.raw"
  # The burst is paced by the wall clock, not by the sound: about 2 s either
  # way (the sounding run also plays its last samples out, at most some
  # 300 ms).
  check "$TITLE: the tone burst lasts its time ($muted ms)" test "$muted" -ge 1000
  check "$TITLE: within a second of the run with sound ($heard ms)" \
    test $((muted - heard)) -le 1000 -a $((heard - muted)) -le 1000
}

plain_lines() {
  printf '%s\n' 'DJ TYRN HARDCORE RECORDS' 'http://www.djtyrn-hardcore.example' \
    'dj@tyrnrec.example' 'Press a key...'
  credits_screen
  printf '%s\n' '[PC speaker: a burst of random beeps]' \
    'This intro is so bad that your PC will explode...!' '[PC speaker: the beeps stop]'
}
plain() {
  scene "--plain"
  launch './intro --plain; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  e2e_type k
  poll 20 ended
  expect "$TITLE: exit status 0" "$(cat "$work/s")" 0
  expect "$TITLE: the terminal's modes as before" "$(modes)" "$BEFORE"
  expect "$TITLE: no escape byte" "$(log_since "$START" | tr -cd '\033' | wc -c)" 0
  # The bytes after the command line's own, up to the shell's next prompt.
  local told
  told=$(log_since "$START" | tr -d '\r' | tail -n +2 | sed '$d')
  expect "$TITLE: the texts, the credits page and the captions in order" "$told" "$(plain_lines)"
  shell_runs_next_command
}

running() { kill -0 "$1" 2>/dev/null && ! stopped "$1"; }

# Put in the background during the title, the show goes on there to its
# prompt; what it told meanwhile comes, in order, once it is back in the
# foreground, with nothing lost.
plain_in_background() {
  scene "--plain, in the background and back"
  local from told
  from=$(log_size)
  launch './intro --plain; echo $? >s'
  pid=$(pid_of intro)
  poll 10 shows 'DJ TYRN'
  kill -TSTP "$pid"
  poll 10 stopped "$pid" && poll 10 ended
  rm -f "$work/s"
  type_command 'bg'
  # It runs on in the background to its key wait (it reads no key there).
  sleep 3
  check "$TITLE: running in the background" running "$pid"
  type_command 'fg; echo $? >s'
  wait_reading "$pid"
  e2e_type k
  poll 20 ended
  expect "$TITLE: exit status 0" "$(cat "$work/s")" 0
  told=$(log_since "$from" | tr -d '\r' | grep -Fx -f <(plain_lines))
  expect "$TITLE: the texts, the credits page and the captions, each once, in order" \
    "$told" "$(plain_lines)"
}

for name in resized_to_fit key_plays_at_once ctrl_c_ends keyboard_signals_in_the_wait signals_end_the_wait no_color mute plain plain_in_background; do
  if [[ $name =~ ${TERMINAL_ACCESS:-.} ]]; then "$name"; fi
done
e2e_stop
e2e_summary

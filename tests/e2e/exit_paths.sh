#!/usr/bin/env bash
# Every way the intro program ends, in a real terminal (tmux), seen from the
# shell that started it: the normal end, the end of redirected input, a
# run-time error, ending and ignored signals at the prompt and during the
# tone burst, a stop and a continue, a resized and a small terminal, a
# closed pipe, no terminal at all, no audio device.
#
# After each end: the terminal's modes as before (stty -g), the normal
# screen, the cursor shown, the exit status, nothing on the screen after the
# command line but what belongs there, no escape sequence after the program
# gave the terminal back, and a command typed next runs cleanly (nothing
# stray in the shell's input).
#
# Every scene has a tmux server of its own whose pane runs dash: dash keeps
# no terminal modes of its own and puts none back after a job is stopped or
# killed (bash does), so what stty reads is what the program left. All the
# bytes the pane receives are logged (pipe-pane) for the checks on them.
#   exit_paths.sh PATH-TO-INTRO PATH-TO-INTRO-FAULT
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
command -v dash >/dev/null || { echo "exit_paths.sh: needs dash"; exit 1; }
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT
# The servers' sockets go with the work folder.
export TMUX_TMPDIR=$work
unset TMUX
ln -s "$(realpath "$1")" "$work/intro"
ln -s "$(realpath "$2")" "$work/fault"
. "$here/scene_lib.sh"

# --- The scenes ----------------------------------------------------------------
# Each scene is a function; EXIT_PATHS (a regular expression) runs only the
# scenes whose names match, for a look at one of them.

normal_end() {
  scene "normal end"
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  prompt_in_full "$TITLE: the prompt under the last frame"
  key_then_burst "$pid"
  after_end 0 '$'
}

# The last frame reached the terminal (its mail line on row 21), the credits
# page never did.
ended_at_prompt() {
  grep -qaE $'\e\\[21;21H(\e\\[[0-9;]*m)*dj@tyrnrec' "$LOG" && ! grep -qa 'Coded by' "$LOG"
}
end_of_input() {
  scene "end of redirected input"
  launch './intro </dev/null; echo $? >s'
  after_end 0 '$'
  check "$TITLE: it ended at the prompt" ended_at_prompt
}

run_time_error() {
  scene "run-time error"
  launch './fault; echo $? >s'
  pid=$(pid_of fault)
  wait_reading "$pid"
  e2e_type p
  check "$TITLE: the report and the key prompt" poll 10 shows '^Hit any key to return to system'
  # The key is taken only after the pause, which empties the type-ahead.
  wait_reading "$pid"
  e2e_type k
  after_end 0 '' 'Illegal function call in module INTRO    at address XXXX:XXXX' '' \
    'Hit any key to return to system' '$'
}

# An ending signal (NAME NUMBER, the shell's word for it) at the prompt or
# during the tone burst (WHEN, as the scene's name says it).
ending_signal() {
  local name=$1 number=$2 message=$3 when=$4
  scene "SIG$name $when"
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  if [ "$when" = "during the tone burst" ]; then
    e2e_type k
    poll 10 screen_is "$CREDITS"
    sleep 0.5 # the burst lasts about 2 s
  fi
  kill -"$name" "$pid"
  after_end $((128 + number)) "$message" '$'
  check "$TITLE: no process is left" poll 5 gone "$pid"
}
sigterm_at_prompt() { ending_signal TERM 15 Terminated "at the prompt"; }
sigterm_in_burst() { ending_signal TERM 15 Terminated "during the tone burst"; }
sighup_at_prompt() { ending_signal HUP 1 Hangup "at the prompt"; }
sighup_in_burst() { ending_signal HUP 1 Hangup "during the tone burst"; }

still_waiting() { kill -0 "$pid" && reading "$pid" && screen_is "$PROMPT"; }
sigint_and_ctrl_c() {
  scene "SIGINT and Ctrl-C"
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  kill -INT "$pid"
  sleep 0.5
  check "$TITLE: SIGINT at the prompt leaves the show waiting" still_waiting
  e2e_key C-c
  check "$TITLE: Ctrl-C typed at the prompt answers it" poll 10 screen_is "$CREDITS"
  sleep 0.5
  kill -INT "$pid"
  sleep 0.3 # the burst lasts about 2 s
  check "$TITLE: SIGINT during the tone burst does not end it" kill -0 "$pid"
  after_end 0 '$'
}

# Stops the program (PID, WHAT for the names); the shell has its terminal
# back as it was.
stop_and_look() {
  kill -TSTP "$1"
  if ! poll 10 stopped "$1" || ! poll 10 ended; then
    fail "$TITLE: SIGTSTP $2 stops the program" "$(screen_text)"
    return
  fi
  expect "$TITLE: stopped $2 by SIGTSTP" "$(cat "$work/s")" 148
  expect "$TITLE: while stopped, the shell's modes" "$(modes)" "$BEFORE"
  expect "$TITLE: while stopped, the normal screen and the cursor" \
    "alternate_on=$(flag alternate_on) cursor_flag=$(flag cursor_flag)" "alternate_on=0 cursor_flag=1"
  shell_runs_next_command
}
stop_and_continue() {
  scene "SIGTSTP, then fg"
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  poll 10 shows 'DJ TYRN'
  stop_and_look "$pid" "during the animation"
  type_command 'fg; echo $? >s'
  check "$TITLE: fg gives the terminal to the show again" poll 10 alternate_on
  prompt_in_full "$TITLE: the animation goes on to the prompt, drawn in full"
  wait_reading "$pid"
  stop_and_look "$pid" "at the prompt"
  type_command 'fg; echo $? >s'
  # Nothing changes on the PC's screen now: only a full repaint brings it back.
  prompt_in_full "$TITLE: after fg at the prompt the screen comes back whole"
  key_then_burst "$pid"
  after_end 0 './intro' '$'
}

resized() {
  scene "resized terminal"
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  poll 10 shows 'DJ TYRN'
  tm resize-window -t e2e -x 50 -y 12
  sleep 0.3
  tm resize-window -t e2e -x 100 -y 30
  prompt_in_full "$TITLE: after resizes during the animation, the prompt screen at the top left"
  wait_reading "$pid"
  tm resize-window -t e2e -x 50 -y 12
  sleep 0.3
  tm resize-window -t e2e -x 80 -y 25
  prompt_in_full "$TITLE: shrunk and grown at the prompt, the screen comes back whole"
  key_then_burst "$pid"
  after_end 0 '$'
}

small_terminal() {
  scene "40 x 10 terminal" 40 10
  # The looks that fit, each as "=" and its text (a key may not be empty).
  local -A fits
  local k look again cut_seen=0 garbage=""
  for ((k = 1; k <= 19; k++)); do
    fits["=$(frame "$k" | head -10 | cut -c1-40 | sed 's/ *$//')"]=$k
  done
  fits["="]=blank # frames 11 to 19 lie below row 10
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  # Told first that the terminal is too small; a key plays the show as it fits.
  wait_reading "$pid"
  e2e_type x
  # Every look from the taking of the terminal to the prompt is one of the
  # frames cut to 40 x 10 (a look between two parts of an update may not
  # be, but the next one is).
  poll 10 alternate_on
  local until_ms=$(($(now_ms) + 3000)) # without wchan
  until gone "$pid" || { [ "$WCHAN" = 1 ] && reading "$pid"; } ||
    { [ "$WCHAN" = 0 ] && [ "$(now_ms)" -gt "$until_ms" ]; }; do
    look="=$(screen_text)"
    if [ -z "${fits[$look]+x}" ]; then
      sleep 0.03
      again="=$(screen_text)"
      if [ -z "${fits[$again]+x}" ] && [ "$again" = "$look" ]; then garbage=${look#=}; fi
    elif [[ ${fits[$look]} == [789] ]]; then
      cut_seen=1 # the web address runs past column 40 in frames 7 to 9
    fi
    sleep 0.02
  done
  expect "$TITLE: nothing but the frames cut to the terminal" "$garbage" ""
  check "$TITLE: frames cut at the right margin are shown" test "$cut_seen" = 1
  check "$TITLE: the prompt screen shows blank (all of it lies below row 10)" screen_is ""
  wait_reading "$pid"
  e2e_type k
  check "$TITLE: the credits page cut to 40 x 10" \
    poll 10 screen_is "$(credits_screen | head -10 | cut -c1-40 | sed 's/ *$//')"
  after_end 0 "$(too_small_notice 40 10)" '$'
}

pipe_holds_d() { [ "$(cat "$work/h" 2>/dev/null)" = D ]; }
closed_output() {
  scene "standard output closed early"
  launch '{ ./intro; echo $? >s; } | head -c 1 >h'
  pid=$(pid_of intro)
  check "$TITLE: the show goes on to its prompt" wait_reading "$pid"
  check "$TITLE: the pipe got the first byte of the texts" poll 5 pipe_holds_d
  e2e_type k
  after_end 0 '$'
}

texts_to_prompt() {
  [ "$(head -1 "$work/out")" = $'DJ TYRN HARDCORE RECORDS\r' ] &&
    [ "$(tail -1 "$work/out")" = $'Press a key...\r' ]
}
no_terminal() {
  scene "no terminal, no input"
  launch 'setsid -w ./intro </dev/null >out 2>&1; echo $? >s'
  after_end 0 '$'
  check "$TITLE: the texts up to the prompt in the file" texts_to_prompt
}
no_terminal_key_from_pipe() {
  scene "no terminal, a key from a pipe"
  launch 'echo k | setsid -w ./intro >out 2>&1; echo $? >s'
  after_end 0 '$'
  check "$TITLE: the credits page in the file" \
    grep -qx $'Coded by Mik Rovan in Tinkerpad Code :)\r' "$work/out"
  check "$TITLE: the file ends with the farewell line" \
    cmp -s <(printf 'This intro is so bad that your PC will explode...!\r\n') <(tail -c 52 "$work/out")
}

audio_driver() { # DRIVER, and what to do with standard error
  scene "SDL_AUDIODRIVER=$1"
  launch "SDL_AUDIODRIVER=$1 ./intro $2; echo \$? >s"
  pid=$(pid_of intro)
  prompt_in_full "$TITLE: the prompt screen, nothing else on it"
  key_then_burst "$pid"
  after_end 0 '$'
}
dummy_audio() { audio_driver dummy ""; }
no_audio_driver() {
  audio_driver nonexistent "2>err"
  expect "$TITLE: nothing on standard error" "$(cat "$work/err")" ""
}

# A terminal that takes no escape sequence: the texts come as lines, as
# with output redirected, and not one escape byte.
the_texts_in_order() {
  local text
  text=$(log_since "$START" | tr -d '\r' | grep -v '^$' | tail -n +2)
  [ "$(printf '%s\n' "$text" | head -1)" = 'DJ TYRN HARDCORE RECORDS' ] &&
    printf '%s\n' "$text" | grep -qx 'Press a key...' &&
    printf '%s\n' "$text" | grep -qx 'Coded by Mik Rovan in Tinkerpad Code :)' &&
    [ "$(printf '%s\n' "$text" | tail -2 | head -1)" = \
      'This intro is so bad that your PC will explode...!' ]
}
dumb_terminal() {
  scene "TERM=dumb"
  launch 'TERM=dumb ./intro; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  e2e_type k
  poll 20 ended
  expect "$TITLE: exit status 0" "$(cat "$work/s")" 0
  expect "$TITLE: the terminal's modes as before" "$(modes)" "$BEFORE"
  expect "$TITLE: no escape byte" "$(log_since "$START" | tr -cd '\033' | wc -c)" 0
  check "$TITLE: the texts in order, as lines" the_texts_in_order
  shell_runs_next_command
}
linux_terminal() {
  scene "TERM=linux"
  launch 'TERM=linux ./intro; echo $? >s'
  pid=$(pid_of intro)
  prompt_in_full "$TITLE: the prompt under the last frame"
  key_then_burst "$pid"
  after_end 0 '$'
}
size_notice() {
  scene "60 x 20 terminal" 60 20
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  e2e_type x
  wait_reading "$pid"
  e2e_type k
  after_end 0 "$(too_small_notice 60 20)" '$'
}

for name in normal_end end_of_input run_time_error sigterm_at_prompt sigterm_in_burst \
  sighup_at_prompt sighup_in_burst sigint_and_ctrl_c stop_and_continue resized small_terminal \
  closed_output no_terminal no_terminal_key_from_pipe dummy_audio no_audio_driver dumb_terminal \
  linux_terminal size_notice; do
  if [[ $name =~ ${EXIT_PATHS:-.} ]]; then "$name"; fi
done
e2e_stop
e2e_summary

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

LEAVE=$'\e[?1049l'
TITLE=""
CMD=""
BEFORE=""
START=0

# --- What the screen shows --------------------------------------------------

# Frame k (1 to 19) of the title animation, 80 x 25: the three lines on
# rows k to k+2, starting in columns k to k+2.
frame() {
  local k=$1 r
  for ((r = 1; r < k; r++)); do echo; done
  printf "%$((k - 1))s%s\n" '' 'DJ TYRN HARDCORE RECORDS'
  printf "%${k}s%s\n" '' 'http://www.djtyrn-hardcore.example'
  printf "%$((k + 1))s%s\n" '' 'dj@tyrnrec.example'
}
prompt_screen() {
  frame 19
  printf '\nPress a key...\n'
}
credits_screen() {
  printf '%s\n' 'Coded by Mik Rovan in Tinkerpad Code :)' '' 'Dj Tyrn Hardcore Records' '' \
    'Beatstraat 9' 'NL-1234 AB' 'Tyrum' '' 'dj@tyrnrec.example (if U want to send me songs)' '' \
    'mr@tyrnrec.example (for normal email)' '' '' '(C) 2001 Dj Tyrn Hardcore Records'
}
PROMPT=$(prompt_screen)
CREDITS=$(credits_screen)

# The pane as text, without trailing blanks (and, through $(), blank lines).
screen_text() { e2e_screen | sed 's/ *$//'; }
screen_is() { [ "$(screen_text)" = "$1" ]; }
shows() { e2e_screen | grep -qE -- "$1"; }
flag() { tm display-message -p -t e2e "#{$1}"; }
alternate_on() { [ "$(flag alternate_on)" = 1 ]; }

# The pane's lines after the last one that holds the command line (wrapped
# lines joined, the scrollback included), with the error report's address
# made neutral.
lines_after() {
  tm capture-pane -p -J -S - -t e2e | sed 's/ *$//' |
    sed -E 's/ at address [0-9A-F]{4}:[0-9A-F]{4}$/ at address XXXX:XXXX/' |
    awk -v cmd="\$ $1" '
      { line[NR] = $0; if ($0 == cmd) at = NR }
      END { last = NR; while (last > at && line[last] == "") last--
            for (i = at + 1; i <= last; i++) print line[i] }'
}

# --- The terminal and the program -------------------------------------------

TTY=""
SHELL_PID=""
LOG=""
modes() { stty -g <"$TTY"; }
log_size() { stat -c %s "$LOG"; }
log_since() { tail -c +$(($1 + 1)) "$LOG"; }

# The bytes the pane received after the program gave the terminal back (the
# last leave of the alternate screen since the command line), or after the
# command line when it never took the terminal.
after_leave() {
  local bytes
  bytes=$(log_since "$START")
  case "$bytes" in
    *"$LEAVE"*) printf '%s' "${bytes##*"$LEAVE"}" ;;
    *) printf '%s' "${bytes#*$'\n'}" ;;
  esac
}

# Runs the command until it succeeds, every 20 ms, for at most SECONDS.
poll() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

expect() { # NAME SEEN EXPECTED
  if [ "$2" = "$3" ]; then
    pass "$1"
  else
    fail "$1" "$(printf -- '--- expected:\n%s\n--- seen:\n%s' "$3" "$2" | cat -v)"
  fi
}

# A scene: a new tmux server with one pane of the size given.
scene() {
  TITLE=$1
  e2e_stop
  rm -f "$work"/s "$work"/out "$work"/err "$work"/h
  e2e_start_shell "$work" "${2:-80}" "${3:-25}" "dash -i"
  TTY=$(flag pane_tty)
  SHELL_PID=$(flag pane_pid)
  LOG=$work/pane-$E2E_SESSIONS.log
  : >"$LOG"
  tm pipe-pane -t e2e -o "cat >>'$LOG'"
  echo "# $TITLE"
}

# Types a command line at the shell's prompt; it writes the exit status to
# the file s.
type_command() {
  CMD=$1
  rm -f "$work/s"
  START=$(log_size)
  e2e_type "$CMD"
  e2e_key Enter
}
# The same, first taking note of the shell's terminal modes.
launch() {
  BEFORE=$(modes)
  type_command "$1"
}

# The pid of the program of that name started from the pane: the process
# of the pane's session with that command name (from /proc, field 6 of stat
# is the session).
pid_in_session() {
  local stat stat_line rest session
  for stat in /proc/[0-9]*/stat; do
    { read -r stat_line <"$stat"; } 2>/dev/null || continue
    [[ $stat_line == *"($1) "* ]] || continue
    rest=${stat_line##*) }
    read -r _ _ _ session _ <<<"$rest"
    if [ "$session" = "$SHELL_PID" ]; then
      echo "${stat_line%% *}"
      return 0
    fi
  done
  return 1
}
pid_of() {
  local i
  for ((i = 0; i < 500; i++)); do
    pid_in_session "$1" && return 0
    sleep 0.02
  done
  return 1
}
# The program's main thread sleeps in poll(): it waits for a key (the
# animation and the pauses sleep in nanosleep), three looks in a row. Where
# /proc/PID/wchan names no kernel function (some kernels show 0 for all),
# the wait is a fixed 3 s instead: longer than the animation and than the
# error report's pause.
sleep 5 &
sleeper=$!
sleep 0.2
if [[ $(cat "/proc/$sleeper/wchan" 2>/dev/null) == *sleep* ]]; then WCHAN=1; else WCHAN=0; fi
kill "$sleeper"
wait "$sleeper" 2>/dev/null
[ "$WCHAN" = 1 ] || echo "# /proc/PID/wchan shows nothing: fixed waits for the prompt"
reading() {
  [ "$WCHAN" = 1 ] || return 0
  [[ $(cat "/proc/$1/wchan" 2>/dev/null) == *poll* ]]
}
wait_reading() {
  if [ "$WCHAN" = 0 ]; then
    sleep 3
    return 0
  fi
  local steady=0 deadline=$(($(date +%s%N) + 15000000000))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    if reading "$1"; then
      steady=$((steady + 1))
      [ $steady -ge 3 ] && return 0
    else
      steady=0
    fi
    sleep 0.05
  done
  return 1
}
stopped() { [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = T ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# The status file is written and the shell shows its prompt again.
ended() { [ -s "$work/s" ] && [ "$(tail -c 2 "$LOG")" = '$ ' ]; }

# A command typed at the prompt now must be read and run as typed.
marker_done() { [[ $(log_since "$1") == *$'\n'*'$ ' ]]; }
shell_runs_next_command() {
  local from
  from=$(log_size)
  e2e_type "echo mark"
  e2e_key Enter
  poll 5 marker_done "$from"
  expect "$TITLE: the shell's next command runs as typed" "$(log_since "$from" | cat -v)" \
    "$(printf 'echo mark^M\nmark^M\n$ ')"
}

# The checks after the end: STATUS, then the lines the screen should show
# after the command line.
after_end() {
  local status=$1
  shift
  if ! poll 20 ended; then
    fail "$TITLE: the program ends" "$(screen_text)"
    return
  fi
  expect "$TITLE: exit status $status" "$(cat "$work/s")" "$status"
  expect "$TITLE: the terminal's modes as before" "$(modes)" "$BEFORE"
  expect "$TITLE: the normal screen, the cursor shown" \
    "alternate_on=$(flag alternate_on) cursor_flag=$(flag cursor_flag)" "alternate_on=0 cursor_flag=1"
  expect "$TITLE: the screen after the command line" "$(lines_after "$CMD")" "$(printf '%s\n' "$@")"
  local rest
  rest=$(after_leave)
  expect "$TITLE: no escape sequence once the terminal is given back" \
    "$(printf '%s' "$rest" | cat -v)" "$(printf '%s' "$rest" | tr -d '\033' | cat -v)"
  shell_runs_next_command
}

# Answers the prompt with a key; the credits page follows and the tone burst
# must take its time (about 2 s, at least 1 s) before the end.
key_then_burst() {
  local pid=$1 shown
  wait_reading "$pid"
  e2e_type k
  if poll 10 screen_is "$CREDITS"; then
    pass "$TITLE: the key brings the credits page in full"
  else
    fail "$TITLE: the key brings the credits page in full" "$(screen_text)"
  fi
  shown=$(now_ms)
  poll 20 ended
  check "$TITLE: the tone burst lasts its time" test $(($(now_ms) - shown)) -ge 1000
}

prompt_in_full() { # NAME
  if poll 15 screen_is "$PROMPT"; then pass "$1"; else fail "$1" "$(screen_text)"; fi
}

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
  after_end 0 '$'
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

for name in normal_end end_of_input run_time_error sigterm_at_prompt sigterm_in_burst \
  sighup_at_prompt sighup_in_burst sigint_and_ctrl_c stop_and_continue resized small_terminal \
  closed_output no_terminal no_terminal_key_from_pipe dummy_audio no_audio_driver; do
  if [[ $name =~ ${EXIT_PATHS:-.} ]]; then "$name"; fi
done
e2e_stop
e2e_summary

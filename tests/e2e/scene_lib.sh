# The scenes of the end-to-end suites: a tmux server of its own for each,
# its pane running dash (or a shell the scene names), every byte the pane
# receives logged, and the checks that a program gave the terminal back as
# it found it. Sourced after lib.sh, with $work set to the suite's work
# folder (holding the program as ./intro and ./fault).
#
# dash keeps no terminal modes of its own and puts none back after a job is
# stopped or killed (bash does), so what stty reads is what the program left.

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
# What a terminal of COLUMNS x ROWS, too small for the show, is told before
# it starts (no display is set in the scenes' panes).
too_small_notice() {
  printf '%s\n' "intro: needs 80 x 25 characters; this terminal is $1 x $2." \
    'Make it larger and the show starts; press a key to play it now as it fits, or Ctrl-C to leave.'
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

# An interactive bash for the pane, reading its lines without an editor of
# its own (so the terminal keeps the modes bash starts its jobs with).
BASH_SHELL="bash --norc --noprofile --noediting -i"

# A scene: a new tmux server with one pane of the size given (80 x 25),
# running the shell given (dash).
scene() {
  TITLE=$1
  e2e_stop
  rm -f "$work"/s "$work"/out "$work"/err "$work"/h
  e2e_start_shell "$work" "${2:-80}" "${3:-25}" "${4:-dash -i}"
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


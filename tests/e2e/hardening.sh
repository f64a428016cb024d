#!/usr/bin/env bash
# The ends that real users and service managers bring on, beyond the
# ordinary ones of exit_paths.sh: a continue straight after an ending
# signal, a parent that dies, a stop from outside, every other signal that
# ends a process, a closed standard error, two shows on one terminal, a
# storm of resizes, bursts of stops and continues, bg and fg in dash and in
# bash, SIGTTIN and SIGTTOU from kill. After each: the terminal given back
# as it was.
#   hardening.sh PATH-TO-INTRO PATH-TO-INTRO-FAULT PATH-TO-INTRO-RECORD
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
command -v dash >/dev/null || { echo "hardening.sh: needs dash"; exit 1; }
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT
export TMUX_TMPDIR=$work
unset TMUX
ln -s "$(realpath "$1")" "$work/intro"
ln -s "$(realpath "$2")" "$work/fault"
ln -s "$(realpath "$3")" "$work/record"
. "$here/scene_lib.sh"

terminal_given_back() { # WHAT
  expect "$TITLE: $1: the terminal's modes as before" "$(modes)" "$BEFORE"
  expect "$TITLE: $1: the normal screen, the cursor shown" \
    "alternate_on=$(flag alternate_on) cursor_flag=$(flag cursor_flag)" "alternate_on=0 cursor_flag=1"
}

# SIGTERM and at once SIGCONT, as `timeout` and service managers send them,
# many times over, at moments spread over the animation.
term_then_cont() {
  scene "SIGTERM then SIGCONT"
  local i broken=0 status_wrong=0 pid
  for ((i = 0; i < 50; i++)); do
    launch './intro; echo $? >s'
    pid=$(pid_of intro) || { fail "$TITLE: run $i started"; return; }
    sleep "0.$((i % 10))$((i % 7))"
    kill -TERM "$pid" 2>/dev/null
    kill -CONT "$pid" 2>/dev/null
    poll 10 ended || { broken=$((broken + 1)); continue; }
    [ "$(cat "$work/s")" = 143 ] || status_wrong=$((status_wrong + 1))
    [ "$(modes)" = "$BEFORE" ] && [ "$(flag alternate_on)" = 0 ] && [ "$(flag cursor_flag)" = 1 ] ||
      broken=$((broken + 1))
    poll 5 gone "$pid"
  done
  expect "$TITLE: 50 runs, the terminal given back every time" "$broken" 0
  expect "$TITLE: 50 runs, each ended by SIGTERM (status 143)" "$status_wrong" 0
  shell_runs_next_command
}

# The shell that started the show is killed at the prompt: the show hears
# of it and gives the terminal back.
parent_dies() {
  scene "the parent dies"
  launch 'sh -c "./intro; true"; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  local parent
  parent=$(cut -d' ' -f4 "/proc/$pid/stat")
  kill -KILL "$parent"
  check "$TITLE: the show ends" poll 5 gone "$pid"
  poll 10 ended
  expect "$TITLE: the killed shell's status" "$(cat "$work/s")" 137
  terminal_given_back "after the show ended"
  shell_runs_next_command
}

# SIGSTOP cannot be handled: dash takes the terminal back as it is. A
# continue from outside leaves the job in the background, where the show
# must draw nothing and give the terminal back; `fg` then gives it the
# terminal again, with its raw modes.
stopped_from_outside() {
  scene "SIGSTOP, SIGCONT from outside, fg"
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  kill -STOP "$pid"
  poll 10 stopped "$pid"
  poll 10 ended
  kill -CONT "$pid"
  sleep 0.5
  terminal_given_back "continued in the background"
  local from
  from=$(log_size)
  sleep 0.5
  expect "$TITLE: nothing drawn from the background" "$(log_since "$from" | cat -v)" ""
  type_command 'fg; echo $? >s'
  check "$TITLE: fg gives the show its terminal again" poll 10 alternate_on
  prompt_in_full "$TITLE: the prompt comes back whole"
  check "$TITLE: raw modes again: a key answers at once" key_then_burst "$pid"
  # dash printed its prompt while the show's alternate screen was still up
  # (a stop that cannot be handled), so the command line typed after it
  # stands on the normal screen with no prompt before it.
  after_end 0 '$ ./intro; echo $? >s' 'fg; echo $? >s' './intro' '$'
}

# Every other signal whose default action ends the process.
other_ending_signals() {
  local name number pid
  for name in USR1 USR2 ALRM VTALRM PROF XCPU XFSZ SYS TRAP PWR STKFLT IO RTMIN; do
    scene "SIG$name"
    number=$(kill -l "$name" 2>/dev/null || echo 0)
    launch './intro; echo $? >s'
    pid=$(pid_of intro)
    poll 10 shows 'DJ TYRN'
    kill -"$name" "$pid"
    if ! poll 10 ended; then
      fail "$TITLE: the program ends" "$(screen_text)"
      continue
    fi
    expect "$TITLE: ended by the signal" "$(cat "$work/s")" $((128 + number))
    terminal_given_back "after the signal"
    poll 5 gone "$pid"
  done
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
stderr_closed() {
  scene "standard error closed"
  launch './intro 2>&-; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  local before after
  before=$(cpu_ticks "$pid")
  sleep 1
  after=$(cpu_ticks "$pid")
  check "$TITLE: no spinning at the prompt (under 2 ticks of CPU in 1 s)" test $((after - before)) -lt 2
  key_then_burst "$pid"
  after_end 0 '$'
}

# Two shows on one terminal: the one started in the background waits,
# stopped, until the shell brings it forward, and only then takes the
# terminal's modes.
two_shows() {
  scene "two shows on one terminal"
  launch './intro & ./intro; echo $? >s'
  local first second
  sleep 0.5
  second=$(pid_of intro)
  wait_reading "$second" 2>/dev/null
  e2e_type k
  poll 20 ended
  expect "$TITLE: the foreground show ends with status 0" "$(cat "$work/s")" 0
  terminal_given_back "after the foreground show"
  type_command 'fg; echo $? >s'
  check "$TITLE: the background show plays when brought forward" poll 10 alternate_on
  first=$(pid_of intro)
  wait_reading "$first"
  e2e_type k
  after_end 0 './intro' '$'
}

# About a hundred thousand resizes a second at the prompt: at most one
# repaint per refresh (70 a second) reaches the terminal.
resize_storm() {
  scene "a storm of resizes"
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  wait_reading "$pid"
  local from sent
  from=$(log_size)
  sent=$(perl -e 'my ($p) = @ARGV; my $n = 0; my $end = time + 3;
                  while (time < $end) { kill "WINCH", $p or last; $n++ } print $n' "$pid")
  sleep 0.2
  local bytes=$(($(log_size) - from))
  echo "# $sent resizes in 3 s, $bytes bytes drawn"
  check "$TITLE: at most 70 repaints a second reach the terminal (under 80 KB in 3 s)" \
    test "$bytes" -lt 80000
  e2e_type k
  after_end 0 '$'
}

# A sound system that never answers: the show still ends on time, with the
# terminal given back. When the show's farewell line came is known from its
# replay: the last tone starts as the line is written.
seconds_from_key_to_farewell() {
  local key last
  key=$(awk '$1 == "key" { print $2; exit }' "$work/input.log")
  "$work/record" --replay "$work/input.log" --tones "$work/tones.csv" || return 1
  last=$(tail -1 "$work/tones.csv" | cut -d, -f1)
  echo "$(((last - key) * 1000 / 1193180))"
}
stuck_sound() { # TITLE, the environment for the sound
  scene "$1"
  launch "$2 ./intro --input-log input.log; echo \$? >s"
  pid=$(pid_of intro)
  wait_reading "$pid"
  local typed ended_ms show_ms
  typed=$(now_ms)
  e2e_type k
  if ! poll 15 ended; then
    fail "$TITLE: the show ends" "$(screen_text)"
    kill -KILL "$pid" 2>/dev/null
    return
  fi
  ended_ms=$(($(now_ms) - typed))
  show_ms=$(seconds_from_key_to_farewell)
  echo "# key to the shell's prompt ${ended_ms} ms; key to the farewell line ${show_ms} ms"
  check "$TITLE: the show ends within 1 s of its farewell line" test $((ended_ms - show_ms)) -le 1000
  expect "$TITLE: exit status 0" "$(cat "$work/s")" 0
  terminal_given_back "at the end"
  check "$TITLE: no process is left" poll 5 gone "$pid"
  shell_runs_next_command
}
silent_sound_server() {
  rm -f "$work/pulse"
  perl -MIO::Socket::UNIX -e '
    my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0], Listen => 8) or die;
    my @held; while (my $c = $s->accept) { push @held, $c }' "$work/pulse" &
  local server=$!
  poll 5 test -S "$work/pulse"
  stuck_sound "a sound server that never answers" \
    "SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=unix:$work/pulse"
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
}
fifo_sound_file() {
  rm -f "$work/fifo"
  mkfifo "$work/fifo"
  stuck_sound "SDL's disk writer into a FIFO nobody reads" \
    "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/fifo"
}

# No room for the sound's thread (a small address-space limit): the show
# plays silently to its end instead of aborting.
no_room_for_a_thread() {
  # The address sanitizer reserves far more address space than any small
  # limit leaves; its build cannot start at all under one.
  if ldd "$work/intro" 2>/dev/null | grep -q libasan; then
    echo "# no room for the sound's thread: not under the address sanitizer"
    return
  fi
  scene "no room for the sound's thread"
  launch '(ulimit -v 16000; SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw ./intro); echo $? >s'
  pid=$(pid_of intro)
  prompt_in_full "$TITLE: the prompt under the last frame"
  key_then_burst "$pid"
  after_end 0 '$'
}

# The shell has the terminal as the show found it.
given_back() {
  [ "$(modes)" = "$BEFORE" ] && [ "$(flag alternate_on)" = 0 ] && [ "$(flag cursor_flag)" = 1 ]
}
looks() { echo "alternate_on=$(flag alternate_on) cursor_flag=$(flag cursor_flag) modes $(modes)"; }
# The show waits for its key (three looks in a row), within 8 s.
reading_thrice() { reading "$1" && sleep 0.05 && reading "$1" && sleep 0.05 && reading "$1"; }
waits_for_key() {
  if [ "$WCHAN" = 0 ]; then wait_reading "$1"; else poll 8 reading_thrice "$1"; fi
}
where_is() { echo "state $(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) in $(cat "/proc/$1/wchan" 2>/dev/null)"; }

# 50 stops and continues back to back, as job control or a supervisor may
# send them.
stops_and_continues() {
  dash -c 'i=0; while [ $i -lt 50 ]; do kill -TSTP $1; kill -CONT $1; i=$((i + 1)); done' \
    burst "$1" 2>/dev/null
}

# When each burst comes (during the animation, that long after the start;
# at the prompt, that long after the show waits for its key; during the
# tones, that long after the key) and how the run ends: a key at the prompt,
# the tones' own end, or SIGTERM.
STOP_BURSTS=(
  "animation 0 key" "animation 0.1 term" "animation 0.3 key" "animation 0.5 term"
  "animation 0.7 key" "animation 0.9 term" "animation 1.2 key" "animation 1.5 term"
  "prompt 0 key" "prompt 0.1 term" "prompt 0.3 key" "prompt 0.6 term" "prompt 1 key"
  "prompt 1.5 term" "tones 0 end" "tones 0.2 term" "tones 0.4 end" "tones 0.6 term"
  "tones 0.8 end" "tones 1 end"
)
# One run (WHEN DELAY END): what went wrong goes to PROBLEMS. A show that
# hangs is killed. The last bursts come 1 s into the 2 s of tones, so that
# a show continued in the background still plays when fg comes.
PROBLEMS=""
SEEN_STOPPED=0
problem() { PROBLEMS+="${PROBLEMS:+; }$1"; }
taken_or_ended() { alternate_on || ended; }
hung() { # PID WHAT
  problem "hung: $2 ($(where_is "$1"))"
  kill -KILL "$1" 2>/dev/null
  poll 5 gone "$1"
}
burst_run() {
  local when=$1 delay=$2 end=$3 pid status=0
  PROBLEMS=""
  launch './intro; echo $? >s'
  pid=$(pid_of intro) || { problem "never started"; return; }
  case $when in
    prompt) wait_reading "$pid" ;;
    tones) wait_reading "$pid" && e2e_type k && poll 10 screen_is "$CREDITS" ;;
  esac
  sleep "$delay"
  stops_and_continues "$pid"
  sleep 0.5
  # Left stopped, or continued in the background after the shell saw it
  # stop: the shell has its terminal back as it was, and fg gives the show
  # the terminal again.
  if stopped "$pid" || [ -s "$work/s" ]; then
    SEEN_STOPPED=$((SEEN_STOPPED + 1))
    poll 5 ended || { hung "$pid" "stopped, and the shell never showed its prompt"; return; }
    [ "$(cat "$work/s")" = 148 ] || problem "stopped with status $(cat "$work/s")"
    given_back || problem "stopped, the terminal not given back: $(looks)"
    type_command 'fg; echo $? >s'
    poll 5 taken_or_ended || problem "fg did not give the show its terminal again"
  fi
  case $end in
    key) waits_for_key "$pid" || { hung "$pid" "never waited for its key"; return; }
         e2e_type k ;;
    term) kill -TERM "$pid" 2>/dev/null
          status=143 ;;
  esac
  poll 10 ended || { hung "$pid" "never ended ($end)"; return; }
  [ "$(cat "$work/s")" = "$status" ] || problem "exit status $(cat "$work/s"), not $status"
  given_back || problem "at the end, the terminal not given back: $(looks)"
  poll 5 gone "$pid" || { problem "still running after the end"; kill -KILL "$pid"; }
}
stop_bursts() {
  local title="50 SIGTSTP/SIGCONT pairs back to back" i failed="" passed=0
  scene "$title"
  for ((i = 0; i < ${#STOP_BURSTS[@]}; i++)); do
    # shellcheck disable=SC2086 # the run's three words
    burst_run ${STOP_BURSTS[i]}
    if [ -z "$PROBLEMS" ]; then
      passed=$((passed + 1))
    else
      failed+="run $i (${STOP_BURSTS[i]}): $PROBLEMS"$'\n'
      scene "$title" # a fresh terminal for the next run
    fi
  done
  echo "# $passed of ${#STOP_BURSTS[@]} runs passed; the shell saw $SEEN_STOPPED of them stopped"
  expect "$TITLE: ${#STOP_BURSTS[@]} runs, each ends as it should, the terminal given back" \
    "$failed" ""
  shell_runs_next_command
}

# Stopped (SIGTSTP, PID, WHAT for the names), bg, fg: the show draws nothing
# in the background and takes the terminal again at once when brought
# forward. bash sends a job that runs already no SIGCONT on fg (dash sends
# one), so the show must see for itself that the terminal is its own again.
stop_bg_fg() {
  kill -TSTP "$1"
  if ! poll 10 stopped "$1" || ! poll 10 ended; then
    fail "$TITLE: SIGTSTP $2 stops the show" "$(screen_text)"
    return 1
  fi
  expect "$TITLE: stopped $2 (status 148)" "$(cat "$work/s")" 148
  terminal_given_back "stopped $2"
  type_command bg
  poll 5 marker_done "$START"
  sleep 0.3
  terminal_given_back "in the background $2"
  local from
  from=$(log_size)
  sleep 0.5
  expect "$TITLE: nothing drawn from the background $2" "$(log_since "$from" | cat -v)" ""
  type_command 'fg; echo $? >s'
  if ! poll 1 alternate_on; then
    fail "$TITLE: fg $2: the show takes the terminal again at once (within 1 s)" "$(looks)"
    return 1
  fi
  pass "$TITLE: fg $2: the show takes the terminal again at once (within 1 s)"
}
stopped_bg_fg() { # SHELL'S NAME, ITS COMMAND
  scene "SIGTSTP, bg, fg in $1" 80 25 "$2"
  launch './intro; echo $? >s'
  pid=$(pid_of intro)
  poll 10 shows 'DJ TYRN'
  if stop_bg_fg "$pid" "during the animation"; then
    prompt_in_full "$TITLE: the animation goes on to the prompt, drawn in full"
    wait_reading "$pid"
    if stop_bg_fg "$pid" "at the prompt"; then
      prompt_in_full "$TITLE: after fg at the prompt the screen comes back whole"
      # Ctrl-Z is a key to the show (its raw modes raise no signals); in
      # the shell's modes it would stop the show instead.
      e2e_key C-z
      check "$TITLE: raw modes again: Ctrl-Z typed answers the prompt, the credits come" \
        poll 5 screen_is "$CREDITS"
      after_end 0 './intro' '$'
    fi
  fi
  gone "$pid" || kill -KILL "$pid"
}
stopped_bg_fg_dash() { stopped_bg_fg dash "dash -i"; }
stopped_bg_fg_bash() { stopped_bg_fg bash "$BASH_SHELL"; }

# SIGTTIN and SIGTTOU sent with kill stop the show as SIGTSTP does: the
# terminal given back first (status 128 + the signal), taken again on fg.
stop_by() { # SIGNAL WHAT
  kill -"$1" "$pid"
  if ! poll 10 stopped "$pid" || ! poll 10 ended; then
    fail "$TITLE: SIG$1 $2 stops the show" "$(screen_text)"
    return 1
  fi
  expect "$TITLE: stopped $2 by SIG$1" "$(cat "$work/s")" $((128 + $(kill -l "$1")))
  if ! given_back; then
    fail "$TITLE: stopped $2: the terminal given back" "$(looks)"
    return 1
  fi
  pass "$TITLE: stopped $2: the terminal given back"
  shell_runs_next_command
}
tty_stop_signals() {
  local name
  for name in TTIN TTOU; do
    scene "SIG$name from kill, then fg"
    launch './intro; echo $? >s'
    pid=$(pid_of intro)
    poll 10 shows 'DJ TYRN'
    if stop_by "$name" "during the animation"; then
      type_command 'fg; echo $? >s'
      check "$TITLE: fg gives the terminal to the show again" poll 10 alternate_on
      prompt_in_full "$TITLE: the animation goes on to the prompt, drawn in full"
      wait_reading "$pid"
      if stop_by "$name" "at the prompt"; then
        type_command 'fg; echo $? >s'
        prompt_in_full "$TITLE: after fg at the prompt the screen comes back whole"
        key_then_burst "$pid"
        after_end 0 './intro' '$'
      fi
    fi
    gone "$pid" || kill -KILL "$pid"
  done
}

for name in term_then_cont parent_dies stopped_from_outside other_ending_signals stderr_closed \
  two_shows resize_storm silent_sound_server fifo_sound_file no_room_for_a_thread \
  stop_bursts stopped_bg_fg_dash stopped_bg_fg_bash tty_stop_signals; do
  if [[ $name =~ ${HARDENING:-.} ]]; then "$name"; fi
done
e2e_stop
e2e_summary

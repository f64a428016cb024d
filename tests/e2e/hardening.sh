#!/usr/bin/env bash
# The ends that real users and service managers bring on, beyond the
# ordinary ones of exit_paths.sh: a continue straight after an ending
# signal, a parent that dies, a stop from outside, every other signal that
# ends a process, a closed standard error, two shows on one terminal, a
# storm of resizes. After each: the terminal given back as it was.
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

for name in term_then_cont parent_dies stopped_from_outside other_ending_signals stderr_closed \
  two_shows resize_storm silent_sound_server fifo_sound_file no_room_for_a_thread; do
  if [[ $name =~ ${HARDENING:-.} ]]; then "$name"; fi
done
e2e_stop
e2e_summary

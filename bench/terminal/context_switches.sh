#!/bin/sh
# The voluntary context switches a terminal program makes from its exec to
# the moment its key prompt ("Press a key...") shows, summed over all its
# threads (/proc/PID/task/*/status), in an 80 x 25 pty
# (TERM=xterm-256color, COLORTERM=truecolor, no audio driver set). Each
# program runs RUNS times (default 5); the figures of each run and their
# median are printed. A key then ends each run.
#
#   context_switches.sh BUILD_DIR [RUNS]
#
# Measures BUILD_DIR/programs/intro/intro, and beside it the ncurses peer
# (BUILD_DIR/bench/terminal/ncurses_peer) when it is built.
set -eu

build=${1:?usage: context_switches.sh BUILD_DIR [RUNS]}
runs=${2:-5}
prompt='Press a key...'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# The voluntary context switches of all live threads of process $1.
switches() {
  total=0
  for status in /proc/"$1"/task/*/status; do
    n=$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$status" 2>/dev/null || true)
    [ -n "$n" ] && total=$((total + n))
  done
  echo "$total"
}

median() {
  tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "none"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One run of program $1: prints its count at the prompt.
one_run() {
  out="$work/out"
  : >"$out"
  rm -f "$work/in"
  mkfifo "$work/in"
  # The fifo held open for writing, so that the pty's input never ends.
  exec 3<>"$work/in"
  # script(1) gives the program a pty; the shell it starts sets the size and
  # execs the program, which keeps the shell's process.
  env -u SDL_AUDIODRIVER -u SDL_DISKAUDIOFILE TERM=xterm-256color COLORTERM=truecolor \
    SHELL=/bin/sh script -q -f -e -c "stty cols 80 rows 25; exec $1" /dev/null \
    <"$work/in" >"$out" 2>/dev/null &
  script_pid=$!
  pid=
  tries=0
  while [ -z "$pid" ] && [ $tries -lt 500 ]; do
    pid=$(ps -o pid= --ppid "$script_pid" 2>/dev/null | tr -d ' ' | head -n 1)
    [ -z "$pid" ] && sleep 0.01
    tries=$((tries + 1))
  done
  tries=0
  until grep -qF "$prompt" "$out"; do
    sleep 0.01
    tries=$((tries + 1))
    if [ $tries -gt 1000 ]; then
      echo "no prompt from $1" >&2
      kill "$script_pid" 2>/dev/null || true
      exec 3>&-
      return 1
    fi
  done
  switches "$pid"
  printf 'x' >&3
  wait "$script_pid" || true
  exec 3>&-
}

measure() {
  name=$1
  program=$2
  counts=
  i=0
  while [ $i -lt "$runs" ]; do
    counts="$counts $(one_run "$program")"
    i=$((i + 1))
  done
  printf '%s: voluntary context switches from exec to the prompt:%s; median %s\n' \
    "$name" "$counts" "$(echo "$counts" | median)"
}

measure intro "$build/programs/intro/intro"
peer="$build/bench/terminal/ncurses_peer"
if [ -x "$peer" ]; then measure ncurses_peer "$peer"; fi

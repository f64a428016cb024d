#!/usr/bin/env bash
# End to end in a real terminal: the terminal demo in an 80 x 25 tmux pane.
# It checks the colours on screen (capture-pane -e), the hidden cursor and
# the alternate screen, keys read one at a time (typed ahead or not), keys
# left for the shell, and the terminal's modes before and after (stty -g).
set -euo pipefail

demo=$(realpath "$1")
work=$(mktemp -d)
socket="terminal-test-$$"
export TMUX_TMPDIR="$work"  # the server's socket goes with the work folder
unset TMUX
printf 'set -g status off\nset -g default-terminal tmux-256color\n' >"$work/tmux.conf"

t() { timeout 10 tmux -L "$socket" -f "$work/tmux.conf" "$@"; }
cleanup() {
  t kill-server 2>/dev/null || true
  # The server may still be removing its socket folder as it goes.
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work" 2>/dev/null || true; }
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  t capture-pane -p -e -t show 2>/dev/null | cat -v || true
  exit 1
}

screen() { t capture-pane -p -t show | sed 's/ *$//'; }
colours() { t capture-pane -p -e -t show; }
flag() { t display-message -p -t show "#{$1}"; }

# Waits up to 10 s for a line of the pane to match the extended regex.
wait_for() {
  for _ in $(seq 200); do
    if screen | grep -Eq -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for /$1/"
}
wait_file() {
  for _ in $(seq 200); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  fail "timed out waiting for $1"
}

# The line of the pane (with its colour codes) that holds the text.
line_with() { colours | grep -F -- "$1" | head -1; }

# The SGR code (e.g. 38;5;63) must be in force where the text starts.
expect_colour() {
  local text=$1 code=$2 line before
  line=$(line_with "$text")
  [ -n "$line" ] || fail "no line with '$text'"
  before=${line%%"$text"*}
  # The last SGR sequence before the text, with its parameters.
  local last
  last=$(grep -oE $'\e\\[[0-9;]*m' <<<"$before" | tail -1 | tr -d $'\e[m')
  [[ ";$last;" == *";$code;"* ]] ||
    fail "'$text' has colour codes '$last', expected '$code'"
}

run() {  # run <n> <environment and arguments>: starts the demo from the shell
  local n=$1
  shift
  t send-keys -t show "stty -g >$work/before$n; env $* >$work/out$n; stty -g >$work/after$n" Enter
}

t new-session -d -s show -x 80 -y 25 \
  "env -i PATH=/usr/bin:/bin HOME=$work TERM=tmux-256color PS1='$ ' bash --norc --noprofile"
wait_for '^\$$'
[ "$(t display-message -p -t show '#{pane_width}x#{pane_height}')" = 80x25 ] || fail "pane size"

# 1. 256 colours: the prompt screen, F1, the key page.
run 1 TERM=tmux-256color COLORTERM= "$demo" --linger-ms 1500
wait_for '^Press a key\.\.\.$'
[ "$(screen | sed -n 23p)" = "Press a key..." ] || fail "the prompt is not on row 23"
[ "$(screen | sed -n 19p)" = "$(printf '%18sDJ TYRN HARDCORE RECORDS' '')" ] || fail "row 19"
expect_colour "Press a key..." "38;5;231"
expect_colour "DJ TYRN HARDCORE RECORDS" "38;5;63"
expect_colour "http://www.example-label.invalid/" "38;5;34"
expect_colour "mail@example.inv" "38;5;227"
[ "$(flag alternate_on)" = 1 ] || fail "not on the alternate screen"
[ "$(flag cursor_flag)" = 0 ] || fail "the cursor shows"
t send-keys -t show F1
wait_for '^Key 3B 00$'
wait_file "$work/after1"
[ "$(cat "$work/out1")" = "key 3B 00" ] || fail "run 1 read '$(cat "$work/out1")'"
cmp -s "$work/before1" "$work/after1" || fail "stty -g differs after run 1"
[ "$(flag alternate_on)" = 0 ] || fail "still on the alternate screen"
[ "$(flag cursor_flag)" = 1 ] || fail "the cursor is still hidden"

# 2. 24-bit colour, keys typed ahead: one is read, the rest reach the shell.
run 2 TERM=tmux-256color COLORTERM=truecolor "$demo" --delay-ms 2000
wait_for '^Press a key\.\.\.$'
expect_colour "Press a key..." "38;2;255;255;255"
expect_colour "DJ TYRN HARDCORE RECORDS" "38;2;85;85;255"
expect_colour "mail@example.inv" "38;2;255;255;85"
t send-keys -t show a
t send-keys -t show 'echo $((6*7))' Enter
wait_file "$work/after2"
[ "$(cat "$work/out2")" = "key 1E 61" ] || fail "run 2 read '$(cat "$work/out2")'"
cmp -s "$work/before2" "$work/after2" || fail "stty -g differs after run 2"
wait_for '^42$'

# 3. 16 colours, as on the Linux console; Ctrl-C is a key, not a break.
t send-keys -t show clear Enter
run 3 TERM=xterm COLORTERM= "$demo" --frames 3
wait_for '^Press a key\.\.\.$'
expect_colour "Press a key..." "97"
expect_colour "DJ TYRN HARDCORE RECORDS" "94"
expect_colour "http://www.example-label.invalid/" "32"
expect_colour "mail@example.inv" "93"
t send-keys -t show C-c
wait_file "$work/after3"
[ "$(cat "$work/out3")" = "key 2E 03" ] || fail "run 3 read '$(cat "$work/out3")'"
cmp -s "$work/before3" "$work/after3" || fail "stty -g differs after run 3"

echo "PASS"

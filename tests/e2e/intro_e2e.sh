#!/usr/bin/env bash
# The intro program in a real terminal (tmux, 80 x 25), from the shell's
# point of view: what the screen shows, that every end gives the terminal
# back as it was, and that keys the show did not read reach the shell.
#   intro_e2e.sh PATH-TO-INTRO PATH-TO-INTRO-FAULT
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
intro=$(realpath "$1")
fault=$(realpath "$2")
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT

flag() { tm display-message -p -t e2e "#{$1}"; }

# Runs the program from the pane's shell, recording stty before and after
# and the exit status.
launch() {
  e2e_type "clear; stty -g > $work/before; $intro $*; echo \"status=\$?\" > $work/status; stty -g > $work/after; echo done"
  e2e_key Enter
}

wait_done() { e2e_wait_for '^done$' "${1:-20}" >/dev/null; }

terminal_as_before() {
  cmp -s "$work/before" "$work/after" && [ "$(flag alternate_on)" = 0 ] && [ "$(flag cursor_flag)" = 1 ]
}

# --- The whole show with a key at the prompt --------------------------------
e2e_start 80 25
launch
if e2e_wait_for '^Press a key\.\.\.' 10; then
  row23=$(e2e_screen -e | sed -n 23p)
  row19=$(e2e_screen | sed -n 19p)
  check "the prompt waits on row 23 under frame 19" test "$row19" = "                  DJ TYRN HARDCORE RECORDS"
  # Bright white on black: colour 231 of the 256-colour cube.
  check "the prompt is bright white" grep -q $'\e\[38;5;231mPress a key...' <<<"$row23"
  check "the title is light blue" grep -q $'\e\[38;5;63mDJ TYRN' <<<"$(e2e_screen -e | sed -n 19p)"
  check "the alternate screen is on while the show runs" test "$(flag alternate_on)" = 1
  check "no cursor is shown" test "$(flag cursor_flag)" = 0
else
  fail "the prompt did not appear" "$(e2e_screen)"
fi
e2e_type "k"
check "the key brings the credits page" e2e_wait_for '^Coded by Mik Rovan in Tinkerpad Code :\)$' 3
wait_done 10
check "ends with status 0" grep -qx 'status=0' "$work/status"
check "the terminal is as it was (modes, normal screen, cursor)" terminal_as_before
e2e_stop

# --- A key typed during the animation; the rest stays for the shell ------------
e2e_start 80 25
launch
sleep 0.5
e2e_type "qz"
# The animation takes about 1.9 s; the credits come straight after it.
check "typed-ahead key answers the prompt at once" e2e_wait_for '^Coded by Mik Rovan' 3
wait_done 10
check "ends with status 0" grep -qx 'status=0' "$work/status"
check "the key not read reaches the shell" e2e_wait_for '^\$ z$' 3
check "the terminal is as it was" terminal_as_before
e2e_stop

# --- Standard input from /dev/null: the end of input ends it at the prompt ------
e2e_start 80 25
launch "< /dev/null"
wait_done 10
check "empty input ends with status 0" grep -qx 'status=0' "$work/status"
check "the terminal is as it was after empty input" terminal_as_before
e2e_stop

# --- Standard output to a file: the texts there, the screen on the terminal -----
e2e_start 80 25
launch "> $work/out.txt"
# The texts go to the file, so the screen shows only its clearings, as the
# PC's would: the display is still the show's, on the alternate screen.
sleep 1
check "the screen stays on the terminal" test "$(flag alternate_on)" = 1
sleep 1.5
e2e_type "k"
wait_done 10
printf 'DJ TYRN HARDCORE RECORDS\r\nhttp://www.djtyrn-hardcore.example\r\ndj@tyrnrec.example\r\n' >"$work/first"
printf 'This intro is so bad that your PC will explode...!\r\n' >"$work/last"
check "the file starts with the first frame's texts, CR LF" \
  cmp -s "$work/first" <(head -c "$(wc -c <"$work/first")" "$work/out.txt")
check "the file ends with the farewell line" cmp -s "$work/last" <(tail -c 52 "$work/out.txt")
check "redirected output ends with status 0" grep -qx 'status=0' "$work/status"
check "the terminal is as it was" terminal_as_before
e2e_stop

# --- SIGTERM in the middle of the tone burst ------------------------------------
e2e_start 80 25
launch
e2e_wait_for '^Press a key\.\.\.' 10 >/dev/null
e2e_type "k"
e2e_wait_for '^Coded by' 3 >/dev/null
sleep 0.5
pkill -TERM -f "^$intro" || true
wait_done 10
check "SIGTERM ends it as the signal does" grep -qx 'status=143' "$work/status"
check "the terminal is as it was after SIGTERM" terminal_as_before
check "no process is left" bash -c "! pgrep -f '^$intro' >/dev/null"
e2e_stop

# --- A run-time error during the tone burst: the report, the key, the end ------
e2e_start 80 25
intro_saved=$intro
intro=$fault
launch
e2e_wait_for '^Press a key\.\.\.' 10
e2e_type "p"
report='Illegal function call in module INTRO    at address [0-9A-F]{4}:[0-9A-F]{4}$'
check "the error is reported in full on the screen" e2e_wait_for "^$report" 8
check "then the program waits for a key" e2e_wait_for '^Hit any key to return to system' 5
# A key typed during the prompt's pause of 2 s is emptied away; the one
# after it answers.
e2e_type "j"
sleep 2.5
check "the key typed during the pause did not end it" pgrep -f "^$fault"
e2e_type "k"
wait_done 10
check "the error ends with status 0" grep -qx 'status=0' "$work/status"
check "the terminal is as it was after the error" terminal_as_before
check "the report stays on the normal screen" e2e_wait_for "^$report" 2
intro=$intro_saved
e2e_stop

e2e_summary

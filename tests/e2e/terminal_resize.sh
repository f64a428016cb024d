#!/usr/bin/env bash
# The shell's lines survive a terminal window made smaller and then larger
# again while the show runs, in two real terminal emulators (xterm and st)
# under an X server of their own: at the prompt, during the animation and
# during the tones. Both terminals keep the cursor on the screen when they
# shrink: they slide the lines up until the cursor's row fits, the normal
# screen's lines with the alternate screen's, so a show that leaves its
# hidden cursor low on the screen loses the shell's lines above its start.
#
# Each scene runs a small dash script in a new terminal of 80 x 30: eight
# numbered lines, the show, and then the print-screen control (CSI i), which
# both terminals answer by writing their screen to a file (xterm through its
# printer command, st to its -o file). After the show the screen must hold
# the eight lines where they were and nothing else, the show's status be 0
# and the terminal's modes (stty -g) be as before it.
#   terminal_resize.sh PATH-TO-INTRO
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
for tool in dash xterm st xdotool; do
  command -v $tool >/dev/null || { echo "terminal_resize.sh: needs $tool"; exit 1; }
done
e2e_under_xvfb 1024x768 "$0" "$@"
work=$(mktemp -d)
[ -n "${RESIZE_E2E_KEEP:-}" ] && echo "work: $work"
term_pid=""
stop_terminal() {
  [ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null && wait "$term_pid" 2>/dev/null
  term_pid=""
  return 0
}
trap 'stop_terminal; [ -n "${RESIZE_E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
ln -s "$(realpath "$1")" "$work/intro"
. "$here/scene_lib.sh"
export SDL_AUDIODRIVER=dummy
cd "$work"

SHELL_LINES=8
EXPECTED=$(seq -f 'line %g' $SHELL_LINES)
# The size it shrinks to holds the shell's lines and the row the show
# started on (rows 1 to 9): the terminal need move none of them for the
# normal screen's own cursor.
SMALL_COLUMNS=60 SMALL_ROWS=10

# What runs in the terminal. CSI 4 i first turns off st's printer mode, in
# which st copies every byte it is sent to its -o file (xterm's is off
# already): the file then holds the screen dump alone.
cat >inside.sh <<EOF
printf '\033[4i'
ps -o sid= -p \$\$ | tr -d ' ' >sid
tty >tty
seq -f 'line %g' $SHELL_LINES
stty -g >before
./intro; echo \$? >status
stty -g >after
printf '\033[i'
exec sleep 30
EOF

start_terminal() { # xterm | st
  rm -f sid tty status before after screen
  case $1 in
    xterm)
      xterm -geometry 80x30+0+0 -fa 'DejaVu Sans Mono' -fs 10 \
        -xrm "*printerCommand: cat >$work/screen" -xrm '*printAttributes: 0' \
        -xrm '*printerAutoClose: true' -e dash inside.sh 2>>terminal.err &
      ;;
    st)
      st -g 80x30+0+0 -f 'DejaVu Sans Mono:pixelsize=12' -o "$work/screen" \
        -e dash inside.sh 2>>terminal.err &
      ;;
  esac
  term_pid=$!
}
window_found() { wid=$(xdotool search --pid "$term_pid" 2>/dev/null | tail -1) && [ -n "$wid" ]; }
size_is() { [ "$(stty -F "$(cat tty)" size 2>/dev/null)" = "$1" ]; }
# The window made COLUMNS x ROWS cells, until the terminal has that size.
resize_to() { # COLUMNS ROWS
  xdotool windowsize --usehints "$wid" "$1" "$2"
  poll 5 size_is "$2 $1" || fail "$name: the terminal takes the size $1 x $2"
}
# Sleeps until the process has run SECONDS (from its start time in /proc).
sleep_until_run_for() { # PID SECONDS
  local started up
  started=$(awk '{ print $22 }' "/proc/$1/stat")
  read -r up _ </proc/uptime
  sleep "$(awk -v s="$started" -v u="$up" -v t="$2" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { d = t - (u - s / hz); print (d > 0 ? d : 0) }')"
}
the_show() { sid=$(cat sid 2>/dev/null) && [ -n "$sid" ] && pgrep -s "$sid" -x intro; }
# Where /proc/PID/wchan names nothing, a show at its prompt cannot be told
# from one animating.
animating() { [ "$WCHAN" = 0 ] || ! reading "$1"; }
screen_dumped() { [ "$(wc -l <screen 2>/dev/null)" -ge 30 ]; }
# The screen as the terminal printed it, without trailing blanks and blank
# lines at the end (and st's echo of the CSI 4 i that started it).
dumped_screen() {
  sed -e $'1s/^\e\\[4i//' -e 's/ *$//' screen | awk '{ line[NR] = $0; if ($0 != "") last = NR }
    END { for (i = 1; i <= last; i++) print line[i] }'
}

# One scene: the terminal started, the show found, the shrink and the growth
# at the moment WHEN says (at the prompt, during the animation, during the
# tones), and the checks on the screen after the show.
scene() { # TERMINAL WHEN
  local pid
  name="$1, shrunk $2"
  start_terminal "$1"
  if ! poll 10 the_show >/dev/null || ! poll 5 window_found; then
    fail "$name: the terminal starts the show" "$(cat terminal.err 2>/dev/null)"
    stop_terminal
    return
  fi
  pid=$(the_show)
  case $2 in
    "at the prompt")
      wait_reading "$pid"
      resize_to $SMALL_COLUMNS $SMALL_ROWS
      wait_reading "$pid"
      ;;
    "during the animation")
      # A frame every 0.1 s, the last of its three lines on row k + 2 of
      # frame k, and the prompt at 1.9 s: from 0.8 s on that line is below
      # the small size's last row. The shrink comes at 1.1 s, with time to
      # spare on both sides.
      sleep_until_run_for "$pid" 1.1
      resize_to $SMALL_COLUMNS $SMALL_ROWS
      check "$name: the shrink came before the prompt" animating "$pid"
      sleep 0.3
      ;;
    "during the tones")
      wait_reading "$pid"
      xdotool windowfocus --sync "$wid" key k
      sleep 0.5
      resize_to $SMALL_COLUMNS $SMALL_ROWS
      check "$name: the shrink came before the end" kill -0 "$pid"
      sleep 0.3
      ;;
  esac
  resize_to 80 30
  if [ "$2" != "during the tones" ]; then
    wait_reading "$pid"
    xdotool windowfocus --sync "$wid" key k
  fi
  if ! poll 15 test -s status || ! poll 5 screen_dumped; then
    fail "$name: the show ends and the terminal prints its screen" "$(cat terminal.err 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null
    stop_terminal
    return
  fi
  expect "$name: exit status 0" "$(cat status)" 0
  expect "$name: the terminal's modes as before" "$(cat after)" "$(cat before)"
  expect "$name: the shell's $SHELL_LINES lines where they were, nothing else" \
    "$(dumped_screen)" "$EXPECTED"
  stop_terminal
}

for terminal in xterm st; do
  for when in "at the prompt" "during the animation" "during the tones"; do
    scene "$terminal" "$when"
  done
done

e2e_summary

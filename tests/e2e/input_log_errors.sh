#!/usr/bin/env bash
# An input log that cannot be written, in a real terminal (tmux) under dash:
# a log that cannot be made stops the program before it takes the terminal;
# a log whose writes fail during the show (/dev/full) lets the show play to
# its end, and the program says so in one line once the terminal is given
# back, with exit status 1; an empty name is a usage error.
#   input_log_errors.sh PATH-TO-INTRO
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
command -v dash >/dev/null || { echo "input_log_errors.sh: needs dash"; exit 1; }
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT
export TMUX_TMPDIR=$work
export SDL_AUDIODRIVER=dummy
unset TMUX
ln -s "$(realpath "$1")" "$work/intro"
. "$here/scene_lib.sh"
USAGE="usage: intro [--window | --terminal] [--mute] [--plain] [--pixels HOW]
             [--look LOOK] [--input-log FILE] [--help] [--version]"

never_taken() {
  expect "$TITLE: the terminal never taken" "$(log_since "$START" | grep -c $'\e\\[?1049h')" 0
}

writes_fail() {
  scene "a log whose writes fail (/dev/full)"
  launch './intro --input-log /dev/full; echo $? >s'
  pid=$(pid_of intro)
  prompt_in_full "$TITLE: the show plays: the prompt under the last frame"
  key_then_burst "$pid"
  after_end 1 'intro: the input log /dev/full was not written in full: No space left on device' '$'
}

cannot_be_made() {
  scene "a log that cannot be made"
  launch './intro --input-log /nonexistent/input.log; echo $? >s'
  after_end 2 'intro: /nonexistent/input.log: No such file or directory' '$'
  never_taken
}

empty_name() { # TITLE, COMMAND
  scene "$1"
  launch "$2; echo \$? >s"
  after_end 2 'intro: --input-log needs a file name' "$USAGE" '$'
  never_taken
}

writes_fail
cannot_be_made
empty_name "an empty name after =" './intro --input-log='
empty_name "an empty name" "./intro --input-log ''"
e2e_stop
e2e_summary

#!/usr/bin/env bash
# The show under a small stack limit (ulimit -s), in a real terminal (tmux)
# under dash: the whole show plays, its sound included, and the terminal is
# given back as it was; below the smallest stack the show can play in, it
# says so in one line and ends with status 2 before taking the terminal.
#   small_stack.sh PATH-TO-INTRO
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
command -v dash >/dev/null || { echo "small_stack.sh: needs dash"; exit 1; }
work=$(mktemp -d)
trap 'e2e_stop; rm -rf "$work"' EXIT
export TMUX_TMPDIR=$work
unset TMUX
ln -s "$(realpath "$1")" "$work/intro"
. "$here/scene_lib.sh"

# The whole show with the stack limit given, its sound written by SDL's disk
# writer: the sound's thread ran too.
whole_show() { # KB
  scene "a stack of $1 KB"
  rm -f "$work/sound.raw"
  launch "(ulimit -s $1; SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw SDL_DISKAUDIODELAY=0 ./intro); echo \$? >s"
  pid=$(pid_of intro)
  prompt_in_full "$TITLE: the prompt under the last frame"
  key_then_burst "$pid"
  after_end 0 '$'
  check "$TITLE: the tones were played" test -s "$work/sound.raw"
}

# Below what the show needs (the dynamic loader itself needs some 12 KB):
# one line, before the terminal is taken.
too_small() {
  scene "a stack of 24 KB"
  launch "(ulimit -s 24; ./intro); echo \$? >s"
  after_end 2 'intro: a stack of 24 KB is too small for the show; it needs 32 KB (ulimit -s)' '$'
  expect "$TITLE: the terminal never taken" "$(log_since "$START" | grep -c $'\e\\[?1049h')" 0
}

for kb in 64 128; do whole_show "$kb"; done
too_small
e2e_stop
e2e_summary

#!/usr/bin/env bash
# The show in pixels in real terminal emulators under an X server of its
# own: xterm started as a VT340 (sixel) and kitty (the kitty graphics
# protocol), each in a window of 80 x 26 cells.
#
# In each, with --pixels auto (the default): at the prompt and on the
# credits page (a second after the key) the window's picture is the one
# pixels_reference draws for that frame at the size the terminal's cells
# give the 80 x 25 screen, compared cell by cell of the PC's screen (each
# pixel taken to the nearest of the 16 colours, as the sixel picture is
# drawn: at most 5% of a cell's pixels may differ, and none in most); no
# text is on the terminal's screen meanwhile (kitty) ; after the show's end
# no picture is left in the window, the status is 0 and the terminal's
# modes are as before. With --pixels off the same terminals show the text
# show: the prompt's text on the terminal's screen and no picture; and so
# does the show inside tmux inside xterm as a VT340, where it asks nothing
# about pictures: the pane shows the prompt and no byte of a question. A
# SIGTERM at the prompt leaves no picture in either terminal.
#   terminal_pixels.sh PATH-TO-INTRO PATH-TO-PIXELS-REFERENCE
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
for tool in dash xterm kitty xdotool import convert python3; do
  command -v $tool >/dev/null || { echo "terminal_pixels.sh: needs $tool"; exit 1; }
done
e2e_under_xvfb 1600x1000 "$0" "$@"
work=$(mktemp -d)
[ -n "${PIXELS_E2E_KEEP:-}" ] && echo "work: $work"
term_pid=""
stop_terminal() {
  [ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null && wait "$term_pid" 2>/dev/null
  term_pid=""
  return 0
}
trap 'stop_terminal; [ -n "${PIXELS_E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
ln -s "$(realpath "$1")" "$work/intro"
reference=$(realpath "$2")
. "$here/scene_lib.sh"
export SDL_AUDIODRIVER=dummy
# kitty draws with OpenGL 3.3: Mesa's software rasteriser here.
export LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2
cd "$work"

cat >inside.sh <<'EOF2'
ps -o sid= -p $$ | tr -d ' ' >sid
tty >tty
stty -g >before
./intro $INTRO_ARGS; echo $? >status
stty -g >after
exec sleep 60
EOF2

start_terminal() { # xterm | kitty | tmux
  rm -f sid tty status before after screen text kitty.sock
  case $1 in
    tmux)
      xterm -ti vt340 -geometry 80x26+0+0 -b 0 +sb -fa 'DejaVu Sans Mono' -fs 10 \
        -e tmux -L "pixels-e2e-$$" -f /dev/null new-session \; set status off \; \
        set escape-time 0 \; send-keys "dash inside.sh" Enter 2>>terminal.err &
      ;;
    xterm)
      xterm -ti vt340 -geometry 80x26+0+0 -b 0 +sb -fa 'DejaVu Sans Mono' -fs 10 \
        -xrm "*printerCommand: cat >$work/screen" -xrm '*printAttributes: 0' \
        -xrm '*printerAutoClose: true' -e dash inside.sh 2>>terminal.err &
      ;;
    kitty)
      kitty --config NONE -o font_family='DejaVu Sans Mono' -o font_size=11 \
        -o remember_window_size=no -o initial_window_width=80c -o initial_window_height=26c \
        -o window_padding_width=0 -o enable_audio_bell=no -o allow_remote_control=yes \
        --listen-on "unix:$work/kitty.sock" dash inside.sh 2>>terminal.err &
      ;;
  esac
  term_pid=$!
}
window_found() { wid=$(xdotool search --pid "$term_pid" 2>/dev/null | tail -1) && [ -n "$wid" ]; }
the_show() { sid=$(cat sid 2>/dev/null) && [ -n "$sid" ] && pgrep -s "$sid" -x intro; }

# The terminal's cell in pixels, as the kernel has it for its pty:
# "WIDTH HEIGHT".
cell_size() {
  python3 - "$(cat tty)" <<'PY'
import fcntl, struct, sys, termios
with open(sys.argv[1], "rb", buffering=0) as tty:
    rows, cols, xpixel, ypixel = struct.unpack("HHHH", fcntl.ioctl(tty, termios.TIOCGWINSZ, b"\0" * 8))
print(xpixel // cols, ypixel // rows)
PY
}

# The terminal's text screen: xterm's print-screen (CSI i, written to its
# pty while the show waits) or kitty's remote control.
screen_text_of() { # xterm | kitty
  rm -f screen
  case $1 in
    xterm)
      printf '\033[i' >"$(cat tty)"
      poll 5 test -s screen && sed 's/ *$//' screen
      ;;
    kitty) kitty @ --to "unix:$work/kitty.sock" get-text | sed 's/ *$//' ;;
    tmux) tmux -L "pixels-e2e-$$" capture-pane -p | sed 's/ *$//' ;;
  esac
}

# "OK ..." when the window's picture (a screenshot) matches the reference
# cell by cell somewhere near the top left; else why not.
compare() { # SHOT REFERENCE
  python3 - "$1" "$2" <<'PY'
import subprocess, sys
def load(path):
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout.split())
    return w, h, subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
sw, sh, shot = load(sys.argv[1])
rw, rh, ref = load(sys.argv[2])
vga = [(0,0,0),(0,0,170),(0,170,0),(0,170,170),(170,0,0),(170,0,170),(170,85,0),(170,170,170),
       (85,85,85),(85,85,255),(85,255,85),(85,255,255),(255,85,85),(255,85,255),(255,255,85),(255,255,255)]
cache = {}
def nearest(p):
    if p not in cache:
        cache[p] = min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(p, vga[i])))
    return cache[p]
def classes(data, w, x0, y0, cw, ch):
    out = []
    for y in range(y0, y0 + ch):
        row = data[3 * (y * w + x0): 3 * (y * w + x0 + cw)]
        out.append([nearest(tuple(row[3 * i: 3 * i + 3])) for i in range(cw)])
    return out
# The 4:3 picture within the reference, and its 80 x 25 cells.
if rw * 3 > rh * 4:
    dh, dw = rh, round(rh * 4 / 3)
else:
    dw, dh = rw, round(rw * 3 / 4)
dx, dy = (rw - dw) // 2, (rh - dh) // 2
refc = classes(ref, rw, 0, 0, rw, rh)
allc = classes(shot, sw, 0, 0, sw, sh)
best = None
for oy in range(0, 9):
    for ox in range(0, 9):
        if ox + rw > sw or oy + rh > sh:
            continue
        shotc = [row[ox:ox + rw] for row in allc[oy:oy + rh]]
        bad_cells, worst = 0, 0.0
        for r in range(25):
            for c in range(80):
                x0, x1 = dx + c * dw // 80, dx + (c + 1) * dw // 80
                y0, y1 = dy + r * dh // 25, dy + (r + 1) * dh // 25
                n = (x1 - x0) * (y1 - y0)
                diff = sum(1 for y in range(y0, y1) for x in range(x0, x1) if shotc[y][x] != refc[y][x])
                worst = max(worst, diff / n)
                if diff / n > 0.05:
                    bad_cells += 1
        # Outside the 4:3 picture: black.
        border = sum(1 for y in range(rh) for x in range(rw)
                     if not (dx <= x < dx + dw and dy <= y < dy + dh) and shotc[y][x] != 0)
        score = (bad_cells, border, worst)
        if best is None or score < best[0]:
            best = (score, ox, oy)
        if bad_cells == 0 and border == 0:
            break
    if best and best[0][0] == 0 and best[0][1] == 0:
        break
(bad, border, worst), ox, oy = best
if bad == 0 and border == 0:
    print(f"OK at +{ox}+{oy}, the worst cell {worst:.1%} off")
else:
    print(f"{bad} cells differ, {border} pixels of the margins not black (best at +{ox}+{oy}, worst cell {worst:.1%})")
PY
}

# "UNIFORM" when the window shows no picture: all but a cell's worth of its
# pixels one colour (the cursor of the shell's terminal may be there).
no_picture() { # SHOT
  python3 - "$1" <<'PY'
import subprocess, sys, collections
w, h = map(int, subprocess.run(["identify", "-format", "%w %h", sys.argv[1]], capture_output=True, text=True).stdout.split())
data = subprocess.run(["convert", sys.argv[1], "-depth", "8", "rgb:-"], capture_output=True).stdout
counts = collections.Counter(data[i:i + 3] for i in range(0, len(data), 3))
other = w * h - counts.most_common(1)[0][1]
print("UNIFORM" if other <= 30 * 30 else f"{other} pixels not the background")
PY
}

# The show started in TERMINAL and waiting at its prompt, a moment after it
# is drawn; else a failure named NAME, the terminal stopped, and status 1.
prompt_in() { # TERMINAL NAME
  start_terminal "$1"
  if ! poll 20 the_show >/dev/null || ! poll 10 window_found; then
    fail "$2: the terminal starts the show" "$(cat terminal.err 2>/dev/null)"
    stop_terminal
    return 1
  fi
  wait_reading "$(the_show)"
  sleep 0.5
}

scene() { # TERMINAL PIXELS
  local pid w h said name="$1, --pixels $2"
  export INTRO_ARGS="--mute --pixels $2"
  prompt_in "$1" "$name" || return
  pid=$(the_show)
  read -r w h <<<"$(cell_size)"
  if [ "$2" = off ] || [ "$1" = tmux ]; then
    expect "$name: the prompt as text" "$(screen_text_of "$1" | awk 'NF { last = NR } { line[NR] = $0 } END { for (i = 1; i <= last; i++) print line[i] }')" "$PROMPT"
    import -window "$wid" shot-prompt.png
    "$reference" $((80 * w)) $((25 * h)) prompt ref-prompt.ppm
    said=$(compare shot-prompt.png ref-prompt.ppm)
    check "$name: no picture of the prompt ($said)" test "${said#OK}" = "$said"
  else
    import -window "$wid" shot-prompt.png
    "$reference" $((80 * w)) $((25 * h)) prompt ref-prompt.ppm
    said=$(compare shot-prompt.png ref-prompt.ppm)
    check "$name: the prompt's picture, cells of $w x $h ($said)" grep -q '^OK' <<<"$said"
    [ "$1" = kitty ] && expect "$name: no text under the picture" "$(screen_text_of kitty | tr -d ' \n')" ""
  fi
  xdotool windowfocus --sync "$wid" key k
  sleep 1
  if [ "$2" != off ] && [ "$1" != tmux ]; then
    import -window "$wid" shot-credits.png
    "$reference" $((80 * w)) $((25 * h)) credits ref-credits.ppm
    said=$(compare shot-credits.png ref-credits.ppm)
    check "$name: the credits page's picture ($said)" grep -q '^OK' <<<"$said"
  fi
  if ! poll 15 test -s status; then
    fail "$name: the show ends" "$(cat terminal.err 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null
    stop_terminal
    return
  fi
  sleep 0.5
  expect "$name: exit status 0" "$(cat status)" 0
  expect "$name: the terminal's modes as before" "$(cat after)" "$(cat before)"
  import -window "$wid" shot-end.png
  said=$(no_picture shot-end.png)
  [ "$1" = tmux ] || expect "$name: no picture left after the end" "$said" UNIFORM
  [ -n "${PIXELS_E2E_KEEP:-}" ] && for f in shot-*.png; do mv "$f" "$1-$2-$f"; done
  [ "$1" = tmux ] && tmux -L "pixels-e2e-$$" kill-server 2>/dev/null
  stop_terminal
}

for terminal in xterm kitty; do
  for pixels in auto off; do
    scene "$terminal" "$pixels"
  done
done
scene tmux auto

# Ended by SIGTERM at the prompt, the show leaves no picture, and the
# terminal's modes are as before. (A stop is not tried here: the terminal's
# shell runs the show without job control, so its group is orphaned and the
# kernel does not stop it; the pty tests stop it under a shell of their own.)
signals() { # TERMINAL
  local pid name="$1, SIGTERM"
  export INTRO_ARGS="--mute"
  prompt_in "$1" "$name" || return
  pid=$(the_show)
  import -window "$wid" shot-prompt.png
  check "$name: a picture at the prompt" test "$(no_picture shot-prompt.png)" != UNIFORM
  kill -TERM "$pid"
  poll 10 test -s status || fail "$name: SIGTERM ends the show"
  sleep 0.5
  expect "$name: the status of SIGTERM" "$(cat status)" 143
  expect "$name: the terminal's modes as before" "$(cat after)" "$(cat before)"
  import -window "$wid" shot-ended.png
  expect "$name: ended, no picture left" "$(no_picture shot-ended.png)" UNIFORM
  [ -n "${PIXELS_E2E_KEEP:-}" ] && for f in shot-*.png; do mv "$f" "$1-signals-$f"; done
  stop_terminal
}
signals xterm
signals kitty

e2e_summary

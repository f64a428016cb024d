#!/usr/bin/env bash
# The window's pictures as the X server has them, at each whole-number
# scale 1, 2 and 3 (the window's inside 720N x 540N), against the pictures
# the recorder draws at that size (--aspect 4:3 --scale N): frame 1 (the
# first picture that is not all black), frame 19 with the prompt (the
# picture that stays), and the credits page after a key. Between the prompt
# and the key: keys that give the show nothing leave it waiting.
#   window_frames.sh PATH-TO-INTRO PATH-TO-INTRO-RECORD PATH-TO-WINDOW-WATCH
#
# The pictures must be the same pixel for pixel: the window draws the
# monitor's picture in software at its own size and the graphics card only
# copies it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
# A screen big enough for the window at scale 3 (2160 x 1620); the watcher
# moves the window to the top left corner at the size wanted before its
# first frame (Xvfb has no window manager to refuse it).
e2e_under_xvfb 2200x1700 "$0" "$@"
intro=$(realpath "$1")
record=$(realpath "$2")
watch=$(realpath "$3")
work=$(mktemp -d)
[ -n "${WINDOW_E2E_KEEP:-}" ] && echo "work: $work"
trap '[ -n "${WINDOW_E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
export LP_NUM_THREADS=2

# "PIXELS LEVELS": how many pixels of two pictures differ, and by how many
# levels at most in a channel; "all 255" when their sizes differ.
difference() {
  python3 - "$1" "$2" <<'PY'
import subprocess, sys
def rgb(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout
    w, h = map(int, size.split())
    return w, h, subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
wa, ha, a = rgb(sys.argv[1])
wb, hb, b = rgb(sys.argv[2])
if (wa, ha) != (wb, hb):
    print("all 255")
    sys.exit()
pixels = levels = 0
for i in range(0, len(a), 3):
    d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
    if d:
        pixels += 1
        levels = max(levels, d)
print(pixels, levels)
PY
}
# No pixel may differ.
same() { [ "$1" = 0 ]; }
compare_picture() {
  local name=$1 window=$2 recorder=$3
  if [ ! -s "$window" ]; then
    fail "$name: the window's picture was not taken"
    return
  fi
  read -r pixels levels <<<"$(difference "$window" "$recorder")"
  if same "$pixels"; then
    pass "$name: as the recorder draws it, pixel for pixel"
  else
    fail "$name: differs from the recorder's ($pixels pixels, by at most $levels levels)"
  fi
}

# The key that answers the prompt at each scale: a letter, an arrow, a
# function key. The show takes any key that gives it a character, or 00h
# and a scan code of its list (arrows and function keys among them).
declare -A answer=([1]=k [2]=Right [3]=F1)

for n in 1 2 3; do
  w=$((720 * n)) h=$((540 * n))
  dir="$work/$n"
  mkdir -p "$dir/gif"
  # --- What the recorder draws at that size ----------------------------------
  "$record" --aspect 4:3 --scale "$n" --gif "$dir/show.gif"
  # The frames to the credits page are enough (they build on the first).
  convert "$dir/show.gif[0-24]" -coalesce "$dir/gif/f%03d.png"
  # The prompt, "Press a key..." on row 23 (lines 475-496 at 720 x 540), is
  # on the screen until the credits page clears it: its frame is the last
  # with that row lit, and the credits page the next.
  row="$((126 * n))x$((22 * n))+0+$((475 * n))"
  prompt="" credits=""
  for f in "$dir"/gif/f*.png; do
    lit=$(convert "$f" -crop "$row" +repage -format '%[fx:maxima]' info:)
    if [ "$lit" != 0 ]; then
      prompt=$f credits=""
    elif [ -n "$prompt" ] && [ -z "$credits" ]; then
      credits=$f
    fi
  done

  # --- What the window shows -------------------------------------------------
  key=${answer[$n]}
  "$watch" --size "${w}x${h}" --timeout 40 --log "$dir/watch.log" \
    --step "lit save $dir/frame1.png" \
    --step "still 500 save $dir/prompt.png" \
    --step "now key KP_Begin" --step "now key ctrl+Up" \
    --step "still 400 save $dir/dropped.png" \
    --step "now key $key" \
    --step "change" --step "still 300 save $dir/credits.png" \
    -- "$intro" --window >/dev/null 2>"$dir/watch.err"
  status=$?
  check "scale $n: the watcher saw every step (status $status)" test "$status" = 0
  if [ "$status" != 0 ]; then
    sed 's/^/       /' "$dir/watch.err" "$dir/watch.log" | tail -n 20
  fi
  first_size=$(awk '$1 == "picture" && / black=0/ { sub("size=", "", $5); print $5; exit }' "$dir/watch.log")
  check "scale $n: the first picture with anything lit is ${w}x${h} ($first_size)" \
    test "$first_size" = "${w}x${h}"
  compare_picture "scale $n, frame 1" "$dir/frame1.png" "$dir/gif/f000.png"
  compare_picture "scale $n, frame 19 with the prompt" "$dir/prompt.png" "$prompt"
  # Keypad 5 without Num Lock (4Ch) and Ctrl-Up (8Dh with E0h) give the
  # show nothing: the prompt stays, the window unchanged, the show alive.
  read -r pixels _ <<<"$(difference "$dir/dropped.png" "$dir/prompt.png")"
  check "scale $n: keypad 5 and Ctrl-Up leave the prompt waiting ($pixels pixels differ)" \
    test "$pixels" = 0
  between=$(awk -v k="keysym=$key" '$1 == "key" && $3 == "keysym=KP_Begin" { on = 1; next }
    on && $1 == "key" && $3 == k { exit } on && ($1 == "picture" || $1 == "exit") { n++ }
    END { print n + 0 }' "$dir/watch.log")
  check "scale $n: nothing new on the screen and no exit until $key ($between events)" \
    test "$between" = 0
  # The first change after the key is the credits page, whole.
  credits_seq=$(awk '$1 == "saved" && $3 ~ /credits.png$/ { print $4 }' "$dir/watch.log")
  first_after=$(awk -v k="keysym=$key" '$1 == "key" && $3 == k { on = 1; next }
    on && $1 == "picture" { print $3; exit }' "$dir/watch.log")
  check "scale $n: $key brings the credits page at once ($first_after, kept as $credits_seq)" \
    test -n "$first_after" -a "$first_after" = "$credits_seq"
  compare_picture "scale $n, the credits page after $key" "$dir/credits.png" "$credits"
done

e2e_summary

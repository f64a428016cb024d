#!/usr/bin/env bash
# The Debian packages as a user gets them: tyrn-intro and tyrn-intro-record
# unpacked into a folder of their own (dpkg -x), their files where the
# distribution looks for them, their dependencies, their programs run from
# there (the show once to its end in a tmux server of its own, with a key at
# its prompt; the recorder writing every output), their manual pages
# rendered by man, and the desktop's files checked by their validators.
#   tests/package/check.sh FOLDER-WITH-THE-DEBS      (make deb writes build/deb)
set -u
folder=$(realpath "$1")
source_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
# A tmux server of its own, its socket in the work folder.
socket="tyrn-package-$$"
tm() { TMUX_TMPDIR=$work tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

passes=0 fails=0
pass() { passes=$((passes + 1)); echo "ok   - $1"; }
fail() { fails=$((fails + 1)); echo "FAIL - $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/       /'; }
check() { local name=$1; shift; if "$@" >/dev/null 2>&1; then pass "$name"; else fail "$name"; fi; }
expect() { # NAME SEEN EXPECTED
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "$(printf -- '--- expected:\n%s\n--- seen:\n%s' "$3" "$2")"; fi
}

show_deb=$(ls "$folder"/tyrn-intro_*.deb 2>/dev/null | head -n 1)
record_deb=$(ls "$folder"/tyrn-intro-record_*.deb 2>/dev/null | head -n 1)
root=$work/root
if [ -z "$show_deb" ] || [ -z "$record_deb" ] ||
   ! dpkg -x "$show_deb" "$root" || ! dpkg -x "$record_deb" "$root"; then
  fail "dpkg -x unpacks tyrn-intro and tyrn-intro-record from $folder"
  echo "$passes passed, $fails failed"
  exit 1
fi
version=$(dpkg-deb -f "$show_deb" Version)
show=$root/usr/games/tyrn-intro
recorder=$root/usr/bin/tyrn-intro-record

# --- The files ------------------------------------------------------------------
# Each package's files, and nothing of the other's.
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort; }
show_files=(
  usr/games/tyrn-intro
  usr/libexec/tyrn-intro/intro-window
  usr/share/doc/tyrn-intro/changelog.gz
  usr/share/doc/tyrn-intro/copyright
  usr/share/man/man6/tyrn-intro.6.gz
  usr/share/man/man6/tyrn-intro-window.6.gz
  usr/share/metainfo/tyrn-intro.metainfo.xml
)
# The window program's desktop entry and icon, where the source has them.
[ -f "$source_root/data/tyrn-intro.desktop" ] &&
  show_files+=(usr/share/applications/tyrn-intro.desktop)
if [ -f "$source_root/data/tyrn-intro.png" ]; then
  icon=$(cd "$root" && compgen -G 'usr/share/icons/hicolor/*x*/apps/tyrn-intro.png' | head -n 1)
  show_files+=("${icon:-usr/share/icons/hicolor/SIZE/apps/tyrn-intro.png}")
fi
expect "tyrn-intro holds the show, its manual pages, metainfo and copyright" \
  "$(files_of "$show_deb")" \
  "$(printf '%s\n' "${show_files[@]}" | sort)"
expect "tyrn-intro-record holds the recorder, its manual page and copyright" \
  "$(files_of "$record_deb")" \
  "$(printf '%s\n' usr/bin/tyrn-intro-record usr/share/doc/tyrn-intro-record/changelog.gz \
       usr/share/doc/tyrn-intro-record/copyright usr/share/man/man1/tyrn-intro-record.1.gz)"
check "the programs are executable" test -x "$show" -a -x "$recorder"

# shlibs finds the linked libraries; the rest is said by hand: SDL 2, which
# the show loads itself, and the font package the recorder reads.
depends_on() { dpkg-deb -f "$1" Depends | tr ',' '\n' | awk '{ print $1 }' | grep -qxF "$2"; }
for d in libsdl2-2.0-0 libstdc++6 libc6; do
  check "tyrn-intro depends on $d" depends_on "$show_deb" "$d"
done
for d in console-data libsndfile1 libpng16-16 libgif7 zlib1g libstdc++6 libavcodec59 libavformat59 \
  libavutil57; do
  check "tyrn-intro-record depends on $d" depends_on "$record_deb" "$d"
done

# Each program names itself by the name it is installed as.
expect "tyrn-intro --version is the package's" "$("$show" --version)" "tyrn-intro $version"
expect "tyrn-intro-record --version is the package's" "$("$recorder" --version)" \
  "tyrn-intro-record $version"

# --- The show, once to its end, in an 80 x 25 tmux pane --------------------------
# The sound through SDL's disk writer into a file: the library the show
# loads at the first tone is the one the package depends on.
tm new-session -d -x 80 -y 25 -s package \
  "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color PS1='$ ' bash --norc --noprofile"
tm set-option -g status off >/dev/null
screen() { tm capture-pane -t package -p 2>/dev/null; }
wait_for() { # PATTERN SECONDS
  local deadline=$(($(date +%s) + $2))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    screen | grep -qE -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
wait_for '^\$' 5
tm send-keys -t package -l "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw SDL_DISKAUDIODELAY=0 $show; echo \"status=\$?\" >$work/status; echo done"
tm send-keys -t package Enter
if wait_for '^Press a key\.\.\.' 15; then
  pass "the show comes to its prompt"
  check "the prompt stands under the label's name" grep -q 'DJ TYRN HARDCORE RECORDS' <<<"$(screen)"
  tm send-keys -t package -l k
  check "the key brings the credits page" wait_for '^Coded by Mik Rovan' 5
  if wait_for '^done$' 20; then
    expect "the show ends with status 0" "$(cat "$work/status")" "status=0"
    expect "the terminal is back on its normal screen" \
      "$(tm display-message -p -t package '#{alternate_on}')" 0
    # 32-bit float samples; the tones make most of them not zero.
    sounding=$(od -An -v -tx4 -w4 "$work/sound.raw" 2>/dev/null | grep -cv ' 00000000$')
    if [ "${sounding:-0}" -gt 48000 ]; then
      pass "the tones reached the sound library ($sounding samples sounding)"
    else
      fail "the tones reached the sound library" "${sounding:-no} samples sounding"
    fi
  else
    fail "the show ends after the key" "$(screen)"
  fi
else
  fail "the show comes to its prompt" "$(screen)"
fi
tm kill-server >/dev/null 2>&1

# --- The recorder, with the console font the package depends on -----------------
out=$work/record
mkdir -p "$out"
if "$recorder" --cast "$out/show.cast" --wav "$out/show.wav" --gif "$out/show.gif" \
  --png "$out/show.png" --tones "$out/tones.csv" 2>"$out/err"; then
  pass "tyrn-intro-record writes every output"
  expect "the outputs are what they say" \
    "$(head -c 4 "$out/show.wav"; echo; head -c 6 "$out/show.gif"; echo; tail -c +2 "$out/show.png" | head -c 3; echo; head -c 13 "$out/show.cast")" \
    "$(printf 'RIFF\nGIF89a\nPNG\n{"version": 2')"
else
  fail "tyrn-intro-record writes every output" "$(cat "$out/err")"
fi
# The video through the FFmpeg libraries the package depends on.
if "$recorder" --video "$out/show.mp4" --scale 1 2>"$out/err"; then
  expect "tyrn-intro-record --video writes an MP4" "$(head -c 8 "$out/show.mp4" | tail -c 4)" ftyp
else
  fail "tyrn-intro-record --video writes an MP4" "$(cat "$out/err")"
fi

# --- The manual pages ------------------------------------------------------------
for page in man6/tyrn-intro.6.gz man6/tyrn-intro-window.6.gz man1/tyrn-intro-record.1.gz; do
  name=$(basename "$page" .gz)
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/$page" 2>"$work/man.err")
  if grep -q '^NAME' <<<"$text" && grep -qE "^ +${name%.*} - " <<<"$text" &&
     grep -q '^SYNOPSIS' <<<"$text" && [ ! -s "$work/man.err" ]; then
    pass "man -l renders $name without a warning ($(wc -l <<<"$text") lines)"
  else
    fail "man -l renders $name without a warning" "$(cat "$work/man.err"; head -n 5 <<<"$text")"
  fi
done

# --- The desktop's files -----------------------------------------------------------
if appstreamcli validate --no-net "$root/usr/share/metainfo/tyrn-intro.metainfo.xml" \
  >"$work/appstream" 2>&1; then
  pass "appstreamcli validate --no-net passes the metainfo"
else
  fail "appstreamcli validate --no-net passes the metainfo" "$(cat "$work/appstream")"
fi
if [ -f "$root/usr/share/applications/tyrn-intro.desktop" ]; then
  if desktop-file-validate "$root/usr/share/applications/tyrn-intro.desktop" >"$work/desktop" 2>&1 &&
     [ ! -s "$work/desktop" ]; then
    pass "desktop-file-validate passes the desktop entry"
  else
    fail "desktop-file-validate passes the desktop entry" "$(cat "$work/desktop")"
  fi
fi

echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]

#!/usr/bin/env bash
# The window's end whatever the X server does, under Xvfb: the window
# destroyed by another program, or the connection to the server cut off
# (XKillClient, as xkill does), at the prompt, on the credits page and
# during the tones, ends the show within a second as a close does (status
# 143), with nothing said and nothing left running, and during the tones
# with the speaker silent before the sound device closed. Then what the
# show leaves of the desktop's session bus where there is none (no daemon
# launched, in the window or in the terminal's show), and what it says when
# DISPLAY names no X server.
#   window_ends.sh PATH-TO-INTRO PATH-TO-WINDOW-WATCH PATH-TO-SDL-HOLD
# (sdl_hold: a library whose SDL_DestroyWindow never returns, preloaded to
# hold SDL in the window's end.)
# WINDOW_ENDS_RUNS=N runs each end N times (default 3).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
e2e_under_xvfb 1080x810 "$0" "$@"
intro=$(realpath "$1")
watch=$(realpath "$2")
hold=$(realpath "$3")
runs=${WINDOW_ENDS_RUNS:-3}
work=$(mktemp -d)
[ -n "${WINDOW_E2E_KEEP:-}" ] && echo "work: $work"
trap '[ -n "${WINDOW_E2E_KEEP:-}" ] || rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy
export LP_NUM_THREADS=2
# No session bus to be found: the show must not launch one.
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR

# The bus daemons (and their launchers) on this X server: an autolaunched
# bus keeps the DISPLAY it was launched for.
bus_processes() {
  local p
  for p in $(pgrep -x dbus-daemon) $(pgrep -x dbus-launch); do
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "DISPLAY=$DISPLAY" && echo "$p"
  done
  return 0
}
bus_count() { bus_processes | wc -l; }
# Ends them (a daemon launched from a process whose ending signals were
# blocked has them blocked too), so that each check starts with none.
end_buses() {
  local p
  for p in $(bus_processes); do kill -KILL "$p" 2>/dev/null; done
  sleep 0.2
}

# The show under the watcher, in a session of its own: its log in
# $work/watch.log, what it said in $work/said, its session in $session.
watched() {
  setsid "$watch" --timeout 20 --log "$work/watch.log" "$@" --step exit -- "$intro" --window \
    >"$work/said" 2>&1 &
  session=$!
  wait "$session"
  watched_status=$?
}
# Milliseconds from the log's event $1 to the show's exit, and its end.
ms_to_exit() {
  awk -v e="$1" '$1 == e { t = $2 } $1 == "exit" && NR > 1 { x = $2 }
    END { if (t == "" || x == "") print "none"; else printf "%d\n", x - t }' "$work/watch.log"
}
exit_of() { awk '$1 == "exit" && NR > 1 { print $3 }' "$work/watch.log"; }
left_in_session() { pgrep -s "$session" | wc -l; }

# --- No session bus: none launched, none left --------------------------------
# First, while this X server is new: a bus launched for it stays for it.
if command -v dbus-launch >/dev/null && command -v dbus-send >/dev/null; then
  before=$(bus_count)
  watched --step "still 500" --step "now key k" --step "after 500 close"
  check "the window started and closed ($(exit_of))" test "$(exit_of)" = status=143
  check "the window leaves no bus daemon behind ($before before, $(bus_count) after)" \
    test "$(bus_count)" = "$before"
  end_buses
  # The terminal's show (when the program given is intro, which has it), its
  # sound through SDL (its dummy driver) on this display, typed on until it
  # ends by itself after the tones.
  if [ "$(basename "$intro")" = intro ] && command -v tmux >/dev/null; then
    e2e_start
    e2e_type "DISPLAY=$DISPLAY XAUTHORITY=${XAUTHORITY:-} SDL_AUDIODRIVER=dummy '$intro' --terminal; echo \"end \$?\""
    e2e_key Enter
    e2e_wait_for 'Press a key' 15 >/dev/null
    e2e_type k
    check "the terminal's show plays its tones and ends by itself" e2e_wait_for '^end 0' 20
    # Counted while the terminal is still there: a bus launched from its
    # shell's session would go with it.
    check "the terminal's show leaves no bus daemon behind ($before before, $(bus_count) after)" \
      test "$(bus_count)" = "$before"
    e2e_stop
    end_buses
  else
    echo "# no intro or no tmux: the terminal's show is not tried"
  fi
  # The control: a bus client here, as the show was, does launch a daemon
  # (so the counts above could have told one); it is ended again.
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId \
    >/dev/null 2>&1
  check "a bus client on this display launches a daemon, as SDL's start would have" \
    test "$(bus_count)" -gt "$before"
  end_buses
else
  echo "# no dbus-launch or dbus-send: the session bus is not tried"
fi

# The watcher's steps to the end $2 at $1: at the prompt (the picture
# still for half a second once the animation is over), on the credits page
# (its picture shown after the key), and during the tones (which follow the
# key for two seconds).
steps_for() {
  case $1 in
    prompt) steps=(--step "still 500" --step "now $2") ;;
    credits) steps=(--step "still 500" --step "now key k" --step "change" --step "now $2") ;;
    tones) steps=(--step "still 500" --step "now key k" --step "change" --step "after 800 $2") ;;
  esac
}
for phase in prompt credits tones; do
  for act in destroy kill; do
    bad=0 worst=0 what=""
    for i in $(seq "$runs"); do
      steps_for "$phase" "$act"
      watched "${steps[@]}"
      ms=$(ms_to_exit "$act")
      status=$(exit_of)
      left=$(left_in_session)
      if [ "$watched_status" != 0 ] || [ "$ms" = none ] || [ "$ms" -ge 1000 ] ||
        [ "$status" != status=143 ] || [ -s "$work/said" ] || [ "$left" != 0 ]; then
        bad=$((bad + 1))
        what="run $i: watcher $watched_status, ${status:-no exit} after ${ms} ms, $left left, said: $(head -c 300 "$work/said")"
      elif [ "$ms" -gt "$worst" ]; then
        worst=$ms
      fi
    done
    if [ "$bad" = 0 ]; then
      pass "$act at the $phase: the show ends as a close does (143), silently, nothing left, within 1 s ($runs runs, the longest $worst ms)"
    else
      fail "$act at the $phase: $bad of $runs runs did not end as a close does within 1 s" "$what"
    fi
  done
done

# --- During the tones: the speaker falls silent before the device closes -----
# SDL's disk writer keeps what the device played (48 kHz mono, 32-bit
# floats): the last 512 samples silent and sound before them, whether the
# window was destroyed or the connection cut off.
tail_peak() { python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
samples = struct.unpack("<%df" % (len(data) // 4), data[: len(data) // 4 * 4])
end, before = samples[-512:], samples[-48000:-512]
print("%.4f %.4f" % (max(map(abs, end), default=1), max(map(abs, before), default=0)))' "$1"; }
for act in destroy kill; do
  rm -f "$work/sound.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" SDL_DISKAUDIODELAY=0 \
    watched --step "still 500" --step "now key k" --step "after 800 $act"
  read -r end_peak before_peak < <(tail_peak "$work/sound.raw")
  check "$act during the tones: the speaker sounded, then fell silent before the device closed (peak $before_peak, then $end_peak)" \
    test "$(exit_of)" = status=143 -a "$end_peak" = 0.0000 -a "$before_peak" != 0.0000
done

# --- SDL held in the window's end ---------------------------------------------
# Its window's destroy never returns: a close, and SIGTERM, end the show all
# the same, within the end's deadline, as they would have (143; killed by
# SIGTERM), with nothing left. (A preloaded library comes before the
# address sanitizer's runtime: its check of that order is left out.)
held() {
  LD_PRELOAD=$hold ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 watched "$@"
}
# Whether the show just watched ended with $1 within a second of the
# watcher's $2, leaving nothing.
ended_within_a_second() {
  local ms
  ms=$(ms_to_exit "$2")
  [ "$(exit_of)" = "$1" ] && [ "$ms" != none ] && [ "$ms" -lt 1000 ] && [ "$(left_in_session)" = 0 ]
}
held --step "still 500" --step "now close"
check "SDL held in the window's end: a close still ends the show ($(exit_of) $(ms_to_exit close) ms after)" \
  ended_within_a_second status=143 close
held --step "still 500" --step "now term"
check "SDL held in the window's end: SIGTERM still ends it as SIGTERM does ($(exit_of) $(ms_to_exit term) ms after)" \
  ended_within_a_second signal=15 term

# --- DISPLAY naming no X server ------------------------------------------------
# A display number with neither a socket nor a lock of a server.
for n in $(seq 200 299); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
DISPLAY=":$n" "$intro" --window >"$work/out" 2>"$work/err"
status=$?
check "DISPLAY=:$n with no server: status 2" test "$status" = 2
check "and one line naming the display, nothing else ($(head -c 200 "$work/err"))" \
  test "$(cat "$work/err")" = "intro-window: cannot reach the X display \":$n\"" -a ! -s "$work/out"

e2e_summary

# Helpers for the end-to-end tests: a private tmux server with one 80 x 25
# pane running a plain shell, and checks on what the pane shows.
set -u

E2E_SOCKET=""
E2E_SESSIONS=0
E2E_FAILS=0
E2E_PASSES=0

tm() { tmux -L "$E2E_SOCKET" "$@"; }

e2e_start() {
  local cols=${1:-80} rows=${2:-25}
  # A server of its own for every scene, so that one ending cannot touch the next.
  E2E_SESSIONS=$((E2E_SESSIONS + 1))
  E2E_SOCKET="show-e2e-$$-$E2E_SESSIONS"
  tm -f /dev/null new-session -d -x "$cols" -y "$rows" -s e2e "env -i PATH=$PATH HOME=$HOME TERM=xterm-256color PS1='$ ' bash --norc --noprofile"
  tm set-option -g status off >/dev/null
  tm set-option -g escape-time 0 >/dev/null
  tm resize-window -t e2e -x "$cols" -y "$rows" >/dev/null 2>&1 || true
  e2e_wait_for '^\$' 5 >/dev/null
}

e2e_stop() { [ -n "$E2E_SOCKET" ] && tm kill-server >/dev/null 2>&1; E2E_SOCKET=""; return 0; }
trap e2e_stop EXIT

e2e_type() { tm send-keys -t e2e -l "$1"; }
e2e_key() { tm send-keys -t e2e "$@"; }
e2e_screen() { tm capture-pane -t e2e -p "$@" 2>/dev/null; }

# Waits until the pane shows the pattern (grep -E).
e2e_wait_for() {
  local pattern=$1 seconds=${2:-10} deadline
  deadline=$(($(date +%s%N) + seconds * 1000000000))
  while [ "$(date +%s%N)" -lt "$deadline" ]; do
    if e2e_screen | grep -qE -- "$pattern"; then
      return 0
    fi
    sleep 0.02
  done
  return 1
}

pass() { E2E_PASSES=$((E2E_PASSES + 1)); echo "ok   - $1"; }
fail() { E2E_FAILS=$((E2E_FAILS + 1)); echo "FAIL - $1"; [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/       /'; }
check() { local name=$1; shift; if "$@" >/dev/null; then pass "$name"; else fail "$name"; fi; }

# Runs the calling script again under an X server of its own (Xvfb) with a
# screen of WxH, unless it runs under one already. The search for a free
# display starts at a number of this run's own, away from other runs
# starting at the same moment.
#   e2e_under_xvfb WxH "$0" "$@"
e2e_under_xvfb() {
  local screen=$1 script=$2
  shift 2
  [ -n "${E2E_UNDER_XVFB:-}" ] && return 0
  exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 ${screen}x24 -nolisten tcp" \
    env E2E_UNDER_XVFB=1 bash "$script" "$@"
}

e2e_summary() {
  echo "$E2E_PASSES passed, $E2E_FAILS failed"
  [ "$E2E_FAILS" -eq 0 ]
}

# Like e2e_start, with the pane's shell given (for example "dash -i") and
# started in the folder given.
e2e_start_shell() {
  local dir=$1 cols=$2 rows=$3 shell=$4
  E2E_SESSIONS=$((E2E_SESSIONS + 1))
  E2E_SOCKET="show-e2e-$$-$E2E_SESSIONS"
  tm -f /dev/null new-session -d -x "$cols" -y "$rows" -s e2e -c "$dir" \
    "env -i PATH=$PATH HOME=$HOME TERM=xterm-256color PS1='$ ' $shell"
  tm set-option -g status off >/dev/null
  tm set-option -g escape-time 0 >/dev/null
  tm resize-window -t e2e -x "$cols" -y "$rows" >/dev/null 2>&1 || true
  # The prompt line, as capture-pane shows it: without its trailing blank.
  e2e_wait_for '^\$$' 10 >/dev/null
}

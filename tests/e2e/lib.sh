# Helpers for the end-to-end tests: the real executable in a tmux pane of
# its own tmux server, driven by key names and read back with capture-pane.
#
#   source "$(dirname "$0")/lib.sh" "$1"   # $1: the build directory
#   start_pane 80 30                        # a shell in a fresh temp dir
#   run_in_pane "$BUILD/KV40pro"            # types the command
#   wait_screen ' KV40pro  V1.25 '          # polls until the text shows
#
# Exit code 77 tells ctest the test was skipped (no tmux here).

set -u
export LC_ALL=C.UTF-8  # ${var:i:n} counts characters, and tmux talks UTF-8
# The tests run as root: a date or time set in a menu must change only the
# logger's own clock offset, never the machine's clock.
export LOGGER_CLOCK_READONLY=1

BUILD=$(cd "${1:?usage: $0 <build dir>}" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIPPED: tmux is not installed"
  exit 77
fi
# A tmux server cannot start when /dev/null is not the null device (a
# program told to write there that renamed a file over it, as root): say
# that, not a riddle about tmux.
if ! [ -c /dev/null ]; then
  echo "FAIL: /dev/null is not the null device: $(ls -l /dev/null)"
  exit 1
fi

# The waits below bound how long the program may take to show something,
# to tell a hang from a slow machine: on a busy machine (or a sanitizer
# build) every bound is E2E_TIME_SCALE times as long.  By default the scale
# follows the machine's load: one more for each load of every core.
if [ -z "${E2E_TIME_SCALE:-}" ]; then
  E2E_TIME_SCALE=$(awk -v n="$(nproc 2>/dev/null || echo 1)" \
    '{ s = 2 + int($1 / n); print (s > 8 ? 8 : s) }' /proc/loadavg 2>/dev/null || echo 2)
fi
export E2E_TIME_SCALE

WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
export TMUX_TMPDIR=$WORK  # the servers' sockets go away with the temp dir
SOCKET_BASE="logger-e2e-$$-$RANDOM"
SOCKET=$SOCKET_BASE-0
SESSIONS=0
FAILURES=0

tm() { tmux -L "$SOCKET" -f "$WORK/.tmux.conf" "$@"; }

cleanup() {
  local i
  for ((i = 0; i <= SESSIONS; i++)); do
    tmux -L "$SOCKET_BASE-$i" kill-server >/dev/null 2>&1
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

# A tmux server with no status line (every row is the pane's), no delay
# after Esc, and the terminal type tmux itself describes.
cat >"$WORK/.tmux.conf" <<'CONF'
set -g default-terminal tmux-256color
set -g escape-time 0
set -g status off
set -g remain-on-exit on
CONF

mkdir -p "$WORK/run"
# The logger's own state (its clock offset) goes to a state folder of the
# test's, never the user's; it is not made beforehand, as for a new user.
export XDG_STATE_HOME=$WORK/state

# start_pane COLS ROWS: a plain shell (no rc files) in $WORK/run, on a
# tmux server of its own (the previous one is stopped).
start_pane() {
  tm kill-server >/dev/null 2>&1
  SESSIONS=$((SESSIONS + 1))
  SOCKET=$SOCKET_BASE-$SESSIONS
  tm new-session -d -s e2e -x "$1" -y "$2" -c "$WORK/run" \
    "env PS1='e2e> ' HISTFILE=/dev/null bash --norc --noprofile -i" || {
    echo "FAIL: cannot start tmux"
    exit 1
  }
  wait_screen 'e2e>' 10 || { echo "FAIL: no shell prompt"; dump; exit 1; }
}

# run_in_pane COMMAND...: types the command and Enter; the shell reports the
# exit status afterwards as EXIT=<n>.
run_in_pane() {
  tm send-keys -t e2e -l "$* ; echo EXIT=\$?"
  tm send-keys -t e2e Enter
}

keys() { tm send-keys -t e2e "$@"; }

screen() { tm capture-pane -t e2e -p; }
screen_attrs() { tm capture-pane -t e2e -p -e; }
screen_row() { screen | sed -n "$(($1 + 1))p"; }
screen_attrs_row() { screen_attrs | sed -n "$(($1 + 1))p"; }

# wait_screen TEXT [SECONDS]: polls the pane every 50 ms until TEXT shows
# (SECONDS times E2E_TIME_SCALE at most).
wait_screen() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20 * E2E_TIME_SCALE; i++)); do
    if screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# wait_gone TEXT [SECONDS]: until TEXT no longer shows.
wait_gone() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20 * E2E_TIME_SCALE; i++)); do
    if ! screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# wait_attrs_row ROW PATTERN [SECONDS]: until the row, with its SGR
# sequences, matches the extended regular expression.
wait_attrs_row() {
  local row=$1 pattern=$2 limit=${3:-10} i
  for ((i = 0; i < limit * 20 * E2E_TIME_SCALE; i++)); do
    if screen_attrs_row "$row" | grep -qE -- "$pattern"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# start_time PID: the process's start time (clock ticks since boot), which
# tells it from a later process given the same number.
start_time() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# remember PID: notes the start time of a process the test started, so that
# stop_own signals that process only, never one that later got its number.
declare -A STARTED=()
remember() { STARTED[$1]=$(start_time "$1") || STARTED[$1]=gone; }

# stop_own [-SIG] PID...: signals each PID (TERM by default) that is still
# the process remembered; a process already gone is left alone.
stop_own() {
  local sig=-TERM p now
  if [[ ${1:-} == -* ]]; then sig=$1; shift; fi
  for p in "$@"; do
    [ -n "$p" ] || continue
    now=$(start_time "$p") || continue
    [ "$now" = "${STARTED[$p]:-}" ] && kill "$sig" "$p" 2>/dev/null
  done
  return 0
}

# devices_first PID...: the test's stand-ins for devices (simulators, device
# servers) ahead of the logger on a busy machine, where root may say so: a
# real instrument never stalls, and a line that comes late is, to the
# logger, an instrument that went silent.  The logger keeps the machine's
# ordinary share, so the test measures it, not the stand-ins.
devices_first() {
  [ "$(id -u)" = 0 ] || return 0
  renice -n -10 -p "$@" >/dev/null 2>&1 || true
}

# The pane shell's child, when it runs a program of its own: prints its
# PID, or nothing (status 1) when there is none; status 2 while the child
# is still the shell's copy between fork and exec.
pane_child() {
  local shell=$1 shell_exe=$2 d stat fields
  for d in /proc/[0-9]*; do
    stat=$(cat "$d/stat" 2>/dev/null) || continue
    read -r -a fields <<<"${stat##*) }"
    if [ "${fields[1]}" = "$shell" ]; then
      [ "$(readlink "$d/exe")" != "$shell_exe" ] || return 2
      echo "${d#/proc/}"
      return 0
    fi
  done
  return 1
}

# The logger's process: the pane shell's child (found in /proc, so no
# procps is needed), waited for while the child is not yet exec'ed.
logger_pid() {
  local shell shell_exe i rc
  shell=$(tm display -p -t e2e '#{pane_pid}')
  shell_exe=$(readlink "/proc/$shell/exe")
  for ((i = 0; i < 20 * E2E_TIME_SCALE; i++)); do
    pane_child "$shell" "$shell_exe"
    rc=$?
    [ "$rc" = 2 ] || return 0
    sleep 0.05
  done
}

# signal_logger SIG [PID]: sends SIG to the logger, the pane's (or PID, as
# logger_pid gave it earlier) only while that PID is still the pane shell's
# child: a logger gone and its number taken by another process is not
# signalled.  False when there is no logger.
signal_logger() {
  local sig=$1 pid=${2:-} shell now
  [ -n "$pid" ] || pid=$(logger_pid)
  [ -n "$pid" ] || return 1
  shell=$(tm display -p -t e2e '#{pane_pid}')
  now=$(pane_child "$shell" "$(readlink "/proc/$shell/exe")") || return 1
  [ "$now" = "$pid" ] || return 1
  kill "-$sig" "$pid"
}

dump() {
  echo "---- screen ----"
  screen | cat -A | head -40
  echo "----------------"
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    FAILURES=$((FAILURES + 1))
  fi
}

# cell ROW COL: the character at a 0-based screen cell.
cell() {
  local line
  line=$(screen_row "$1")
  printf '%s' "${line:$2:1}"
}

# After the program ended: the shell's terminal is back in cooked mode
# with echo, the cursor is visible, and the alternate screen was left.
check_terminal_restored() {
  keys -l "stty -a | tr ' ;' '\n\n' | grep -E '^-?(icanon|echo|isig)\$' | sort | tr '\n' ' ' ; echo STTY-DONE"
  keys Enter
  # Wait for the answer line itself: the typed command also holds STTY-DONE.
  local modes="" i
  for ((i = 0; i < 200 * E2E_TIME_SCALE; i++)); do
    modes=$(screen | grep -E '^(-?(icanon|echo|isig) )+STTY-DONE' | tail -1)
    [ -n "$modes" ] && break
    sleep 0.05
  done
  [ -n "$modes" ] || { echo "FAIL: shell does not answer"; dump; FAILURES=$((FAILURES + 1)); return; }
  check "terminal back in canonical mode with echo ($modes)" \
    test "$modes" = "echo icanon isig STTY-DONE"
  check "cursor visible again" test "$(tm display -p -t e2e '#{cursor_flag}')" = 1
  check "alternate screen left" test "$(tm display -p -t e2e '#{alternate_on}')" = 0
}

finish() {
  if [ "$FAILURES" -gt 0 ]; then
    echo "$FAILURES check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

#!/usr/bin/env bash
# The logger against hostile network peers: for each storm of the test
# suite's RFC 2217 server (endless IAC NOP, DO of unknown options, DO/DONT
# never answered, random bytes, lines then only IAC, a peer that never
# reads) and for a raw TCP flood of valid lines, the real logger in
# Monitoring on loopback, measured over a window:
#   - CPU of the logger over the window (% of one core, every thread);
#   - its RSS at the start and the end of the window, and the growth;
#   - how long it takes to answer a key after the window (F2 leaves
#     Monitoring: until the screen shows it), and SIGTERM (until it ended).
# A key or signal not answered within 10 s shows as "hung".  The first row,
# "normal", is the server relaying the simulated instrument, for comparison.
#
# Usage: bench/netstorms.sh <build dir> [seconds] [logger binary]
# Needs tmux and python3.
set -u
export LC_ALL=C.UTF-8
BUILD=$(cd "${1:?usage: $0 <build dir> [seconds] [logger binary]}" && pwd)
WINDOW=${2:-10}
LOGGER=${3:-$BUILD/KV40pro}
HERE=$(cd "$(dirname "$0")" && pwd)
SERVER=$HERE/../tests/e2e/rfc2217_server.py
for b in "$LOGGER" "$BUILD/instrument_sim"; do
  [ -x "$b" ] || { echo "no $b" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/netstorms.XXXXXX")
export TMUX_TMPDIR=$WORK
export XDG_STATE_HOME=$WORK/state
export LOGGER_CLOCK_READONLY=1
SOCKET="netstorms-$$"
tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
BG=()
stop_bg() {
  local p
  for p in "${BG[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${BG[@]}"; do wait "$p" 2>/dev/null; done
  BG=()
}
cleanup() {
  stop_bg
  tm kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
printf 'set -g default-terminal tmux-256color\nset -g escape-time 0\nset -g status off\nset -g remain-on-exit on\n' >"$WORK/tmux.conf"

screen() { tm capture-pane -t b -p; }
now_ns() { date +%s%N; }
# Seconds (3 decimals) until TEXT shows (or, with !, is gone), or "hung".
time_until() {
  local t0=$1 text=$2 gone=${3:-}
  local end=$((t0 + 10000000000))
  while [ "$(now_ns)" -lt "$end" ]; do
    if screen | grep -qF -- "$text"; then
      [ -z "$gone" ] && break
    else
      [ -n "$gone" ] && break
    fi
    sleep 0.005
  done
  local t=$(now_ns)
  [ "$t" -ge "$end" ] && { echo hung; return; }
  awk -v d=$((t - t0)) 'BEGIN { printf "%.3f", d / 1e9 }'
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
logger_pid() {
  local shell d stat fields
  shell=$(tm display -p -t b '#{pane_pid}')
  for d in /proc/[0-9]*; do
    stat=$(cat "$d/stat" 2>/dev/null) || continue
    read -r -a fields <<<"${stat##*) }"
    [ "${fields[1]}" = "$shell" ] && { echo "${d#/proc/}"; return; }
  done
}
HZ=$(getconf CLK_TCK)

printf '%-15s %8s %10s %10s %10s %8s %8s\n' storm "CPU %" "RSS0 kB" "RSS1 kB" "grew kB" "key s" "TERM s"
for mode in ${MODES:-normal nop do_unknown do_dont random lines_then_iac never_reads flood}; do
  scheme=rfc2217
  [ "$mode" = flood ] && scheme=tcp
  port=$(free_port)
  arg=$mode
  [ "$mode" = normal ] && arg=
  exec {fd}< <(LINES=40 exec python3 "$SERVER" "$port" $arg </dev/null 2>>"$WORK/server.log")
  BG+=($!)
  read -r -t 10 -u "$fd" pty
  exec {fd}<&-
  "$BUILD/instrument_sim" --no-keys --family KV40 --rate 20 --seed 3 --device "$pty" \
    </dev/null >/dev/null 2>&1 &
  BG+=($!)
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  printf '%s\r\n' 0 0 0 0 0 0 1 3 1 0 0 >"$WORK/run/KV40.INI"
  tm kill-server >/dev/null 2>&1
  tm new-session -d -s b -x 80 -y 30 -c "$WORK/run" \
    "$LOGGER --com1 $scheme://127.0.0.1:$port; echo EXIT=\$?; sleep 3600"
  for ((i = 0; i < 200; i++)); do screen | grep -qF ' KV40pro  V1.25 ' && break; sleep 0.05; done
  pid=$(logger_pid)
  tm send-keys -t b Enter
  for ((i = 0; i < 100; i++)); do screen | grep -qF 'F2Exit' && break; sleep 0.05; done
  sleep 0.5
  t0=$(ticks "$pid") r0=$(rss_kb "$pid") w0=$(now_ns)
  sleep "$WINDOW"
  t1=$(ticks "$pid") r1=$(rss_kb "$pid") w1=$(now_ns)
  cpu=$(awk -v t=$((t1 - t0)) -v w=$((w1 - w0)) -v hz="$HZ" 'BEGIN { printf "%.1f", 100 * t / hz / (w / 1e9) }')
  k0=$(now_ns)
  tm send-keys -t b F2
  key=$(time_until "$k0" 'F2Exit' gone)
  tm send-keys -t b Enter
  sleep 0.5
  s0=$(now_ns)
  kill -TERM "$pid" 2>/dev/null
  term=$(time_until "$s0" 'EXIT=')
  printf '%-15s %8s %10s %10s %10s %8s %8s\n' "$mode" "$cpu" "$r0" "$r1" $((r1 - r0)) "$key" "$term"
  # A logger that did not end is this script's to stop.
  [ -d "/proc/$pid" ] && kill -KILL "$pid" 2>/dev/null
  tm kill-server >/dev/null 2>&1
  stop_bg
done

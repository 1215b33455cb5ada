#!/usr/bin/env bash
# CPU time of a recording run of the real KV40pro in tmux: Auto at 10
# readings a second (SUR400.INI: 0.1 s), the simulated instrument at 10
# lines a second on COM1 and the simulated GPS receiver (GGA and GSA each
# second) on COM2, recording for 60 seconds.  Also the wake-ups a second
# (voluntary context switches) while the run stands by.
# Usage: bench/logging_cpu.sh <build dir> [seconds recording] [seconds standing by]
set -u
export LC_ALL=C.UTF-8
BUILD=$(cd "${1:?usage: $0 <build dir> [seconds] [stand-by seconds]}" && pwd)
SECONDS_RUN=${2:-60}
SECONDS_IDLE=${3:-10}
for b in KV40pro instrument_sim gps_sim; do
  [ -x "$BUILD/$b" ] || { echo "no $BUILD/$b" >&2; exit 1; }
done
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/logcpu.XXXXXX")
export TMUX_TMPDIR=$WORK
export XDG_STATE_HOME=$WORK/state
SOCKET="logger-cpu-$$"
tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
source "$(dirname "$0")/../tools/sim/start_sim.sh"
trap 'stop_sims; tm kill-server >/dev/null 2>&1; rm -rf "$WORK"' EXIT
printf 'set -g default-terminal tmux-256color\nset -g escape-time 0\nset -g status off\nset -g remain-on-exit on\n' >"$WORK/tmux.conf"
mkdir "$WORK/run"
printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$WORK/run/KV40.INI"  # GPS on COM2
printf '%s\r\n' 0 2 0 0.200000 0.100000 1 '0       ' 1.000000 0 3 0.000000 1.000000 >"$WORK/run/SUR400.INI"
hz=$(getconf CLK_TCK)

start_sim "$BUILD" "" instrument_sim --family KV40 --rate 10 --seed 3
com1=$SIM_PATH
start_sim "$BUILD" "" gps_sim
com2=$SIM_PATH

screen() { tm capture-pane -t m -p; }
wait_screen() {
  local i
  for ((i = 0; i < 200; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "never saw: $1" >&2
  exit 1
}
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  echo $((f[11] + f[12]))
}
# Time on the CPU in nanoseconds (the scheduler's own count, where the
# clock-tick figure has 10 ms steps).
run_ns() { awk '{ print $1 }' "/proc/$1/schedstat" 2>/dev/null || echo 0; }
switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }

tm new-session -d -s m -x 80 -y 30 -c "$WORK/run" "$BUILD/KV40pro --com1 $com1 --com2 $com2" || exit 1
wait_screen ' KV40pro  V1.25 '
pid=$(tm display -p -t m '#{pane_pid}')
tm send-keys -t m Down Enter
wait_screen ' Acquiring Data '
tm send-keys -t m Enter
wait_screen ' Create File Menu '
tm send-keys -t m F1
wait_screen 'File: '
tm send-keys -t m Down Down Down Enter
wait_screen 'STAND BY'
sleep 1

s0=$(switches "$pid")
sleep "$SECONDS_IDLE"
s1=$(switches "$pid")
echo "stand-by: $(((s1 - s0) / SECONDS_IDLE)) wake-ups a second (10 instrument lines and 2 GPS sentences arrive each second)"

tm send-keys -t m Enter
wait_screen 'LOGGING'
c0=$(cpu_ticks "$pid")
n0=$(run_ns "$pid")
t0=$(date +%s%N)
sleep "$SECONDS_RUN"
c1=$(cpu_ticks "$pid")
n1=$(run_ns "$pid")
t1=$(date +%s%N)
tm send-keys -t m p
wait_screen 'STAND BY'
tm send-keys -t m F5
wait_screen 'Exit Logging'
tm send-keys -t m y
wait_screen ' Acquiring Data '
file=$(ls "$WORK/run"/*.R40 | head -1)

readings=$(grep -c '^T' "$file")
blocks=$(grep -c '^!' "$file")
elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
awk -v c=$((c1 - c0)) -v n=$((n1 - n0)) -v hz="$hz" -v e="$elapsed" -v r="$readings" -v g="$blocks" 'BEGIN {
  ms = c * 1000 / hz
  printf "recording %.1f s: %d readings (%.1f a second), %d GPS blocks; CPU %.0f ms (%.3f %% of one core; clock tick %d ms); scheduler %.1f ms\n",
         e, r, r / e, g, ms, ms / (e * 10), 1000 / hz, n / 1e6
}'

#!/usr/bin/env bash
# The graphic display's cost in a recording run of the real KV40pro in
# tmux: Auto at 10 readings a second (SUR400.INI: 0.1 s), the simulated
# instrument at 10 lines a second on COM1 and the simulated GPS receiver
# on COM2, the graphic display (KV40.INI), recording for 60 seconds.
# Reports the CPU time of the logger and the bytes it wrote to the
# terminal (tmux pipe-pane, exactly what reached the pane) per recorded
# reading.
# Usage: bench/graphic_cpu.sh <build dir> [seconds] [columns rows]
set -u
export LC_ALL=C.UTF-8
BUILD=$(cd "${1:?usage: $0 <build dir> [seconds] [columns rows]}" && pwd)
SECONDS_RUN=${2:-60}
COLS=${3:-96}
ROWS=${4:-33}
for b in KV40pro instrument_sim gps_sim; do
  [ -x "$BUILD/$b" ] || { echo "no $BUILD/$b" >&2; exit 1; }
done
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/graphcpu.XXXXXX")
export TMUX_TMPDIR=$WORK
export XDG_STATE_HOME=$WORK/state
SOCKET="logger-graph-$$"
tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
source "$(dirname "$0")/../tools/sim/start_sim.sh"
trap 'stop_sims; tm kill-server >/dev/null 2>&1; rm -rf "$WORK"' EXIT
printf 'set -g default-terminal tmux-256color\nset -g escape-time 0\nset -g status off\nset -g remain-on-exit on\n' >"$WORK/tmux.conf"
mkdir "$WORK/run"
# Graphic display, every channel, scale 0 to 100, GPS on COM2.
printf '%s\r\n' 0 0 0 0 1 1 1 1 1 1 1 0.000000 100.000000 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
printf '%s\r\n' 0 2 0 0.200000 0.100000 1 '0       ' 1.000000 0 3 0.000000 1.000000 >"$WORK/run/SUR400.INI"
hz=$(getconf CLK_TCK)

# The vertical 10 m pair, which the built-in survey configuration plots.
start_sim "$BUILD" "" instrument_sim --family KV40 --rate 10 --seed 3 -e "coils 10; drift 0.6"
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

tm new-session -d -s m -x "$COLS" -y "$ROWS" -c "$WORK/run" "$BUILD/KV40pro --com1 $com1 --com2 $com2" || exit 1
wait_screen 'V1.25'
pid=$(tm display -p -t m '#{pane_pid}')
tm send-keys -t m Down Enter
wait_screen ' Acquiring Data '
tm send-keys -t m Enter
wait_screen ' Create File Menu '
tm send-keys -t m F1
wait_screen 'File: '
tm send-keys -t m Down Down Down Enter
wait_screen 'STB'
sleep 1
tm send-keys -t m Enter
wait_screen 'LOG'
: >"$WORK/out"
tm pipe-pane -O -t m "cat >>'$WORK/out'"
c0=$(cpu_ticks "$pid")
t0=$(date +%s%N)
file=$(ls "$WORK/run"/*.R40 | head -1)
r0=$(grep -c '^T' "$file")
sleep "$SECONDS_RUN"
c1=$(cpu_ticks "$pid")
t1=$(date +%s%N)
r1=$(grep -c '^T' "$file")
tm pipe-pane -t m
sleep 0.2
bytes=$(stat -c %s "$WORK/out")
tm send-keys -t m x
wait_screen 'STB'
tm send-keys -t m F5
wait_screen 'Exit'
tm send-keys -t m y
wait_screen ' Acquiring Data '

elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
awk -v c=$((c1 - c0)) -v hz="$hz" -v e="$elapsed" -v r=$((r1 - r0)) -v b="$bytes" \
    -v size="${COLS}x${ROWS}" 'BEGIN {
  ms = c * 1000 / hz
  printf "graphic display, terminal %s, recording %.1f s: %d readings (%.1f a second); CPU %.0f ms (%.3f %% of one core; clock tick %d ms); %d bytes to the terminal, %.0f a reading\n",
         size, e, r, r / e, ms, ms / (e * 10), 1000 / hz, b, (r > 0 ? b / r : 0)
}'

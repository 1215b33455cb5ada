#!/usr/bin/env bash
# What a recording run of the real KV40pro costs, against the simplest tool
# that only captures the same lines: picocom -b 9600 --logfile, reading a
# second simulated instrument at the same line rate, side by side in the
# same run.
#
# The logger runs in tmux: Auto at 10 readings a second (SUR400.INI: 0.1 s),
# the simulated instrument at 10 lines a second on COM1 and the simulated
# GPS receiver (GGA and GSA each second) on COM2, recording.  Each round
# measures four set-ups: the text and the graphic display, each at a 24x16
# and an 80x30 terminal; each set-up in a fresh logger and a fresh picocom.
# For each:
#   - CPU time over the recording window (the scheduler's own count, every
#     thread) of the logger and of picocom, and their ratio;
#   - wake-ups a second while recording (voluntary context switches);
#   - bytes to the terminal a reading (tmux pipe-pane);
#   - system calls a reading, of both, from strace -c -f over a window of
#     its own (strace slows what it traces: not in the CPU window).
# Then the median of the rounds of each set-up.
# Also the wake-ups a second while the first set-up stands by.
#
# Usage: bench/logging_cpu.sh <build dir> [seconds recording] [rounds] [strace seconds]
# Needs tmux, picocom and strace (tools/install_bench_deps.sh installs them).
set -u
export LC_ALL=C.UTF-8
BUILD=$(cd "${1:?usage: $0 <build dir> [seconds] [rounds] [strace seconds]}" && pwd)
SECONDS_RUN=${2:-60}
ROUNDS=${3:-3}
SECONDS_TRACE=${4:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
for b in KV40pro instrument_sim gps_sim; do
  [ -x "$BUILD/$b" ] || { echo "no $BUILD/$b" >&2; exit 1; }
done
if ! command -v picocom >/dev/null || ! command -v strace >/dev/null || ! command -v tmux >/dev/null; then
  bash "$HERE/../tools/install_bench_deps.sh" || exit 1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/logcpu.XXXXXX")
export TMUX_TMPDIR=$WORK
export XDG_STATE_HOME=$WORK/state
SOCKET="logger-cpu-$$"
tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
source "$(dirname "$0")/../tools/sim/start_sim.sh"
TRACER=
cleanup() {
  [ -n "$TRACER" ] && kill "$TRACER" 2>/dev/null
  stop_sims
  tm kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
printf 'set -g default-terminal tmux-256color\nset -g escape-time 0\nset -g status off\nset -g remain-on-exit on\n' >"$WORK/tmux.conf"
# The survey setup: Auto, 0.1 s.  The logger setup: text or graphic
# display (every channel, scale 0 to 100), GPS on COM2.
SUR=(0 2 0 0.200000 0.100000 1 '0       ' 1.000000 0 3 0.000000 1.000000)
INI_TEXT=(0 0 0 0 0 1 1 3 1 0 0)
INI_GRAPHIC=(0 0 0 0 1 1 1 1 1 1 1 0.000000 100.000000 1 1 3 1 0 0)

sim() { start_sim "$BUILD" "" "$@"; }

screen() { tm capture-pane -t "$1" -p; }
wait_screen() {
  local i
  for ((i = 0; i < 200; i++)); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  echo "never saw: $2 (in $1)" >&2
  screen "$1" >&2
  exit 1
}
# Every thread of the process: time on the CPU in nanoseconds, voluntary
# context switches.
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
# User and system clock ticks of the whole process (coarse: 10 ms steps).
ticks() {
  local stat
  stat=$(cat "/proc/$1/stat") || { echo "0 0"; return; }
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  echo "${f[11]} ${f[12]}"
}
records() { local n; n=$(grep -c '^T' "$1" 2>/dev/null); echo "${n:-0}"; }
lines() { wc -l <"$1" 2>/dev/null || echo 0; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# strace -c -f on pid for the given seconds: the calls in all, and the
# calls of each kind (name calls errors), into the file $3.
trace_calls() {
  local pid=$1 secs=$2 out=$3
  strace -c -f -q -p "$pid" -o "$out.raw" 2>/dev/null &
  TRACER=$!
  sleep "$secs"
  kill -INT "$TRACER" 2>/dev/null
  wait "$TRACER" 2>/dev/null
  TRACER=
  awk '$NF != "total" && $1 ~ /^[0-9.]+$/ && NF >= 5 {
         name = $NF; calls = $4; errors = (NF >= 6 ? $5 : 0); print name, calls, errors
       }' "$out.raw" >"$out"
}
calls_total() { awk '{ s += $2 } END { print s + 0 }' "$1"; }

RESULTS=$WORK/results
: >"$RESULTS"

# One set-up: display (text|graphic), columns, rows, round.
measure() {
  local display=$1 cols=$2 rows=$3 round=$4 name="${1}-${2}x${3}"
  local dir=$WORK/run-$name-$round
  mkdir -p "$dir"
  printf '%s\r\n' "${SUR[@]}" >"$dir/SUR400.INI"
  if [ "$display" = text ]; then
    printf '%s\r\n' "${INI_TEXT[@]}" >"$dir/KV40.INI"
  else
    printf '%s\r\n' "${INI_GRAPHIC[@]}" >"$dir/KV40.INI"
  fi
  local stb=STB log=LOG
  [ "$display" = text ] && stb='STAND BY' && log='LOGGING'
  if [ "$display" = graphic ]; then
    sim instrument_sim --family KV40 --rate 10 --seed 3 -e "coils 10; drift 0.6"
  else
    sim instrument_sim --family KV40 --rate 10 --seed 3
  fi
  local com1=$SIM_PATH
  sim gps_sim
  local com2=$SIM_PATH
  sim instrument_sim --family KV40 --rate 10 --seed 5
  local picoport=$SIM_PATH

  tm new-session -d -s lg -x "$cols" -y "$rows" -c "$dir" "$BUILD/KV40pro --com1 $com1 --com2 $com2" || exit 1
  tm new-session -d -s pc -x "$cols" -y "$rows" -c "$dir" "picocom -q -b 9600 --logfile $dir/picocom.log $picoport" || exit 1
  wait_screen lg 'V1.25'
  local pid ppid
  pid=$(tm display -p -t lg '#{pane_pid}')
  ppid=$(tm display -p -t pc '#{pane_pid}')
  tm send-keys -t lg Down Enter
  wait_screen lg ' Acquiring Data '
  tm send-keys -t lg Enter
  wait_screen lg ' Create File Menu '
  tm send-keys -t lg F1
  wait_screen lg 'File: '
  tm send-keys -t lg Down Down Down Enter
  wait_screen lg "$stb"
  sleep 1
  if [ "$round" = 1 ] && [ -z "${STANDBY_DONE:-}" ]; then
    local s0 s1
    s0=$(switches "$pid")
    sleep 10
    s1=$(switches "$pid")
    echo "stand-by ($name): $(((s1 - s0) / 10)) wake-ups a second (10 instrument lines and 2 GPS sentences arrive each second)"
    STANDBY_DONE=1
  fi
  tm send-keys -t lg Enter
  wait_screen lg "$log"
  sleep 1
  local file
  file=$(ls "$dir"/*.R40 | head -1)
  : >"$dir/out"
  tm pipe-pane -O -t lg "cat >>'$dir/out'"
  local n0 p0 w0 r0 l0 t0 n1 p1 w1 r1 l1 t1
  local u0 u1 pu0 pu1
  u0=$(ticks "$pid"); pu0=$(ticks "$ppid")
  n0=$(run_ns "$pid"); p0=$(run_ns "$ppid"); w0=$(switches "$pid")
  r0=$(records "$file"); l0=$(lines "$dir/picocom.log"); t0=$(date +%s%N)
  sleep "$SECONDS_RUN"
  n1=$(run_ns "$pid"); p1=$(run_ns "$ppid"); w1=$(switches "$pid")
  u1=$(ticks "$pid"); pu1=$(ticks "$ppid")
  r1=$(records "$file"); l1=$(lines "$dir/picocom.log"); t1=$(date +%s%N)
  tm pipe-pane -t lg
  sleep 0.2
  local bytes
  bytes=$(stat -c %s "$dir/out")

  # System calls, each program in a window of its own.
  local tr0 tr1 tl0 tl1
  tr0=$(records "$file")
  trace_calls "$pid" "$SECONDS_TRACE" "$dir/calls.logger"
  tr1=$(records "$file")
  tl0=$(lines "$dir/picocom.log")
  trace_calls "$ppid" "$SECONDS_TRACE" "$dir/calls.picocom"
  tl1=$(lines "$dir/picocom.log")
  local cl cp
  cl=$(calls_total "$dir/calls.logger")
  cp=$(calls_total "$dir/calls.picocom")
  local detail
  detail=$(awk -v r=$((tr1 - tr0)) 'r > 0 { printf "%s %.2f%s; ", $1, $2 / r, ($3 > 0 ? sprintf(" (%d failed)", $3) : "") }' \
    <(sort -k2,2nr "$dir/calls.logger" | head -8))

  tm kill-session -t lg
  tm kill-session -t pc
  stop_sims
  awk -v name="$name" -v round="$round" -v e=$(((t1 - t0) / 1000000)) -v n=$((n1 - n0)) -v p=$((p1 - p0)) \
      -v w=$((w1 - w0)) -v r=$((r1 - r0)) -v l=$((l1 - l0)) -v b="$bytes" \
      -v ut="$u0 $u1" -v put="$pu0 $pu1" -v hz="$(getconf CLK_TCK)" \
      -v cl="$cl" -v tr=$((tr1 - tr0)) -v cp="$cp" -v tl=$((tl1 - tl0)) -v detail="$detail" 'BEGIN {
    s = e / 1000
    ratio = p > 0 ? n / p : 0
    printf "round %d %-14s %5.1f s: %4d readings, picocom %4d lines; CPU logger %6.1f ms, picocom %6.1f ms, ratio %.2f; %5.1f wake-ups/s; %4.0f bytes/reading; syscalls/reading logger %.2f, picocom %.2f per line\n",
           round, name, s, r, l, n / 1e6, p / 1e6, ratio, w / s, (r > 0 ? b / r : 0), (tr > 0 ? cl / tr : 0), (tl > 0 ? cp / tl : 0)
    split(ut, a, " "); split(put, q, " ")
    printf "        user/system ms: logger %d/%d, picocom %d/%d; logger calls/reading: %s\n",
           (a[3] - a[1]) * 1000 / hz, (a[4] - a[2]) * 1000 / hz, (q[3] - q[1]) * 1000 / hz, (q[4] - q[2]) * 1000 / hz, detail
    printf "%s %f %f %f %f\n", name, ratio, w / s, (tr > 0 ? cl / tr : 0), (r > 0 ? b / r : 0) >> "'"$RESULTS"'"
  }'
}

for ((round = 1; round <= ROUNDS; round++)); do
  measure text 24 16 "$round"
  [ -n "${ONLY:-}" ] && continue
  measure text 80 30 "$round"
  measure graphic 24 16 "$round"
  measure graphic 80 30 "$round"
done

echo "median of $ROUNDS rounds (goal: text <= 1.2 x picocom, graphic <= 1.5 x, <= 4.5 system calls a reading, <= 11 wake-ups a second):"
for name in text-24x16 text-80x30 graphic-24x16 graphic-80x30; do
  ratio=$(awk -v n="$name" '$1 == n { print $2 }' "$RESULTS" | median)
  wake=$(awk -v n="$name" '$1 == n { print $3 }' "$RESULTS" | median)
  calls=$(awk -v n="$name" '$1 == n { print $4 }' "$RESULTS" | median)
  bytes=$(awk -v n="$name" '$1 == n { print $5 }' "$RESULTS" | median)
  printf '  %-14s CPU %.2f x picocom; %.1f wake-ups a second; %.2f system calls a reading; %.0f bytes a reading\n' \
    "$name" "$ratio" "$wake" "$calls" "$bytes"
done

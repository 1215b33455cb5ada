#!/usr/bin/env bash
# A real-time soak: the real KV40pro recording in tmux (Auto at ten
# readings a second, GPS on COM2, both simulators) for an hour, with its
# resident memory and CPU time sampled each minute, then the file checked
# (whole records, the reading count against the time recorded).
# Usage: bench/soak.sh <build dir> [minutes, default 60]
set -u
export LC_ALL=C.UTF-8
BUILD=$(cd "${1:?usage: $0 <build dir> [minutes]}" && pwd)
MINUTES=${2:-60}
for b in KV40pro instrument_sim gps_sim; do
  [ -x "$BUILD/$b" ] || { echo "no $BUILD/$b" >&2; exit 1; }
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")
export TMUX_TMPDIR=$WORK XDG_STATE_HOME=$WORK/state LOGGER_CLOCK_READONLY=1
SOCKET="logger-soak-$$"
tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
SIMS=()
trap 'for p in "${SIMS[@]}"; do kill "$p" 2>/dev/null; done; tm kill-server >/dev/null 2>&1; rm -rf "$WORK"' EXIT
printf 'set -g default-terminal tmux-256color\nset -g escape-time 0\nset -g status off\n' >"$WORK/tmux.conf"
mkdir "$WORK/run"
printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
printf '%s\r\n' 0 2 0 0.200000 0.100000 1 '0       ' 1.000000 0 3 0.000000 1.000000 >"$WORK/run/SUR400.INI"
start_sim() {
  local name=$1 fd
  shift
  exec {fd}< <(exec "$BUILD/$name" --no-keys "$@" </dev/null 2>/dev/null)
  SIMS+=($!)
  read -r -t 10 -u "$fd" SIM_PATH
  exec {fd}<&-
}
start_sim instrument_sim --family KV40 --rate 10 --seed 5
com1=$SIM_PATH
start_sim gps_sim
com2=$SIM_PATH
wait_screen() {
  local i
  for ((i = 0; i < 200; i++)); do
    tm capture-pane -t m -p | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "never saw: $1" >&2
  exit 1
}
tm new-session -d -s m -x 80 -y 30 -c "$WORK/run" "$BUILD/KV40pro --com1 $com1 --com2 $com2" || exit 1
wait_screen ' KV40pro  V1.25 '
pid=$(tm display -p -t m '#{pane_pid}')
tm send-keys -t m Down Enter; wait_screen ' Acquiring Data '
tm send-keys -t m Enter; wait_screen ' Create File Menu '
tm send-keys -t m F1; wait_screen 'File: '
tm send-keys -t m Down Down Down Enter; wait_screen 'STAND BY'
tm send-keys -t m Enter; wait_screen 'LOGGING'
start=$(date +%s.%N)
hz=$(getconf CLK_TCK)
cpu() { local s; s=$(cat "/proc/$pid/stat") && s=${s##*) } && read -r -a f <<<"$s" && echo $((f[11] + f[12])); }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
printf '%6s %10s %12s %10s\n' minute 'RSS (kB)' 'CPU (s)' 'CPU %'
c0=$(cpu)
prev=$c0
for ((m = 1; m <= MINUTES; m++)); do
  sleep 60
  c=$(cpu) || { echo "the logger ended" >&2; exit 1; }
  printf '%6d %10s %12s %10s\n' "$m" "$(rss)" "$(awk -v c="$((c - c0))" -v h="$hz" 'BEGIN{printf "%.2f", c/h}')" \
    "$(awk -v c="$((c - prev))" -v h="$hz" 'BEGIN{printf "%.2f", 100*c/h/60}')"
  prev=$c
done
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.1f", b-a}')
tm send-keys -t m p; wait_screen 'STAND BY'
tm send-keys -t m F5; wait_screen 'Exit Logging'
tm send-keys -t m y; wait_screen ' Acquiring Data '
file=$(ls "$WORK/run"/*.R40 | head -1)
size=$(stat -c %s "$file")
t=$(grep -c '^T' "$file")
echo "recorded for $elapsed s: $t readings ($(awk -v t="$t" -v e="$elapsed" 'BEGIN{printf "%.2f", t/e}') a second), $size bytes, $((size % 22)) bytes past whole records"

#!/usr/bin/env bash
# Measures Upload Files on a line of 115200 bit/s: the real KV40pro in tmux
# and kvrecv on the two ends of ptybridge, which passes each byte no faster
# than the line would (10 bit times a byte).  Reports the file's transfer
# time against its line time and the logger's CPU time while it went.
#
# Usage: bench/upload.sh <build dir> [bytes]   (default 2 MiB: about 3 min)
set -u
export LC_ALL=C.UTF-8
BUILD=$(cd "${1:?usage: $0 <build dir> [bytes]}" && pwd)
BYTES=${2:-2097152}
RATE=115200
BIN=$BUILD/KV40pro
RECV=$BUILD/kvrecv
BRIDGE=$BUILD/ptybridge
for b in "$BIN" "$RECV" "$BRIDGE"; do [ -x "$b" ] || { echo "not built: $b" >&2; exit 1; }; done
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/upload-bench.XXXXXX")
export TMUX_TMPDIR=$WORK
export LOGGER_CLOCK_READONLY=1
SOCKET="upload-bench-$$"
tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
BRIDGE_PID=
trap 'tm kill-server >/dev/null 2>&1; [ -n "$BRIDGE_PID" ] && kill $BRIDGE_PID 2>/dev/null; rm -rf "$WORK"' EXIT
printf 'set -g default-terminal tmux-256color\nset -g escape-time 0\nset -g status off\n' >"$WORK/tmux.conf"
mkdir "$WORK/run" "$WORK/pc"
hz=$(getconf CLK_TCK)

"$BRIDGE" --rate "$RATE" --paths "$WORK/ends" &
BRIDGE_PID=$!
for _ in $(seq 100); do [ -s "$WORK/ends" ] && break; sleep 0.05; done
LOGGER_END=$(sed -n 1p "$WORK/ends")
PC_END=$(sed -n 2p "$WORK/ends")
head -c "$BYTES" /dev/urandom >"$WORK/run/BIG.R40"

tm new-session -d -s bench -x 80 -y 30 -c "$WORK/run" "$BIN --com1 $LOGGER_END"
screen() { tm capture-pane -t bench -p; }
wait_screen() {
  local i
  for ((i = 0; i < ${2:-10} * 20; i++)); do screen | grep -qF -- "$1" && return 0; sleep 0.05; done
  return 1
}
wait_screen ' KV40pro  V1.25 ' 15 || { echo "the logger did not start" >&2; exit 1; }
PID=$(tm display -p -t bench '#{pane_pid}')
cpu() { awk '{print $14 + $15}' "/proc/$PID/stat"; }

tm send-keys -t bench Down Down Down Down Enter
wait_screen 'Waiting for PC' 10 || { echo "no waiting box" >&2; exit 1; }
"$RECV" --file BIG.R40 --dir "$WORK/pc" "$PC_END" >"$WORK/out" 2>"$WORK/err" &
RECV_PID=$!
for _ in $(seq 1200); do grep -q 'BIG.R40: fetching' "$WORK/out" && break; sleep 0.05; done
cpu0=$(cpu)
wait "$RECV_PID" || { echo "receiver failed: $(cat "$WORK/err")" >&2; exit 1; }
cpu1=$(cpu)
cmp -s "$WORK/run/BIG.R40" "$WORK/pc/BIG.R40" || { echo "the file did not come whole" >&2; exit 1; }
tm send-keys -t bench Escape Escape

secs=$(sed -n 's/^BIG.R40: [0-9]* bytes in \([0-9.]*\) s.*/\1/p' "$WORK/out")
awk -v b="$BYTES" -v r="$RATE" -v s="$secs" -v c0="$cpu0" -v c1="$cpu1" -v hz="$hz" 'BEGIN {
  line = b * 10 / r
  printf "upload of %d bytes at %d bit/s\n", b, r
  printf "  line time      %8.2f s\n", line
  printf "  transfer time  %8.2f s  (%.1f %% of the line time, %.1f %% of the line rate)\n", s, 100 * s / line, 100 * line / s
  printf "  logger CPU     %8.2f s  (%.2f %% of the transfer)\n", (c1 - c0) / hz, 100 * (c1 - c0) / hz / s
}'

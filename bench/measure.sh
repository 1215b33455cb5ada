#!/usr/bin/env bash
# Measures the real KV40pro in a terminal:
#   1. start-up: from launch until the first menu is drawn (ms)
#   2. idle CPU: user + system time after 10 s idle in the main menu (s)
#   3. resident memory (VmRSS) in the main menu
# Usage: bench/measure.sh <build dir> [variant] [idle seconds]
set -u
export LC_ALL=C.UTF-8
BUILD=$(cd "${1:?usage: $0 <build dir> [variant] [idle seconds]}" && pwd)
VARIANT=${2:-KV40pro}
IDLE=${3:-10}
BIN=$BUILD/$VARIANT
[ -x "$BIN" ] || { echo "no executable $BIN" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/measure.XXXXXX")
export TMUX_TMPDIR=$WORK  # the servers' sockets go away with the temp dir
SOCKET="logger-measure-$$"
tm() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$WORK"' EXIT
printf 'set -g default-terminal tmux-256color\nset -g escape-time 0\nset -g status off\nset -g remain-on-exit on\n' >"$WORK/tmux.conf"
mkdir "$WORK/run"
export XDG_STATE_HOME=$WORK/state  # the logger's own state: not the user's
banner=$("$BIN" --version | sed 's/ /  /')  # "KV40pro  V1.25", as on the top border
hz=$(getconf CLK_TCK)

now_ms() { echo $(($(date +%s%N) / 1000000)); }
cpu_seconds() {  # utime + stime of a process, in seconds
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  stat=${stat##*) }  # fields after the command name
  read -r -a f <<<"$stat"
  awk -v u="${f[11]}" -v s="${f[12]}" -v hz="$hz" 'BEGIN { printf "%.2f", (u + s) / hz }'
}

# ---- 1. start-up, in tmux: launch to the whole frame on the screen ----
# The frame's last corner is the last cell drawn, so its arrival marks a
# complete first screen.  capture-pane is polled as fast as it answers.
# One tmux server for every run: the pane is respawned with a fresh logger.
tm new-session -d -s m -x 80 -y 30 -c "$WORK/run" "sleep 600" || exit 1
runs=5
times=()
for ((r = 0; r < runs; r++)); do
  tm respawn-pane -k -t m -c "$WORK/run" "sleep 600"
  t0=$(now_ms)
  tm respawn-pane -k -t m -c "$WORK/run" "$BIN" || exit 1
  ok=
  for ((i = 0; i < 5000; i++)); do
    if tm capture-pane -t m -p | sed -n 16p | grep -q '╝'; then ok=1; break; fi
  done
  t1=$(now_ms)
  [ -n "$ok" ] || { echo "the menu never appeared" >&2; exit 1; }
  times+=($((t1 - t0)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
echo "start-up to the drawn menu (tmux, polled): median ${median} ms of ${runs} runs (${times[*]})"

# The same on a bare pty, where the program's first and last frame bytes
# can be timed exactly (needs python3).
if command -v python3 >/dev/null; then
  python3 - "$BIN" "$WORK/run" <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time
binary, cwd = sys.argv[1], sys.argv[2]
samples = []
for _ in range(5):
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        os.environ["TERM"] = "xterm-256color"
        os.chdir(cwd)
        os.execv(binary, [binary])
    out, first = b"", None
    while "\u255d".encode() not in out:  # the frame's lower right corner
        r, _, _ = select.select([fd], [], [], 10)
        if not r:
            sys.exit("no frame on the pty")
        chunk = os.read(fd, 65536)
        if first is None:
            first = time.monotonic()
        out += chunk
    done = time.monotonic()
    samples.append(((first - t0) * 1000, (done - t0) * 1000))
    os.write(fd, b"\x1b")
    os.waitpid(pid, 0)
    os.close(fd)
samples.sort(key=lambda s: s[1])
f, d = samples[len(samples) // 2]
print(f"start-up on a pty: first byte {f:.1f} ms, whole menu {d:.1f} ms (median of {len(samples)})")
PY
fi

# ---- 2 and 3. idle in the main menu ----
tm respawn-pane -k -t m -c "$WORK/run" "$BIN"
for ((i = 0; i < 400; i++)); do
  tm capture-pane -t m -p | grep -q "$banner" && break
  sleep 0.05
done
pid=$(tm display -p -t m '#{pane_pid}')
sleep 1  # settle: start-up work is not idle time
cpu0=$(cpu_seconds "$pid")
sleep "$IDLE"
cpu1=$(cpu_seconds "$pid")
rss=$(awk '/^VmRSS:/ { print $2, $3 }' "/proc/$pid/status")
echo "CPU time after ${IDLE} s idle in the main menu: ${cpu1} s in all (${cpu0} s at the start of the idle period)"
echo "resident memory in the main menu: VmRSS ${rss}"
tm send-keys -t m Escape
# Let the logger finish its exit steps (it writes its setup) before the
# temp folder goes.
for ((i = 0; i < 100; i++)); do
  [ "$(tm display -p -t m '#{pane_dead}')" = 1 ] && break
  sleep 0.02
done

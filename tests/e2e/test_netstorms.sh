#!/usr/bin/env bash
# The logger against hostile network peers, each a mode of the test suite's
# RFC 2217 server on loopback: endless IAC NOP, DO of unknown options, DO
# and DONT never answered, random bytes, lines and then only IAC, a peer
# that never reads, and a raw TCP flood of valid lines.  Under each the
# logger answers a key and SIGTERM, its memory stays bounded, and a peer
# that never reads is a lost link shown with its reason.
source "$(dirname "$0")/lib.sh" "$1"
HERE=$(cd "$(dirname "$0")" && pwd)

[ -x "$BUILD/instrument_sim" ] || { echo "SKIPPED: instrument_sim is not built"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "SKIPPED: python3 is not installed"; exit 77; }

PIDS=()
stop_all() {
  local p
  stop_own "${PIDS[@]}"
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
  PIDS=()
}
trap 'stop_all; cleanup' EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
listening() { python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null; }
wait_listening() {
  local i
  for ((i = 0; i < 100; i++)); do listening "$1" && return 0; sleep 0.05; done
  return 1
}
start_bg() {  # NAME CMD...: first output line to BG_LINE
  local name=$1 fd
  shift
  exec {fd}< <(exec "$@" </dev/null 2>>"$WORK/$name.log")
  BG_PID=$!
  PIDS+=($BG_PID)
  remember "$BG_PID"
  BG_LINE=""
  read -r -t 10 -u "$fd" BG_LINE
  exec {fd}<&-
  [ -n "$BG_LINE" ]
}
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

NOGPS="0 0 0 0 0 0 1 3 1 0 0"

# start_storm MODE: the server in that mode, the simulated instrument on
# its pty, the logger on the main menu with COM1 on the server.
start_storm() {
  local mode=$1 scheme=rfc2217
  [ "$mode" = flood ] && scheme=tcp
  PORT=$(free_port)
  start_bg "server_$mode" python3 "$HERE/rfc2217_server.py" "$PORT" "$mode" ||
    echo "FAIL: the $mode server"
  wait_listening "$PORT" || echo "FAIL: the $mode server does not listen"
  "$BUILD/instrument_sim" --no-keys --family KV40 --rate 20 --seed 3 --device "$BG_LINE" \
    </dev/null >/dev/null 2>>"$WORK/sim_$mode.log" &
  PIDS+=($!)
  remember "$!"
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  printf '%s\r\n' $NOGPS >"$WORK/run/KV40.INI"
  start_pane 80 30
  run_in_pane "$BUILD/KV40pro" --com1 "$scheme://127.0.0.1:$PORT"
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner ($mode)"; dump; }
}

# In Monitoring under the storm a while, the logger still answers: Escape
# leaves it, its memory has not grown past a generous bound, and SIGTERM
# ends it.
for mode in nop do_unknown do_dont random never_reads flood; do
  echo "== $mode"
  start_storm "$mode"
  pid=$(logger_pid)
  keys Enter
  check "Monitoring under $mode" wait_screen 'F2Exit' 5
  [ "$mode" = flood ] && check "the flood's readings shown" wait_screen 'mS/m' 5
  sleep 1
  before=$(rss_kb "$pid")
  sleep 3
  after=$(rss_kb "$pid")
  check "memory bounded under $mode (${before} kB, then ${after} kB)" \
    test $((after - before)) -lt 16384
  [ "$mode" = never_reads ] && check "the dropped link shown with its reason" \
    wait_screen 'COM1: the server does not read: link dropped' 5
  keys F2
  check "Monitoring left under $mode" wait_gone 'F2Exit' 5
  check "the main menu" wait_screen ' KV40pro  V1.25 ' 2
  keys Enter
  check "Monitoring again" wait_screen 'F2Exit' 5
  sleep 1
  signal_logger TERM "$pid"
  check "SIGTERM ends the logger under $mode" wait_screen 'EXIT=' 5
  [ "$mode" = never_reads ] && check "the reason at exit" wait_screen 'does not read what it is sent' 2
  tm kill-server >/dev/null 2>&1
  stop_all
done

echo "== lines_then_iac: a recording goes on being answered when only IAC comes"
LINES=100 start_storm lines_then_iac
keys Down Enter
wait_screen ' Acquiring Data ' 5 && keys Enter
wait_screen ' Create File Menu ' 5 && keys F1
wait_screen 'File: ' 5 && keys Down Down Down Enter
check "LOG DATA stands by" wait_screen 'STAND BY' 10
keys Enter
check "recording" wait_screen 'LOGGING' 5
storm_began() { grep -q storm "$WORK/server_lines_then_iac.log"; }
for ((i = 0; i < 100; i++)); do storm_began && break; sleep 0.1; done
check "the storm after the lines" storm_began
sleep 1
keys p
check "paused under the storm" wait_screen 'STAND BY' 5
keys F5
wait_screen 'Exit Logging' 5 && keys y
check "the acquisition menu again" wait_screen ' Acquiring Data ' 10
keys Escape
check "program ended" wait_screen 'EXIT=0' 10
file=$(ls "$WORK/run"/*.R40 2>/dev/null | head -1)
readings=0
[ -n "$file" ] && readings=$(grep -c '^T' "$file")
check "the lines before the storm recorded ($readings)" test "$readings" -ge 1
stop_all
finish

#!/usr/bin/env bash
# The logger on ports that are not a local tty, against real servers on
# loopback, each started here on a free port and stopped at the end:
#  - Debian's ser2net in front of the simulated instrument's pty: Monitoring
#    through it; ser2net killed (NO CONNECTION, "link lost"), restarted, and
#    Monitoring again;
#  - the test suite's RFC 2217 server (modem lines reported at once): a
#    Wheel run, one reading recorded per pulse;
#  - gpsd reading the GPS simulator's pty: the GPS status line and GPS blocks
#    as with a direct port; gpsd stopped mid-run (the time-out texts), and
#    the next run finds it again;
#  - gpsfake replaying an NMEA log the simulator made.
source "$(dirname "$0")/lib.sh" "$1"
HERE=$(cd "$(dirname "$0")" && pwd)

for tool in instrument_sim gps_sim; do
  [ -x "$BUILD/$tool" ] || { echo "SKIPPED: $tool is not built"; exit 77; }
done
for prog in ser2net gpsd gpsfake python3; do
  command -v "$prog" >/dev/null 2>&1 || [ -x "/usr/sbin/$prog" ] ||
    { echo "SKIPPED: $prog is not installed (bash tools/install_deps.sh)"; exit 77; }
done
export PATH=$PATH:/usr/sbin

PIDS=()
stop_all() {
  local p
  stop_own "${PIDS[@]}"
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
  PIDS=()
}
trap 'stop_all; cleanup' EXIT

# A TCP port on loopback that nobody listens on.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
listening() { python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null; }
wait_listening() {
  local i
  for ((i = 0; i < 100; i++)); do listening "$1" && return 0; sleep 0.05; done
  return 1
}

# start_bg NAME CMD...: a program in the background whose first output line
# (a pty's path) goes to BG_LINE; its pid joins PIDS, its stderr NAME.log.
start_bg() {
  local name=$1 fd
  shift
  exec {fd}< <(exec "$@" </dev/null 2>>"$WORK/$name.log")
  BG_PID=$!
  remember "$BG_PID"
  devices_first "$BG_PID"
  PIDS+=($BG_PID)
  BG_LINE=""
  read -r -t 10 -u "$fd" BG_LINE
  exec {fd}<&-
  [ -n "$BG_LINE" ]
}
stop_pid() {
  stop_own "$1"
  wait "$1" 2>/dev/null
}

start_ser2net() {  # PORT DEVICE
  cat >"$WORK/ser2net.yaml" <<EOF
%YAML 1.1
---
connection: &instrument
  accepter: telnet(rfc2217),tcp,127.0.0.1,$1
  connector: serialdev,$2,9600n81,local
  options:
    kickolduser: true
EOF
  ser2net -n -u -c "$WORK/ser2net.yaml" -P "$WORK/ser2net.pid" >>"$WORK/ser2net.log" 2>&1 &
  SER2NET=$!
  remember "$SER2NET"
  devices_first "$SER2NET"
  PIDS+=($SER2NET)
  wait_listening "$1"
}

start_gpsd() {  # PORT DEVICE
  gpsd -N -n -b -s 9600 -f 8N1 -S "$1" -F "$WORK/gpsd.sock" "$2" >>"$WORK/gpsd.log" 2>&1 &
  GPSD=$!
  remember "$GPSD"
  devices_first "$GPSD"
  PIDS+=($GPSD)
  wait_listening "$1"
}

count_records() {
  local n=0 rec
  while IFS= read -r rec; do [ "${rec:0:1}" = "$1" ] && n=$((n + 1)); done <"$2"
  echo "$n"
}

# The logger in a fresh folder with these settings (KV40.INI lines) and
# this survey setup (SUR400.INI lines, or none).
start_logger() {  # "INI LINES" "SURVEY LINES" ARGS...
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  printf '%s\r\n' $1 >"$WORK/run/KV40.INI"
  [ -n "$2" ] && printf '%s\r\n' $2 >"$WORK/run/SUR400.INI"
  shift 2
  start_pane 80 30
  run_in_pane "$BUILD/KV40pro" "$@"
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; return 1; }
}

# From the main menu to a LOG DATA run standing by, with a new data file.
to_log_data() {
  keys Down Enter
  wait_screen ' Acquiring Data ' 5 && keys Enter
  wait_screen ' Create File Menu ' 5 && keys F1
  wait_screen 'File: ' 5 && keys Down Down Down Enter
  check "LOG DATA stands by" wait_screen 'STAND BY' 10
}

end_log_data() {
  keys F5
  wait_screen 'Exit Logging' 5 && keys y
  check "the acquisition menu again" wait_screen ' Acquiring Data ' 10
}

NOGPS="0 0 0 0 0 0 1 3 1 0 0"
GPS_ON_COM2="0 0 0 0 0 1 1 3 1 0 0"

echo "== Monitoring through ser2net, which is killed and restarted"
start_bg instrument_sim "$BUILD/instrument_sim" --no-keys --family KV40 --rate 10 --seed 3 ||
  echo "FAIL: instrument_sim"
INST_PTY=$BG_LINE
PORT=$(free_port)
check "ser2net listens" start_ser2net "$PORT" "$INST_PTY"
start_logger "$NOGPS" "" --com1 "rfc2217://127.0.0.1:$PORT"
keys Enter
check "Monitoring shows readings through ser2net" wait_screen 'mS/m' 10
stop_pid "$SER2NET"
check "NO CONNECTION when ser2net goes" wait_screen 'NO CONNECTION' 30
check "with the reason" wait_screen 'COM1: link lost' 2
check_ser2net_up() { start_ser2net "$PORT" "$INST_PTY"; }
check "ser2net back" check_ser2net_up
keys Enter
wait_gone 'NO CONNECTION' 5
keys Enter
check "Monitoring again after the restart" wait_screen 'mS/m' 10
keys F2
sleep 0.3
keys Escape
check "program ended" wait_screen 'EXIT=0' 10
stop_pid "$SER2NET"

echo "== A Wheel run through the test's RFC 2217 server"
PORT=$(free_port)
start_bg rfc2217_server python3 "$HERE/rfc2217_server.py" "$PORT" || echo "FAIL: rfc2217 server"
SERVER=$BG_PID
SERVER_PTY=$BG_LINE
wait_listening "$PORT" || echo "FAIL: the server does not listen"
# A peer that resets the connection (as a probe of the port that never
# reads may, on close) leaves the server serving the next one.
reset_peer() {
  python3 - "$PORT" <<'PY'
import socket, struct, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 2)
s.recv(1)  # the greeting came, more of it unread
s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
s.close()  # a reset, not a close
time.sleep(0.3)
t = socket.create_connection(("127.0.0.1", int(sys.argv[1])), 2)
t.settimeout(5)
sys.exit(0 if t.recv(3) == bytes([255, 253, 44]) else 1)
PY
}
check "the test's server survives a peer that resets" reset_peer
start_bg instrument_sim2 "$BUILD/instrument_sim" --no-keys --family KV40 --rate 10 --seed 5 \
  --device "$SERVER_PTY" || true
# Wheel mode, 1 m a pulse.
start_logger "$NOGPS" "1 0 0 1.0 0.2 1 0 1.0 0 0 0.0 1.0" --com1 "rfc2217://127.0.0.1:$PORT"
to_log_data
keys Enter
check "recording" wait_screen 'LOGGING' 5
sleep 0.5
for i in 1 2 3 4 5 6 7; do
  stop_own -USR1 "$SERVER"
  sleep 0.4
done
sleep 0.5
keys p
wait_screen 'STAND BY' 5
end_log_data
keys Escape
check "program ended" wait_screen 'EXIT=0' 10
file=$(ls "$WORK/run"/*.R40 2>/dev/null | head -1)
check "a data file" test -n "$file"
[ -n "$file" ] && check "seven pulses, seven readings ($(count_records T "$file"))" \
  test "$(count_records T "$file")" -eq 7
stop_all

echo "== GPS through gpsd, which stops mid-run"
start_bg instrument_sim "$BUILD/instrument_sim" --no-keys --family KV40 --rate 10 --seed 7 ||
  echo "FAIL: instrument_sim"
INST_PTY=$BG_LINE
start_bg gps_sim "$BUILD/gps_sim" --no-keys || echo "FAIL: gps_sim"
GPS_PTY=$BG_LINE
GPORT=$(free_port)
check "gpsd listens" start_gpsd "$GPORT" "$GPS_PTY"
start_logger "$GPS_ON_COM2" "" --com1 "$INST_PTY" --com2 "gpsd://127.0.0.1:$GPORT"
to_log_data
check "GPS fix shown through gpsd" wait_screen 'AGPS' 15
keys Enter
check "recording" wait_screen 'LOGGING' 5
# The status line moves with every sentence (heartbeat, count of blocks)
# and stands still once gpsd has gone; the instrument's readings go on.
gps_row() { screen | grep -m1 'GPS'; }
gps_row_moves() {
  local a b i
  a=$(gps_row)
  for ((i = 0; i < 30; i++)); do
    sleep 0.1
    b=$(gps_row)
    [ "$a" != "$b" ] && return 0
  done
  return 1
}
sleep 2
check "the GPS status line moves" gps_row_moves
stop_pid "$GPSD"
# The link to gpsd is gone: the time-out texts, as for an unplugged receiver.
check "the time-out texts when gpsd goes" wait_screen 'PN/A  S0 ' 3
check "while the run goes on" wait_screen 'LOGGING' 2
keys p
wait_screen 'STAND BY' 5
end_log_data
file=$(ls "$WORK/run"/*.R40 2>/dev/null | head -1)
check "GPS blocks recorded through gpsd" test "$(count_records '!' "$file")" -ge 2
check "gpsd back" start_gpsd "$GPORT" "$GPS_PTY"
keys Enter
wait_screen ' Create File Menu ' 5 && keys F1
wait_screen 'File: ' 5 && keys Down Down Down Enter
wait_screen 'STAND BY' 10
check "the next run finds gpsd again" gps_row_moves
check "with its fix" wait_screen 'AGPS' 5
end_log_data
keys Escape
check "program ended" wait_screen 'EXIT=0' 10
stop_all

echo "== gpsfake replaying the simulator's sentences"
start_bg gps_sim "$BUILD/gps_sim" --no-keys || echo "FAIL: gps_sim"
GPS_PTY=$BG_LINE
timeout 3 cat "$GPS_PTY" >"$WORK/sim.nmea" 2>/dev/null
stop_all
check "an NMEA log ($(grep -c '^\$GPGGA' "$WORK/sim.nmea") GGA)" grep -q '^\$GPGGA' "$WORK/sim.nmea"
start_bg instrument_sim "$BUILD/instrument_sim" --no-keys --family KV40 --rate 10 --seed 9 ||
  echo "FAIL: instrument_sim"
INST_PTY=$BG_LINE
GPORT=$(free_port)
# Its control socket goes to TMPDIR (a stop signal leaves it behind); its
# gpsd ends with it.
TMPDIR=$WORK gpsfake -q -c 0.1 -P "$GPORT" "$WORK/sim.nmea" >>"$WORK/gpsfake.log" 2>&1 &
GPSFAKE=$!
remember "$GPSFAKE"
PIDS+=($GPSFAKE)
check "gpsfake listens" wait_listening "$GPORT"
start_logger "$GPS_ON_COM2" "" --com1 "$INST_PTY" --com2 "gpsd://127.0.0.1:$GPORT"
to_log_data
check "GPS fix shown from the replay" wait_screen 'AGPS' 15
keys Enter
check "recording" wait_screen 'LOGGING' 5
sleep 2
keys p
wait_screen 'STAND BY' 5
end_log_data
keys Escape
check "program ended" wait_screen 'EXIT=0' 10
file=$(ls "$WORK/run"/*.R40 2>/dev/null | head -1)
check "GPS blocks recorded from the replay" test "$(count_records '!' "$file")" -ge 2
stop_all
finish

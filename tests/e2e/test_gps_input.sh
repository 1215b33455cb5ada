#!/usr/bin/env bash
# A logging run's GPS input against a receiver that misbehaves (the test's
# own feeder, gps_feed.py), on a pty, on a tcp:// port and through gpsd:
#  - noise after a fix: the time-out texts come however the bytes keep coming;
#  - a receiver gone quiet behind gpsd: the time-out texts;
#  - a flood of valid sentences: at most 20 GPS blocks a second, the mark on
#    the status line, and the count on standard error when the logger ends.
source "$(dirname "$0")/lib.sh" "$1"
HERE=$(cd "$(dirname "$0")" && pwd)

[ -x "$BUILD/instrument_sim" ] || { echo "SKIPPED: instrument_sim is not built"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "SKIPPED: python3 is not installed"; exit 77; }
export PATH=$PATH:/usr/sbin

PIDS=()
stop_all() {
  local p
  stop_own "${PIDS[@]}"
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
  PIDS=()
}
trap 'stop_all; cleanup' EXIT

# start_bg NAME CMD...: a program in the background whose first output line
# goes to BG_LINE; its pid joins PIDS, its stderr NAME.log.
start_bg() {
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

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
listening() { python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),0.2)" 2>/dev/null; }
wait_listening() {
  local i
  for ((i = 0; i < 100; i++)); do listening "$1" && return 0; sleep 0.05; done
  return 1
}

ms() { echo $(($(date +%s%N) / 1000000)); }
# wait_screen_ms TEXT LIMIT-MS: the milliseconds until the text shows, or fails.
wait_screen_ms() {
  local text=$1 limit=$2 t0
  t0=$(ms)
  while :; do
    screen | grep -qF -- "$text" && { echo $(($(ms) - t0)); return 0; }
    [ $(($(ms) - t0)) -gt "$limit" ] && return 1
    sleep 0.01
  done
}
under() { [ "$1" != none ] && [ "$1" -lt "$2" ]; }

start_logger() {  # start_logger ARGS...: GPS input on COM2
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
  start_pane 80 30
  run_in_pane "$BUILD/KV40pro" "$@"
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; FAILURES=$((FAILURES + 1)); return 1; }
}

log_data() {
  keys Down Enter
  wait_screen ' Acquiring Data ' 5 && keys Enter
  wait_screen ' Create File Menu ' 5 && keys F1
  wait_screen 'File: ' 5 && keys Down Down Down Enter
  check "LOG DATA stands by" wait_screen 'STAND BY' 10
}

end_logger() {
  keys F5
  wait_screen 'Exit Logging' 5 && keys y
  wait_screen ' Acquiring Data ' 10 && keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
}

start_instrument() {
  start_bg instrument_sim "$BUILD/instrument_sim" --no-keys --family KV40 --rate 10 --seed 3 ||
    echo "FAIL: instrument_sim"
  INST=$BG_LINE
}

# noise_after_fix WHAT COM2 FEED-PID: the fix, then 8 s of noise from 3 s
# after the feeder starts: how long the fix stays on the screen.
noise_after_fix() {
  local what=$1 feed=$3 t0 took
  log_data
  stop_own -USR1 "$feed"
  t0=$(ms)
  check "$what: the fix shown" wait_screen 'P2.5  S8 ' 5
  sleep $(((3000 - ($(ms) - t0)) / 1000)).$(((3000 - ($(ms) - t0)) % 1000 / 100))
  took=$(wait_screen_ms 'PN/A  S0 ' 7000) || took=none
  # The last whole sentence came 1 s before the noise.
  echo "figures: $what: the time-out texts ${took} ms after the noise began" \
    "($([ "$took" != none ] && echo $((took + 1000)) || echo none) ms after the last whole sentence)"
  check "$what: the time-out texts within 2.5 s of noise ($took ms)" under "$took" 2500
  end_logger
  check "$what: the sentences ignored said at the end" wait_screen 'sentences ignored' 2
}

echo "== noise after a fix, on a pty"
start_instrument
start_bg gps_feed python3 "$HERE/gps_feed.py" fix:3 noise:8 || echo "FAIL: gps_feed"
start_logger --com1 "$INST" --com2 "$BG_LINE" && noise_after_fix "pty" "$BG_LINE" "$BG_PID"
stop_all

echo "== noise after a fix, on a tcp:// port"
start_instrument
PORT=$(free_port)
start_bg gps_feed_tcp python3 "$HERE/gps_feed.py" --tcp "$PORT" fix:3 noise:8 || echo "FAIL: gps_feed"
FEED=$BG_PID
start_logger --com1 "$INST" --com2 "tcp://127.0.0.1:$PORT" && noise_after_fix "tcp" "" "$FEED"
stop_all

echo "== a receiver gone quiet behind gpsd"
if command -v gpsd >/dev/null 2>&1; then
  start_instrument
  start_bg gps_feed_gpsd python3 "$HERE/gps_feed.py" fix:8 quiet:6 || echo "FAIL: gps_feed"
  FEED=$BG_PID
  GPORT=$(free_port)
  gpsd -N -n -b -s 9600 -f 8N1 -S "$GPORT" -F "$WORK/gpsd.sock" "$BG_LINE" >>"$WORK/gpsd.log" 2>&1 &
  PIDS+=($!)
  remember "$!"
  check "gpsd listens" wait_listening "$GPORT"
  stop_own -USR1 "$FEED"
  t0=$(ms)
  start_logger --com1 "$INST" --com2 "gpsd://127.0.0.1:$GPORT"
  log_data
  check "gpsd: the fix shown" wait_screen 'P2.5  S8 ' 8
  left=$((8000 - ($(ms) - t0)))
  [ "$left" -gt 0 ] && sleep "$((left / 1000)).$((left % 1000 / 100))"
  took=$(wait_screen_ms 'PN/A  S0 ' 5000) || took=none
  echo "figures: gpsd: the time-out texts ${took} ms after the quiet began" \
    "($([ "$took" != none ] && echo $((took + 1000)) || echo none) ms after the last sentence)"
  check "gpsd: the time-out texts within 2.5 s ($took ms)" under "$took" 2500
  end_logger
  stop_all
else
  echo "(gpsd is not installed: that part skipped)"
fi

echo "== a flood of valid sentences while recording"
start_instrument
start_bg gps_feed_flood python3 "$HERE/gps_feed.py" flood:10 || echo "FAIL: gps_feed"
FEED=$BG_PID
start_logger --com1 "$INST" --com2 "$BG_LINE"
log_data
keys Enter
check "recording" wait_screen 'LOGGING' 5
file=$(ls "$WORK/run"/*.R40 | head -1)
size0=$(stat -c %s "$file")
stop_own -USR1 "$FEED"
sleep 10
size1=$(stat -c %s "$file")
has_mark() { screen | grep -qE 'GPS.!'; }
check "the mark on the status line" has_mark
keys p
wait_screen 'STAND BY' 5
end_logger
check "the sentences not recorded said at the end" wait_screen 'GGA sentences not recorded' 2
said=$(screen | grep -o 'GPS: [0-9]* GGA sentences not recorded' | head -1)
stop_all
sent=$(grep -o 'flood [0-9]*' "$WORK/gps_feed_flood.log" | tail -1)
# GPS blocks by the second of their time records.
per=$(awk '/^!/ { n[substr($0, 14, 6)]++ } END { for (s in n) print n[s] }' "$file" | sort -n)
max=$(echo "$per" | tail -1)
secs=$(echo "$per" | grep -c .)
total=$(grep -c '^!' "$file")
readings=$(grep -c '^T' "$file")
echo "figures: flood: the feeder wrote ${sent#flood } sentences (${said:-nothing said}); $total GPS blocks in $secs seconds," \
  "at most $max in one; the file grew $((size1 - size0)) bytes in 10 s; $readings readings recorded"
check "the readings go on through the flood ($readings)" test "$readings" -ge 40
check "at most 20 GPS blocks a second (at most $max)" test "${max:-0}" -le 20
check "20 in the seconds of the flood" test "${max:-0}" -eq 20
check "the file grew less than 40 kB in 10 s ($((size1 - size0)) bytes)" test $((size1 - size0)) -lt 40000
finish

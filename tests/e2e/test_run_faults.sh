#!/usr/bin/env bash
# A logging run against what the field does to it: a stop signal in a Wheel
# survey, a GPS port flooded with noise, a GPS receiver unplugged, junk lines
# from a noisy instrument cable, and Ctrl+Z while a run is open.
source "$(dirname "$0")/lib.sh" "$1"

for tool in instrument_sim gps_sim pty_writer; do
  if [ ! -x "$BUILD/$tool" ]; then
    echo "SKIPPED: $tool is not built"
    exit 77
  fi
done

DEVS=()
stop_devs() {
  local p
  stop_own "${DEVS[@]}"
  DEVS=()
}
trap 'stop_devs; cleanup' EXIT

# start_dev NAME ARGS...: a simulated device in the background; its pty in
# DEV_PATH, its process in DEV_PID.
start_dev() {
  local name=$1 fd
  shift
  exec {fd}< <(exec "$BUILD/$name" "$@" </dev/null 2>>"$WORK/$name.log")
  DEV_PID=$!
  remember "$DEV_PID"
  devices_first "$DEV_PID"
  DEVS+=("$DEV_PID")
  DEV_PATH=""
  read -r -t 10 -u "$fd" DEV_PATH
  exec {fd}<&-
  [ -n "$DEV_PATH" ]
}

ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_screen_ms TEXT LIMIT-MS: polls as fast as tmux answers; prints the
# milliseconds it took, or fails.
wait_screen_ms() {
  local text=$1 limit=$2 t0 now
  t0=$(ms)
  while :; do
    if screen | grep -qF -- "$text"; then
      echo $(($(ms) - t0))
      return 0
    fi
    now=$(ms)
    [ $((now - t0)) -gt "$limit" ] && return 1
    sleep 0.01
  done
}

screen_has() { screen | grep -qF -- "$1"; }
under() { [ "$1" != none ] && [ "$1" -lt "$2" ]; }  # under MS LIMIT

count_readings() { grep -c '^T' "$1" 2>/dev/null || true; }

# fresh_run [GPS]: an empty folder with the logger settings (GPS input on
# COM2 when asked) and, when given, survey setup 0.
fresh_run() {
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  if [ "${1:-}" = gps ]; then
    printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
  else
    printf '%s\r\n' 0 0 0 0 0 0 1 3 1 0 0 >"$WORK/run/KV40.INI"
  fi
}

start_logger() {  # start_logger COM1 [COM2]
  start_pane 80 30
  if [ $# -gt 1 ]; then
    run_in_pane "$BUILD/KV40pro" --com1 "$1" --com2 "$2"
  else
    run_in_pane "$BUILD/KV40pro" --com1 "$1"
  fi
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; FAILURES=$((FAILURES + 1)); return 1; }
}

# Create File with the proposed name, then LOG DATA: the run stands by.
log_data() {
  keys Down Enter
  wait_screen ' Acquiring Data ' 5
  keys Enter
  wait_screen ' Create File Menu ' 5
  keys F1
  wait_screen 'File: ' 5
  keys Down Down Down Enter
  check "LOG DATA stands by" wait_screen 'STAND BY' 5
}

# ---- 1. a stop signal in a Wheel survey keeps survey setup 0's Wheel form ----
WHEEL=$'1\r\n2\r\n0\r\n0.500000\r\n0.200000\r\n1\r\n0\r\n1.000000\r\n0\r\n3\r\n0.000000\r\n1.000000'
wheel_stop() {  # wheel_stop WHERE
  echo "== SIGTERM in a Wheel survey's $1"
  fresh_run
  printf '%s' "$WHEEL" >"$WORK/run/SUR400.INI"
  start_dev instrument_sim --no-keys --family KV40 --rate 10 --seed 3 || { echo "FAIL: instrument_sim"; return; }
  start_logger "$DEV_PATH" || return
  if [ "$1" = Monitoring ]; then
    keys Enter
    check "Monitoring" wait_screen ' Monitoring' 5
  else
    keys Down Enter
    check "acquisition menu" wait_screen ' Acquiring Data ' 5
    keys Enter
    wait_screen ' Create File Menu ' 5
    keys F1
    wait_screen 'File: ' 5
    keys Down Down Down Enter
    check "stand-by" wait_screen 'STAND BY' 5
    check "a Wheel run" wait_screen 'Mode: Wheel' 5
  fi
  check "live readings" wait_screen 'mS/m' 5
  signal_logger TERM
  check "ended by the signal" wait_screen 'EXIT=143' 10
  stop_devs
  local saved
  saved=$(cat "$WORK/run/SUR400.INI")
  check "survey setup 0 still a Wheel setup" test "${saved:0:3}" = $'1\r\n'
  check "line 12 the sign without a line end" test "${saved: -20}" = $'\r\n0.000000\r\n1.000000'
}
wheel_stop Monitoring
wheel_stop stand-by

# ---- 2. a GPS port flooded with noise during an Auto run at 10 readings/s ----
gps_noise() {
  echo "== noise on the GPS port, Auto at 10 readings a second"
  fresh_run gps
  printf '%s\r\n' 0 2 0 0.200000 0.100000 1 0 1.000000 0 3 0.000000 1.000000 >"$WORK/run/SUR400.INI"
  start_dev instrument_sim --no-keys --family KV40 --rate 20 --seed 5 || { echo "FAIL: instrument_sim"; return; }
  local com1=$DEV_PATH
  # 10 random bytes every 10 ms: a receiver at the wrong rate.
  start_dev pty_writer --every 10 --noise 10 --seed 9 || { echo "FAIL: pty_writer"; return; }
  local com2=$DEV_PATH
  start_logger "$com1" "$com2" || return
  log_data
  local t0 t1 delay
  keys Enter
  check "running" wait_screen 'LOGGING' 5
  t0=$(ms)
  sleep 10
  t1=$(ms)
  keys p
  delay=$(wait_screen_ms 'STAND BY' 5000) || delay=none
  check "the pause key answers" test "$delay" != none
  keys F5
  wait_screen 'Exit Logging' 5
  keys y
  wait_screen ' Acquiring Data ' 10
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  stop_devs
  local file n expected
  file=$(ls "$WORK/run"/*.R40 | head -1)
  n=$(count_readings "$file")
  expected=$(((t1 - t0) / 100))
  echo "figures: GPS noise run: $n readings recorded of $expected expected in $((t1 - t0)) ms; pause key answered after ${delay} ms"
  check "at least 80 % of the readings recorded ($n of $expected)" test $((n * 100)) -ge $((expected * 80))
}
gps_noise

# ---- 3. the GPS receiver unplugged mid-run ----
gps_unplugged() {
  echo "== GPS receiver unplugged in a run"
  fresh_run gps
  start_dev instrument_sim --no-keys --family KV40 --rate 10 --seed 5 || { echo "FAIL: instrument_sim"; return; }
  local com1=$DEV_PATH
  start_dev gps_sim --no-keys || { echo "FAIL: gps_sim"; return; }
  local com2=$DEV_PATH gps=$DEV_PID
  start_logger "$com1" "$com2" || return
  log_data
  check "the fix shown" wait_screen 'S8 ' 5
  check "and its PDOP" wait_screen 'P1.8' 5
  # Between two sentences of a receiver that sends once a second the fix
  # stays on the screen.
  local i seen=0
  for ((i = 0; i < 30; i++)); do
    screen_has 'S8 ' && seen=$((seen + 1))
    sleep 0.1
  done
  check "the fix stays between sentences ($seen of 30 looks)" test "$seen" -eq 30
  stop_own "$gps"
  local took
  took=$(wait_screen_ms 'PN/A  S0 ' 3000) || took=none
  echo "figures: time-out texts $took ms after the receiver went"
  check "the time-out texts within a second ($took ms)" under "$took" 1000
  keys F5
  wait_screen 'Exit Logging' 5
  keys y
  wait_screen ' Acquiring Data ' 10
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  stop_devs
}
gps_unplugged

# ---- 4. junk lines between valid ones record nothing ----
junk_lines() {
  echo "== junk lines from the instrument"
  fresh_run
  # Noise, and lines that begin like a reading: a digit too many, noise
  # after one, two run together, a control sequence after one, a tab for a
  # blank, and a line whose rest after 19 characters looks like one.  19
  # lines a round: whatever the interval, the line due at its end walks
  # through all of them.
  start_dev pty_writer --every 50 --line 'T4-0123' --line $'T5\x03\xf4\x02\xb5\x07' \
    --line 'T4-0123' --line 'TA8AEAE' --line 'T4-0123' --line 'T4-01 3' \
    --line 'T4-0123' --line 'T4 99999' --line 'T4-0123' --line 'T4-0999XYZ' \
    --line 'T4-0123' --line 'T4-0456T4-0789' --line 'T4-0123' --line $'T4-0777\e[2J' \
    --line 'T4-0123' --line $'T4 \t 12' --line 'T4-0123' --line 'JJJJJJJJJJJJJJJJJJJT4-0444' \
    --line 'T4-0123' || { echo "FAIL: pty_writer"; return; }
  start_logger "$DEV_PATH" || return
  log_data
  keys Enter
  check "running" wait_screen 'LOGGING' 5
  sleep 3
  keys p
  wait_screen 'STAND BY' 5
  keys F5
  wait_screen 'Exit Logging' 5
  keys y
  wait_screen ' Acquiring Data ' 10
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  stop_devs
  local file n good
  file=$(ls "$WORK/run"/*.R40 | head -1)
  n=$(count_readings "$file")
  good=$(grep -c '^T4-0123      [0-9]\{8\}$' "$file")
  check "readings recorded ($n)" test "$n" -ge 10
  check "every one a valid line ($good of $n)" test "$good" -eq "$n"
}
junk_lines

# ---- 4b. a flood that overflows the receive buffer splices no line ----
flood_lines() {
  echo "== a flood of lines, more than the receive buffer holds at a time"
  fresh_run
  start_dev pty_writer --every 20 --burst 200 --line 'T4-0111' --line 'T5-0222' \
    --line 'T6-0333' || { echo "FAIL: pty_writer"; return; }
  start_logger "$DEV_PATH" || return
  log_data
  keys Enter
  check "running" wait_screen 'LOGGING' 5
  sleep 4
  keys p
  wait_screen 'STAND BY' 5
  keys F5
  wait_screen 'Exit Logging' 5
  keys y
  wait_screen ' Acquiring Data ' 10
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  stop_devs
  local file n good told
  file=$(ls "$WORK/run"/*.R40 | head -1)
  n=$(count_readings "$file")
  good=$(grep -c '^\(T4-0111\|T5-0222\|T6-0333\)      [0-9]\{8\}$' "$file")
  told=$(screen | tr -d '\n' | grep -o 'the receive buffer was full [0-9]* times\?: [0-9]* bytes' | head -1)
  echo "figures: flood run: $n readings, $((n - good)) not a line sent; overflow: ${told:-not told}"
  check "readings recorded ($n)" test "$n" -ge 10
  check "every one a line sent ($good of $n)" test "$good" -eq "$n"
  check "the overflow told at exit (${told:-nothing})" test -n "$told"
}
flood_lines

# ---- 5. Ctrl+Z while a run is open: a key, nobody stopped ----
proc_state() { local s; s=$(cat "/proc/$1/stat" 2>/dev/null) || return; s=${s##*) }; echo "${s%% *}"; }
suspend_key() {
  echo "== Ctrl+Z in Monitoring, the simulator in the logger's process group"
  fresh_run
  # As run.sh starts them: the simulator and the logger in one process group.
  cat >"$WORK/start.sh" <<EOF
"$BUILD/instrument_sim" --no-keys --family KV40 --rate 10 --seed 3 </dev/null >"$WORK/sim.path" 2>"$WORK/sim.log" &
echo \$! >"$WORK/sim.pid"
for i in \$(seq 100); do [ -s "$WORK/sim.path" ] && break; sleep 0.05; done
exec "$BUILD/KV40pro" --com1 "\$(head -1 "$WORK/sim.path")"
EOF
  start_pane 80 30
  run_in_pane bash "$WORK/start.sh"
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; FAILURES=$((FAILURES + 1)); return; }
  local sim logger
  sim=$(cat "$WORK/sim.pid")
  remember "$sim"
  devices_first "$sim"
  DEVS+=("$sim")
  keys Enter
  check "Monitoring" wait_screen ' Monitoring' 5
  check "live readings" wait_screen 'mS/m' 5
  keys C-z
  sleep 1
  logger=$(logger_pid)
  check "the logger is not stopped ($(proc_state "$logger"))" test "$(proc_state "$logger")" != T
  check "the simulator is not stopped ($(proc_state "$sim"))" test "$(proc_state "$sim")" != T
  check "still in Monitoring" wait_screen ' Monitoring' 2
  keys F2
  check "back in the main menu" wait_screen 'Acquiring Data' 5
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  check_terminal_restored
  stop_devs
}
suspend_key

finish

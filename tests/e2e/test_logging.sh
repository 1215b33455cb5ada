#!/usr/bin/env bash
# A survey with the real KV40pro and KV40alg, the simulated instrument on
# COM1 and the simulated GPS receiver on COM2 (each on a pty): Create File,
# LOG DATA, start, ten readings, pause, a comment, more readings, one of
# them deleted, a new line, exit; then the data file record by record.
source "$(dirname "$0")/lib.sh" "$1"

for tool in instrument_sim gps_sim; do
  if [ ! -x "$BUILD/$tool" ]; then
    echo "SKIPPED: $tool is not built"
    exit 77
  fi
done

source "$(dirname "$0")/../../tools/sim/start_sim.sh"
trap 'stop_sims; cleanup' EXIT

# sim NAME ARGS...: the simulator in the background; its pty in SIM_PATH.
sim() { start_sim "$BUILD" "$WORK" "$@" && devices_first "${SIMS[-1]}"; }

# count_records KIND FILE: records of one kind in the file.
count_records() {
  local n=0 rec
  while IFS= read -r rec; do
    [ "${rec:0:1}" = "$1" ] && n=$((n + 1))
  done <"$2"
  echo "$n"
}

# readings: the readings in the run's data file so far.
readings() {
  local f
  f=$(ls "$WORK/run"/*.R40 2>/dev/null | head -1)
  if [ -n "$f" ]; then count_records T "$f"; else echo 0; fi
}

# wait_readings N: until the data file holds N readings: the logger's own
# progress, so a busy machine makes the test slower, not wrong.
wait_readings() {
  local i
  for ((i = 0; i < 200 * E2E_TIME_SCALE; i++)); do
    [ "$(readings)" -ge "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

survey() {
  local variant=$1
  echo "== $variant survey"
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  # GPS input enabled on COM2, everything else at its built-in value.
  printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
  sim instrument_sim --family KV40 --rate 10 --seed 7 || { echo "FAIL: instrument_sim"; return; }
  local com1=$SIM_PATH
  sim gps_sim || { echo "FAIL: gps_sim"; return; }
  local com2=$SIM_PATH

  start_pane 80 30
  run_in_pane "$BUILD/$variant" --com1 "$com1" --com2 "$com2"
  if ! wait_screen " $variant  V1.25 " 15; then
    echo "FAIL: no banner"
    dump
    return
  fi
  keys Down Enter
  check "acquisition menu" wait_screen ' Acquiring Data ' 5
  keys Enter
  check "Create File Menu" wait_screen ' Create File Menu ' 5
  keys F1
  check "file created" wait_screen 'File: ' 5
  keys Down Down Down Enter
  check "LOG DATA stands by" wait_screen 'STAND BY' 5
  check "live readings in stand-by" wait_screen 'mS/m' 5
  check "GPS fix shown" wait_screen 'AGPS' 5
  keys Enter
  check "running" wait_screen 'LOGGING' 5
  check "ten readings recorded" wait_readings 10
  keys p
  check "paused" wait_screen 'STAND BY' 5
  keys F3
  check "comment dialog" wait_screen 'Enter comment' 5
  keys -l "line A"
  keys Enter
  check "comment ended" wait_gone 'Enter comment' 5
  keys Enter
  check "running again" wait_screen 'LOGGING' 5
  check "and another reading" wait_readings $(($(readings) + 1))
  keys p
  check "paused again" wait_screen 'STAND BY' 5
  keys DC
  check "delete offers the last reading" wait_screen 'Delete Reading' 5
  check "with its station" wait_screen 'Station:' 5
  keys d
  sleep 0.3
  keys e
  check "delete dialog closed" wait_gone '(D)elete' 5
  keys F1
  check "New Line Menu" wait_screen 'New Line Menu' 5
  keys F1
  check "back in the run" wait_screen 'STAND BY' 5
  keys F5
  check "exit asked" wait_screen 'Exit Logging' 5
  keys y
  check "the acquisition menu again" wait_screen ' Acquiring Data ' 10
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  stop_sims

  local file
  file=$(ls "$WORK/run"/*.R40 2>/dev/null | head -1)
  [ -n "${E2E_SHOW:-}" ] && cat "$file"
  check "a data file" test -n "$file"
  [ -n "$file" ] || return
  local size
  size=$(stat -c %s "$file")
  check "whole 22-byte records ($size bytes)" test $((size % 22)) -eq 0
  # Every record: 21 bytes and a line feed, of a kind the format knows.
  local bad=0 i=0 rec kinds=""
  while IFS= read -r rec; do
    [ ${#rec} -eq 21 ] || bad=$((bad + 1))
    kinds+=${rec:0:1}
    case ${rec:0:1} in
      T | 2 | X) [[ ${rec:13:8} =~ ^[0-9]{8}$ ]] || bad=$((bad + 1)) ;;
    esac
    i=$((i + 1))
  done <"$file"
  check "every record 21 characters and LF, with its time ($bad bad)" test "$bad" -eq 0
  local head
  head=$(head -c 132 "$file" | tr '\n' '|')
  local name
  name=$(basename "$file" .R40)
  check "identifier, header and first line group" \
    bash -c "[[ \"\$1\" =~ ^KV40\ \ \ \ V125GPS0002\ \ \|H\ ${name}\ +0\.200\ \ \ \|L0\ {19}\|B\ {7}0\.00\ {9}\|AE\ {12}1\.000\ \ \|Z[0-9]{8}\ [0-9:]{8}\.[\ 0-9]{2}\|$ ]]" _ "$head"
  local t x c l
  t=$(count_records T "$file")
  x=$(count_records X "$file")
  c=$(count_records C "$file")
  l=$(count_records L "$file")
  check "at least ten readings before the pause and more after ($t kept)" test "$t" -ge 11
  check "one deleted reading" test "$x" -eq 1
  check "the comment" grep -q '^Cline A      [0-9]\{8\}$' "$file"
  check "one comment record" test "$c" -eq 1
  check "two line groups" test "$l" -eq 2
  check "GPS blocks while recording" test "$(count_records '!' "$file")" -ge 2
  check "the deleted record is the last reading before the new line" \
    bash -c "[[ \"\$1\" =~ C(T|@#+!)*X(@#+!)*L ]]" _ "$(tr -d '\n' <<<"$kinds" | sed 's/[^TCXL@#!SZBA0-9]//g')"
  check "the new line's group last" bash -c "[[ \"\$1\" =~ LBAZ$ ]]" _ "$kinds"
  check "the second line named 1" grep -q '^L1                   $' "$file"
}

# A stop signal while recording: the file keeps every record whole and the
# terminal is given back.
stopped_run() {
  local sig=$1 status=$2
  echo "== KV40pro stopped by SIG$sig while recording"
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
  sim instrument_sim --family KV40 --rate 10 --seed 7 || { echo "FAIL: instrument_sim"; return; }
  local com1=$SIM_PATH
  sim gps_sim || { echo "FAIL: gps_sim"; return; }
  local com2=$SIM_PATH
  start_pane 80 30
  run_in_pane "$BUILD/KV40pro" --com1 "$com1" --com2 "$com2"
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; return; }
  keys Down Enter
  wait_screen ' Acquiring Data ' 5
  keys Enter
  wait_screen ' Create File Menu ' 5
  keys F1
  wait_screen 'File: ' 5
  keys Down Down Down Enter
  wait_screen 'STAND BY' 5
  keys Enter
  check "running" wait_screen 'LOGGING' 5
  check "eight readings recorded" wait_readings 8
  local pid
  pid=$(logger_pid)
  signal_logger "$sig" "$pid"
  check "ended by the signal" wait_screen "EXIT=$status" 10
  stop_sims
  local file size
  file=$(ls "$WORK/run"/*.R40 | head -1)
  size=$(stat -c %s "$file")
  check "whole records ($size bytes)" test $((size % 22)) -eq 0
  check "the readings up to the signal kept" test "$(count_records T "$file")" -ge 8
  check "the last record ends with its line feed" test "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n'
  check_terminal_restored
}

survey KV40pro
survey KV40alg
stopped_run TERM 143
stopped_run HUP 129
finish

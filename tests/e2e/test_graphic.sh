#!/usr/bin/env bash
# A logging run of the real KV40pro with the graphic display, the simulated
# instrument on COM1 and the simulated GPS receiver on COM2, in a terminal
# large enough for every pixel (96x33: braille, the texts as characters,
# a row for notes below) and in one of the screen's own size (24x16: the
# scaled picture).  Recording, SIGUSR2 snapshots while running, the
# stand-by snapshot key, New Scale, the end; then the data file and the
# PNG files.
source "$(dirname "$0")/lib.sh" "$1"

for tool in instrument_sim gps_sim; do
  if [ ! -x "$BUILD/$tool" ]; then
    echo "SKIPPED: $tool is not built"
    exit 77
  fi
done

source "$(dirname "$0")/../../tools/sim/start_sim.sh"
trap 'stop_sims; cleanup' EXIT

sim() { start_sim "$BUILD" "$WORK" "$@" && devices_first "${SIMS[-1]}"; }

# Braille characters in the pane (U+2801..U+28FF, three bytes from E2 A0):
# the picture's dots.
braille() { screen | LC_ALL=C grep -o $'\xe2[\xa0-\xa3][\x80-\xbf]'; }
braille_cells() { braille | wc -l; }
# Distinct braille patterns: the grid lines alone make a handful.
braille_kinds() { braille | sort -u | wc -l; }

# row_ends ROW TEXT [SECONDS]: until the pane's row ends with TEXT.
row_ends() {
  local i line
  for ((i = 0; i < ${3:-5} * 20; i++)); do
    line=$(screen_row "$1")
    line=${line%"${line##*[! ]}"}
    [[ "$line" == *"$2" ]] && return 0
    sleep 0.05
  done
  return 1
}

graphic_run() {
  local cols=$1 rows=$2
  echo "== KV40pro graphic display in ${cols}x${rows}"
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  # The graphic display, all channels, scale 0 to 100, GPS on COM2.
  printf '%s\r\n' 0 0 0 0 1 1 1 1 1 1 1 0.000000 100.000000 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
  # The vertical 10 m pair: the survey setup's built-in configuration.
  sim instrument_sim --family KV40 --rate 10 --seed 7 -e "coils 10; drift 0.6" ||
    { echo "FAIL: instrument_sim"; return; }
  local com1=$SIM_PATH
  sim gps_sim || { echo "FAIL: gps_sim"; return; }
  local com2=$SIM_PATH

  start_pane "$cols" "$rows"
  run_in_pane "$BUILD/KV40pro" --com1 "$com1" --com2 "$com2"
  if ! wait_screen 'V1.25' 15; then
    echo "FAIL: no banner"
    dump
    return
  fi
  keys Down Enter
  sleep 0.3
  keys Enter
  sleep 0.3
  keys F1
  sleep 0.3
  keys Down Down Down Enter
  check "the graphic screen stands by" wait_screen 'STB' 5
  check "its file name as characters" wait_screen 'File:' 5
  check "the scale label as characters" wait_screen '100' 5
  check "the frame and grid as braille" test "$(braille_cells)" -gt 50
  keys Enter
  check "running" wait_screen 'LOG' 5
  # The command line's words close together, as the field computer shows them.
  check "a text row reads as one line" wait_screen '<Any Key> to Pause' 5
  # Five readings a second: fifteen in the file and curves of many dot
  # patterns soon, however busy the machine is (bounded only to tell a hang).
  local i n
  for ((i = 0; i < 200 * E2E_TIME_SCALE; i++)); do
    n=$(cat "$WORK"/run/*.R40 2>/dev/null | grep -c '^T')
    [ "$n" -ge 15 ] && [ "$(braille_kinds)" -gt 8 ] && break
    sleep 0.05
  done
  check "curves drawn ($(braille_kinds) dot patterns)" test "$(braille_kinds)" -gt 8
  local pid
  pid=$(logger_pid)
  signal_logger USR2 "$pid"
  check "SIGUSR2 writes a snapshot" bash -c "for i in \$(seq 50); do [ -s '$WORK/run/snap0001.png' ] && exit 0; sleep 0.1; done; exit 1"
  check "and the run goes on" wait_screen 'LOG' 2
  if [ "$rows" -gt 32 ]; then
    check "the note below the picture" wait_screen 'Snapshot snap0001.png' 3
  fi
  keys x
  check "paused" wait_screen 'STB' 5
  keys P
  check "the stand-by key P writes the next" bash -c "for i in \$(seq 50); do [ -s '$WORK/run/snap0002.png' ] && exit 0; sleep 0.1; done; exit 1"
  keys F4
  check "New Scale over the graph" wait_screen 'New' 5
  keys -l 0
  keys Enter
  keys -l 50
  keys Enter
  # The label at y 19: terminal row 5 at every pixel; scaled, row 3 (row 2
  # holds the frame line, which the label would run into).
  check "the new top label" row_ends "$([ "$rows" -gt 32 ] && echo 5 || echo 3)" 50
  check "the scale saved" grep -q '^50.000000' "$WORK/run/KV40.INI"
  keys F5
  check "exit asked on the last row" wait_screen 'Exit' 5
  keys y
  check "the acquisition menu again" wait_screen 'Acquiring Data' 10
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  stop_sims

  local file
  file=$(ls "$WORK/run"/*.R40 2>/dev/null | head -1)
  check "a data file" test -n "$file"
  [ -n "$file" ] || return
  local t
  t=$(grep -c '^T' "$file")
  check "readings recorded ($t)" test "$t" -ge 15
  check "snapshots are 192x128 PNGs" \
    bash -c "[ \"\$(od -An -tx1 -j16 -N8 '$WORK/run/snap0001.png' | tr -d ' \n')\" = 000000c000000080 ]"
  # A terminal as narrow as the screen wraps the shell's answer.
  [ "$cols" -ge 80 ] && check_terminal_restored
}

graphic_run 96 33
graphic_run 24 16
finish

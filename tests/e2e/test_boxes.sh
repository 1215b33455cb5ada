#!/usr/bin/env bash
# The comment, New Station and Available Memory boxes of a run standing by,
# on the text and the graphic display of the real KV40pro, in tmux panes of
# three sizes: the pane's part that holds each box against a golden capture
# (tests/e2e/golden/boxes; LOGGER_UPDATE_GOLDEN=1 writes them anew, to be
# looked at before they are committed).  The comment is typed in UTF-8 with
# letters beyond ASCII; the recorded comment holds their code page 437 bytes.
source "$(dirname "$0")/lib.sh" "$1"

for tool in instrument_sim gps_sim; do
  if [ ! -x "$BUILD/$tool" ]; then
    echo "SKIPPED: $tool is not built"
    exit 77
  fi
done

source "$(dirname "$0")/../../tools/sim/start_sim.sh"
trap 'stop_sims; cleanup' EXIT

sim() { start_sim "$BUILD" "$WORK" "$@"; }

GOLDEN=$(cd "$(dirname "$0")" && pwd)/golden/boxes

# region ROW0 ROWS COL0 COLS: that part of the pane, one row a line, the
# ten-character figures of the free space (the real disk's) as '#'.
region() {
  local r line
  for ((r = $1; r < $1 + $2; r++)); do
    line=$(screen_row "$r")
    line="${line:$3:$4}"
    line="${line%"${line##*[! ]}"}"
    printf '%s\n' "$line"
  done | sed -E 's/[ 0-9]{10} (Kb|Rdgs)/########## \1/'
}

# golden NAME ROW0 ROWS COL0 COLS: the region against its golden capture.
golden() {
  local name=$1 file="$GOLDEN/$1.txt" now
  shift
  now=$(region "$@")
  if [ -n "${LOGGER_UPDATE_GOLDEN:-}" ]; then
    mkdir -p "$GOLDEN"
    printf '%s\n' "$now" >"$file"
  fi
  if [ "$now" = "$(cat "$file" 2>/dev/null)" ]; then
    echo "ok: $name as captured"
  else
    echo "FAIL: $name differs from $file"
    printf '%s\n' "---- now ----" "$now" "---- golden ----"
    cat "$file" 2>/dev/null
    FAILURES=$((FAILURES + 1))
  fi
}

# The box's rows and columns in the pane.  Text display: the 24x16 screen
# at the pane's corner, the box on frame rows 11 to 15.  Graphic display:
# the picture at its scale (README), the dialog's text rows 6 to 8 and its
# cells 2 to 21, frame included.
box_region() {
  local display=$1 cols=$2 rows=$3 kx=1 ky=1
  if [ "$display" = text ]; then
    echo "10 5 1 22"
    return
  fi
  if [ "$cols" -ge 96 ]; then kx=4; elif [ "$cols" -ge 48 ]; then kx=2; fi
  [ "$rows" -ge 32 ] && ky=2
  echo "$((5 * ky)) $((3 * ky)) $((2 * kx)) $((20 * kx))"
}

boxes() {
  local display=$1 cols=$2 rows=$3
  local tag="$display-${cols}x$rows"
  echo "== $display display in ${cols}x$rows"
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  if [ "$display" = text ]; then
    printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
  else
    printf '%s\r\n' 0 0 0 0 1 1 1 1 1 1 1 0.000000 100.000000 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
  fi
  sim instrument_sim --family KV40 --rate 10 --seed 7 || { echo "FAIL: instrument_sim"; return; }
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
  check "the run stands by" wait_screen "$([ "$display" = text ] && echo 'STAND BY' || echo STB)" 5
  local region
  region=$(box_region "$display" "$cols" "$rows")

  keys F3
  check "the comment box" wait_screen 'Enter' 5
  keys -l 'Grün 5°'
  check "the comment echoed" wait_screen '5°' 5
  # shellcheck disable=SC2086
  golden "$tag-comment" $region
  keys Enter
  check "the comment box closed" wait_gone '<ENTER> to end' 5

  keys F2
  if [ "$display" = text ]; then
    check "the New Station screen" wait_screen 'Station' 5
    sleep 0.3
    golden "$tag-station" 0 16 0 24
    keys F1
  else
    check "the New Station box" wait_screen 'New Station' 5
    keys -l '12.5'
    check "the station echoed" wait_screen '12.5' 5
    # shellcheck disable=SC2086
    golden "$tag-station" $region
    keys Enter
  fi
  check "the New Station box closed" wait_gone 'New Station' 5

  keys m
  check "the memory box" wait_screen 'Available Memory' 5
  sleep 0.3
  # shellcheck disable=SC2086
  golden "$tag-memory" $region
  check "the memory box closed itself" wait_gone 'Available Memory' 6
  sleep 0.7  # past the grace after a box closed itself
  keys F5
  check "exit asked" wait_screen 'Exit Logging' 5
  keys y
  check "the acquisition menu again" wait_screen 'Acquiring Data' 10
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  stop_sims

  local file
  file=$(ls "$WORK/run"/*.R40 2>/dev/null | head -1)
  check "a data file" test -n "$file"
  [ -n "$file" ] || return
  # The comment record: "C", "Grün 5°" in code page 437 (0x81, 0xF8), blanks.
  check "the comment's code page 437 bytes in the file" \
    bash -c "LC_ALL=C grep -c \$'^CGr\\x81n 5\\xf8    ' '$file' | grep -qx 1"
}

for display in ${BOX_DISPLAYS:-text graphic}; do
  for size in "80 30" "100 35" "160 50"; do
    # shellcheck disable=SC2086
    boxes "$display" $size
  done
done
finish

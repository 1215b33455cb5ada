#!/usr/bin/env bash
# The real KV40pro and KV40alg in a terminal: the main menu where the field
# computer's screen would be, the highlight following the arrow keys, Esc
# ending the program with the terminal given back.
source "$(dirname "$0")/lib.sh" "$1"

# menu_checks VARIANT COLMOVE: one run of a variant on an 80x30 terminal.
menu_checks() {
  local variant=$1 col=$2
  local right=$((col + 23))
  echo "== $variant"
    rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  start_pane 80 30
  keys -l "echo BEFORE-THE-LOGGER" && keys Enter
  wait_screen 'BEFORE-THE-LOGGER' 5
  run_in_pane "$BUILD/$variant"
  if ! wait_screen " $variant  V1.25 " 15; then
    echo "FAIL: $variant: no banner"
    dump
    FAILURES=$((FAILURES + 1))
    return
  fi
  wait_attrs_row 4 $'\e\\[7mMonitoring' 5

  check "$variant: banner on the top border" \
    test "$(screen_row 0)" = "$(printf '%*s' "$col" '')╔═══ $variant  V1.25 ═══╗"
  check "$variant: ╔ at (0,$col)" test "$(cell 0 "$col")" = "╔"
  check "$variant: ╗ at (0,$right)" test "$(cell 0 "$right")" = "╗"
  check "$variant: ╚ at (15,$col)" test "$(cell 15 "$col")" = "╚"
  check "$variant: ╝ at (15,$right)" test "$(cell 15 "$right")" = "╝"
  check "$variant: ║ down the left side" test "$(cell 8 "$col")" = "║"
  local row8 row4
  row8=$(screen_row 8)
  row4=$(screen_row 4)
  check "$variant: nothing left of the frame" test -z "$(tr -d ' ' <<<"${row8:0:col}")"
  check "$variant: nothing below row 15" test -z "$(screen | sed -n '17,30p' | tr -d ' \n')"
  check "$variant: item 0 at frame column 5" test "${row4:col+4:10}" = "Monitoring"
  check "$variant: key legend" bash -c "[[ '$(screen_row 14)' == *'↑↓Select ◄┘Execute'* ]]"
  check "$variant: Monitoring in reverse video" wait_attrs_row 4 $'\e\\[7mMonitoring\e\\[0?m' 1
  check "$variant: Acquiring Data not highlighted" bash -c "! grep -q \$'\\e\\\\[7m' <<<\"\$1\"" _ "$(screen_attrs_row 5)"

  keys Down
  check "$variant: Down highlights Acquiring Data" wait_attrs_row 5 $'\e\\[7mAcquiring Data' 5
  check "$variant: Monitoring back to normal" bash -c "! grep -q \$'\\e\\\\[7m' <<<\"\$1\"" _ "$(screen_attrs_row 4)"
  keys Up Up
  check "$variant: Up from the first item wraps to Exit" wait_attrs_row 11 $'\e\\[7mExit' 5
  keys Down
  check "$variant: Down from Exit wraps to Monitoring" wait_attrs_row 4 $'\e\\[7mMonitoring' 5

  # Into the acquisition menu and back: F-keys and Enter decode too.
  keys Down Enter
  check "$variant: Enter opens the acquisition menu" wait_screen ' Acquiring Data ' 5
  check "$variant: File: NONE shown" wait_screen 'File: NONE' 2
  keys Down Down Down Enter  # LOG DATA without a data file
  check "$variant: LOG DATA refused with the Create Data File box" \
    wait_attrs_row 11 $'\e\\[7m  Create Data File  ' 5
  keys x
  check "$variant: any key closes the box" wait_gone 'Create Data File' 5
  keys Up Up Enter  # Main Menu
  check "$variant: Main Menu returns" wait_screen " $variant  V1.25 " 5

  keys Escape
  check "$variant: Esc ends the program with status 0" wait_screen 'EXIT=0' 10
  check "$variant: the shell's screen is back" wait_screen 'BEFORE-THE-LOGGER' 2
  check "$variant: survey setup 0 saved at exit" bash -c "ls '$WORK/run' | grep -qix 'SUR400.INI'"
  check_terminal_restored
}

menu_checks KV40pro 0
menu_checks KV40alg 8

# The Allegro build fills its 40x25 screen exactly.
echo "== KV40alg on a 40x25 terminal"
start_pane 40 25
run_in_pane "$BUILD/KV40alg"
if wait_screen ' KV40alg  V1.25 ' 15; then
  check "KV40alg 40x25: ╔ at (0,8)" test "$(cell 0 8)" = "╔"
  check "KV40alg 40x25: ╝ at (15,31)" test "$(cell 15 31)" = "╝"
  keys F2
  check "KV40alg 40x25: F2 ends the program" wait_screen 'EXIT=0' 10
else
  echo "FAIL: KV40alg does not start on 40x25"
  dump
  FAILURES=$((FAILURES + 1))
fi

# A terminal too small for the field computer's screen says so, and the
# menu comes back once the terminal is large enough.
echo "== KV40alg on a 30x12 terminal"
start_pane 30 12
run_in_pane "$BUILD/KV40alg"
check "too small: message instead of a clipped screen" wait_screen 'Terminal too small:' 15
check "too small: sizes named" grep -q 'needs 40x25, the terminal has 30x12' <<<"$(screen | tr '\n' ' ')"
check "too small: no frame drawn" bash -c '! grep -q "╔" <<<"$1"' _ "$(screen)"
# Keys typed meanwhile are dropped: acted on, Down Enter Esc would open the
# acquisition menu unseen and end the program.
keys Down Enter Escape
sleep 0.5
check "too small: the keys did not end the program" bash -c '! grep -q "EXIT=" <<<"$1"' _ "$(screen)"
tm resize-window -t e2e -x 80 -y 30
check "grown: the menu appears" wait_screen ' KV40alg  V1.25 ' 10
keys Down Enter
check "grown: the highlight was still on the first item" wait_screen ' Acquiring Data ' 5
keys Escape
check "grown: Esc still ends the program" wait_screen 'EXIT=0' 10

finish

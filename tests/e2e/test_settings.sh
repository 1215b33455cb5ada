#!/usr/bin/env bash
# Settings survive a restart of the real KV40pro: a logger setting and a
# survey setting changed in the menus land byte for byte in KV40.INI and
# SUR400.INI, and the next start shows them again.  So does a date set in
# the logger setup, which (the machine's clock being off limits here) only
# the logger's own clock takes, the operator being told so; that clock is
# the user's, so a start in another folder shows the same date.  Damaged
# files shift no value, and the operator is told at start and at the end.
source "$(dirname "$0")/lib.sh" "$1"

crlf() {  # the lines given, each ended by CR LF
  local l
  for l in "$@"; do printf '%s\r\n' "$l"; done
}

start_pane 80 30
run_in_pane "$BUILD/KV40pro"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; exit 1; }

# Setup Logger: the date set to March 7, 1998; Units (item 2) from meters
# to feet, F1 stores.
keys Down Down Enter
wait_screen ' Logger Setup Menu ' 5 || { echo "FAIL: no logger setup"; dump; exit 1; }
keys Right
wait_screen 'Format mm-dd-yyyy' 5 || { echo "FAIL: no date editor"; dump; exit 1; }
keys -l 03071998
keys F1
check "told that only the logger's clock was set" wait_screen 'Only logger time set' 5
check "... not the computer's" wait_screen ' not computer clock ' 5
keys x
check "the date shows as set" wait_screen 'Date     : 03-07-1998' 5
check "the offset is kept in the user's state folder" test -s "$XDG_STATE_HOME/fieldlogger/CLOCK.OFS"
check "... not among the data files" test ! -e "$WORK/run/CLOCK.OFS"
keys Down Down Right
check "Units shows feet" wait_screen 'Units    : feet' 5
keys F1
wait_screen ' KV40pro  V1.25 ' 5 || { echo "FAIL: F1 did not return"; dump; exit 1; }

# Acquiring Data, Survey Setup: the coil configuration (item 3) one to the
# right; the reading rate field opens its editor on the way and Down leaves it.
keys Down Enter
wait_screen ' Acquiring Data ' 5 || { echo "FAIL: no acquisition menu"; dump; exit 1; }
keys Down Enter
wait_screen ' Survey Setup Menu ' 5 || { echo "FAIL: no survey setup"; dump; exit 1; }
keys Down Down Down Right
check "Config shows Ver-20 m" wait_screen 'Config.  : Ver-20 m' 5
keys F1
wait_screen ' Acquiring Data ' 5 || { echo "FAIL: F1 did not return"; dump; exit 1; }
keys Up Enter  # End Program
check "End Program ends the program" wait_screen 'EXIT=0' 10

expected_ini=$(crlf 1 0 0 0 0 0 0 3 1 0 0 | od -An -c)
expected_sur=$(crlf 0 2 1 0.200000 0.200000 1 '0       ' 1.000000 0 3 0.000000 1.000000 | od -An -c)
check "KV40.INI byte for byte" test "$(od -An -c "$WORK/run/KV40.INI")" = "$expected_ini"
check "SUR400.INI byte for byte" test "$(od -An -c "$WORK/run/SUR400.INI")" = "$expected_sur"

# A second start reads both back.
keys -l clear && keys Enter
wait_gone 'EXIT=0' 5
run_in_pane "$BUILD/KV40pro"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner on restart"; dump; exit 1; }
keys Down Down Enter
check "restart: Units still feet" wait_screen 'Units    : feet' 5
check "restart: the logger's date still as set" wait_screen 'Date     : 03-07-1998' 5
keys F2
wait_screen ' KV40pro  V1.25 ' 5
keys Down Enter
wait_screen ' Acquiring Data ' 5
keys Down Enter
check "restart: Config still Ver-20 m" wait_screen 'Config.  : Ver-20 m' 5
keys F2
wait_screen ' Acquiring Data ' 5
keys Escape
check "Esc ends the program" wait_screen 'EXIT=0' 10

# Started in another folder: the logger's clock is the user's, not the
# folder's, so the date set above shows there too.
keys -l "clear; mkdir -p '$WORK/elsewhere' && cd '$WORK/elsewhere'" && keys Enter
wait_gone 'EXIT=0' 5
run_in_pane "$BUILD/KV40pro"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner in another folder"; dump; exit 1; }
keys Down Down Enter
check "another folder: the logger's date as set" wait_screen 'Date     : 03-07-1998' 5
check "another folder: its own settings (meters)" wait_screen 'Units    : meters' 5
keys F2
wait_screen ' KV40pro  V1.25 ' 5
keys Escape
check "Esc ends the program there too" wait_screen 'EXIT=0' 10

# Damaged files: a junk first line in SUR400.INI and a number beyond an int
# in KV40.INI shift nothing; the operator is told at start in a box, and on
# standard error once the terminal is back.  The survey setup is saved at
# the end with the lines that were sound as they were.
keys -l "clear" && keys Enter
wait_gone 'EXIT=0' 5
crlf x 2 0 0.200000 0.500000 1 L7 1.000000 0 3 40.000000 1.000000 >"$WORK/elsewhere/SUR400.INI"
crlf 1 4294967297 0 0 0 0 0 3 1 0 0 >"$WORK/elsewhere/KV40.INI"
run_in_pane "$BUILD/KV40pro"
check "damaged files: told at start" wait_screen 'Bad settings lines:' 15
check "... which file and line of the logger settings" wait_screen ' KV40.INI 2 ' 1
check "... which file and line of the survey setup" wait_screen ' SUR400.INI 1 ' 1
keys x
check "then the main menu" wait_screen ' KV40pro  V1.25 ' 5
keys Down Down Enter
check "the sound lines of KV40.INI kept (feet)" wait_screen 'Units    : feet' 5
keys F2
wait_screen ' KV40pro  V1.25 ' 5
keys Escape
check "damaged files: the program ends" wait_screen 'EXIT=0' 10
check "standard error names the survey file's line" \
  wait_screen 'settings damaged: SUR400.INI line 1 read as built-in values' 2
check "and the logger settings file's" \
  wait_screen 'settings damaged: KV40.INI line 2 read as built-in values' 2
check "saved back: built-in mode, the file's other lines as they were" \
  cmp -s "$WORK/elsewhere/SUR400.INI" <(crlf 0 2 0 0.200000 0.500000 1 L7 1.000000 0 3 40.000000 1.000000)
check_terminal_restored
finish

#!/usr/bin/env bash
# The real KV40pro creates a data file from the Create File Menu: a typed
# name in lower case is kept as typed and the empty file is on the disk in
# upper case; a name that holds data is refused and keeps its data; a file
# that cannot be created says so.
source "$(dirname "$0")/lib.sh" "$1"

echo "== KV40pro Create File"
rm -rf "$WORK/run" && mkdir -p "$WORK/run"
printf 'recorded' >"$WORK/run/LINE8.R40"
start_pane 80 30
run_in_pane "$BUILD/KV40pro"
if ! wait_screen ' KV40pro  V1.25 ' 15; then
  echo "FAIL: no banner"
  dump
  exit 1
fi
keys Down Enter
check "acquisition menu" wait_screen ' Acquiring Data ' 5
keys Enter
check "Create File Menu" wait_screen ' Create File Menu ' 5
check "a proposal of the date and hour" bash -c "grep -qE 'File : [0-9]{6}A\.R40' <<<\"\$1\"" _ "$(screen)"
keys F3
check "F3 opens the name field" wait_screen 'press <ENTER> to end' 5
keys -l line8
keys Enter F1
check "a name with data is refused" wait_screen 'File already exists' 5
keys x
check "and typed again" wait_screen 'press <ENTER> to end' 5
keys -l line7
keys Enter
check "the typed name with the extension" wait_screen 'File : line7.R40' 5
keys F1
check "FILE CREATED, back in the menu with the name as typed" wait_screen 'File: line7.R40' 5
check "the file on the disk in upper case, empty" test -f "$WORK/run/LINE7.R40" -a ! -s "$WORK/run/LINE7.R40"
check "no lower-case file" test ! -e "$WORK/run/line7.R40"
check "the file with data kept" test "$(cat "$WORK/run/LINE8.R40")" = recorded
# A file that cannot be created (a folder of that name, which stops root
# too): "CANNOT CREATE" shows for a second, then the menu says there is no
# file.
mkdir "$WORK/run/LINE9.R40"
keys Enter
wait_screen ' Create File Menu ' 5 || { echo "FAIL: no Create File Menu"; dump; exit 1; }
keys F3
wait_screen 'press <ENTER> to end' 5
keys -l line9
keys Enter F1
check "CANNOT CREATE shown" wait_screen 'CANNOT CREATE' 2
check "in reverse video" wait_attrs_row 6 $'\e\\[7mCANNOT CREATE' 2
check "then no file" wait_screen 'File: NONE' 5
keys Escape
check "Esc ends the program" wait_screen 'EXIT=0' 10
check_terminal_restored

finish

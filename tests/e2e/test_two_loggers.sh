#!/usr/bin/env bash
# Two loggers started in one folder: the file the first one created is
# held for it, so the second neither proposes it nor takes it when its
# name is typed; once the first logger is gone (even killed outright) the
# name is free again.
source "$(dirname "$0")/lib.sh" "$1"

# Both loggers in one tmux session: window 0 the first, window 1 the
# second; the helpers read and type into the window selected.
use_window() { tm select-window -t "e2e:$1"; }

start_pane 80 30
tm new-window -d -t e2e:1 -c "$WORK/run" \
  "env PS1='e2e> ' HISTFILE=/dev/null bash --norc --noprofile -i"

echo "== the first logger creates its file"
use_window 0
run_in_pane "$BUILD/KV40pro"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: first logger: no banner"; dump; exit 1; }
keys Down Enter
wait_screen ' Acquiring Data ' 5 || { echo "FAIL: first logger: no acquisition menu"; dump; exit 1; }
keys Enter
wait_screen ' Create File Menu ' 5 || { echo "FAIL: first logger: no Create File Menu"; dump; exit 1; }
first=$(screen | grep -oE 'File : [0-9]{6}[A-Z]\.R40' | head -1)
first=${first#File : }
check "first logger: a proposal ($first)" test -n "$first"
keys F1
check "first logger: back with its file" wait_screen "File: $first" 5
check "the empty file is on the disk" test -f "$WORK/run/$first" -a ! -s "$WORK/run/$first"

echo "== the second logger in the same folder"
use_window 1
wait_screen 'e2e>' 10 || { echo "FAIL: no second shell"; dump; exit 1; }
run_in_pane "$BUILD/KV40pro"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: second logger: no banner"; dump; exit 1; }
keys Down Enter
wait_screen ' Acquiring Data ' 5 || { echo "FAIL: second logger: no acquisition menu"; dump; exit 1; }
keys Enter
wait_screen ' Create File Menu ' 5 || { echo "FAIL: second logger: no Create File Menu"; dump; exit 1; }
second=$(screen | grep -oE 'File : [0-9]{6}[A-Z]\.R40' | head -1)
second=${second#File : }
check "second logger: proposes another name ($second), not $first" \
  test -n "$second" -a "$second" != "$first"
keys F3
wait_screen 'press <ENTER> to end' 5
keys -l "${first%.R40}"
keys Enter F1
check "second logger: the first one's name typed is refused" wait_screen 'File in use' 5
check "in a box of its own shape" wait_screen 'Enter new name' 2
keys x
check "and a name is asked for again" wait_screen 'press <ENTER> to end' 5
keys -l other
keys Enter F1
check "second logger: another name is taken" wait_screen 'File: other.R40' 5

echo "== the first logger killed: its hold goes with it"
use_window 0
pid=$(logger_pid)
check "first logger running" test -n "$pid"
[ -n "$pid" ] && signal_logger KILL "$pid"
check "first logger gone" wait_screen 'EXIT=137' 10
use_window 1
keys Enter
wait_screen ' Create File Menu ' 5 || { echo "FAIL: second logger: no Create File Menu"; dump; exit 1; }
keys F3
wait_screen 'press <ENTER> to end' 5
keys -l "${first%.R40}"
keys Enter F1
check "second logger: the first one's name is free again" wait_screen "File: $first" 5
keys Escape
check "second logger ends" wait_screen 'EXIT=0' 10
check_terminal_restored

finish

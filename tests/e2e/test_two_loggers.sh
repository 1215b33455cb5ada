#!/usr/bin/env bash
# Two loggers started in one folder: the file the first one created is
# held for it, so the second neither proposes it nor takes it when its
# name is typed, and a third logger may not delete either held file; once
# the first logger is gone (even killed outright) the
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

echo "== a third logger in the same folder may delete neither held file"
tm new-window -d -t e2e:2 -c "$WORK/run" \
  "env PS1='e2e> ' HISTFILE=/dev/null bash --norc --noprofile -i"
use_window 2
wait_screen 'e2e>' 10 || { echo "FAIL: no third shell"; dump; exit 1; }
run_in_pane "$BUILD/KV40pro"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: third logger: no banner"; dump; exit 1; }
keys Down Down Down Down Down Down Enter
wait_screen ' Delete Files ' 5 || { echo "FAIL: third logger: no Delete Files"; dump; exit 1; }
keys Enter
wait_screen '(Y)es' 5
keys y
check "third logger: the held file is refused" wait_screen 'File in use' 5
check "in a box of the list's shape" wait_screen 'by another logger' 2
keys x
keys Down Enter
wait_screen '(Y)es' 5
keys y
check "third logger: the other held file is refused too" wait_screen 'File in use' 5
keys x
check "the first logger's file is still there" test -f "$WORK/run/$first"
check "the second logger's file is still there" test -f "$WORK/run/OTHER.R40"
keys F2
wait_screen 'Monitoring' 5
keys Escape
check "third logger ends" wait_screen 'EXIT=0' 10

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

echo "== a logger records; another one in the folder may not delete its file, and lists it marked"
if [ -x "$BUILD/instrument_sim" ]; then
  source "$(dirname "$0")/../../tools/sim/start_sim.sh"
  trap 'stop_sims; cleanup' EXIT
  rm -f "$WORK/run"/*.R40
  start_sim "$BUILD" "$WORK" instrument_sim --family KV40 --rate 10 --seed 7 ||
    { echo "FAIL: instrument_sim"; exit 1; }
  com1=$SIM_PATH
  start_pane 80 30
  tm new-window -d -t e2e:1 -c "$WORK/run" \
    "env PS1='e2e> ' HISTFILE=/dev/null bash --norc --noprofile -i"
  use_window 0
  run_in_pane "$BUILD/KV40pro" --com1 "$com1"
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: recording logger: no banner"; dump; exit 1; }
  keys Down Enter
  wait_screen ' Acquiring Data ' 5
  keys Enter
  wait_screen ' Create File Menu ' 5
  run=$(screen | grep -oE 'File : [0-9]{6}[A-Z]\.R40' | head -1)
  run=${run#File : }
  keys F1
  check "recording logger: its file ($run)" wait_screen "File: $run" 5
  keys Down Down Down Enter
  wait_screen 'STAND BY' 5
  keys Enter
  check "recording logger: logging" wait_screen 'LOGGING' 5

  use_window 1
  wait_screen 'e2e>' 10
  run_in_pane "$BUILD/KV40pro"
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: other logger: no banner"; dump; exit 1; }
  keys Down Down Down Down Down Down Enter
  wait_screen ' Delete Files ' 5
  check "other logger: the recording file listed" wait_screen "$run" 2
  keys Enter
  wait_screen '(Y)es' 5
  keys y
  check "other logger: the recording file is refused" wait_screen 'File in use' 5
  keys x
  check "the recording file is still there" test -f "$WORK/run/$run"
  keys F2
  wait_screen 'Monitoring' 5
  keys Escape
  check "other logger ends" wait_screen 'EXIT=0' 10

  # Its Upload Files lists the recording file marked for the PC.
  if [ -x "$BUILD/ptybridge" ] && [ -x "$BUILD/kvrecv" ]; then
    "$BUILD/ptybridge" --paths "$WORK/ends" &
    BRIDGE_PID=$!
    trap 'kill $BRIDGE_PID 2>/dev/null; stop_sims; cleanup' EXIT
    for _ in $(seq 100); do [ -s "$WORK/ends" ] && break; sleep 0.05; done
    logger_end=$(sed -n 1p "$WORK/ends")
    pc_end=$(sed -n 2p "$WORK/ends")
    keys -l clear && keys Enter
    wait_gone 'EXIT=0' 5
    run_in_pane "$BUILD/KV40pro" --com1 "$logger_end"
    wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: uploading logger: no banner"; dump; exit 1; }
    keys Down Down Down Down Enter
    wait_screen 'Waiting for PC' 10
    "$BUILD/kvrecv" --list --wait 30 "$pc_end" >"$WORK/list" 2>"$WORK/list.err"
    check "upload list: the recording file marked ($(tr '\n' ' ' <"$WORK/list"))" \
      grep -qE "$run .*\(in use by another logger\)" "$WORK/list"
    check "the logger is back at its call" wait_screen 'Waiting for PC' 10
    keys Escape
    wait_gone 'Waiting for PC' 5
    keys Escape
    check "uploading logger ends" wait_screen 'EXIT=0' 10
    kill $BRIDGE_PID 2>/dev/null
  fi

  use_window 0
  # A file deleted under a run shows as a full disk some ten seconds on.
  no_full_disk() { ! wait_screen 'OUT OF DISK SPACE' 12; }
  check "the run goes on without a false full disk" no_full_disk
  check "still logging" wait_screen 'LOGGING' 1
  keys p
  wait_screen 'STAND BY' 5
  keys F5
  wait_screen 'Exit Logging' 5
  keys y
  check "recording logger: the run ends" wait_screen ' Acquiring Data ' 10
  keys Escape
  check "recording logger ends" wait_screen 'EXIT=0' 10
  check "the survey is in its file" test -s "$WORK/run/$run"
  stop_sims
fi

finish

#!/usr/bin/env bash
# Stop requests while a menu waits: SIGTERM, SIGHUP, SIGUSR1, Ctrl+C and Ctrl+\
# (SIGINT and SIGQUIT, which the terminal raises because keys are read in
# cbreak mode, not raw) end the program with 128 + the signal and give the
# terminal back, having saved survey setup 0 as Exit does.
source "$(dirname "$0")/lib.sh" "$1"

# stop_checks NAME EXPECTED-STATUS ACTION...
stop_checks() {
  local name=$1 status=$2
  shift 2
  echo "== $name"
  start_pane 80 30
  rm -f "$WORK/run/SUR400.INI"
  run_in_pane "$BUILD/KV40pro"
  if ! wait_screen ' KV40pro  V1.25 ' 15; then
    echo "FAIL: $name: no banner"
    dump
    FAILURES=$((FAILURES + 1))
    return
  fi
  "$@"
  check "$name: exit status $status" wait_screen "EXIT=$status" 10
  check "$name: the logger process is gone" test -z "$(logger_pid)"
  check "$name: survey setup 0 saved as on Exit" test -s "$WORK/run/SUR400.INI"
  check_terminal_restored
}

send_signal() { signal_logger "$1"; }

stop_checks SIGTERM 143 send_signal TERM
stop_checks SIGHUP 129 send_signal HUP
stop_checks SIGUSR1 138 send_signal USR1
stop_checks Ctrl+C 130 keys C-c
stop_checks 'Ctrl+\' 131 keys 'C-\'

finish

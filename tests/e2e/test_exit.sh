#!/usr/bin/env bash
# Leaving the program as a new user meets it: a terminal without an
# alternate screen is cleared, settings that could not be written are
# reported once the terminal is back, and an unset TERM is named.
source "$(dirname "$0")/lib.sh" "$1"

# The Linux text console and a VT100 have no alternate screen: the last
# menu must not stay under the prompt.
for term in linux vt100; do
  echo "== TERM=$term"
  start_pane 80 30
  run_in_pane "TERM=$term $BUILD/KV40pro"
  if ! wait_screen 'KV40pro  V1.25' 15; then
    echo "FAIL: TERM=$term: no banner"; dump; FAILURES=$((FAILURES + 1)); continue
  fi
  keys Escape
  check "TERM=$term: Esc ends the program" wait_screen 'EXIT=0' 10
  check "TERM=$term: no menu left on the screen" \
    bash -c '! grep -qE "KV40pro|Monitoring|Exit$|Select" <<<"$1"' _ "$(screen | grep -v EXIT=)"
done

# Settings files that cannot be written (folders in their places, which
# even root cannot write over): named on standard error after the terminal
# is given back, so the shell's screen shows them, and the exit status says
# that something was not saved.
echo "== settings that cannot be written"
start_pane 100 30
mkdir -p "$WORK/ro" "$WORK/ro/KV40.INI" "$WORK/ro/SUR400.INI"
keys -l "cd '$WORK/ro'" && keys Enter
run_in_pane "$BUILD/KV40pro"
wait_screen 'KV40pro  V1.25' 15 || { echo "FAIL: no banner"; dump; exit 1; }
keys Down Down Enter
wait_screen ' Logger Setup Menu ' 5 || { echo "FAIL: no logger setup"; dump; exit 1; }
keys F1
wait_screen ' KV40pro  V1.25 ' 5 || { echo "FAIL: F1 did not return"; dump; exit 1; }
keys Escape
check "Esc ends the program with status 1" wait_screen 'EXIT=1' 10
check "KV40.INI reported with its folder and reason" \
  wait_screen "KV40pro: settings not saved: KV40.INI in $WORK/ro: Is a directory" 2
check "SUR400.INI reported too" \
  wait_screen "KV40pro: settings not saved: SUR400.INI in $WORK/ro: Is a directory" 2
check_terminal_restored

# With TERM unset the message says so, instead of naming an empty type.
echo "== TERM unset"
start_pane 100 30
run_in_pane "env -u TERM $BUILD/KV40pro"
check "TERM unset: named" wait_screen 'KV40pro: TERM is not set' 10
check "TERM unset: exit status 1" wait_screen 'EXIT=1' 5

finish

#!/usr/bin/env bash
# Upload Files end to end: the real KV40pro in tmux and kvrecv on the two
# ends of a pty pair joined by ptybridge, as the logger and the PC on the
# two ends of a serial cable.
source "$(dirname "$0")/lib.sh" "$1"

RECV=$BUILD/kvrecv
BRIDGE=$BUILD/ptybridge
for b in "$RECV" "$BRIDGE" "$BUILD/KV40pro"; do
  [ -x "$b" ] || { echo "FAIL: $b not built"; exit 1; }
done

"$BRIDGE" --paths "$WORK/ends" &
BRIDGE_PID=$!
remember "$BRIDGE_PID"
trap 'stop_own "$BRIDGE_PID"; cleanup' EXIT
for _ in $(seq 100); do [ -s "$WORK/ends" ] && break; sleep 0.05; done
LOGGER_END=$(sed -n 1p "$WORK/ends")
PC_END=$(sed -n 2p "$WORK/ends")
[ -n "$PC_END" ] || { echo "FAIL: no pty pair"; exit 1; }

# Three survey files of the logger; the PC's folder.
head -c 5000 /dev/urandom >"$WORK/run/031510A.R40"
head -c 22 /dev/urandom >"$WORK/run/LINE7.R40"
head -c 1 /dev/urandom >"$WORK/run/Z.R40"
mkdir -p "$WORK/pc"

start_pane 80 30
run_in_pane "$BUILD/KV40pro --com1 $LOGGER_END"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; exit 1; }

upload_menu() {  # Upload Files from the main menu
  keys Down Down Down Down Enter
  wait_screen 'Waiting for PC' 10
}

# 1. Three files fetched, byte for byte.
upload_menu || { echo "FAIL: no waiting box"; dump; exit 1; }
"$RECV" --all --dir "$WORK/pc" --wait 30 "$PC_END" >"$WORK/out1" 2>"$WORK/err1"
status=$?
check "receiver: status 0 ($(tr '\n' ' ' <"$WORK/err1"))" test "$status" -eq 0
for f in 031510A.R40 LINE7.R40 Z.R40; do
  check "$f fetched byte for byte" cmp -s "$WORK/run/$f" "$WORK/pc/$f"
done
check "receiver: summary line" grep -q '^3 files, 5023 bytes in .* at 115200 bit/s$' "$WORK/out1"
# Every session of kvrecv ends on the logger too: it waits for the next
# call, and the next kvrecv goes straight on, whatever the last one did.
check "logger back waiting for a call" wait_screen 'Waiting for PC' 10
check "list file kept while the upload runs" test -e "$WORK/run/filename.\$\$\$"
"$RECV" --list --wait 30 "$PC_END" >"$WORK/out1l" 2>"$WORK/err1l"
status=$?
check "--list: status 0 ($(tr '\n' ' ' <"$WORK/err1l"))" test "$status" -eq 0
check "--list: the files" grep -q '^   3  Z.R40  *1 bytes$' "$WORK/out1l"
check "--list: logger back waiting for a call" wait_screen 'Waiting for PC' 10
# All of them are here already: refused once the list came, before any file.
"$RECV" --all --dir "$WORK/pc" --wait 30 "$PC_END" >"$WORK/out1e" 2>"$WORK/err1e"
status=$?
check "already there: status 1" test "$status" -eq 1
check "already there: said so" grep -q '/031510A.R40 already exists' "$WORK/err1e"
check "already there: logger back waiting for a call" wait_screen 'Waiting for PC' 10
"$RECV" --file z.r40 --overwrite --dir "$WORK/pc" --wait 30 "$PC_END" >"$WORK/out1o" 2>"$WORK/err1o"
status=$?
check "the next session: status 0 ($(tr '\n' ' ' <"$WORK/err1o"))" test "$status" -eq 0
check "the next session: fetched" cmp -s "$WORK/run/Z.R40" "$WORK/pc/Z.R40"
check "the next session: logger back waiting for a call" wait_screen 'Waiting for PC' 10
keys Escape
# The main menu shows round the box all along: wait for the box to go.
check "Esc: back to the main menu" wait_gone 'Waiting for PC' 5
check "list file deleted" bash -c "! ls '$WORK/run' | grep -qi 'filename'"

# 2. A file named on the command line that is on the PC already: refused
# before the logger is called, which goes on waiting for a call.
upload_menu
"$RECV" --file LINE7.R40 --dir "$WORK/pc" --wait 30 "$PC_END" >"$WORK/out2" 2>"$WORK/err2"
status=$?
check "existing file: status 1" test "$status" -eq 1
check "existing file: said so" grep -q 'LINE7.R40 already exists' "$WORK/err2"
check "existing file: the logger not called" bash -c "! grep -q 'calling the logger' '$WORK/out2'"
check "existing file: logger still waiting for a call" wait_screen 'Waiting for PC' 5
keys Escape
wait_gone 'Waiting for PC' 5

# 3. Esc during a file: the receiver reports a short file, keeps nothing.
head -c 200000 /dev/urandom >"$WORK/run/BIG.R40"
upload_menu
"$RECV" --file BIG.R40 --dir "$WORK/pc" --wait 30 "$PC_END" >"$WORK/out3" 2>"$WORK/err3" &
RECV_PID=$!
remember "$RECV_PID"
for _ in $(seq 400); do grep -q 'BIG.R40: fetching' "$WORK/out3" && break; sleep 0.05; done
sleep 1
keys Escape
wait "$RECV_PID"
status=$?
check "Esc in a file: receiver status 1" test "$status" -eq 1
check "Esc in a file: short file reported" grep -q 'BIG.R40: short file: [0-9]* of 200000 bytes came' "$WORK/err3"
check "Esc in a file: nothing kept" bash -c "! ls -A '$WORK/pc' | grep -q 'BIG'"
check "Esc in a file: back to the main menu" wait_gone 'Transferring' 5
check "Esc in a file: list file deleted" bash -c "! ls '$WORK/run' | grep -qi 'filename'"

# 3b. The receiver interrupted during a file: status 130, nothing kept.
upload_menu
"$RECV" --file BIG.R40 --dir "$WORK/pc" --wait 30 "$PC_END" >"$WORK/out5" 2>"$WORK/err5" &
RECV_PID=$!
remember "$RECV_PID"
for _ in $(seq 400); do grep -q 'BIG.R40: fetching' "$WORK/out5" && break; sleep 0.05; done
sleep 0.5
stop_own -INT "$RECV_PID"
wait "$RECV_PID"
status=$?
check "interrupted receiver: status 130" test "$status" -eq 130
check "interrupted receiver: said so" grep -q 'interrupted; BIG.R40 not kept' "$WORK/err5"
check "interrupted receiver: no part file" bash -c "! ls -A '$WORK/pc' | grep -q 'BIG'"
keys Escape
check "logger back in its menu" wait_gone 'Transferring' 5

# 4. A logger that does not answer (it sits in its main menu).
"$RECV" --all --dir "$WORK/pc" --wait 2 "$PC_END" >"$WORK/out4" 2>"$WORK/err4"
status=$?
check "silent logger: status 1" test "$status" -eq 1
check "silent logger: said so" grep -q 'no answer from the logger within 2 s' "$WORK/err4"

keys Escape
check "logger ends" wait_screen 'EXIT=0' 10
finish

#!/usr/bin/env bash
# Upload Files into the survey archive: the real KV40pro in tmux and
# kvrecv --archive over ptybridge, with a PostgreSQL with PostGIS of the
# test's own (loopback, temp folder) behind the archive.
source "$(dirname "$0")/lib.sh" "$1"

RECV=$BUILD/kvrecv
BRIDGE=$BUILD/ptybridge
PG=$(cd "$(dirname "$0")/../map" && pwd)/pg_server.sh
for b in "$RECV" "$BRIDGE" "$BUILD/KV40pro"; do
  [ -x "$b" ] || { echo "FAIL: $b not built"; exit 1; }
done
if [ ! -x "$BUILD/svmap" ] || ! ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
  echo "SKIPPED: no svmap (GDAL) or no PostgreSQL here"
  exit 77
fi

"$BRIDGE" --paths "$WORK/ends" &
BRIDGE_PID=$!
remember "$BRIDGE_PID"
chmod 755 "$WORK"  # the server's folder is in it; as root it runs as postgres
trap 'stop_own "$BRIDGE_PID"; bash "$PG" stop "$WORK/pg"; cleanup' EXIT
for _ in $(seq 100); do [ -s "$WORK/ends" ] && break; sleep 0.05; done
LOGGER_END=$(sed -n 1p "$WORK/ends")
PC_END=$(sed -n 2p "$WORK/ends")
[ -n "$PC_END" ] || { echo "FAIL: no pty pair"; exit 1; }

port=$(bash "$PG" start "$WORK/pg") || { echo "FAIL: no PostgreSQL"; exit 1; }
CONN="PG:dbname=survey host=127.0.0.1 user=svmap port=$port"
q() { psql -At -h 127.0.0.1 -p "$port" -U svmap -d survey -c "$1" 2>&1; }

# A real survey of the logger's, of about 20 kB.
python3 "$(dirname "$0")/../../bench/make_survey.py" "$WORK/run/031510A.R40" 0.02
mkdir -p "$WORK/pc"

start_pane 80 30
run_in_pane "$BUILD/KV40pro --com1 $LOGGER_END"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; exit 1; }
keys Down Down Down Down Enter
wait_screen 'Waiting for PC' 10 || { echo "FAIL: no waiting box"; dump; exit 1; }

# Each receive of the same file, in turn: what kvrecv says and returns, and
# what the archive holds after (surveys, readings).
# name | options | status | message (grep -E, out or err) | surveys
cases=(
  "first|--archive|0|^031510A.R40: archived$|1"
  "again|--overwrite --archive|0|^031510A.R40: already in the archive$|1"
  "server stopped|--overwrite --archive|1|031510A.R40: not archived \\(the file is kept, in .*/pc/031510A.R40\\): cannot open the database: .*refused|-"
)
readings=""
for c in "${cases[@]}"; do
  IFS='|' read -r name opts want msg surveys <<<"$c"
  [ "$name" = "server stopped" ] && bash "$PG" stop "$WORK/pg"
  # shellcheck disable=SC2086
  "$RECV" --file 031510A.R40 $opts "$CONN" --dir "$WORK/pc" --wait 30 "$PC_END" \
    >"$WORK/out" 2>"$WORK/err"
  status=$?
  check "$name: status $want ($(tr '\n' ' ' <"$WORK/err"))" test "$status" -eq "$want"
  check "$name: says so" grep -Eq "$msg" "$WORK/out" "$WORK/err"
  check "$name: the file is in place whole" cmp -s "$WORK/run/031510A.R40" "$WORK/pc/031510A.R40"
  check "$name: no part file left" bash -c "! ls -A '$WORK/pc' | grep -q part"
  check "$name: logger back waiting for a call" wait_screen 'Waiting for PC' 10
  [ "$surveys" = "-" ] && continue
  check "$name: $surveys survey in the archive" test "$(q 'SELECT count(*) FROM surveys')" = "$surveys"
  n=$(q "SELECT count(*) FROM readings")
  check "$name: readings in the archive ($n)" test "$n" -gt 100
  [ -z "$readings" ] && readings=$n
  check "$name: no reading added" test "$n" = "$readings"
  check "$name: the file's name as its survey" \
    test "$(q 'SELECT DISTINCT survey_file FROM readings')" = "031510A.R40"
done
# Back up: what went in before the server stopped is there, once.
bash "$PG" restart "$WORK/pg"
check "after the restart: one survey still" test "$(q 'SELECT count(*) FROM surveys')" = 1
check "after the restart: its readings" test "$(q 'SELECT count(*) FROM readings')" = "$readings"

# --archive without a connection is a bad command line; a kvrecv with no
# svmap beside it or on PATH says so before it calls the logger.
"$RECV" --list --archive "" "$PC_END" >"$WORK/out" 2>"$WORK/err"
check "empty --archive: status 2" test $? -eq 2
mkdir -p "$WORK/alone"
cp "$RECV" "$WORK/alone/kvrecv"
PATH=$WORK/alone "$WORK/alone/kvrecv" --all --archive "$CONN" --dir "$WORK/pc2" "$PC_END" \
  >"$WORK/out" 2>"$WORK/err"
check "no svmap: status 1" test $? -eq 1
check "no svmap: said so" grep -q 'no svmap beside kvrecv or on PATH' "$WORK/err"
check "no svmap: the logger not called" bash -c "! grep -q 'calling the logger' '$WORK/out'"
keys Escape
check "Esc: back to the main menu" wait_gone 'Waiting for PC' 5
keys Escape
check "logger ends" wait_screen 'EXIT=0' 10
finish

#!/usr/bin/env bash
# svexport against the true track of a survey recorded through the logger
# from both simulators: the GPS simulator walking, its sentences leaving
# 0.5 s after their fix (a receiver's delay), its true position and the
# moment it sent each sentence in a log, and the instrument simulator's
# send time of every reading line in another.  Each exported reading is
# held against where the walk was when its line was sent.
source "$(dirname "$0")/lib.sh" "$1"

for tool in instrument_sim gps_sim svexport; do
  if [ ! -x "$BUILD/$tool" ]; then
    echo "SKIPPED: $tool is not built"
    exit 77
  fi
done
source "$(dirname "$0")/../../tools/sim/start_sim.sh"
trap 'stop_sims; cleanup' EXIT
sim() { start_sim "$BUILD" "$WORK" "$@"; }

# record SPEED SECONDS: one logging run at SPEED m/s; the file in $WORK/SPEED.R40.
record() {
  local speed=$1 seconds=$2
  rm -rf "$WORK/run" && mkdir -p "$WORK/run"
  printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$WORK/run/KV40.INI"
  sim instrument_sim --family KV40 --rate 10 --seed 7 --send-log "$WORK/lines-$speed.log" ||
    { echo "FAIL: instrument_sim"; return 1; }
  local com1=$SIM_PATH
  sim gps_sim --delay 0.5 --send-log "$WORK/fixes-$speed.log" -e "speed $speed" ||
    { echo "FAIL: gps_sim"; return 1; }
  local com2=$SIM_PATH
  start_pane 80 30
  run_in_pane "$BUILD/KV40pro" --com1 "$com1" --com2 "$com2"
  wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; return 1; }
  keys Down Enter
  wait_screen ' Acquiring Data ' 5
  keys Enter
  wait_screen ' Create File Menu ' 5
  keys F1
  wait_screen 'File: ' 5
  keys Down Down Down Enter
  wait_screen 'STAND BY' 5
  check "GPS fix shown" wait_screen 'AGPS' 5
  keys Enter
  check "running" wait_screen 'LOGGING' 5
  sleep "$seconds"
  keys p
  wait_screen 'STAND BY' 5
  keys F5
  wait_screen 'Exit Logging' 5
  keys y
  wait_screen ' Acquiring Data ' 10
  keys Escape
  check "program ended" wait_screen 'EXIT=0' 10
  stop_sims
  cp "$(ls "$WORK/run"/*.R40 | head -1)" "$WORK/$speed.R40"
}

# errors SPEED CSV: median, p95, max of the readings' distance from the
# truth (metres), how many have no position, how many were compared.  Each
# row is matched with its reading record, whose time is the logger's clock
# (the machine's, in its zone) when the line arrived, and so with the line
# sent then.
errors() {
  python3 - "$WORK/lines-$1.log" "$WORK/fixes-$1.log" "$2" "$WORK/$1.R40" <<'EOF'
import bisect, csv, math, sys
from datetime import datetime
def tod(t):  # seconds of the local day
    d = datetime.fromtimestamp(t)
    return d.hour * 3600 + d.minute * 60 + d.second + d.microsecond / 1e6
sends = [float(l.split()[0]) for l in open(sys.argv[1])]
fixes = [tuple(map(float, l.split())) for l in open(sys.argv[2])]
ft = [f[0] for f in fixes]
def truth(t):  # the walk between the simulator's fixes, straight
    i = min(max(bisect.bisect_right(ft, t), 1), len(ft) - 1)
    a, b = fixes[i - 1], fixes[i]
    k = (t - a[0]) / (b[0] - a[0])
    return a[2] + (b[2] - a[2]) * k, a[3] + (b[3] - a[3]) * k
data = open(sys.argv[4], 'rb').read()
stamps = []
for k in range(2, len(data) // 22):
    rec = data[22 * k:22 * k + 22]
    if rec[:1] in (b'T', b'2', b'3', b'4', b'5', b'6'):
        h = rec[13:21].decode()
        stamps.append(int(h[0:2]) * 3600 + int(h[2:4]) * 60 + int(h[4:6]) + int(h[6:8]) / 100)
sendTod = [tod(s) for s in sends]
rows = [r for r in csv.DictReader(open(sys.argv[3], newline='')) if r['kind'] == 'reading']
assert len(rows) == len(stamps), (len(rows), len(stamps))
err, none = [], 0
for r, st in zip(rows, stamps):
    # The line sent last before the stamp (the clock gives hundredths, cut).
    i = bisect.bisect_right(sendTod, st + 0.01) - 1
    if i < 0 or st - sendTod[i] > 0.08 or not (ft[0] <= sends[i] <= ft[-1]):
        continue  # not a line of the log, or outside the walk's fixes
    if r['position'] == 'none':
        none += 1
        continue
    lat, lon = truth(sends[i])
    dn = (float(r['latitude']) - lat) * 111320
    de = (float(r['longitude']) - lon) * 111320 * math.cos(math.radians(lat))
    err.append(math.hypot(dn, de))
err.sort()
if not err:
    print('nan nan nan %d 0' % none)
else:
    print('%.3f %.3f %.3f %d %d' % (err[len(err) // 2], err[len(err) * 95 // 100], err[-1], none, len(err)))
EOF
}

# Each case: speed, seconds, and the bounds of median and p95 with the
# latency given, and the least median without it (the shift of 0.5 s of
# walking, less the logger's own wait for a sentence).
while read -r speed seconds med95 p95 shifted; do
  echo "== $speed m/s"
  record "$speed" "$seconds" || { FAILURES=$((FAILURES + 1)); continue; }
  "$BUILD/svexport" --gps-latency 0.5 -o "$WORK/with.csv" "$WORK/$speed.R40" 2>"$WORK/with.err"
  "$BUILD/svexport" -o "$WORK/without.csv" "$WORK/$speed.R40" 2>"$WORK/without.err"
  grep 'logger clock' "$WORK/with.err" "$WORK/without.err"
  read -r m p x n c < <(errors "$speed" "$WORK/with.csv")
  echo "with --gps-latency 0.5: median $m p95 $p max $x m ($c readings, $n without a position)"
  read -r m2 p2 x2 n2 c2 < <(errors "$speed" "$WORK/without.csv")
  echo "without: median $m2 p95 $p2 max $x2 m ($c2 readings, $n2 without a position)"
  check "at least 50 readings compared ($c)" test "$c" -ge 50
  check "median $m <= $med95" python3 -c "import sys; sys.exit(not float('$m') <= $med95)"
  check "p95 $p <= $p95" python3 -c "import sys; sys.exit(not float('$p') <= $p95)"
  check "without the latency the shift shows (median $m2 >= $shifted)" \
    python3 -c "import sys; sys.exit(not float('$m2') >= $shifted)"
done <<'CASES'
1.2 15 0.1 0.2 0.4
4 15 0.15 0.3 1.3
CASES
finish

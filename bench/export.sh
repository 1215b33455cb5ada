#!/usr/bin/env bash
# Measures svexport on large survey files:
#   1. a 100 MB KV40 survey (lines of 1000 readings at 5 a second, a GGA
#      fix every second) exported to CSV (plain, and with --crs utm to a
#      file), GeoJSON and a GeoPackage: wall and CPU time and peak memory,
#      best of 3 (goals: CSV with --crs utm under 2 s, the GeoPackage under
#      10 s, memory under 50 MB); the GeoPackage with --spatial-index once;
#   2. peak resident memory for 10 MB, 100 MB and 300 MB files, CSV with
#      --crs utm and GeoPackage: flat when the exporter streams.
# Usage: bench/export.sh <build dir> [megabytes]
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 <build dir> [megabytes]}" && pwd)
MB=${2:-100}
BIN=$BUILD/svexport
[ -x "$BIN" ] || { echo "no executable $BIN" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/export-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Runs the command given, prints "wall user+sys maxrss_kB" of it.  GNU
# time where it is installed; else Python, whose fork before the exec
# counts some of Python's own pages in the peak.
measure() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/stderr"
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$WORK/time"
    return
  fi
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t0 = time.monotonic()
rc = subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - t0
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
if rc not in (0,):
    sys.exit("exit status %d" % rc)
print("%.3f %.3f %d" % (wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss))
PY
}

python3 "$here/make_survey.py" "$WORK/BIG.R40" "$MB"
size=$(stat -c %s "$WORK/BIG.R40")
echo "survey file: $((size / 1000000)) MB, $((size / 22)) records"
best() {  # best of three runs: "wall cpu rss"
  local b="" r
  for _ in 1 2 3; do
    r=$(measure "$@")
    if [ -z "$b" ] || awk -v a="${r%% *}" -v b="${b%% *}" 'BEGIN { exit !(a < b) }'; then b=$r; fi
  done
  echo "$b"
}
read -r w c m <<<"$(best "$BIN" "$WORK/BIG.R40")"
echo "CSV to /dev/null: ${w} s wall, ${c} s CPU, peak RSS ${m} kB"
read -r w c m <<<"$(best "$BIN" --crs utm -o "$WORK/big.csv" "$WORK/BIG.R40")"
echo "CSV --crs utm to a file (-o, synced and renamed): ${w} s wall, ${c} s CPU, peak RSS ${m} kB, $(($(stat -c %s "$WORK/big.csv") / 1000000)) MB written"
rm -f "$WORK/big.csv"
read -r w c m <<<"$(best "$BIN" --format geojson "$WORK/BIG.R40")"
echo "GeoJSON to /dev/null: ${w} s wall, ${c} s CPU, peak RSS ${m} kB"
# An existing GeoPackage is replaced whole, like any -o target.
read -r w c m <<<"$(best "$BIN" --format gpkg -o "$WORK/big.gpkg" "$WORK/BIG.R40")"
echo "GeoPackage (-o): ${w} s wall, ${c} s CPU, peak RSS ${m} kB, $(($(stat -c %s "$WORK/big.gpkg") / 1000000)) MB written"
read -r w c m <<<"$(measure "$BIN" --format gpkg --spatial-index -o "$WORK/big.gpkg" "$WORK/BIG.R40")"
echo "GeoPackage with --spatial-index: ${w} s wall, ${c} s CPU, peak RSS ${m} kB"
rm -f "$WORK/big.gpkg"

for mb in 10 100 300; do
  python3 "$here/make_survey.py" "$WORK/M.R40" "$mb"
  read -r _ _ m <<<"$(measure "$BIN" --crs utm "$WORK/M.R40")"
  read -r _ _ m2 <<<"$(measure "$BIN" --format gpkg -o "$WORK/m.gpkg" "$WORK/M.R40")"
  echo "peak RSS exporting ${mb} MB: CSV --crs utm ${m} kB, GeoPackage ${m2} kB"
done

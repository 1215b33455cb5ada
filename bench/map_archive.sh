#!/usr/bin/env bash
# Measures svmap's PostGIS archive on a PostgreSQL of its own (loopback,
# temp folder, stopped after):
#   1. the import rate of a large survey (readings a second, GDAL's COPY);
#   2. a query by a 100 m box over 10,000,000 archived readings (the
#      survey's rows copied inside the database until there are that many),
#      best of 5, with the spatial index.
# Usage: bench/map_archive.sh <build dir> [megabytes of survey]
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 <build dir> [megabytes]}" && pwd)
MB=${2:-40}
here=$(cd "$(dirname "$0")" && pwd)
PG=$here/../tests/map/pg_server.sh
WORK=$(mktemp -d "${TMPDIR:-/tmp}/map-archive.XXXXXX")
chmod 755 "$WORK"
trap 'bash "$PG" stop "$WORK/pg"; rm -rf "$WORK"' EXIT
python3 "$here/make_survey.py" "$WORK/BIG.R40" "$MB"
port=$(bash "$PG" start "$WORK/pg")
conn="PG:dbname=survey host=127.0.0.1 user=svmap port=$port"
q() { psql -At -h 127.0.0.1 -p "$port" -U svmap -d survey -c "$1"; }
t0=$(date +%s.%N)
"$BUILD/svmap" --format postgis -o "$conn" "$WORK/BIG.R40" >/dev/null 2>"$WORK/err"
t1=$(date +%s.%N)
n=$(q "SELECT count(*) FROM readings")
awk -v n="$n" -v a="$t0" -v b="$t1" \
  'BEGIN { printf "import: %d readings in %.2f s: %.0f readings a second (goal 200000)\n", n, b - a, n / (b - a) }'
# Up to 10,000,000 rows: the survey's rows again, shifted 2 km east each copy.
k=1
while [ "$(q 'SELECT count(*) FROM readings')" -lt 10000000 ]; do
  q "INSERT INTO readings (geom, survey_sha256, survey_file, survey_date)
     SELECT ST_Translate(geom, 0.03 * $k, 0), survey_sha256 || '-$k', survey_file, survey_date
     FROM readings WHERE survey_sha256 NOT LIKE '%-%' LIMIT $((10000000 - $(q 'SELECT count(*) FROM readings')))" >/dev/null
  k=$((k + 1))
done
q "ANALYZE readings" >/dev/null
# A 100 m box at the survey's start (about 0.0009 degrees of latitude).
box=$(q "SELECT ST_X(geom) || ',' || ST_Y(geom) FROM readings WHERE geom IS NOT NULL ORDER BY fid LIMIT 1")
x=${box%,*} y=${box#*,}
sql="SELECT count(*) FROM readings WHERE geom && ST_MakeEnvelope($x - 0.00067, $y - 0.00045, $x + 0.00067, $y + 0.00045, 4326)"
best=""
for _ in 1 2 3 4 5; do
  ms=$(psql -At -h 127.0.0.1 -p "$port" -U svmap -d survey -c '\timing on' -c "$sql" | awk '/^Time:/ { print $2 }')
  if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
done
echo "query by a 100 m box over $(q 'SELECT count(*) FROM readings') readings: $(q "$sql") found, best of 5 ${best} ms (goal 100 ms)"

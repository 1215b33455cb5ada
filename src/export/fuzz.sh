#!/usr/bin/env bash
# Runs the exporter's fuzz target for a bounded time, its corpus seeded with
# the surveys of the golden tests.
# Usage: src/export/fuzz.sh <fuzz build dir> [seconds]
#   (the build: cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DSVEXPORT_FUZZ=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:?usage: $0 <fuzz build dir> [seconds]}/src/export/svexport_fuzz
seconds=${2:-60}
[ -x "$bin" ] || { echo "no fuzz target $bin" >&2; exit 1; }
corpus=$(mktemp -d "${TMPDIR:-/tmp}/svexport_corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
cp "$root"/tests/export/golden/*.R?? "$corpus"/
rc=0
"$bin" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 "$corpus" \
  >"$corpus.log" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  tail -60 "$corpus.log" >&2
else
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$corpus.log"
fi
rm -f "$corpus.log"
exit "$rc"

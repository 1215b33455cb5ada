#!/usr/bin/env bash
# svexport as built: the golden surveys through the real executable, and
# the exit status and message when an input is missing.
set -euo pipefail
build=$(cd "${1:?usage: $0 <build dir>}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/export-e2e.XXXXXX")
trap 'rm -rf "$out"' EXIT
cd "$root/tests/export/golden"

"$build/svexport" -o "$out/s.csv" LINES.R40 NIGHT.R20 2>"$out/err"
cmp "$out/s.csv" survey.csv
[ "$(ls "$out")" = "$(printf 'err\ns.csv')" ] || { echo "left behind: $(ls "$out")" >&2; exit 1; }
"$build/svexport" --format geojson LINES.R40 NIGHT.R20 >"$out/s.geojson" 2>/dev/null
cmp "$out/s.geojson" survey.geojson

rc=0
"$build/svexport" NOPE.R40 LINES.R40 >"$out/partial.csv" 2>"$out/err" || rc=$?
[ "$rc" -eq 1 ] || { echo "exit status $rc for a missing input" >&2; exit 1; }
tail -1 "$out/err" | grep -q '1 of 2 inputs not read whole: NOPE.R40 (cannot open' ||
  { cat "$out/err" >&2; exit 1; }
grep -q '^LINES.R40,' "$out/partial.csv"
echo "export e2e ok"

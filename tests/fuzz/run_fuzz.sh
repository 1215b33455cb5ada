#!/usr/bin/env bash
# Runs one input-path fuzz target for a bounded time from its seed corpus.
# Usage: run_fuzz.sh TARGET SEEDS NAME SECONDS [more libFuzzer options]
#   TARGET  the fuzz target (line_fuzz, nmea_fuzz, settings_fuzz, parsers_fuzz)
#   SEEDS   the seeds program (path_fuzz_seeds); NAME its corpus (line ...)
# Prints the executions and the coverage reached; a finding fails, with the
# input that found it and the end of the fuzzer's log.
set -euo pipefail
bin=$(realpath "${1:?usage: $0 TARGET SEEDS NAME SECONDS}")
seeds=$(realpath "${2:?}")
name=${3:?}
seconds=${4:-30}
shift 4 || true
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$seeds" "$work/all" >/dev/null
mkdir -p "$work/corpus" "$work/all/$name"
cp "$work/all/$name"/* "$work/corpus"/ 2>/dev/null || true
rc=0
(cd "$work" && "$bin" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
  -timeout=10 -detect_leaks=0 -artifact_prefix="$work/" "$@" corpus) >"$work/log" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  tail -60 "$work/log" >&2
  for f in "$work"/crash-* "$work"/timeout-* "$work"/leak-*; do
    [ -e "$f" ] && { echo "input: $f"; od -A d -c "$f" | head -20; }
  done >&2
else
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$work/log"
  grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work/log" | tail -1
fi
exit "$rc"

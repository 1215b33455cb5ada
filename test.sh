#!/usr/bin/env bash
# Builds the logger twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds; then
# builds the fuzz targets with clang and runs them for a bounded time.
#
# Every stage runs even when an earlier one failed (a test stage whose
# build failed is reported as not run); one summary at the end says how
# each stage went and how long it took, and the exit status is 1 when any
# stage failed.
set -uo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)

NAMES=()
RESULTS=()
TIMES=()
FAILED=0

# /dev/null must stay the null device: a program told to write its output
# there that replaces the file instead (a rename over it, as root) breaks
# every later tmux server and redirection on the machine.  Checked after
# each stage, so the stage that did it is named; put back when root.
devnull_intact() { [ -c /dev/null ] && [ "$(stat -c '%t:%T' /dev/null)" = "1:3" ]; }
restore_devnull() {
  if [ "$(id -u)" = 0 ]; then
    rm -f /dev/null && mknod -m 666 /dev/null c 1 3
  fi
}

# stage NAME COMMAND...: runs it, records its result and duration.
stage() {
  local name=$1 start rc result
  shift
  echo
  echo "==== $name"
  start=$(date +%s)
  "$@"
  rc=$?
  result=pass
  [ "$rc" -eq 0 ] || result="FAIL (exit $rc)"
  if ! devnull_intact; then
    echo "test.sh: /dev/null is no longer the null device after '$name':" >&2
    ls -l /dev/null >&2
    restore_devnull
    result="FAIL (replaced /dev/null)"
  fi
  [ "$result" = pass ] || FAILED=1
  NAMES+=("$name")
  RESULTS+=("$result")
  TIMES+=($(($(date +%s) - start)))
  [ "$result" = pass ]
}

# not_run NAME WHY: a stage that could not run counts as failed.
not_run() {
  echo
  echo "==== $1: not run ($2)"
  NAMES+=("$1")
  RESULTS+=("FAIL (not run: $2)")
  TIMES+=(0)
  FAILED=1
}

if ! devnull_intact; then
  echo "test.sh: /dev/null is not the null device before the tests:" >&2
  ls -l /dev/null >&2
  restore_devnull
  devnull_intact || { echo "test.sh: cannot put /dev/null back (not root)" >&2; exit 1; }
fi

configure_build() {  # configure_build DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j"$jobs"
}

T0=$(date +%s)
stage "dependencies" bash tools/install_deps.sh

if stage "plain build" configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  stage "plain tests" ctest --test-dir build --output-on-failure -j"$jobs"
else
  not_run "plain tests" "the build failed"
fi

if stage "sanitizer build" configure_build build-asan -DCMAKE_BUILD_TYPE=Debug -DLOGGER_SANITIZE=ON; then
  stage "sanitizer tests" env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
else
  not_run "sanitizer tests" "the build failed"
fi

# The fuzz targets (libFuzzer, clang), each for a bounded time: the viewer's
# seeded from the test files, the exporter's on arbitrary file bytes, and
# the input paths' (instrument lines, GPS sentences, settings files, the
# upload's and exporter's parsers) seeded from the simulators and writers.
build_fuzz() {
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLOGGER_FUZZ=ON -DSVEXPORT_FUZZ=ON >/dev/null &&
    cmake --build build-fuzz -j"$jobs" --target viewer_fuzz viewer_fuzz_seeds svexport_fuzz \
      line_fuzz nmea_fuzz settings_fuzz parsers_fuzz telnet_fuzz path_fuzz_seeds
}
if stage "fuzz build" build_fuzz; then
  stage "fuzz runs" ctest --test-dir build-fuzz -R '^fuzz\.' --output-on-failure -j3
else
  not_run "fuzz runs" "the build failed"
fi

echo
echo "==== summary ($(($(date +%s) - T0)) s in all)"
for i in "${!NAMES[@]}"; do
  printf '  %-16s %-28s %5d s\n' "${NAMES[$i]}" "${RESULTS[$i]}" "${TIMES[$i]}"
done
if [ "$FAILED" -ne 0 ]; then
  echo "test.sh: some stage failed"
  exit 1
fi
echo "test.sh: every stage passed"

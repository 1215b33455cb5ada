#!/usr/bin/env bash
# Builds the logger twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds; then
# builds the fuzz targets with clang and runs them for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install_deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLOGGER_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The fuzz targets (libFuzzer, clang), each for a bounded time: the viewer's
# seeded from the test files, the exporter's on arbitrary file bytes, and
# the input paths' (instrument lines, GPS sentences, settings files, the
# upload's and exporter's parsers) seeded from the simulators and writers.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOGGER_FUZZ=ON -DSVEXPORT_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target viewer_fuzz viewer_fuzz_seeds svexport_fuzz \
  line_fuzz nmea_fuzz settings_fuzz parsers_fuzz telnet_fuzz path_fuzz_seeds
ctest --test-dir build-fuzz -R '^fuzz\.' --output-on-failure -j3

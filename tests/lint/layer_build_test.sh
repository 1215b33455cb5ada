#!/usr/bin/env bash
# The build itself refuses what runs back up the layers: a source of a
# lower layer compiled as the build compiles that layer (its own include
# directory, build/layers/<layer>) cannot include a header of a higher
# layer, and an object of a lower layer linked with that layer's libraries
# alone cannot call a function of a higher layer.  Each refused case has an
# allowed twin, so a probe that fails for another reason does not pass.
#
#   layer_build_test.sh CXX LAYERS_DIR COMPILE_OPTIONS LINK_OPTIONS DATAFILE_LIBS SERIAL_LIBS
#
# The lists are ';'-separated: the options every layer is compiled and
# linked with, and the libraries of the datafile and the serial layer,
# that layer first, as the layer's link check links them.
set -u
cxx=$1
layers=$2
IFS=';' read -r -a cflags <<<"$3"
IFS=';' read -r -a lflags <<<"$4"
IFS=';' read -r -a datafileLibs <<<"$5"
IFS=';' read -r -a serialLibs <<<"$6"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Includes: layer | include line | 1 when the build must refuse it.
includes=(
  "datafile|#include \"display/textdisplay.h\"|1"
  "datafile|#include \"logging/run.h\"|1"
  "serial|#include \"logging/run.h\"|1"
  "serial|#include \"shell/program.h\"|1"
  "serial|#include \"display/textdisplay.h\"|1"
  "datafile|#include \"datafile/stations.h\"|0"
  "serial|#include \"datafile/datafile.h\"|0"
)
n=0
for c in "${includes[@]}"; do
  n=$((n + 1))
  IFS='|' read -r layer line refused <<<"$c"
  mkdir -p "$work/inc$n"
  printf '%s\nint probe() { return 0; }\n' "$line" >"$work/inc$n/probe.cpp"
  if "$cxx" -std=c++17 "${cflags[@]}" -I "$layers/$layer" -c "$work/inc$n/probe.cpp" \
    -o "$work/inc$n/probe.o" 2>"$work/inc$n/err"; then
    [ "$refused" = 1 ] && { echo "FAIL include case $n: $layer compiled $line"; failed=1; }
  else
    if [ "$refused" = 0 ]; then
      echo "FAIL include case $n: $layer could not compile $line:"; cat "$work/inc$n/err"; failed=1
    elif ! grep -q 'No such file' "$work/inc$n/err"; then
      echo "FAIL include case $n: $layer refused $line for another reason:"; cat "$work/inc$n/err"
      failed=1
    fi
  fi
done

# Calls: layer | declaration and call | 1 when the link must fail.
calls=(
  "datafile|bool graphicShown(); int probe() { return graphicShown() ? 1 : 0; }|1"
  "serial|void logging(int); void probe() { logging(0); }|1"
  "serial|bool graphicShown(); int probe() { return graphicShown() ? 1 : 0; }|1"
  "datafile|#include <cstdint>
int64_t diskcheck(); int probe() { return static_cast<int>(diskcheck()); }|0"
  "serial|void openClosePort(int); void probe() { openClosePort(0); }|0"
)
n=0
for c in "${calls[@]}"; do
  n=$((n + 1))
  IFS='|' read -r -d '' layer code refused <<<"$c"
  refused=${refused%$'\n'}
  dir=$work/call$n
  mkdir -p "$dir"
  printf '%s\nint main() { return 0; }\n' "$code" >"$dir/probe.cpp"
  if ! "$cxx" -std=c++17 "${cflags[@]}" -c "$dir/probe.cpp" -o "$dir/probe.o" 2>"$dir/err"; then
    echo "FAIL call case $n: the probe does not compile:"; cat "$dir/err"; failed=1; continue
  fi
  if [ "$layer" = datafile ]; then libs=("${datafileLibs[@]}"); else libs=("${serialLibs[@]}"); fi
  if "$cxx" "${lflags[@]}" "$dir/probe.o" -o "$dir/probe" \
    "${libs[@]}" 2>"$dir/err"; then
    [ "$refused" = 1 ] && { echo "FAIL call case $n: $layer linked a call to a higher layer"; failed=1; }
  else
    if [ "$refused" = 0 ]; then
      echo "FAIL call case $n: $layer could not link:"; cat "$dir/err"; failed=1
    elif ! grep -q 'undefined reference' "$dir/err"; then
      echo "FAIL call case $n: $layer refused for another reason:"; cat "$dir/err"; failed=1
    fi
  fi
done

[ $failed -eq 0 ] && echo "layer build: every case as expected"
exit $failed

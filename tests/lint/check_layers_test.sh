#!/usr/bin/env bash
# The layer check catches what it must and only that: each case compiles a
# small object (or lays out a few headers) in a tree shaped like src/ and
# runs tools/check_layers.sh on it alone.
#
#   check_layers_test.sh CXX
set -u
cxx=${1:-c++}
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../../tools/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Calls: layer | code | what the output must say ("" = the check passes).
calls=(
  "shell|#include <cstdio>
void f() { std::FILE* p = std::fopen(\"X.INI\", \"r\"); (void)p; }|calls fopen, which only the platform layer may call: use dosfopen (platform/dos.h)"
  "ui|#include <unistd.h>
int f(char* b) { return static_cast<int>(::read(0, b, 1)); }|calls read, which only the platform layer may call: use getch"
  "setup|#include <thread>
#include <chrono>
void f() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }|use delay (platform/dos.h)"
  "core|#include <cstdlib>
const char* f() { return std::getenv(\"HOME\"); }|calls getenv"
  "logging|#include <sys/ioctl.h>
int f() { int n = 0; ioctl(0, FIONREAD, &n); return n; }|calls ioctl"
  "transfer|#include <iostream>
void f() { std::cout << 1; }|calls std::cout"
  "display|#include <poll.h>
int f() { return ::poll(nullptr, 0, 10); }|use waitEvent / waitKey (platform/events.h)"
  "datafile|#include <ctime>
long f() { return static_cast<long>(std::time(nullptr)); }|calls time"
  "shell|#include <cstdio>
void f() { std::printf(\"menu\\n\"); }|use cputs (platform/console.h)"
  "serial|#include <cstdio>
#define SHOW(x) std::fputs(x, stderr)
void f() { SHOW(\"x\"); }|calls stderr"
  "setup|#include <cstdio>
int f(std::FILE* f, char* b) { std::fprintf(f, \"%d\\n\", 1); std::snprintf(b, 4, \"%d\", 2); return std::fclose(f); }|"
  "platform|#include <cstdio>
void f() { std::FILE* p = std::fopen(\"x\", \"r\"); (void)p; }|"
)

n=0
for c in "${calls[@]}"; do
  n=$((n + 1))
  layer=${c%%|*}
  rest=${c#*|}
  code=${rest%|*}
  want=${rest##*|}
  dir=$work/call$n/src/$layer
  mkdir -p "$dir"
  printf '%s\n' "$code" >"$dir/probe.cpp"
  if ! "$cxx" -std=c++17 -O2 -c "$dir/probe.cpp" -o "$dir/probe.cpp.o" 2>"$work/cc.err"; then
    echo "FAIL call case $n ($layer): does not compile"; cat "$work/cc.err"; failed=1; continue
  fi
  out=$(bash "$check" "$dir/probe.cpp.o")
  rc=$?
  if [ -z "$want" ]; then
    [ $rc -eq 0 ] || { echo "FAIL call case $n ($layer): refused an allowed object:"; echo "$out"; failed=1; }
  elif [ $rc -eq 0 ] || [[ $out != *"src/$layer/probe.cpp: "*"$want"* ]]; then
    echo "FAIL call case $n ($layer): wanted \"$want\", got (rc $rc):"; echo "$out"; failed=1
  fi
done

# Includes: file | its include line | "" or what the output must say.  The
# tree holds the headers included.
includes=(
  "core/probe.h|#include \"ui/crt.h\"|includes ui/crt.h, a layer above its own"
  "core/probe.cpp|#include \"../ui/crt.h\"|includes ui/crt.h, a layer above its own"
  "ui/probe.cpp|#include <setup/settings.h>|includes setup/settings.h, a layer above its own"
  "platform/fake/probe.cpp|#include \"core/state.h\"|includes core/state.h, a layer above its own"
  "platform/probe.cpp|#include \"shell/program.h\"|includes shell/program.h, a layer above its own"
  "shell/probe.cpp|#include \"platform/tty/tty_machine.h\"|belongs to the platform layer alone"
  "setup/probe.cpp|#include \"platform/platform_internal.h\"|belongs to the platform layer alone"
  "shell/probe.cpp|#include \"setup/settings.h\"|"
  "datafile/probe.cpp|#include \"display/textdisplay.h\"|includes display/textdisplay.h, a layer above its own"
  "serial/probe.cpp|#include \"logging/run.h\"|includes logging/run.h, a layer above its own"
  "serial/probe.cpp|#include \"display/textdisplay.h\"|includes display/textdisplay.h, a layer above its own"
  "setup/probe.cpp|#include \"shell/program.h\"|includes shell/program.h, a layer above its own"
  "logging/probe.cpp|#include \"display/textdisplay.h\"|"
  "ui/probe.cpp|#include \"../core/state.h\"|"
  "variants/probe.cpp|#include \"platform/tty/tty_machine.h\"|"
)
n=0
for c in "${includes[@]}"; do
  n=$((n + 1))
  file=${c%%|*}
  rest=${c#*|}
  line=${rest%|*}
  want=${rest##*|}
  root=$work/inc$n/src
  for h in ui/crt.h core/state.h setup/settings.h shell/program.h platform/tty/tty_machine.h \
    platform/platform_internal.h display/textdisplay.h logging/run.h; do
    mkdir -p "$root/$(dirname "$h")"
    : >"$root/$h"
  done
  mkdir -p "$root/$(dirname "$file")"
  printf '#pragma once\n#include <cstdio>\n%s\n' "$line" >"$root/$file"
  out=$(bash "$check" --src "$root")
  rc=$?
  if [ -z "$want" ]; then
    [ $rc -eq 0 ] || { echo "FAIL include case $n ($file): refused an allowed include:"; echo "$out"; failed=1; }
  elif [ $rc -eq 0 ] || [[ $out != *"src/$file:3: "*"$want"* ]]; then
    echo "FAIL include case $n ($file): wanted \"$want\", got (rc $rc):"; echo "$out"; failed=1
  fi
done

# Tools: an include line of a standalone tool | "" or what the output must say.
toolcases=(
  "#include \"core/state.h\"|a standalone tool is not the logger"
  "#include \"platform/platform_internal.h\"|a standalone tool is not the logger"
  "#include \"platform/console.h\"|"
  "#include \"simlink.h\"|"
)
n=0
for c in "${toolcases[@]}"; do
  n=$((n + 1))
  line=${c%|*}
  want=${c##*|}
  root=$work/tool$n/src
  mkdir -p "$root/core" "$root/platform" "$work/tool$n/tools/sim"
  : >"$root/core/state.h"
  : >"$root/platform/platform_internal.h"
  : >"$root/platform/console.h"
  : >"$work/tool$n/tools/sim/simlink.h"
  printf '#include <cstdio>\n%s\n' "$line" >"$work/tool$n/tools/sim/sim.cpp"
  out=$(bash "$check" --src "$root" --tools "$work/tool$n/tools")
  rc=$?
  if [ -z "$want" ]; then
    [ $rc -eq 0 ] || { echo "FAIL tool case $n: refused an allowed include:"; echo "$out"; failed=1; }
  elif [ $rc -eq 0 ] || [[ $out != *"tools/sim/sim.cpp:2: "*"$want"* ]]; then
    echo "FAIL tool case $n: wanted \"$want\", got (rc $rc):"; echo "$out"; failed=1
  fi
done

[ $failed -eq 0 ] && echo "layer check: every case as expected"
exit $failed

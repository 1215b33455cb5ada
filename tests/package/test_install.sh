#!/usr/bin/env bash
# Installing: cmake --install into a scratch prefix puts every program and
# manual page in place; cpack -G DEB makes a package whose dependencies come
# from the build, which unpacked into a scratch root runs from there.
#
#   test_install.sh BUILD_DIR LOGGER_VARIANTS...
set -u
BUILD=$(cd "${1:?usage: $0 <build dir> <variants...>}" && pwd)
shift
VARIANTS=("$@")
FAILURES=0
WORK=$(mktemp -d "${TMPDIR:-/tmp}/install.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILURES=$((FAILURES + 1)); fi
}
PROGRAMS=("${VARIANTS[@]}" kvrecv svexport svmap instrument_sim gps_sim ptybridge)
PAGES=("${VARIANTS[@]}" kvrecv svexport instrument_sim gps_sim)

# every_file ROOT WHAT: each program in ROOT/bin, each page in ROOT/share/man/man1.
every_file() {
  local root=$1 what=$2 p missing=""
  for p in "${PROGRAMS[@]}"; do [ -x "$root/bin/$p" ] || missing+=" bin/$p"; done
  for p in "${PAGES[@]}"; do [ -s "$root/share/man/man1/$p.1" ] || missing+=" man1/$p.1"; done
  [ -z "$missing" ] || { echo "$what lacks:$missing"; return 1; }
}

echo "== cmake --install --prefix"
if cmake --install "$BUILD" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1; then
  check "every program and manual page installed" every_file "$WORK/prefix" "the prefix"
  check "the installed KV40pro runs" test "$("$WORK/prefix/bin/KV40pro" --version)" = "KV40pro V1.25"
  check "a variant's page is the logger's" \
    grep -qx '.so man1/KV40pro.1' "$WORK/prefix/share/man/man1/KV40alg.1"
  check "the logger's page has its sections" bash -c \
    'for s in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DEVICES FILES KEYS; do
       grep -qx ".SH $s" "$1" || { echo "no $s"; exit 1; }; done' _ "$WORK/prefix/share/man/man1/KV40pro.1"
  check "the pages say what the README says (--list-ports)" \
    grep -q 'list\\-ports' "$WORK/prefix/share/man/man1/KV40pro.1"
  # man(7) order: NAME first, the synopsis before anything the README tells
  # of the page elsewhere (the variants).
  check "the logger's page opens with NAME, then SYNOPSIS, VARIANTS later" bash -c \
    'h=$(grep "^\.SH " "$1" | tr "\n" "|"); [[ $h == ".SH NAME|.SH SYNOPSIS|"*".SH VARIANTS|"* ]] || { echo "$h"; exit 1; }' \
    _ "$WORK/prefix/share/man/man1/KV40pro.1"
  for p in KV40pro kvrecv svexport instrument_sim gps_sim; do
    check "$p.1 names no path into the build folder" \
      bash -c '! grep -n "build/[A-Za-z]" "$1"' _ "$WORK/prefix/share/man/man1/$p.1"
  done
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
  for p in svexport kvrecv; do
    check "the installed $p --version says the package's $version" \
      test "$("$WORK/prefix/bin/$p" --version 2>&1)" = "$p $version"
  done
  if command -v groff >/dev/null; then
    for p in KV40pro kvrecv svexport instrument_sim gps_sim; do
      check "$p.1 formats without a warning" \
        bash -c '[ -z "$(groff -man -Tutf8 -ww -z "$1" 2>&1)" ]' _ "$WORK/prefix/share/man/man1/$p.1"
    done
  fi
else
  cat "$WORK/install.log"
  check "cmake --install" false
fi

# After bash run.sh alone (only the demo's programs built), cmake --install
# builds what it installs: a build folder of its own, kept between runs so
# that only the first one compiles; what run.sh does not build is removed
# each time.  Once, in the plain build: the sanitizer build installs alike.
if grep -q '^LOGGER_SANITIZE:BOOL=OFF' "$BUILD/CMakeCache.txt"; then
  echo "== cmake --install after the programs of bash run.sh alone"
  RUNSH=$BUILD/package-test/build
  mkdir -p "$RUNSH"
  launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
  if cmake -S "$(dirname "$0")/../.." -B "$RUNSH" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher -DCMAKE_C_COMPILER_LAUNCHER=$launcher} \
    >"$WORK/runsh.log" 2>&1; then
    for v in "${VARIANTS[@]}"; do [ "$v" = KV40pro ] || rm -f "$RUNSH/$v"; done
    for p in "${PAGES[@]}"; do [ -L "$RUNSH/man/$p.1" ] || grep -q '^\.so ' "$RUNSH/man/$p.1" 2>/dev/null ||
      rm -f "$RUNSH/man/$p.1" "$RUNSH/man/$p.help"; done
    if cmake --build "$RUNSH" -j"$(nproc)" --target KV40pro instrument_sim gps_sim kvrecv ptybridge \
      svexport >>"$WORK/runsh.log" 2>&1; then
      check "before: a variant run.sh does not build is not there" test ! -e "$RUNSH/KV40alg"
      if cmake --install "$RUNSH" --prefix "$WORK/runsh-prefix" >"$WORK/runsh-install.log" 2>&1; then
        check "then every program and manual page installed" every_file "$WORK/runsh-prefix" "that prefix"
      else
        tail -20 "$WORK/runsh-install.log"
        check "cmake --install after the run.sh build" false
      fi
    else
      tail -20 "$WORK/runsh.log"
      check "the run.sh build" false
    fi
  else
    tail -20 "$WORK/runsh.log"
    check "configuring the run.sh build" false
  fi
fi

echo "== cpack -G DEB"
if (cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg") \
  >"$WORK/cpack.log" 2>&1; then
  deb=$(ls "$WORK"/pkg/*.deb 2>/dev/null | head -1)
  check "a package was made ($deb)" test -n "$deb"
  if [ -n "$deb" ]; then
    depends=$(dpkg-deb -f "$deb" Depends)
    check "its dependencies come from the build ($depends)" \
      bash -c 'grep -q libc6 <<<"$1" && grep -q libncursesw <<<"$1" && grep -q libpng <<<"$1"' _ "$depends"
    check "its description has the dialout note" bash -c 'dpkg-deb -f "$1" Description | grep -q dialout' _ "$deb"
    dpkg-deb -x "$deb" "$WORK/root"
    check "it holds every program and manual page under /usr" every_file "$WORK/root/usr" "the package"
    check "KV40pro --version runs from the unpacked package" \
      test "$("$WORK/root/usr/bin/KV40pro" --version 2>&1)" = "KV40pro V1.25"
    out=$("$WORK/root/usr/bin/kvrecv" --help 2>&1)
    check "kvrecv --help runs from the unpacked package" grep -q '^Usage: kvrecv' <<<"$out"
  fi
else
  tail -30 "$WORK/cpack.log"
  check "cpack -G DEB" false
fi

if [ "$FAILURES" -gt 0 ]; then
  echo "$FAILURES check(s) failed"
  exit 1
fi
echo "all checks passed"

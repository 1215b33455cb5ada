#!/usr/bin/env bash
# test.sh runs every stage whatever failed before it, and ends with one
# summary and a status that says whether any stage failed.  Run on a copy of
# test.sh with cmake and ctest standing in (each call logged), so that a
# stage can be made to fail at will.
#
#   test_command_test.sh REPO
set -u
REPO=$(cd "${1:?usage: $0 <repo>}" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/testcmd.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILURES=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILURES=$((FAILURES + 1)); fi
}

mkdir -p "$WORK/repo/tools" "$WORK/bin"
cp "$REPO/test.sh" "$WORK/repo/"
echo 'exit 0' >"$WORK/repo/tools/install_deps.sh"
# cmake --build DIR fails when DIR is $FAIL_BUILD; ctest --test-dir DIR
# when DIR is $FAIL_TESTS.
cat >"$WORK/bin/cmake" <<'SH'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
[ "$1" = --build ] && [ "$2" = "${FAIL_BUILD:-}" ] && exit 2
exit 0
SH
cat >"$WORK/bin/ctest" <<'SH'
#!/usr/bin/env bash
echo "ctest $*" >>"$CALLS"
[ "$2" = "${FAIL_TESTS:-}" ] && exit 8
exit 0
SH
chmod +x "$WORK/bin/cmake" "$WORK/bin/ctest"

# case NAME FAIL_BUILD FAIL_TESTS STATUS SUMMARY-PATTERN...: the status
# test.sh ends with, each stage's summary row, and every ctest run wanted.
case_() {
  local name=$1 fb=$2 ft=$3 want=$4 rc p
  shift 4
  : >"$WORK/calls"
  CALLS=$WORK/calls FAIL_BUILD=$fb FAIL_TESTS=$ft PATH=$WORK/bin:$PATH \
    bash "$WORK/repo/test.sh" >"$WORK/out" 2>&1
  rc=$?
  check "$name: exit status $want ($rc)" test "$rc" -eq "$want"
  for p in "$@"; do
    check "$name: summary has '$p'" grep -qE -- "$p" "$WORK/out"
  done
}
case_ "every stage passes" "" "" 0 \
  '^  plain tests +pass' '^  fuzz runs +pass' 'every stage passed'
case_ "the plain tests fail" "" build 1 \
  '^  plain tests +FAIL \(exit 8\)' '^  sanitizer tests +pass' '^  fuzz runs +pass'
check "the plain tests fail: the sanitizer and fuzz tests still ran" \
  test "$(grep -c '^ctest --test-dir build-\(asan\|fuzz\)' "$WORK/calls")" -eq 2
case_ "the sanitizer build fails" build-asan "" 1 \
  '^  sanitizer build +FAIL' '^  sanitizer tests +FAIL \(not run' '^  fuzz runs +pass'
check "the sanitizer build fails: its tests not run, the fuzz runs did" \
  bash -c '! grep -q "^ctest --test-dir build-asan" "$1" && grep -q "^ctest --test-dir build-fuzz" "$1"' \
  _ "$WORK/calls"

[ "$FAILURES" -eq 0 ] && echo "all checks passed" || { echo "$FAILURES check(s) failed"; exit 1; }

#!/usr/bin/env bash
# No test or benchmark gives /dev/null as a program's output file or folder:
# a program that writes its output beside the target and renames it into
# place replaces the null device itself when run as root (as CI runs), and
# every later tmux server and redirection on the machine breaks.  Output
# that is not wanted goes to a file in the test's own temp folder.
#
#   devnull_output_test.sh REPO
set -u
REPO=$(cd "${1:?usage: $0 <repo>}" && pwd)
# An output option (-o, --output, --dir, --svg, --comments) followed by
# /dev/null, as a shell word or a C++/Python string.
PATTERN='(^|[^A-Za-z0-9_-])(-o|--output|--dir|--svg|--comments)(=|[[:space:]",'"'"']+)/dev/null'
failures=0
# The pattern itself, on lines it must and must not match.
while IFS='|' read -r want line; do
  if grep -qE -- "$PATTERN" <<<"$line"; then got=match; else got=none; fi
  [ "$got" = "$want" ] || { echo "FAIL: pattern gives $got for: $line"; failures=$((failures + 1)); }
done <<'CASES'
match|"$build/svexport" -o /dev/null LINES.R40
match|run({"LINES.R40", "-o", "/dev/null"});
match|svexport --svg=/dev/null A.R40
match|subprocess.run([exe, "--comments", '/dev/null', path])
match|kvrecv --all --dir /dev/null /dev/pts/3
none|"$build/svexport" A.R40 >/dev/null 2>&1
none|kvrecv --frob /dev/null
none|"$BIN" --com1 /dev/null </dev/null
CASES
hits=$(grep -rnE --include='*.sh' --include='*.py' --include='*.cpp' --include='*.txt' \
  -- "$PATTERN" "$REPO/tests" "$REPO/bench" "$REPO/tools" "$REPO/src" "$REPO/test.sh" "$REPO/run.sh" \
  2>/dev/null | grep -v "^$REPO/tests/lint/devnull_output_test.sh:")
if [ -n "$hits" ]; then
  echo "FAIL: /dev/null given as an output:"
  echo "$hits"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "no output goes to /dev/null" || exit 1

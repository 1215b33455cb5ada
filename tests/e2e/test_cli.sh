#!/usr/bin/env bash
# The command line of the executables, and the refusal to draw into
# anything but a terminal.
set -u
BUILD=$(cd "${1:?usage: $0 <build dir>}" && pwd)
BIN=$BUILD/KV40pro
FAILURES=0
WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/run" && cd "$WORK/run" || exit 1

check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILURES=$((FAILURES + 1)); fi
}

"$BIN" --version >../out 2>../err
check "--version: status 0" test $? -eq 0
check "--version: name and version" test "$(cat ../out)" = "KV40pro V1.25"
check "--version on the Allegro build" test "$("$BUILD/KV40alg" --version)" = "KV40alg V1.25"

"$BIN" --help >../out 2>../err
check "--help: status 0" test $? -eq 0
check "--help: usage on stdout" grep -q '^Usage: KV40pro .*--com1 PATH' ../out
check "--help: nothing on stderr" test ! -s ../err

"$BIN" --frobnicate >../out 2>../err
check "unknown option: status 2" test $? -eq 2
check "unknown option: named on stderr" grep -q 'unknown option --frobnicate' ../err
check "unknown option: usage on stderr" grep -q '^Usage:' ../err
check "unknown option: nothing on stdout" test ! -s ../out

"$BIN" --com1 >../out 2>../err
check "--com1 without a path: status 2" test $? -eq 2

# Network ports are checked before anything else happens.
while IFS='|' read -r url why; do
  "$BIN" --com1 "$url" </dev/null >../out 2>../err
  check "$url: status 2" test $? -eq 2
  check "$url: $why" grep -qF "$why" ../err
done <<'URLS'
rfc2217://localhost|no port number
tcp://:4000|no host
tcp://localhost:70000|bad port number '70000'
serial2://localhost:4000|unknown kind of port 'serial2'
gpsd://[::1|closing ]
URLS
"$BIN" --com2 gpsd://localhost </dev/null >../out 2>../err
check "gpsd:// needs no port number (the terminal check follows)" test $? -eq 1

# Standard input not a terminal (as in CI), then standard output a pipe.
"$BIN" --com1 /dev/null </dev/null >../out 2>../err
check "stdin not a tty: status 1" test $? -eq 1
check "stdin not a tty: the message" \
  grep -qx 'KV40pro: needs a terminal (standard input and output must be a tty)' ../err
check "stdin not a tty: nothing drawn" test ! -s ../out
check "stdin not a tty: no files written" test -z "$(ls)"

if command -v tmux >/dev/null 2>&1; then
  # A tmux pane gives the program a terminal on stdin; its stdout goes to a
  # pipe. (script(1) with stdin at EOF may hang up the pty before the
  # program has run, so it is not used.)
  export TMUX_TMPDIR=$WORK
  tmux -L cli -f /dev/null new-session -d -x 80 -y 30 \
    "bash -c '\"$BIN\" | cat >\"$WORK/piped\"; echo status=\${PIPESTATUS[0]} >\"$WORK/status.tmp\"; mv \"$WORK/status.tmp\" \"$WORK/status\"'"
  for _ in $(seq 100); do [ -e "$WORK/status" ] && break; sleep 0.05; done
  tmux -L cli kill-server >/dev/null 2>&1
  check "stdout a pipe: status 1" grep -qx 'status=1' "$WORK/status"
  check "stdout a pipe: nothing drawn into it" test ! -s "$WORK/piped"
fi

[ "$FAILURES" -eq 0 ] && echo "all checks passed" || { echo "$FAILURES check(s) failed"; exit 1; }

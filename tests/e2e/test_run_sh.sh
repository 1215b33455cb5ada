#!/usr/bin/env bash
# The first command a new user types, `bash run.sh`: KV40pro with the
# simulated instrument on COM1 and the simulated GPS receiver on COM2 (each
# on a pty), in a demo folder whose logger settings file has GPS input on
# COM2, and no simulator left behind however the logger ends.  With a
# --comN it runs on that device in the current folder with no simulator.
# The demo folder is a temp dir here (LOGGER_DEMO_DIR), never the user's.
source "$(dirname "$0")/lib.sh" "$1"
REPO=$(cd "$(dirname "$0")/../.." && pwd)
export LOGGER_BUILD_DIR=$BUILD
DEMO=$WORK/demo
RUN="LOGGER_DEMO_DIR=$DEMO bash $REPO/run.sh"

# The simulators started beside process $1 (run.sh ends them with it), by
# name, or by pid with "pids" as $2.
sims_beside() {
  local d a i
  for d in /proc/[0-9]*; do
    { mapfile -d '' -t a <"$d/cmdline"; } 2>/dev/null || continue
    [[ ${a[0]:-} == *_sim ]] || continue
    for ((i = 1; i + 1 < ${#a[@]}; i++)); do
      if [ "${a[i]}" = --exit-with ] && [ "${a[i + 1]}" = "$1" ]; then
        if [ "${2:-}" = pids ]; then echo "${d#/proc/}"; else echo "${a[0]##*/}"; fi
      fi
    done
  done
}
no_sims_beside() {  # within 5 s
  local i
  for ((i = 0; i < 100; i++)); do
    [ -z "$(sims_beside "$1")" ] && return 0
    sleep 0.05
  done
  echo "left running: $(sims_beside "$1" | tr '\n' ' ')"
  return 1
}
# Ctrl-C is for the logger: SIGINT (bit 2 of the mask) ignored by the sims.
sims_ignore_sigint() {
  local p mask
  for p in $(sims_beside "$1" pids); do
    mask=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$p/status")
    (((0x$mask & 2) != 0)) || return 1
  done
}
both_sims_beside() {
  local s
  s=$(sims_beside "$1" | sort | tr '\n' ' ')
  [ "$s" = "gps_sim instrument_sim " ] || { echo "simulators: '$s'"; return 1; }
}

# ---- unknown variants are refused with the list; nothing is built ----
echo "== an unknown variant"
out=$(bash "$REPO/run.sh" kv99pro 2>&1 </dev/null)
status=$?
check "unknown variant: status 2" test "$status" -eq 2
check "unknown variant: named" grep -q "no variant named 'kv99pro'" <<<"$out"
check "unknown variant: the valid names listed" grep -q 'KV40pro KV40alg KV20pro.*FLO20alg' <<<"$out"
check "unknown variant: no demo folder made" test ! -e "$DEMO"

# ---- the command line is checked before anything is built or started ----
# An empty build folder: run.sh would configure it first, so a CMakeCache
# there means it began to build.
echo "== options checked first"
bad_option() {  # bad_option WHAT STATUS TEXT ARGS...
  local what=$1 status=$2 text=$3 out st
  shift 3
  rm -rf "$WORK/nobuild" "$DEMO"
  mkdir -p "$WORK/nobuild"
  out=$(LOGGER_BUILD_DIR=$WORK/nobuild LOGGER_DEMO_DIR=$DEMO bash "$REPO/run.sh" "$@" 2>&1 </dev/null)
  st=$?
  check "$what: status $status" test "$st" -eq "$status"
  check "$what: says '$text'" grep -qF -- "$text" <<<"$out"
  check "$what: nothing built" test ! -e "$WORK/nobuild/CMakeCache.txt"
  check "$what: no demo folder made" test ! -e "$DEMO"
}
bad_option "--bogus" 2 "run.sh: unknown option --bogus" --bogus
bad_option "kv40alg --bogus" 2 "run.sh: unknown option --bogus" kv40alg --bogus
bad_option "--com1 with no device" 2 "run.sh: --com1 needs a device" --com1
bad_option "--com5" 2 "run.sh: unknown option --com5" --com5 /dev/null
bad_option "a stray argument" 2 "run.sh: unknown option extra" --com1 /dev/null extra

# Every option the logger's --help names is one run.sh passes on to it.
echo "== run.sh knows the logger's options"
rm -rf "$DEMO"
for opt in $("$BUILD/KV40pro" --help | grep -oE '^  -[-a-zA-Z0-9]+' | sed 's/ //g; s/N$/1/'); do
  args=("$opt")
  [[ $opt == --com1 ]] && args+=(/dev/null)
  out=$(LOGGER_DEMO_DIR=$DEMO bash "$REPO/run.sh" "${args[@]}" 2>&1 </dev/null)
  check "run.sh passes $opt on" bash -c '! grep -q "unknown option" <<<"$1"' _ "$out"
done
check "... and made no demo folder" test ! -e "$DEMO"

# ---- a demo folder that cannot be made or written says so, and why ----
echo "== a demo folder that cannot be used"
: >"$WORK/a-file"
for case in "under a regular file|$WORK/a-file/demo" "a regular file itself|$WORK/a-file"; do
  what=${case%%|*} dir=${case#*|}
  out=$(LOGGER_DEMO_DIR=$dir bash "$REPO/run.sh" 2>&1 </dev/null)
  st=$?
  check "demo folder $what: status 1" test "$st" -eq 1
  check "demo folder $what: named with what to do" \
    grep -qF "run.sh: cannot use the demo folder $dir" <<<"$out"
  check "demo folder $what: LOGGER_DEMO_DIR offered" grep -qF 'LOGGER_DEMO_DIR=' <<<"$out"
  check "demo folder $what: no raw shell error" bash -c '! grep -qE "line [0-9]+:|^mkdir:" <<<"$1"' _ "$out"
done

# ---- ptybridge says what its paths file receives ----
out=$("$BUILD/ptybridge" --help 2>&1)
check "ptybridge --help: status 0" test $? -eq 0
check "ptybridge --help: what FILE receives" grep -qi 'FILE receives two lines' <<<"$out"

# ---- what the logger itself writes after GPS Enabled on COM2 ----
echo "== the logger's own settings file with GPS on COM2"
start_pane 80 30
run_in_pane "$BUILD/KV40pro"
wait_screen ' KV40pro  V1.25 ' 15 || { echo "FAIL: no banner"; dump; exit 1; }
keys Down Down Down Enter
wait_screen 'GPS Input: Disabled' 5 || { echo "FAIL: no GPS port setup"; dump; exit 1; }
keys Right Down Right
wait_screen 'COM Port : COM2' 5 && wait_screen 'GPS Input: Enabled' 5 ||
  { echo "FAIL: GPS port setup not changed"; dump; exit 1; }
keys F1
wait_screen ' KV40pro  V1.25 ' 5
keys Escape
check "the logger ended" wait_screen 'EXIT=0' 10
reference=$(od -An -c "$WORK/run/KV40.INI")

# ---- bash run.sh: both simulators, the seeded settings, every way out ----
# start_demo: run.sh in a fresh pane, up to the main menu; sets LOGGER.
start_demo() {
  start_pane 80 30
  run_in_pane "$RUN $*"
  LOGGER=""
  if ! wait_screen ' V1.25 ' 90; then
    echo "FAIL: run.sh shows no banner"
    dump
    FAILURES=$((FAILURES + 1))
    return 1
  fi
  LOGGER=$(logger_pid)
}

echo "== bash run.sh, left with Esc"
if start_demo; then
  check "the demo folder's settings file is the logger's own, byte for byte" \
    test "$(od -An -c "$DEMO/KV40.INI")" = "$reference"
  check "both simulators run beside the logger" both_sims_beside "$LOGGER"
  check "... and leave Ctrl-C to the logger" sims_ignore_sigint "$LOGGER"
  args=$(tr '\0' ' ' <"/proc/$LOGGER/cmdline")
  check "the logger has COM1 and COM2 on ptys ($args)" \
    grep -qE -- '--com1 /dev/pts/[0-9]+ --com2 /dev/pts/[0-9]+' <<<"$args"
  check "the logger runs in the demo folder" test "$(readlink "/proc/$LOGGER/cwd")" = "$DEMO"
  # Every program the README's steps use is built, not only the logger.
  for t in kvrecv svexport ptybridge instrument_sim gps_sim KV40pro; do
    check "run.sh built $t" grep -q "Built target $t\$" "$BUILD/run-build.log"
  done
  # The simulated instrument sends the coil configuration that survey
  # setup 0 selects (Ver-10 m built in), so Auto runs plot its readings.
  keys Enter
  check "Monitoring shows the setup's coil separation" wait_screen 'Separation: 10 m' 10
  keys F2
  wait_screen ' KV40pro  V1.25 ' 5
  keys Down Down Down Enter
  check "GPS port setup: enabled" wait_screen 'GPS Input: Enabled' 5
  check "GPS port setup: COM2" wait_screen 'COM Port : COM2' 5
  keys F2
  wait_screen ' KV40pro  V1.25 ' 5
  keys Escape
  check "Esc: exit status 0" wait_screen 'EXIT=0' 10
  check "Esc: no simulator left" no_sims_beside "$LOGGER"
  check_terminal_restored
fi

# A settings file already there is the user's: kept as it is (GPS disabled
# here), also when it is named in lower case.
mv "$DEMO/KV40.INI" "$DEMO/kv40.ini"
printf '%s\r\n' 0 0 0 0 0 0 0 3 1 0 0 >"$DEMO/kv40.ini"
kept=$(od -An -c "$DEMO/kv40.ini")

stop_case() {  # stop_case NAME STATUS ACTION...
  local name=$1 status=$2
  shift 2
  echo "== bash run.sh, ended by $name"
  start_demo || return
  check "$name: both simulators run" both_sims_beside "$LOGGER"
  "$@"
  check "$name: exit status $status" wait_screen "EXIT=$status" 10
  check "$name: no simulator left" no_sims_beside "$LOGGER"
}
send_signal() { signal_logger "$1" "$LOGGER"; }
stop_case SIGTERM 143 send_signal TERM
stop_case SIGHUP 129 send_signal HUP
stop_case Ctrl+C 130 keys C-c
stop_case 'a crash (SIGKILL)' 137 send_signal KILL

check "the user's settings file is not replaced" test "$(ls "$DEMO" | grep -ci '^kv40\.ini$')" = 1
check "... nor changed" test "$(od -An -c "$DEMO/kv40.ini")" = "$kept"

echo "== the variant named in lower case"
# The demo folder's own setup 0 chooses the simulated configuration: Hor-40 m.
printf '%s\r\n' 0 2 5 0.200000 0.200000 1 0 1.000000 0 3 0.000000 1.000000 >"$DEMO/SUR400.INI"
if start_demo kv40alg; then
  check "kv40alg starts KV40alg" wait_screen ' KV40alg  V1.25 ' 5
  check "kv40alg: both simulators run" both_sims_beside "$LOGGER"
  keys Enter
  check "kv40alg: the simulator sends the folder's setup 0 configuration" \
    wait_screen 'Separation: 40 m' 10
  keys F2
  wait_screen ' KV40alg  V1.25 ' 5
  keys Escape
  check "kv40alg: exit status 0" wait_screen 'EXIT=0' 10
  check "kv40alg: no simulator left" no_sims_beside "$LOGGER"
fi

# ---- bash run.sh --upload-demo, and kvrecv from a second terminal ----
bridge_of_demo() {  # the ptybridge of the demo folder's upload demo
  local d a
  for d in /proc/[0-9]*; do
    { mapfile -d '' -t a <"$d/cmdline"; } 2>/dev/null || continue
    [[ ${a[0]:-} == *ptybridge && "${a[*]}" == *"$DEMO/.ptybridge.paths"* ]] && echo "${d#/proc/}"
  done
}
no_bridge_left() {  # within 5 s
  local i
  for ((i = 0; i < 100; i++)); do
    [ -z "$(bridge_of_demo)" ] && return 0
    sleep 0.05
  done
  return 1
}
echo "== bash run.sh --upload-demo"
PC="env LOGGER_DEMO_DIR=$DEMO bash $REPO/run.sh --upload-pc"
out=$($PC --list 2>&1 </dev/null)
status=$?
check "--upload-pc with no demo running: status 1" test "$status" -eq 1
check "--upload-pc with no demo running: says what to start" \
  grep -q 'start it in another terminal first: bash run.sh --upload-demo' <<<"$out"
if start_demo --upload-demo; then
  args=$(tr '\0' ' ' <"/proc/$LOGGER/cmdline")
  check "upload demo: COM1 is the bridge's end ($args)" \
    grep -qF -- "--com1 $(sed -n 1p "$DEMO/.ptybridge.paths" 2>/dev/null) " <<<"$args"
  check "upload demo: the PC end linked in the demo folder" test -c "$DEMO/pc-port"
  check "upload demo: the GPS simulator beside the logger" \
    test "$(sims_beside "$LOGGER" | tr '\n' ' ')" = "gps_sim "
  check "upload demo: a survey file to upload" test -f "$DEMO/DEMO.R40"
  keys Down Down Down Down Enter
  check "upload demo: Upload Files waits for the PC" wait_screen 'Waiting for PC' 10
  $PC --list --wait 30 >"$WORK/upl.out" 2>&1
  status=$?
  check "upload demo: --list status 0 ($(tail -1 "$WORK/upl.out"))" test "$status" -eq 0
  check "upload demo: DEMO.R40 listed" grep -q '^   1  DEMO.R40 ' "$WORK/upl.out"
  check "upload demo: the logger back waiting for a call" wait_screen 'Waiting for PC' 10
  $PC --all --wait 30 >"$WORK/upl.out" 2>&1
  status=$?
  check "upload demo: --all status 0 ($(tail -1 "$WORK/upl.out"))" test "$status" -eq 0
  check "upload demo: fetched into pc/" cmp -s "$DEMO/DEMO.R40" "$DEMO/pc/DEMO.R40"
  check "upload demo: back waiting for a call once more" wait_screen 'Waiting for PC' 10
  keys Escape
  wait_gone 'Waiting for PC' 5
  keys Escape
  check "upload demo: exit status 0" wait_screen 'EXIT=0' 10
  check "upload demo: no bridge left" no_bridge_left
  check "upload demo: no simulator left" no_sims_beside "$LOGGER"
  check "upload demo: the PC end's link gone" test ! -e "$DEMO/pc-port"
fi

echo "== bash run.sh --com1 DEVICE: the current folder, no simulator"
mkdir -p "$WORK/run/real"
start_pane 80 30
run_in_pane "cd real && LOGGER_DEMO_DIR=$WORK/not-made bash $REPO/run.sh --com1 $WORK/no-such-device"
if wait_screen ' KV40pro  V1.25 ' 90; then
  LOGGER=$(logger_pid)
  check "--com1: no simulator" test -z "$(sims_beside "$LOGGER")"
  check "--com1: runs in the current folder" test "$(readlink "/proc/$LOGGER/cwd")" = "$WORK/run/real"
  keys Escape
  check "--com1: exit status 0" wait_screen 'EXIT=0' 10
  check "--com1: no settings file seeded" test -z "$(ls "$WORK/run/real" | grep -i '\.ini$' | grep -vi '^sur')"
  check "--com1: no demo folder made" test ! -e "$WORK/not-made"
else
  echo "FAIL: --com1: no banner"
  dump
  FAILURES=$((FAILURES + 1))
fi

finish

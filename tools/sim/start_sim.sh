# The simulators started from a script (run.sh, the end-to-end tests, the
# benchmarks): source this file, then
#
#   start_sim BUILD_DIR LOG_DIR NAME ARGS...
#
# starts BUILD_DIR/NAME --no-keys ARGS... in the background, its standard
# error in LOG_DIR/NAME.log (nowhere when LOG_DIR is ""), adds its pid to
# SIMS and puts the path of its pty, the first line it prints, in SIM_PATH.
# Returns 1 when no path came within 10 seconds.  stop_sims ends them all.
# Ctrl-C in the terminal belongs to whatever the script runs in it: the
# simulators ignore it.
SIMS=()
SIM_STARTS=()  # each one's start time: a number reused later is not it
SIM_PATH=""

sim_start_time() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

start_sim() {
  local build=$1 logs=$2 name=$3 fd log=/dev/null
  shift 3
  [ -n "$logs" ] && log=$logs/$name.log
  exec {fd}< <(trap '' INT && exec "$build/$name" --no-keys "$@" </dev/null 2>"$log")
  SIMS+=($!)
  SIM_STARTS+=("$(sim_start_time $!)")
  SIM_PATH=""
  read -r -t 10 -u "$fd" SIM_PATH || true
  exec {fd}<&-
  [ -n "$SIM_PATH" ]
}

stop_sims() {
  local i
  for i in "${!SIMS[@]}"; do
    if [ "$(sim_start_time "${SIMS[$i]}")" = "${SIM_STARTS[$i]}" ]; then
      kill "${SIMS[$i]}" 2>/dev/null || true
    fi
  done
  SIMS=()
  SIM_STARTS=()
}

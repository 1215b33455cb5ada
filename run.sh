#!/usr/bin/env bash
# Builds the logger and starts it in this terminal.
#
#   bash run.sh                 KV40pro with the simulated instrument on COM1
#                               and the simulated GPS receiver on COM2, in the
#                               demo folder (below)
#   bash run.sh kv40alg         another variant, named in any case
#   bash run.sh --com1 /dev/ttyUSB0 [--com2 ...]
#                               any --comN: real devices, no simulator, in the
#                               current folder
#   bash run.sh --upload-demo   the demo with a cable to a PC on COM1 in place
#                               of the instrument (ptybridge); its PC end is
#                               the link pc-port in the demo folder
#   bash run.sh --upload-pc [KVRECV OPTIONS]
#                               in a second terminal: kvrecv on that PC end,
#                               into the folder pc/ of the demo folder unless
#                               --dir says otherwise
#
# The demo folder is $LOGGER_DEMO_DIR, by default
# ${XDG_DATA_HOME:-~/.local/share}/fieldlogger/demo.  When it holds no logger
# settings file, one is written there with GPS input enabled on COM2; no
# settings anywhere else are touched.  The simulators' messages go to
# instrument_sim.log and gps_sim.log in that folder.
# $LOGGER_BUILD_DIR chooses the build folder (default: build/ in the repo).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${LOGGER_BUILD_DIR:-$repo/build}
demo=${LOGGER_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/fieldlogger/demo}

# The PC's side of the upload demo, in a terminal of its own: kvrecv on the
# PC end of the cable the running demo made.  Nothing is built here: the
# demo has built kvrecv.
if [ "${1:-}" = --upload-pc ]; then
  shift
  if [ ! -e "$demo/pc-port" ]; then
    echo "run.sh: no upload demo is running with the demo folder $demo" >&2
    echo "  start it in another terminal first: bash run.sh --upload-demo" >&2
    exit 1
  fi
  dir=(--dir "$demo/pc")
  for a in "$@"; do
    case $a in -d | --dir | --dir=*) dir=() ;; esac
  done
  exec "$build/kvrecv" "${dir[@]}" "$@" "$demo/pc-port"
fi

# The variants, as the build names them.
read -r -a variants <<<"$(sed -n 's/^VARIANT(\([A-Za-z0-9]*\),.*/\1/p' "$repo/src/core/variants.def" |
  tr '\n' ' ')"

variant=KV40pro
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  variant=""
  for v in "${variants[@]}"; do
    if [ "${v,,}" = "${1,,}" ]; then variant=$v; fi
  done
  if [ -z "$variant" ]; then
    echo "run.sh: no variant named '$1'. The variants are:" >&2
    echo "  ${variants[*]}" >&2
    exit 2
  fi
  shift
fi

# The logger's own options (src/variants/entry.cpp and its --help), checked
# here before anything is built or started, so a mistyped one costs nothing.
# A --comN value is passed on as it is: a device path or any other port the
# logger takes there.  Any --comN names a real device: then no simulator and
# no demo folder.
demo_mode=1
want_help=0
upload_demo=0
check_options() {
  local a
  while [ $# -gt 0 ]; do
    a=$1
    shift
    case $a in
      --com[1-4])
        if [ $# -eq 0 ] || [ -z "$1" ]; then
          echo "run.sh: $a needs a device (e.g. $a /dev/ttyUSB0)" >&2
          exit 2
        fi
        shift
        demo_mode=0
        ;;
      --com[1-4]=?*) demo_mode=0 ;;
      -h | --help) demo_mode=0 want_help=1 ;;
      --version | --list-ports) demo_mode=0 ;;
      --upload-demo) upload_demo=1 ;;
      *)
        echo "run.sh: unknown option $a (bash run.sh --help lists them)" >&2
        exit 2
        ;;
    esac
  done
}
check_options "$@"
if [ $upload_demo = 1 ]; then
  if [ $demo_mode = 0 ]; then
    echo "run.sh: --upload-demo is the demo: it takes no --comN, --help, --version or --list-ports" >&2
    exit 2
  fi
  # Not one of the logger's own options.
  args=()
  for a in "$@"; do [ "$a" = --upload-demo ] || args+=("$a"); done
  set -- "${args[@]}"
fi

# The demo folder: made and tried before the build, so that a folder that
# cannot be used is said at once, with what to do.
demo_unusable() {
  echo "run.sh: cannot use the demo folder $demo: $1" >&2
  echo "  choose another: LOGGER_DEMO_DIR=/some/folder bash run.sh" >&2
  exit 1
}
if [ $demo_mode = 1 ]; then
  if [ -e "$demo" ] && [ ! -d "$demo" ]; then demo_unusable "it is a file, not a folder"; fi
  if ! err=$(mkdir -p -- "$demo" 2>&1); then
    demo_unusable "${err##*: } (it cannot be made)"
  fi
  probe=$demo/.run.sh.probe.$$
  if ! err=$( { : >"$probe"; } 2>&1); then demo_unusable "${err##*: } (it cannot be written)"; fi
  rm -f -- "$probe"
  demo=$(cd "$demo" && pwd)
fi

# Build tools and libraries, installed only when missing (as root).
bash "$repo/tools/install_deps.sh"

# Every program the README's steps use: the logger, the simulators of the
# demo, the upload's PC end and its pty bridge, the exporter.
targets=("$variant" instrument_sim gps_sim kvrecv ptybridge svexport)
what="$variant, the device simulators, kvrecv, ptybridge and svexport"
mkdir -p "$build"
log=$build/run-build.log
: >"$log"

# Make's "[ 42%]" (or Ninja's "[12/80]") as one line that counts up.
progress() {
  local line pct last=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      pct=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      pct=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
    else
      continue
    fi
    if [ "$pct" != "$last" ] && [ -t 1 ]; then printf '\rBuilding: %3d%%' "$pct"; fi
    last=$pct
  done
}

echo "Building $what in $build (takes a while the first time; log: $log)"
if [ ! -f "$build/CMakeCache.txt" ]; then
  if ! cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "run.sh: configuring the build failed (full log: $log)" >&2
    exit 1
  fi
fi
if ! cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" 2>&1 | progress; then
  [ -t 1 ] && echo
  tail -40 "$log" >&2
  echo "run.sh: the build of $what failed (full log: $log)" >&2
  exit 1
fi
if [ -t 1 ]; then printf '\rBuilding: done\n'; fi

if [ $demo_mode = 0 ]; then
  if [ $want_help = 1 ]; then
    echo "Usage: bash run.sh [VARIANT] [LOGGER OPTIONS]   (VARIANT in any case, default KV40pro)"
    echo "With no --comN, the demo: the simulated instrument on COM1 and GPS receiver on COM2,"
    echo "in \${LOGGER_DEMO_DIR:-\${XDG_DATA_HOME:-~/.local/share}/fieldlogger/demo}; with a --comN,"
    echo "the devices named, in the current folder.  --upload-demo: the demo with a cable to a"
    echo "PC on COM1 (ptybridge); then, in a second terminal, bash run.sh --upload-pc [KVRECV"
    echo "OPTIONS] fetches its files.  The logger's options:"
    echo
  fi
  exec "$build/$variant" "$@"
fi

# ---- the demo: both devices simulated, in a folder of its own ----

# The logger settings file of the variant's family, as the logger itself
# writes it after GPS Input Enabled and COM Port COM2 were chosen in the GPS
# port setup (every other setting at its built-in value): eleven values,
# DOS line ends.  Written only when the folder has none (in any case, as the
# logger looks names up).
case $variant in
  KV20S*) family=KV20S ;;
  KV20*) family=KV20 ;;
  KV50B*) family=KV50B ;;
  KV50D*) family=KV50D ;;
  KV50*) family=KV50 ;;
  KV40*) family=KV40 ;;
  KV70*) family=KV70 ;;
  FLO20*) family=FLO20 ;;
  *) echo "run.sh: no settings file name known for $variant" >&2; exit 1 ;;
esac
has_settings=0
for f in "$demo"/*; do
  name=${f##*/}
  if [ "${name^^}" = "$family.INI" ]; then has_settings=1; fi
done
if [ $has_settings = 0 ]; then
  printf '%s\r\n' 0 0 0 0 0 1 1 3 1 0 0 >"$demo/.$family.INI.new"
  mv "$demo/.$family.INI.new" "$demo/$family.INI"
fi

# Each simulator prints its pty's path first.  They end with this process:
# run.sh becomes the logger (exec below), so --exit-with $$ ends them when
# the logger ends in any way at all (Exit, a stop signal, a crash, kill -9),
# where a trap could not run.  Until then a trap stops them on any way out.
source "$repo/tools/sim/start_sim.sh"
trap stop_sims EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# sim NAME ARGS...: one simulator of the demo, or the demo ends here.
sim() {
  local name=$1
  shift
  if ! start_sim "$build" "$demo" "$name" --exit-with $$ "$@"; then
    cat "$demo/$name.log" >&2
    echo "run.sh: $name did not start" >&2
    exit 1
  fi
}
# The simulated instrument sends the dipole and coil configuration that
# survey setup 0 selects (the demo folder's, or the built-in one), as a real
# instrument must be set to match the setup: in an Auto run only the
# selected configuration is plotted.  Line 3 of the setup file is its
# dipole (KV40: the configuration, 0-2 vertical 10, 20, 40 m, 3-5 horizontal).
setup_dipole=0
for f in "$demo"/*; do
  name=${f##*/}
  if [ "${name^^}" = "SUR${family//[!0-9]/}0.INI" ] && [ -f "$f" ]; then
    line=$(sed -n '3{s/\r$//;p;q}' "$f")
    if [[ $line =~ ^[0-9]+$ ]]; then setup_dipole=$line; fi
  fi
done
sim_setup=()
case $family in
  KV40)
    if [ "$setup_dipole" -gt 5 ]; then setup_dipole=0; fi
    coils=(10 20 40)
    dip=V
    if [ "$setup_dipole" -ge 3 ]; then dip=H; fi
    sim_setup=(-e "coils ${coils[setup_dipole % 3]}; dipole $dip")
    ;;
  KV20 | KV20S | KV50B | KV50)
    if [ "$setup_dipole" = 1 ]; then sim_setup=(-e "dipole H"); fi
    ;;
esac
if [ $upload_demo = 0 ]; then
  sim instrument_sim --family "$variant" "${sim_setup[@]}"
  com1=$SIM_PATH
else
  # The upload demo: a cable to the PC on COM1, the instrument's port, as in
  # the field.  A KV40 demo folder with no survey file yet gets one to
  # upload; any other survey file there is offered as well.
  shopt -s nullglob nocaseglob
  surveys=("$demo"/*.R40)
  shopt -u nullglob nocaseglob
  if [ "$family" = KV40 ] && [ ${#surveys[@]} = 0 ]; then
    cp "$repo/tests/export/golden/LINES.R40" "$demo/DEMO.R40"
  fi
  mkdir -p "$demo/pc"
  # The bridge in a session of its own: Ctrl-C in this terminal is the
  # logger's.  It ends when the logger ends, however that happens: the
  # logger holds the only writer of a pipe whose reader then stops it.
  paths=$demo/.ptybridge.paths
  rm -f "$paths"
  setsid "$build/ptybridge" --paths "$paths" </dev/null >/dev/null 2>"$demo/ptybridge.log" &
  bridge=$!
  SIMS+=("$bridge")
  for _ in $(seq 100); do [ -s "$paths" ] && break; sleep 0.05; done
  com1=$(sed -n 1p "$paths" 2>/dev/null || true)
  pc_end=$(sed -n 2p "$paths" 2>/dev/null || true)
  if [ -z "$pc_end" ]; then
    cat "$demo/ptybridge.log" >&2
    echo "run.sh: ptybridge did not start" >&2
    exit 1
  fi
  ln -sfn "$pc_end" "$demo/pc-port"
  exec {bridge_keep}> >(
    trap '' INT
    cat >/dev/null
    kill "$bridge" 2>/dev/null
    rm -f "$demo/pc-port" "$paths"
  )
fi
sim gps_sim
com2=$SIM_PATH

if [ $upload_demo = 0 ]; then
  echo "Demo folder $demo: instrument on COM1 ($com1), GPS receiver on COM2 ($com2)"
else
  echo "Upload demo in $demo: a cable to the PC on COM1 ($com1), GPS receiver on COM2 ($com2)"
  echo "Choose Upload Files, then in a second terminal: bash run.sh --upload-pc"
fi
cd "$demo"
trap - EXIT INT TERM HUP
exec "$build/$variant" --com1 "$com1" --com2 "$com2" "$@"

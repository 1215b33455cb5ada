#!/usr/bin/env bash
# Installs what building and testing the logger needs, when it is missing,
# and any further packages named as arguments (the benchmarks' tools).
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake g++ binutils make libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libpng-dev zlib1g-dev \
  console-setup-linux tmux \
  clang libclang-rt-14-dev \
  python3 dpkg-dev file groff-base \
  libproj-dev proj-bin proj-data libgdal-dev gdal-bin pkg-config \
  libgps-dev gpsd gpsd-clients ser2net \
  libcairo2-dev postgresql postgis "$@"; do
  have_pkg "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (run as root, or: sudo apt-get install ${need[*]})" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

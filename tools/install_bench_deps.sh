#!/usr/bin/env bash
# Installs what the benchmarks need besides the build (tools/install_deps.sh),
# when it is missing: tmux to run the logger, picocom as the plain capture
# it is measured against, strace to count system calls, valgrind to count
# instructions.
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in tmux picocom strace valgrind; do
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

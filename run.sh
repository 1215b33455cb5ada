#!/usr/bin/env bash
# Builds the logger and starts it in this terminal.
#   ./run.sh                    KV40pro (the Pro4000 build)
#   ./run.sh KV40alg            another variant (KV40alg, KV50pro, ...)
#   ./run.sh KV40pro --com1 /dev/ttyUSB0
# The logger works in the current directory: its settings files and survey
# data files are read and written there.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

variant=KV40pro
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  variant=$1
  shift
fi

# Build tools and libraries, installed only when missing (as root).
bash "$repo/tools/install_deps.sh"

build=$repo/build
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "$variant" >"$build/run-build.log" 2>&1; then
  tail -40 "$build/run-build.log" >&2
  echo "build of $variant failed (full log: $build/run-build.log)" >&2
  exit 1
fi
exec "$build/$variant" "$@"

#!/usr/bin/env bash
# The long power-cut campaign: 50 kill -9 at random moments of real runs
# (Auto at 10 readings a second, Manual with averaging, Manual with GPS
# blocks, around a reopen, after a deletion mark, after a new line), each
# file checked, and the distribution of the readings lost.
# Usage: bench/powercut.sh <build dir> [kills] [seed]
set -u
BUILD=${1:?usage: $0 <build dir> [kills] [seed]}
args=("$BUILD" --kills "${2:-50}")
[ $# -ge 3 ] && args+=(--seed "$3")
exec python3 "$(dirname "$0")/../tests/durability/powercut.py" "${args[@]}"

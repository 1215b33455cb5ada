#!/usr/bin/env bash
# The logger's own code reaches the terminal, the clock and the disk only
# through src/platform.  This check fails when a module outside it calls the
# C library or the system directly for things the platform layer provides.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root/src" || exit 2
pattern='(^|[^A-Za-z_:.>])(printf|puts|putchar|getchar|scanf|fopen|usleep|nanosleep|sleep|poll|select|isatty|getenv|system|popen)[[:space:]]*\(|std::cout|std::cerr|std::cin|(^|[^A-Za-z_:.>])(read|write|open|close)[[:space:]]*\([^)]*fd|\btime[[:space:]]*\(NULL\)|\btime[[:space:]]*\(nullptr\)|\btime[[:space:]]*\(0\)|::clock[[:space:]]*\('
hits=$(grep -RnE "$pattern" --include='*.cpp' --include='*.h' . | grep -v '^\./platform/' | grep -v '^\./variants/' || true)
if [ -n "$hits" ]; then
  echo "Calls around the platform layer (use the console, dos.h and events.h calls instead):"
  echo "$hits"
  exit 1
fi
echo "seam clean"

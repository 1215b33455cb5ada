#!/usr/bin/env bash
# svexport is a program of the PC: it links the record format, the decoder
# and the stations, and no screen of the logger.  No function defined in a
# screen layer's library (ui and every subsystem above the record format)
# is defined in it.
#
#   export_links_test.sh SVEXPORT LIBRARY...
set -u
exe=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm --defined-only -C "$exe" | awk '$2 ~ /^[Tt]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' |
  sort -u >"$work/exe"
[ -s "$work/exe" ] || { echo "FAIL: no functions read from $exe"; exit 1; }
failed=0
for lib in "$@"; do
  nm --defined-only -C "$lib" 2>/dev/null | awk '$2 == "T" { $1 = ""; $2 = ""; print substr($0, 3) }' |
    sort -u >"$work/lib"
  [ -s "$work/lib" ] || { echo "FAIL: no functions read from $lib"; failed=1; continue; }
  if comm -12 "$work/exe" "$work/lib" >"$work/both" && [ -s "$work/both" ]; then
    echo "FAIL: $exe holds code of $(basename "$lib"):"
    head -5 "$work/both"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "svexport holds no screen code ($# libraries)"
exit $failed

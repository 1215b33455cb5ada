// libFuzzer target: the NMEA path.  Arbitrary bytes arrive on the GPS port
// (sentences split across passes, overlong, NUL bytes, no line ends) while
// a run records valid instrument lines in Auto or Manual (rolling GPS
// blocks); the status line, the GPS blocks and their placement come out
// of it.  The input is also cut into columns with getgpscolumn.  A crash,
// a sanitizer report, a busy loop, a column result not terminated within
// its buffer, or a file that is not whole records with closed GPS blocks
// is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/run_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string found = nmeaInput(data, size);
  if (!found.empty()) {
    std::fprintf(stderr, "finding: %s\n", found.c_str());
    std::abort();
  }
  return 0;
}

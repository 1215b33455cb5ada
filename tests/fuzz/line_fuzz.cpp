// libFuzzer target: the instrument line path.  Arbitrary bytes arrive on
// COM1, cut into arrivals at every position the input chooses, during a
// logging run of one of the families in Auto, Manual or Manual with
// averaging; every line goes through the line assembly, the validity rule,
// the decoder and the recorder.  The coded reading the input starts with
// is also decoded directly for the run's family.  A crash, a sanitizer
// report, a busy loop or a file that is not whole records is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/run_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string found = lineInput(data, size);
  if (!found.empty()) {
    std::fprintf(stderr, "finding: %s\n", found.c_str());
    std::abort();
  }
  return 0;
}

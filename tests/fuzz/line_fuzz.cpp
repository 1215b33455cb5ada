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
#include <cstring>
#include <string>

#include "core/state.h"
#include "datafile/decode.h"
#include "fuzz/run_fuzz.h"
#include "fuzz/viewer_fuzz.h"
#include "logging/logging.h"
#include "serial/gps.h"
#include "shell/kv50.h"
#include "support/logger_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int variant = data[0] & 7;
  const int mode = (data[0] >> 3) % 3;  // Auto, Manual, Manual averaging 3
  LoggerMachine m(kFuzzVariants[variant]);
  Pro4000_AutoPanOff();

  char coded[16] = {0};
  std::memcpy(coded, data + 1, size - 1 < 12 ? size - 1 : 12);
  float cht = 0, chb = 0;
  char dip = 0, mkr = 0;
  int gain = 0, comp = 0;
  conv20old(coded, &cht, &chb, &dip, &gain, &mkr, &comp);

  std::strcpy(datafile, kFuzzFileName[variant]);
  resetGpsReader();
  instrumentMode = instrumentModeSav = mode == 0 ? 0 : 2;
  sampperread = mode == 2 ? 3 : 1;
  timeInc = 0.1f;
  m.busyLimit = 20000;
  const int64_t last = scheduleArrivals(m.port(0), data + 1, size - 1, 900);
  m.keysAt(1000, {enter});
  const int64_t end = (last > 1500 ? last : 1500) + 300;
  m.keysAt(end, {'p'});
  m.keysAt(end + 500, {f5});
  m.keysAt(end + 700, {'y'});
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    std::fprintf(stderr, "finding: busy loop in %s at %lld ms\n%s", b.where.c_str(),
                 static_cast<long long>(m.now()), m.dump().c_str());
    std::abort();
  } catch (const ScriptExhausted&) {
    // the run ended another way (NO CONNECTION) and keys were left over
  }
  checkRecords(m.readFile(kFuzzFileName[variant]));
  return 0;
}

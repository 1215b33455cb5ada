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
#include <cstring>
#include <string>

#include "core/state.h"
#include "fuzz/run_fuzz.h"
#include "logging/logging.h"
#include "serial/gps.h"
#include "shell/kv50.h"
#include "support/logger_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool manual = data[0] & 1;
  const bool allegro = data[0] & 2;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (int col = 1; col <= 16; ++col) {
    char result[13];
    std::memset(result, 'x', sizeof result);
    result[0] = '\0';
    getgpscolumn(text.c_str(), col, ',', result, sizeof result);
    if (std::memchr(result, '\0', sizeof result) == nullptr) std::abort();
  }

  LoggerMachine m(allegro ? "KV40alg" : "KV40pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "F.R40");
  resetGpsReader();
  instrumentMode = instrumentModeSav = manual ? 2 : 0;
  timeInc = 0.1f;
  stategps = 1;
  portTypeGps = 1;
  const int64_t last = scheduleArrivals(m.port(1), data + 1, size - 1, 500);
  const int64_t end = (last > 2000 ? last : 2000) + 300;
  // Valid lines all along; in Manual a press every 0.4 s.
  for (int64_t t = 30, i = 0; t < end + 1000; t += 100, ++i)
    m.port(0).bytesAt(t, manual && i % 4 == 0 ? "Tt-0123\r\n" : "T4-0123\r\n");
  m.keysAt(1000, {enter});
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
  }
  checkRecords(m.readFile("F.R40"));
  return 0;
}

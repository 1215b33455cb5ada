// libFuzzer target: the data file viewer on any file bytes and key
// sequence, for every family's value rows and both screen sizes.  The fake
// machine runs it; the script running out of keys ends each run the way a
// signal would (an exception out of the wait for a key), so the viewer's
// way out under an exception is fuzzed too.  A crash, a sanitizer report or
// a busy loop (BusyLoop escapes and aborts) is a finding.
#include "fuzz/viewer_fuzz.h"

#include <cstdint>
#include <string>

#include "files/viewer.h"
#include "platform/fake/fake_machine.h"
#include "shell/program.h"
#include "support/logger_machine.h"

namespace {

Key fuzzKey(unsigned char b) {
  switch (b % FUZZ_KEYS) {
    case 0:
      return right;
    case 1:
      return left;
    case 2:
      return down;
    case 3:
      return up;
    case 4:
      return enter;  // a plain key: ignored, or the end of a message
    case 5:
      return f1;  // an extended key the viewer does not use
    case 6:
      return Key('x');
    default:
      return f2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int variant = data[0] >> 5;
  size_t keys = data[0] & 31u;
  if (keys > size - 1) keys = size - 1;
  LoggerMachine m(kFuzzVariants[variant]);
  Pro4000_AutoPanOff();
  m.writeFile(kFuzzFileName[variant],
              std::string(reinterpret_cast<const char*>(data + 1 + keys), size - 1 - keys));
  for (size_t i = 0; i < keys; ++i) m.keys({fuzzKey(data[1 + i])});
  try {
    viewfile(kFuzzFileName[variant]);
  } catch (const ScriptExhausted&) {
    // out of keys
  }
  return 0;
}

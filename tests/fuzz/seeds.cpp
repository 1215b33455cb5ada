// Writes the seed corpus of the viewer's fuzz target into the directory
// named on the command line: the viewer tests' kinds of survey file, made
// with the record writers on the fake machine, each with a walk of keys.
#include <cstdio>
#include <string>

#include "core/state.h"
#include "fuzz/viewer_fuzz.h"
#include "support/datafiles.h"
#include "support/logger_machine.h"

const char* const kFuzzVariants[8] = {"KV40pro",  "KV40alg", "KV20pro", "KV50Bpro",
                                      "KV50Dalg", "KV50JDp", "KV70pro", "FLO20alg"};
const char* const kFuzzFileName[8] = {"F.R40", "F.R40", "F.R20", "F.P50",
                                      "F.Q50", "F.R50", "F.R70", "F.R20"};

std::string fuzzInput(int variant, const std::string& keys, const std::string& file) {
  std::string in(1, static_cast<char>((variant << 5) | static_cast<int>(keys.size() & 31)));
  return in + keys.substr(0, 31) + file;
}

#ifdef VIEWER_FUZZ_SEEDS

namespace {

// Key indexes of the fuzz target: 0 right, 1 left, 2 down, 3 up, 4 Enter.
const std::string kWalk = std::string("\0\0\0\4\1\1\1\4\2\0\3\3\4\2\2\4", 16);

const char* codedReading(int variant) {
  switch (variant) {
    case 0:
    case 1:
      return "T4-0123";
    case 5:
      return "T4-0123";
    case 7:
      return "T123 456";
    default:
      return "Td-0400-0200";
  }
}

std::string fileOf(int variant, int shape) {
  LoggerMachine m(kFuzzVariants[variant]);
  SurveyOptions o;
  if (shape == 1) {
    o.mode = 2;
    o.dipole = variant <= 1 ? 1 : 2;
    o.component = 0;
  }
  {
    SurveyFile f(kFuzzFileName[variant], o);
    const char* t = codedReading(variant);
    f.reading(t, 1);
    if (shape == 1) f.reading(t, 2);
    f.comment("NOTE 1");
    f.reading(t, 1);
    f.gps("$GPGGA,101010.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    f.station(100);
    f.reading(t, 1);
    f.deleteLast();
    f.reading(t, 1);
    f.line("11", 5, -2.5f);
    f.reading(t, 1);
    f.reading(t, 1);
    f.line("12", 0, 0.125f);
  }
  return m.readFile(kFuzzFileName[variant]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (int variant = 0; variant < 8; ++variant)
    for (int shape = 0; shape < 2; ++shape) {
      const std::string input = fuzzInput(variant, kWalk, fileOf(variant, shape));
      const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(n++);
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size() || std::fclose(f)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
      }
    }
  return 0;
}

#endif

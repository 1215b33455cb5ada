// libFuzzer target: the settings readers on arbitrary files.  The input is
// the logger settings file or survey setup 0 of a family; it is read, the
// values written back and read again: the second read must give what the
// first did (as the file holds them: floats to their six decimals), and no
// value may be outside what the screens take.  A crash, a sanitizer report
// or a difference is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/families.h"
#include "core/state.h"
#include "fuzz/viewer_fuzz.h"
#include "setup/settings.h"
#include "support/logger_machine.h"

namespace {

// Floats as the file writes them; a NaN is a finding of its own.
bool sameAsWritten(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  char x[64], y[64];
  std::snprintf(x, sizeof x, "%f", a);
  std::snprintf(y, sizeof y, "%f", b);
  return std::strcmp(x, y) == 0;
}

// A line name is one item of the file: its trailing blanks are not kept.
std::string trimmed(const char* name) {
  std::string s(name, strnlen(name, 10));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

void surveyRoundTrip() {
  readsurvey(0, 0);
  const SurveySetup first = surveySetup;
  if (!std::isfinite(startStation) || !std::isfinite(stationInc) || !std::isfinite(wheelInc) ||
      !std::isfinite(timeInc) || !std::isfinite(lineInc))
    finding("a survey value that is not finite");
  if (sampperread < 1 || sampperread > 100) finding("samples per reading out of range");
  readsurvey(0, 1);
  surveySetup = SurveySetup{};
  readsurvey(0, 0);
  const SurveySetup& second = surveySetup;
  if (first.instrumentModeSav != second.instrumentModeSav ||
      first.instrumentMode != second.instrumentMode || first.component != second.component ||
      first.dipole != second.dipole || first.sampperread != second.sampperread ||
      first.sequence != second.sequence || first.lineDir != second.lineDir ||
      trimmed(first.surLine) != trimmed(second.surLine)) {
    std::fprintf(stderr, "mode %d/%d %d/%d comp %d/%d dip %d/%d samp %d/%d seq %d/%d dir %d/%d "
                 "line '%.10s'/'%.10s'\n", first.instrumentModeSav, second.instrumentModeSav,
                 first.instrumentMode, second.instrumentMode, first.component, second.component,
                 first.dipole, second.dipole, first.sampperread, second.sampperread,
                 first.sequence, second.sequence, first.lineDir, second.lineDir, first.surLine,
                 second.surLine);
    finding("survey setup: an integer or the line name changed in the round trip");
  }
  if (!sameAsWritten(first.wheelInc, second.wheelInc) ||
      !sameAsWritten(first.timeInc, second.timeInc) ||
      !sameAsWritten(first.lineInc, second.lineInc) ||
      !sameAsWritten(first.startStation, second.startStation) ||
      !sameAsWritten(first.stationInc, second.stationInc)) {
    std::fprintf(stderr, "mode %d wheel %f/%f time %f/%f line %f/%f start %f/%f inc %f/%f\n",
                 first.instrumentModeSav, first.wheelInc, second.wheelInc, first.timeInc,
                 second.timeInc, first.lineInc, second.lineInc, first.startStation,
                 second.startStation, first.stationInc, second.stationInc);
    finding("survey setup: a number changed in the round trip");
  }
}

void loggerRoundTrip() {
  inifile(0);
  const LoggerSettings first = loggerSettings;
  if (!std::isfinite(loggerSettings.rmin) || !std::isfinite(loggerSettings.rmax))
    finding("a graph range that is not finite");
  inifile(1);
  // What the file does not hold (the graph values of a text display) stays
  // as the program started with it, for the second read as for the first.
  loggerSettings = kLoggerDefaults;
  inifile(0);
  LoggerSettings second = loggerSettings;
  if (!sameAsWritten(first.rmin, second.rmin) || !sameAsWritten(first.rmax, second.rmax))
    finding("logger settings: the graph range changed in the round trip");
  second.rmin = first.rmin;
  second.rmax = first.rmax;
  if (second != first) {
    const int* a = &first.unitType;
    const int* b = &second.unitType;
    for (int i = 0; i < 5; ++i)
      if (a[i] != b[i]) std::fprintf(stderr, "field %d: %d then %d\n", i, a[i], b[i]);
    for (int i = 0; i < 6; ++i)
      if (first.ch[i] != second.ch[i])
        std::fprintf(stderr, "ch[%d]: %d then %d\n", i, first.ch[i], second.ch[i]);
    std::fprintf(stderr, "gps %d %d %d %d %d %d then %d %d %d %d %d %d\n", first.stategps,
                 first.portTypeGps, first.baudgps, first.databitgps, first.paritygps,
                 first.stopbitgps, second.stategps, second.portTypeGps, second.baudgps,
                 second.databitgps, second.paritygps, second.stopbitgps);
    finding("logger settings: a value changed in the round trip");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool survey = data[0] & 1;
  const int variant = (data[0] >> 1) & 7;
  LoggerMachine m(kFuzzVariants[variant]);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (survey) {
    m.writeFile(std::string("SUR") + familyCode() + "0.INI", bytes);
    surveyRoundTrip();
  } else {
    m.writeFile(settingsFileName(), bytes);
    loggerRoundTrip();
  }
  return 0;
}

// libFuzzer target: the settings readers on arbitrary files.  The input is
// the logger settings file or survey setup 0 of a family; it is read line
// by line, every setting must then be within what its screen shows and
// takes, the values are written back and read again: the second read must
// give what the first did (as the file holds them: floats to their six
// decimals) and find no damaged line.  A crash, a sanitizer report
// or a difference is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Every survey setting within what its screen shows and takes.
void surveyInRange() {
  if (instrumentMode < 0 || instrumentMode > 2 || instrumentModeSav != instrumentMode)
    finding("survey mode out of range");
  if (component < 0 || component > 2) finding("component out of range");
  if (dipole < 0 || dipole > (mk2 == FAM_KV40 ? 5 : 2)) finding("dipole out of range");
  if (sequence < 0 || sequence > 1 || lineDir < 0 || lineDir > 3)
    finding("sequence or direction out of range");
  char text[64];
  if (!(timeInc > 0.0f) || std::snprintf(text, sizeof text, "%.2f", 1.0 / timeInc) > 9 ||
      std::strcmp(text, "0.00") == 0)
    finding("a reading interval whose rate the menu cannot show");
  if (std::snprintf(text, sizeof text, "%.1f", lineInc) > 9 ||
      std::snprintf(text, sizeof text, "%.2f", startStation) > 9 ||
      std::snprintf(text, sizeof text, "%.2f", stationInc) > 9 ||
      std::snprintf(text, sizeof text, "%.3f", wheelInc) > 9)
    finding("a survey number wider than its field");
  const size_t name = strnlen(surLine, sizeof surLine);
  if (name == 0 || name > 9) finding("a line name of no character or more than nine");
  for (size_t i = 0; i < name; ++i)
    if (static_cast<unsigned char>(surLine[i]) < ' ' || surLine[i] == 0x7F)
      finding("a line name with a control character");
}

void surveyRoundTrip() {
  readsurvey(0, 0);
  surveyInRange();
  const SurveySetup first = surveySetup;
  if (!std::isfinite(startStation) || !std::isfinite(stationInc) || !std::isfinite(wheelInc) ||
      !std::isfinite(timeInc) || !std::isfinite(lineInc))
    finding("a survey value that is not finite");
  if (sampperread < 1 || sampperread > 100) finding("samples per reading out of range");
  readsurvey(0, 1);
  surveySetup = SurveySetup{};
  readsurvey(0, 0);
  // What the program wrote is read line by line without a damaged line.
  if (!settingsDamage().empty())
    finding("survey setup: a file written by the program reads as damaged");
  const SurveySetup& second = surveySetup;
  if (first.instrumentModeSav != second.instrumentModeSav ||
      first.instrumentMode != second.instrumentMode || first.component != second.component ||
      first.dipole != second.dipole || first.sampperread != second.sampperread ||
      first.sequence != second.sequence || first.lineDir != second.lineDir ||
      trimmed(first.surLine) != trimmed(second.surLine)) {
    std::fprintf(stderr,
                 "mode %d/%d %d/%d comp %d/%d dip %d/%d samp %d/%d seq %d/%d dir %d/%d "
                 "line '%.10s'/'%.10s'\n",
                 first.instrumentModeSav, second.instrumentModeSav, first.instrumentMode,
                 second.instrumentMode, first.component, second.component, first.dipole,
                 second.dipole, first.sampperread, second.sampperread, first.sequence,
                 second.sequence, first.lineDir, second.lineDir, first.surLine, second.surLine);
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

// Every logger setting within its option list, the graph scale one New
// Scale takes.
void loggerInRange() {
  const int ranges[][2] = {{unitType, 1},    {portType, 1}, {audioType, 1},  {pauseKey, 2},
                           {displayType, 1}, {chte, 1},     {chbl, 1},       {chthree, 1},
                           {chfour, 1},      {chfive, 1},   {chsix, 1},      {stategps, 1},
                           {portTypeGps, 1}, {baudgps, 4},  {databitgps, 1}, {paritygps, 2},
                           {stopbitgps, 1}};
  for (const auto& r : ranges)
    if (r[0] < 0 || r[0] > r[1]) finding("a logger setting out of its option list");
  if (!(rmin >= -9000.0f && rmin < rmax && rmax <= 99000.0f)) finding("a graph scale out of range");
}

// Each line is read on its own: with one line of the file made junk ("x y"
// is no number and no line name), every setting of another line reads as
// it did (the station increment of a Wheel setup follows the mode and the
// wheel's distance, the current station the start station), and the junk
// line is noted.
void surveyLineOnItsOwn(LoggerMachine& m, const std::string& bytes, size_t junkLine) {
  // The file as text mode reads it: a Ctrl-Z ends it, as on DOS.
  const std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size() && lines.size() < 12) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (lines.size() < 12) return;
  const int k = static_cast<int>(junkLine % 12) + 1;
  readsurvey(0, 0);
  const SurveySetup a = surveySetup;
  std::string changed;
  for (int i = 1; i <= 12; ++i) changed += (i == k ? std::string("x y") : lines[i - 1]) + "\n";
  m.writeFile(std::string("SUR") + familyCode() + "0.INI", changed);
  surveySetup = SurveySetup{};
  readsurvey(0, 0);
  const SurveySetup& b = surveySetup;
  const bool wheelLine = k == 1 || k == 4 || k == 12;
  const bool same[] = {
      k == 1 ||
          (a.instrumentMode == b.instrumentMode && a.instrumentModeSav == b.instrumentModeSav),
      k == 2 || a.component == b.component,
      k == 3 || a.dipole == b.dipole,
      k == 4 || a.wheelInc == b.wheelInc,
      k == 5 || a.timeInc == b.timeInc,
      k == 6 || a.sampperread == b.sampperread,
      k == 7 || std::strncmp(a.surLine, b.surLine, sizeof a.surLine) == 0,
      k == 8 || a.lineInc == b.lineInc,
      k == 9 || a.sequence == b.sequence,
      k == 10 || a.lineDir == b.lineDir,
      k == 11 || (a.startStation == b.startStation && a.currStation == b.currStation),
      wheelLine || a.stationInc == b.stationInc,
  };
  for (int i = 0; i < 12; ++i) {
    if (same[i]) continue;
    std::fprintf(stderr, "line %d made junk changed the setting of line %d\n", k, i + 1);
    finding("survey setup: a junk line moved another line's value");
  }
  bool noted = false;
  for (const std::string& d : settingsDamage()) noted |= d.find("SUR") != std::string::npos;
  if (!noted) finding("survey setup: a junk line was not noted");
}

void loggerRoundTrip() {
  inifile(0);
  loggerInRange();
  const LoggerSettings first = loggerSettings;
  if (!std::isfinite(loggerSettings.rmin) || !std::isfinite(loggerSettings.rmax))
    finding("a graph range that is not finite");
  inifile(1);
  // What the file does not hold (the graph values of a text display) stays
  // as the program started with it, for the second read as for the first.
  loggerSettings = kLoggerDefaults;
  inifile(0);
  if (!settingsDamage().empty())
    finding("logger settings: a file written by the program reads as damaged");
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
    m.writeFile(std::string("SUR") + familyCode() + "0.INI", bytes);
    surveyLineOnItsOwn(m, bytes, size);
  } else {
    m.writeFile(settingsFileName(), bytes);
    loggerRoundTrip();
  }
  return 0;
}

// The logger settings file and the survey setup files: flat DOS text files,
// one value a line in a fixed order, read back as white-space separated
// items with the C library's formatted input.
//
// Each value is read with its own fscanf call, so a value that cannot be
// read leaves its variable as it was and its text unconsumed (the numeric
// values after it are then not taken either).  What was read is checked
// afterwards: anything outside its option list, a real that is not finite,
// a reading interval that is not positive or a graph scale the graph cannot
// draw goes back to its built-in value, so a damaged or hand-edited file
// never indexes a table out of range or divides by zero.
#include "setup/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/families.h"
#include "core/setups.h"
#include "core/state.h"
#include "platform/dos.h"

namespace {

// One integer setting with its option range and built-in value.
struct IntSetting {
  int* var;
  int lo, hi;
  int builtin;
};

// ---- logger settings file ----

// The widest graph scale the New Scale dialog lets through.  Outside it, or
// with a maximum not above the minimum, the graph would have no height or
// labels beyond their fields.
const float kScaleLowest = -9000.0f;
const float kScaleHighest = 99000.0f;

const LoggerSettings& D = kLoggerDefaults;
const IntSetting kLoggerInts[] = {
    {&unitType, 0, 1, D.unitType},
    {&portType, 0, 1, D.portType},
    {&audioType, 0, 1, D.audioType},
    {&pauseKey, 0, 2, D.pauseKey},
    {&displayType, 0, 1, D.displayType},
    {&chte, 0, 1, D.ch[0]},
    {&chbl, 0, 1, D.ch[1]},
    {&chthree, 0, 1, D.ch[2]},
    {&chfour, 0, 1, D.ch[3]},
    {&chfive, 0, 1, D.ch[4]},
    {&chsix, 0, 1, D.ch[5]},
    {&stategps, 0, 1, D.stategps},
    {&portTypeGps, 0, 1, D.portTypeGps},
    {&baudgps, 0, 4, D.baudgps},
    {&databitgps, 0, 1, D.databitgps},
    {&paritygps, 0, 2, D.paritygps},
    {&stopbitgps, 0, 1, D.stopbitgps},
};

// The graph channel flags written with the graphic display: four in every
// family, six in the KV40 family.
int channelCount() {
  return mk2 == FAM_KV40 ? 6 : 4;
}

int* const kGpsInts[] = {&stategps, &portTypeGps, &baudgps, &databitgps, &paritygps, &stopbitgps};

void readInt(FILE* f, int* v) {
  int x;
  if (std::fscanf(f, "%d", &x) == 1) *v = x;
}

void readFloat(FILE* f, float* v) {
  float x;
  if (std::fscanf(f, "%f", &x) == 1) *v = x;
}

void checkInts(const IntSetting* s, int n) {
  for (int i = 0; i < n; ++i)
    if (*s[i].var < s[i].lo || *s[i].var > s[i].hi) *s[i].var = s[i].builtin;
}

void checkFloat(float* v, float builtin) {
  if (!std::isfinite(*v)) *v = builtin;
}

void checkScale() {
  if (!(rmin >= kScaleLowest && rmin <= kScaleHighest)) rmin = D.rmin;
  if (!(rmax >= kScaleLowest && rmax <= kScaleHighest)) rmax = D.rmax;
  if (!(rmin < rmax)) {
    rmin = D.rmin;
    rmax = D.rmax;
  }
}

void loadLoggerSettings(FILE* f) {
  readInt(f, &unitType);
  readInt(f, &portType);
  readInt(f, &audioType);
  readInt(f, &pauseKey);
  readInt(f, &displayType);
  if (displayType > 0) {
    for (int i = 0; i < channelCount(); ++i) readInt(f, &loggerSettings.ch[i]);
    readFloat(f, &rmin);
    readFloat(f, &rmax);
    // A display type no menu offers falls back on Text, which keeps no
    // graph values in the file: the ones read with it would be lost at the
    // next save, so the built-in ones stand now as they will then.
    if (displayType > 1) {
      for (int i = 0; i < 6; ++i) loggerSettings.ch[i] = D.ch[i];
      rmin = D.rmin;
      rmax = D.rmax;
    }
  }
  for (int* v : kGpsInts) readInt(f, v);
}

void saveLoggerSettings(FILE* f) {
  std::fprintf(f, "%d\n", unitType);
  std::fprintf(f, "%d\n", portType);
  std::fprintf(f, "%d\n", audioType);
  std::fprintf(f, "%d\n", pauseKey);
  std::fprintf(f, "%d\n", displayType);
  if (displayType > 0) {
    for (int i = 0; i < channelCount(); ++i) std::fprintf(f, "%d\n", loggerSettings.ch[i]);
    std::fprintf(f, "%f\n", rmin);
    std::fprintf(f, "%f\n", rmax);
  }
  for (int* v : kGpsInts) std::fprintf(f, "%d\n", *v);
}

// ---- survey setup files ----

// The built-in setup n, without disturbing the globals.  A number without a
// built-in setup takes setup 0's, so there is always a sound value to fall
// back on.
SurveySetup builtinSurvey(int n) {
  const SurveySetup held = surveySetup;
  initvalues(n >= 0 && n <= 10 ? n : 0);
  const SurveySetup b = surveySetup;
  surveySetup = held;
  return b;
}

const int kMaxLineName = 9;
const char kBuiltinLineName[] = "0       ";

// The line name is one white-space separated item; a longer one is cut to
// nine characters, and the rest of the item is skipped so that it is not
// taken for the next value.
void readLineName(FILE* f) {
  char buf[256];
  if (std::fscanf(f, "%255s", buf) != 1) return;
  if (std::strlen(buf) == sizeof buf - 1) {
    const int rest = std::fscanf(f, "%*[^ \t\n\v\f\r]");
    (void)rest;
  }
  buf[kMaxLineName] = '\0';
  std::memset(surLine, 0, sizeof surLine);
  std::memcpy(surLine, buf, std::strlen(buf));
}

void loadSurvey(FILE* f) {
  readInt(f, &instrumentMode);
  readInt(f, &component);
  readInt(f, &dipole);
  readFloat(f, &wheelInc);
  readFloat(f, &timeInc);
  readInt(f, &sampperread);
  readLineName(f);
  readFloat(f, &lineInc);
  readInt(f, &sequence);
  readInt(f, &lineDir);
  readFloat(f, &startStation);
  readFloat(f, &stationInc);
}

// The survey setup's number fields and the run's station field are nine
// characters wide.
const int kFieldWidth = 9;

bool fitsField(const char* fmt, double v) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, fmt, v);
  return n > 0 && n <= kFieldWidth;
}

// The value as the next save writes it ("%f") and a read gives it back.
float asWritten(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return std::strtof(text, nullptr);
}

void checkSurvey(int n) {
  const SurveySetup b = builtinSurvey(n);
  const IntSetting ints[] = {
      {&instrumentMode, 0, 2, b.instrumentMode},
      {&component, 0, 2, b.component},
      {&dipole, 0, mk2 == FAM_KV40 ? 5 : 2, b.dipole},
      {&sequence, 0, 1, b.sequence},
      {&lineDir, 0, 3, b.lineDir},
  };
  checkInts(ints, sizeof ints / sizeof ints[0]);
  // More samples than the menu takes are the most it takes; fewer than one
  // cannot make a reading, and the built-in one stands.
  if (sampperread > 100)
    sampperread = 100;
  else if (sampperread < 1)
    sampperread = b.sampperread;
  checkFloat(&wheelInc, b.wheelInc);
  checkFloat(&timeInc, b.timeInc);
  if (!(timeInc > 0.0f)) timeInc = b.timeInc;  // its inverse is the reading rate
  checkFloat(&lineInc, b.lineInc);
  checkFloat(&startStation, b.startStation);
  checkFloat(&stationInc, b.stationInc);
  // A number wider than the field that shows it (1e30 as a start station)
  // would run across the screens and come back with its 38 digits.
  if (!fitsField("%.3f", wheelInc)) wheelInc = b.wheelInc;
  // The rate is checked as the file will hold the interval too: a tiny one
  // rounds to another (or to 0) at the save, and the next read would differ.
  if (!fitsField("%.2f", 1.0 / timeInc) || !(asWritten(timeInc) > 0.0f) ||
      !fitsField("%.2f", 1.0 / asWritten(timeInc)))
    timeInc = b.timeInc;
  if (!fitsField("%.1f", lineInc)) lineInc = b.lineInc;
  if (!fitsField("%.2f", startStation)) startStation = b.startStation;
  if (!fitsField("%.2f", stationInc)) stationInc = b.stationInc;
  // A file that ends before its line name leaves none: the name the next
  // save writes for it stands now too.
  if (strnlen(surLine, sizeof surLine) == 0) std::memcpy(surLine, b.surLine, sizeof surLine);
}

void saveSurvey(FILE* f) {
  std::fprintf(f, "%d\n", instrumentModeSav);
  std::fprintf(f, "%d\n", component);
  std::fprintf(f, "%d\n", dipole);
  std::fprintf(f, "%f\n", wheelInc);
  std::fprintf(f, "%f\n", timeInc);
  std::fprintf(f, "%d\n", sampperread);
  // The name as held, trailing blanks included.  A name without a
  // character would leave a line that reading skips, taking every value
  // after it from the line below its own: the built-in name stands in.
  const int nameLen = static_cast<int>(strnlen(surLine, sizeof surLine));
  int blanks = 0;
  while (blanks < nameLen && surLine[blanks] == ' ') ++blanks;
  if (blanks == nameLen)
    std::fprintf(f, "%s\n", kBuiltinLineName);
  else
    std::fprintf(f, "%.*s\n", nameLen, surLine);
  std::fprintf(f, "%f\n", lineInc);
  std::fprintf(f, "%d\n", sequence);
  std::fprintf(f, "%d\n", lineDir);
  std::fprintf(f, "%f\n", startStation);
  // In Wheel mode the distance per station follows from wheelInc: only its
  // sign is kept, and the last line has no line end.
  if (instrumentMode == 1)
    std::fprintf(f, "%f", stationInc >= 0.0f ? 1.0 : -1.0);
  else
    std::fprintf(f, "%f\n", stationInc);
}

std::vector<std::string> writeFailures;

void forgetWriteFailures() {
  writeFailures.clear();
}
[[maybe_unused]] const bool failuresRegistered = registerReset(forgetWriteFailures);

// A file that could not be written: noted once, with the latest reason; a
// later successful write takes the note back.
void noteWrite(const char* name, bool ok, int error) {
  const std::string head = std::string("settings not saved: ") + name + " in ";
  for (size_t i = 0; i < writeFailures.size(); ++i) {
    if (writeFailures[i].compare(0, head.size(), head) == 0) {
      writeFailures.erase(writeFailures.begin() + static_cast<long>(i));
      break;
    }
  }
  if (ok) return;
  char dir[1024];
  if (dosgetcwd(dir, sizeof dir) == nullptr)
    std::snprintf(dir, sizeof dir, "%s", "(unknown folder)");
  writeFailures.push_back(
      head + dir + ": " +
      (error != 0 ? std::strerror(error) : "the file could not be written whole"));
}

// Writes a settings file with save; true when all of it reached the disk.
bool writeFile(const char* name, void (*save)(FILE*)) {
  errno = 0;
  FILE* f = dosfopen(name, "w");
  if (f == nullptr) {
    noteWrite(name, false, errno);
    return false;
  }
  save(f);
  const bool wrote = std::ferror(f) == 0;
  int error = wrote ? 0 : errno;
  const bool closed = std::fclose(f) == 0;
  if (!closed && error == 0) error = errno;
  noteWrite(name, wrote && closed, error);
  return wrote && closed;
}

void surveyFileName(char* name, size_t size, int n) {
  std::snprintf(name, size, "SUR%s%d.INI", familyCode(), n);
}

}  // namespace

const std::vector<std::string>& settingsWriteFailures() {
  return writeFailures;
}

void inifile(int what) {
  const char* name = settingsFileName();
  if (what != 0) {
    writeFile(name, saveLoggerSettings);  // the values stay in memory in any case
    return;
  }
  ffblk blk;
  if (findfirst(name, &blk, FA_NORMAL) != 0) return;
  FILE* f = dosfopen(name, "r");
  if (f == nullptr) return;
  loadLoggerSettings(f);
  std::fclose(f);
  checkInts(kLoggerInts, sizeof kLoggerInts / sizeof kLoggerInts[0]);
  checkScale();
}

bool writesurvey(int surveynumber) {
  char name[32];
  surveyFileName(name, sizeof name, surveynumber);
  return writeFile(name, saveSurvey);
}

int readsurvey(int surveynumber, int what) {
  if (what != 0) {
    writesurvey(surveynumber);  // the values stay in memory in any case
    return 1;
  }
  char name[32];
  surveyFileName(name, sizeof name, surveynumber);
  ffblk blk;
  FILE* f = nullptr;
  if (findfirst(name, &blk, FA_NORMAL) == 0 && blk.ff_fsize > 0) f = dosfopen(name, "r");
  if (f == nullptr) {
    initvalues(surveynumber);
    instrumentModeSav = instrumentMode;
    return -1;
  }
  loadSurvey(f);
  std::fclose(f);
  checkSurvey(surveynumber);
  if (surveynumber == 0) currStation = startStation;  // the current setup restarts at its start
  instrumentModeSav = instrumentMode;
  if (instrumentMode == 1) {
    // The file keeps only the sign in Wheel mode (a save writes +1 or -1):
    // a hand-edited magnitude, or 0, read as it stands would give other
    // stations at this start than at the next one.
    // The direction is the sign's alone: a negative wheel distance would
    // turn it round at every start.
    const float sign = stationInc < 0.0f ? -1.0f : 1.0f;
    stationInc = sign * std::fabs(wheelInc);
  }
  return 0;
}

// The logger settings file and the survey setup files: flat DOS text files,
// one value a line in a fixed order.
//
// Each line is read on its own and must hold its value whole: an integer
// within its option list, a finite real the screen's field can show, a
// line name of one item.  A line that does not (junk, a number too large
// for its type or its field, a line missing at the end) takes its built-in
// value and is noted, and the other lines keep theirs, so a damaged or
// hand-edited file never indexes a table out of range, divides by zero or
// shifts the values below it into the wrong settings.  The damaged lines
// are told to the operator in a box (tellSettingsDamage) and again on
// standard error at the end (settingsDamage).  A file the program wrote
// reads back exactly as the C library's formatted input would read it.
#include "setup/settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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
#include "ui/box.h"
#include "ui/keys.h"
#include "ui/menu.h"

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

// ---- reading a settings file line by line ----

// Longest line text kept; the rest of a longer line is read past.
const size_t kLineKept = 256;

struct LineReader {
  FILE* f;
  int line = 0;              // number of the last line taken
  std::vector<int> damaged;  // lines whose value could not be taken as it stood
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next line without its line end and outer blanks; false at the end of
// the file.  *longer when the line ran past what is kept of it.
bool nextLine(LineReader* r, std::string* text, bool* longer) {
  text->clear();
  *longer = false;
  ++r->line;  // a line missing at the end is noted under its own number
  int c = std::fgetc(r->f);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(r->f)) {
    if (text->size() < kLineKept)
      text->push_back(static_cast<char>(c));
    else
      *longer = true;
  }
  size_t a = 0, b = text->size();
  while (a < b && isBlank((*text)[a])) ++a;
  while (b > a && isBlank((*text)[b - 1])) --b;
  *text = text->substr(a, b - a);
  return true;
}

void noteDamage(LineReader* r, int line) {
  if (std::find(r->damaged.begin(), r->damaged.end(), line) == r->damaged.end())
    r->damaged.push_back(line);
}

// ---- damaged files, told to the operator ----

struct Damage {
  std::string file;
  std::vector<int> lines;  // ascending
  bool told;
};
std::vector<Damage> damage;

void forgetDamage() {
  damage.clear();
}
[[maybe_unused]] const bool damageRegistered = registerReset(forgetDamage);

// The outcome of reading file: damaged lines are noted (to be told unless
// the same lines of the same file were told already); a file read whole
// takes back what was noted of it.
void noteFileDamage(const std::string& file, LineReader* r) {
  std::sort(r->damaged.begin(), r->damaged.end());
  for (size_t i = 0; i < damage.size(); ++i) {
    if (damage[i].file != file) continue;
    if (damage[i].lines == r->damaged) return;
    damage.erase(damage.begin() + static_cast<long>(i));
    break;
  }
  if (!r->damaged.empty()) damage.push_back({file, r->damaged, false});
}

// Line numbers as runs: "1,3,5-12".
std::string lineRuns(const std::vector<int>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
    if (!s.empty()) s += ",";
    s += std::to_string(lines[i]);
    if (j > i) s += (j == i + 1 ? "," : "-") + std::to_string(lines[j]);
    i = j + 1;
  }
  return s;
}

// The next line as a whole decimal integer: a sign and digits, nothing
// else, within an int.
bool lineInt(LineReader* r, int* v) {
  std::string t;
  bool longer;
  if (!nextLine(r, &t, &longer) || longer || t.empty()) return false;
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  errno = 0;
  const long long x = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE || x < INT_MIN || x > INT_MAX) return false;
  *v = static_cast<int>(x);
  return true;
}

// The next line as a whole finite real, as "%f" reads it.
bool lineFloat(LineReader* r, float* v) {
  std::string t;
  bool longer;
  if (!nextLine(r, &t, &longer) || longer || t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float x = std::strtof(t.c_str(), &end);
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(x)) return false;
  *v = x;
  return true;
}

// An integer line within lo..hi, or the built-in value, noted.
void readInt(LineReader* r, int* v, int lo, int hi, int builtin) {
  int x;
  if (lineInt(r, &x) && x >= lo && x <= hi) {
    *v = x;
    return;
  }
  *v = builtin;
  noteDamage(r, r->line);
}

void readSetting(LineReader* r, const IntSetting& s) {
  readInt(r, s.var, s.lo, s.hi, s.builtin);
}

// The number of lines up to the last one that holds anything.
int countLines(FILE* f) {
  int lines = 0, filled = 0;
  bool inLine = false, content = false;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
    if (!inLine) {
      inLine = true;
      content = false;
      ++lines;
    }
    if (c == '\n') {
      inLine = false;
    } else if (!isBlank(static_cast<char>(c))) {
      content = true;
    }
    if (content) filled = lines;
  }
  std::rewind(f);
  return filled;
}

// Reads the lines of the logger settings file.  Which lines follow line 5
// depends on the display it names; a line 5 that names none (junk) is told
// by the number of lines the file has, so that the GPS lines are still
// found where they stand.
void loadLoggerSettings(FILE* f) {
  const int fileLines = countLines(f);
  LineReader r{f, 0, {}};
  for (int i = 0; i < 4; ++i) readSetting(&r, kLoggerInts[i]);
  int shown = 0;
  const bool shownRead = lineInt(&r, &shown);
  // A display above Text has the graph's lines (one no menu offers too: they
  // are read past); junk or a negative value says nothing, and the count of
  // the file's lines tells.
  bool graphLines = shownRead && shown > 0;
  if (!shownRead || shown < 0) graphLines = fileLines >= 5 + channelCount() + 2 + 6;
  displayType = shownRead && shown >= 0 && shown <= 1 ? shown : D.displayType;
  if (displayType != shown || !shownRead) noteDamage(&r, 5);
  if (graphLines) {
    const int firstGraphLine = r.line + 1;
    for (int i = 0; i < channelCount(); ++i) readSetting(&r, kLoggerInts[5 + i]);
    float lo = rmin, hi = rmax;
    const bool loRead = lineFloat(&r, &lo) && lo >= kScaleLowest && lo <= kScaleHighest;
    const int loLine = r.line;
    const bool hiRead = lineFloat(&r, &hi) && hi >= kScaleLowest && hi <= kScaleHighest;
    const int hiLine = r.line;
    rmin = loRead ? lo : D.rmin;
    rmax = hiRead ? hi : D.rmax;
    if (!loRead) noteDamage(&r, loLine);
    if (!hiRead) noteDamage(&r, hiLine);
    if (!(rmin < rmax)) {
      // A scale without height: both ends go back together.
      noteDamage(&r, loLine);
      noteDamage(&r, hiLine);
      rmin = D.rmin;
      rmax = D.rmax;
    }
    // A display no menu offers falls back on Text, which keeps no graph
    // values in the file: the ones read with it would be lost at the next
    // save, so the built-in ones stand now as they will then.
    if (displayType == 0) {
      for (int i = 0; i < 6; ++i) loggerSettings.ch[i] = D.ch[i];
      rmin = D.rmin;
      rmax = D.rmax;
      for (int l = firstGraphLine; l <= hiLine; ++l) noteDamage(&r, l);
    }
  }
  for (int i = 0; i < 6; ++i) readSetting(&r, kLoggerInts[11 + i]);
  noteFileDamage(settingsFileName(), &r);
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

// The line name: the line's one item, cut to nine characters.  A line
// with no item, with blanks inside or with a character no screen shows
// gives the built-in name.
void readLineName(LineReader* r, const char* builtin) {
  std::string t;
  bool longer;
  bool ok = nextLine(r, &t, &longer) && !t.empty();
  for (char ch : t) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u <= ' ' || u == 0x7F) ok = false;
  }
  std::memset(surLine, 0, sizeof surLine);
  if (!ok) {
    std::memcpy(surLine, builtin, sizeof surLine);
    noteDamage(r, r->line);
    return;
  }
  if (longer || t.size() > kMaxLineName) {
    t.resize(kMaxLineName);
    noteDamage(r, r->line);
  }
  std::memcpy(surLine, t.data(), t.size());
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

// A reading interval whose rate (its inverse, as the menu shows it) fits
// its field and does not show as 0.00, both as read and as the next save
// gives it back (a tiny interval rounds to another, or to 0).  A rate of
// 0.00 is no rate: an interval of 1e20 s has no place in the run's clock.
bool showableInterval(float t) {
  if (!(t > 0.0f)) return false;
  const float w = asWritten(t);
  if (!(w > 0.0f)) return false;
  char text[64];
  for (double rate : {1.0 / t, 1.0 / w}) {
    const int n = std::snprintf(text, sizeof text, "%.2f", rate);
    if (n <= 0 || n > kFieldWidth || std::strcmp(text, "0.00") == 0) return false;
  }
  return true;
}

// A real line the screens can show in fmt (a number wider than its field,
// 1e30 as a start station, would run across the screens), or the built-in
// value, noted.
void readReal(LineReader* r, float* v, const char* fmt, float builtin) {
  float x;
  if (lineFloat(r, &x) && fitsField(fmt, x)) {
    *v = x;
    return;
  }
  *v = builtin;
  noteDamage(r, r->line);
}

void loadSurvey(FILE* f, int n, const char* name) {
  const SurveySetup b = builtinSurvey(n);
  LineReader r{f, 0, {}};
  readInt(&r, &instrumentMode, 0, 2, b.instrumentMode);
  readInt(&r, &component, 0, 2, b.component);
  readInt(&r, &dipole, 0, mk2 == FAM_KV40 ? 5 : 2, b.dipole);
  readReal(&r, &wheelInc, "%.3f", b.wheelInc);
  float t;
  if (lineFloat(&r, &t) && showableInterval(t)) {
    timeInc = t;
  } else {
    timeInc = b.timeInc;
    noteDamage(&r, r.line);
  }
  // More samples than the menu takes are the most it takes; fewer than one
  // cannot make a reading, and the built-in one stands.
  int samples;
  if (!lineInt(&r, &samples) || samples < 1) {
    sampperread = b.sampperread;
    noteDamage(&r, r.line);
  } else if (samples > 100) {
    sampperread = 100;
    noteDamage(&r, r.line);
  } else {
    sampperread = samples;
  }
  readLineName(&r, b.surLine);
  readReal(&r, &lineInc, "%.1f", b.lineInc);
  readInt(&r, &sequence, 0, 1, b.sequence);
  readInt(&r, &lineDir, 0, 3, b.lineDir);
  readReal(&r, &startStation, "%.2f", b.startStation);
  readReal(&r, &stationInc, "%.2f", b.stationInc);
  noteFileDamage(name, &r);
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

std::vector<std::string> settingsDamage() {
  std::vector<std::string> out;
  for (const Damage& d : damage)
    out.push_back("settings damaged: " + d.file + " line" + (d.lines.size() > 1 ? "s " : " ") +
                  lineRuns(d.lines) + " read as built-in values");
  return out;
}

void tellSettingsDamage() {
  // The box's lines: each file with its lines, wrapped at 20 characters;
  // at most as many as the frame holds under the heading.
  const size_t kMaxFileLines = 6;
  std::vector<std::string> body;
  for (Damage& d : damage) {
    if (d.told) continue;
    d.told = true;
    std::string text = " " + d.file + " " + lineRuns(d.lines);
    while (text.size() > 20) {
      size_t cut = text.rfind(',', 19);
      if (cut == std::string::npos || cut < 4) cut = 19;
      body.push_back(text.substr(0, cut + 1));
      text = "   " + text.substr(cut + 1);
    }
    body.push_back(text);
  }
  if (body.empty()) return;
  if (body.size() > kMaxFileLines) {
    body.resize(kMaxFileLines);
    body.back() = " and more ...";
  }
  std::vector<std::string> lines = {"Bad settings lines: "};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("built-in values used");
  lines.push_back("   press any key    ");
  const int n = static_cast<int>(lines.size());
  const int top = 14 - n;  // the box ends on frame row 15, as the others
  bell();
  DrawBox(rowmove + top - 1, colmove + 1, rowmove + top + n, colmove + 22);
  for (int i = 0; i < n; ++i) {
    std::string l = lines[static_cast<size_t>(i)];
    l.resize(20, ' ');
    writeitem(l.c_str(), top + 1 + i, 3, REVERSE);
  }
  waitAnyKey();
}

void inifile(int what) {
  const char* name = settingsFileName();
  if (what != 0) {
    writeFile(name, saveLoggerSettings);  // the values stay in memory in any case
    return;
  }
  // A missing file, or one of 0 bytes (as with the survey setups), leaves
  // the values as they are.
  LineReader none{nullptr, 0, {}};
  ffblk blk;
  FILE* f = nullptr;
  if (findfirst(name, &blk, FA_NORMAL) == 0 && blk.ff_fsize > 0) f = dosfopen(name, "r");
  if (f == nullptr) {
    noteFileDamage(name, &none);
    return;
  }
  loadLoggerSettings(f);
  std::fclose(f);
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
    LineReader none{nullptr, 0, {}};
    noteFileDamage(name, &none);
    initvalues(surveynumber);
    instrumentModeSav = instrumentMode;
    return -1;
  }
  loadSurvey(f, surveynumber, name);
  std::fclose(f);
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

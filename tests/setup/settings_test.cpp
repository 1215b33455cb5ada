// The logger settings file and the survey setup files: bytes on disk both
// ways, missing and empty files, and damaged files.
#include "setup/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/setups.h"
#include "core/state.h"
#include "platform/dos.h"
#include "shell/program.h"
#include "support/logger_machine.h"

namespace {

// ---- logger settings ----

// The logger settings record, in file order.
using LoggerVals = LoggerSettings;

// Takes a whole record, so a case must also state the fields it expects to stay as they were. The
// damaged-file cases do that by editing a copy of kHeld instead of listing every field again.
void expectLogger(const LoggerVals& want) {
  EXPECT_EQ(loggerSettings, want);
}

// Follows the program's own defaults. Several cases below also spell values out, such as baudgps
// 3, databitgps 1 and a scale of 0 to 100, so a change to kLoggerDefaults has to be carried into
// those cases as well.
const LoggerVals kLoggerBuiltin = kLoggerDefaults;

// Lines joined with CR LF after each.
std::string dosLines(std::initializer_list<const char*> lines) {
  // The last line gets its CR LF too, so a case that needs an unfinished last line appends it with
  // +. An empty item gives a bare CR LF. The text is copied before the call returns, which is why
  // cases may pass c_str() of a temporary string.
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// What the run notes of the damaged settings files: file's lines, or
// nothing for "".
void expectDamage(const std::string& file, const std::string& lines) {
  std::vector<std::string> want;
  if (!lines.empty())
    want.push_back("settings damaged: " + file +
                   (lines.find_first_of(",-") == std::string::npos ? " line " : " lines ") + lines +
                   " read as built-in values");
  // With lines empty, want stays empty, so the check then demands that nothing at all was noted.
  EXPECT_EQ(settingsDamage(), want);
}

struct LoggerWriteCase {
  const char* name;
  const char* variant;
  const char* file;
  LoggerVals vals;
  std::string bytes;
  // Differs from vals where the file has no line for a field. In the text display case the scale
  // 5.0 to 7.5 is not written, so it comes back as the built-in 0 to 100 and the six channels come
  // back as 1.
  LoggerVals reloaded;  // after a fresh start and loading the file
};

// The file's length follows from the display and the family: 5 general lines, then for a graph the
// channels and 2 scale lines, then 6 GPS lines. That makes 11 for text, 5+4+2+6 = 17 with four
// channels, and 5+6+2+6 = 19 with the six channels of KV40.
TEST(LoggerSettingsFile, WrittenByteExactAndReadBack) {
  const LoggerWriteCase cases[] = {
      {"text display: 11 lines, no channels, no scale",
       "KV40pro",
       "KV40.INI",
       {1, 1, 0, 2, 0, {0, 1, 0, 1, 0, 1}, 5.0f, 7.5f, 1, 0, 4, 0, 2, 1},
       dosLines({"1", "1", "0", "2", "0", "1", "0", "4", "0", "2", "1"}),
       {1, 1, 0, 2, 0, {1, 1, 1, 1, 1, 1}, 0.0f, 100.0f, 1, 0, 4, 0, 2, 1}},
      {"graphic display outside KV40: 17 lines",
       "KV50pro",
       "KV50.INI",
       {0, 1, 1, 0, 1, {0, 1, 0, 1, 0, 0}, -12.5f, 250.0f, 0, 1, 0, 1, 1, 0},
       dosLines({"0", "1", "1", "0", "1", "0", "1", "0", "1", "-12.500000", "250.000000", "0", "1",
                 "0", "1", "1", "0"}),
       {0, 1, 1, 0, 1, {0, 1, 0, 1, 1, 1}, -12.5f, 250.0f, 0, 1, 0, 1, 1, 0}},
      {"graphic display in KV40: 19 lines",
       "KV40alg",
       "KV40.INI",
       {1, 0, 1, 1, 1, {1, 1, 1, 1, 1, 1}, 0.0f, 100.0f, 1, 1, 2, 1, 0, 0},
       dosLines({"1", "0", "1", "1", "1", "1", "1", "1", "1", "1", "1", "0.000000", "100.000000",
                 "1", "1", "2", "1", "0", "0"}),
       {1, 0, 1, 1, 1, {1, 1, 1, 1, 1, 1}, 0.0f, 100.0f, 1, 1, 2, 1, 0, 0}},
      {"KV40 channel flags keep their places",
       "KV40pro",
       "KV40.INI",
       {0, 0, 0, 0, 1, {1, 0, 0, 1, 0, 1}, 0.25f, 1.0f, 0, 0, 3, 1, 0, 0},
       dosLines({"0", "0", "0", "0", "1", "1", "0", "0", "1", "0", "1", "0.250000", "1.000000", "0",
                 "0", "3", "1", "0", "0"}),
       {0, 0, 0, 0, 1, {1, 0, 0, 1, 0, 1}, 0.25f, 1.0f, 0, 0, 3, 1, 0, 0}},
      {"FLO20 graphic: its own file, four channels",
       "FLO20pro",
       "FLO20.INI",
       {0, 0, 0, 0, 1, {1, 0, 1, 0, 0, 0}, 0.0f, 3.0f, 0, 0, 3, 1, 0, 0},
       dosLines({"0", "0", "0", "0", "1", "1", "0", "1", "0", "0.000000", "3.000000", "0", "0", "3",
                 "1", "0", "0"}),
       {0, 0, 0, 0, 1, {1, 0, 1, 0, 1, 1}, 0.0f, 3.0f, 0, 0, 3, 1, 0, 0}},
  };
  for (const LoggerWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The machine comes first because its variant decides which file inifile uses and how many
    // channel lines the file has.
    LoggerMachine m(c.variant);
    loggerSettings = c.vals;
    inifile(1);
    EXPECT_EQ(m.readFile(c.file), c.bytes);
    // Without this the values just saved would still be in memory, and the load below would seem
    // to work even if it read nothing.
    resetState();  // the next start
    inifile(0);
    expectLogger(c.reloaded);
  }
}

// Unlike a damaged line, a missing file does not bring in built-in values: the load leaves memory
// alone.
TEST(LoggerSettingsFile, MissingFileLeavesTheGlobals) {
  LoggerMachine m("KV40pro");
  const LoggerVals held = {1, 1, 1, 2, 1, {0, 0, 1, 0, 1, 0}, -3.0f, 9.0f, 1, 1, 0, 0, 2, 1};
  loggerSettings = held;
  // Five readable zeros, so if the KV40 run took this file by mistake, unitType and its neighbours
  // would drop from 1 to 0 and the comparison would fail.
  m.writeFile("KV50.INI", dosLines({"0", "0", "0", "0", "0"}));  // another family's file
  inifile(0);
  expectLogger(held);
}

// Values the globals hold before a damaged file is loaded: every one
// differs from its built-in value, so "left unchanged" shows.
const LoggerVals kHeld = {1, 1, 1, 2, 1, {0, 0, 0, 0, 0, 0}, -5.0f, 50.0f, 1, 1, 0, 0, 2, 1};

struct DamagedLoggerCase {
  const char* name;
  const char* variant;
  const char* file;
  std::string bytes;
  // Edits a copy of kHeld into the expected result. A field it does not touch is expected to keep
  // its held value, as the channels and scale do when a text display file has no lines for them.
  std::function<void(LoggerVals&)> change;  // what the load changes in kHeld
  const char* damaged;                      // the lines noted as damaged, "" for none
};

// Two results are checked for each file: the values in memory and the line numbers noted. Both are
// needed, since a built-in value can equal what a careless reading would have given. The thread
// through the cases is that a value belongs to its line number, so one unreadable line must not
// move the others.
TEST(LoggerSettingsFile, DamagedFiles) {
  const DamagedLoggerCase cases[] = {
      {"junk in the middle takes its built-in value, the lines below keep theirs", "KV40pro",
       "KV40.INI", dosLines({"0", "0", "xyz", "1", "0", "1", "1", "0", "1", "1", "1"}),
       [](LoggerVals& v) {
         v.unitType = v.portType = v.audioType = v.displayType = 0;
         v.pauseKey = 1;
         v.stategps = v.portTypeGps = v.databitgps = v.paritygps = v.stopbitgps = 1;
         v.baudgps = 0;
       },
       "3"},
      {"a junk first line shifts nothing", "KV40pro", "KV40.INI",
       dosLines({"x", "1", "0", "2", "0", "1", "1", "4", "0", "2", "1"}),
       [](LoggerVals& v) {
         v.unitType = 0;
         v.portType = 1;
         v.audioType = v.displayType = 0;
         v.pauseKey = 2;
         v.stategps = v.portTypeGps = v.stopbitgps = 1;
         v.baudgps = 4;
         v.databitgps = 0;
         v.paritygps = 2;
       },
       "1"},
      {"a real where an integer belongs takes the built-in value", "KV40pro", "KV40.INI",
       dosLines({"0", "0.5", "0", "0", "0", "1", "1", "1", "1", "1", "1"}),
       [](LoggerVals& v) {
         v.unitType = v.portType = v.audioType = v.pauseKey = v.displayType = 0;
         v.stategps = v.portTypeGps = v.baudgps = v.databitgps = v.paritygps = v.stopbitgps = 1;
       },
       "2"},
      {"integers beyond an int, signs alone, blanks inside: built-in values", "KV40pro",
       "KV40.INI",
       dosLines({"4294967297", "-4294967295", "+", "1 1", "0", "99999999999999999999", "1", "-",
                 "1", "0", "0x1"}),
       [](LoggerVals& v) {
         // 4294967297 is 2^32 + 1 and -4294967295 is -2^32 + 1, so both would wrap to a plausible
         // 1 in 32 bits. They have to be refused as numbers, not range-checked after wrapping.
         // "0x1" on the last line is refused too: hexadecimal is not accepted.
         v = kLoggerBuiltin;
         v.ch[0] = v.ch[1] = v.ch[2] = v.ch[3] = v.ch[4] = v.ch[5] = 0;  // text: not in the file
         v.rmin = -5.0f;
         v.rmax = 50.0f;
         v.portTypeGps = 1;
         v.databitgps = 1;
       },
       "1-4,6,8,11"},
      {"out-of-range values take their built-in values", "KV40pro", "KV40.INI",
       dosLines({"7", "-1", "2", "3", "1", "5", "-2", "1", "0", "9", "1", "nan", "1e99", "2", "9",
                 "5", "2", "3", "2"}),
       [](LoggerVals& v) {
         v = kLoggerBuiltin;
         v.displayType = 1;
         v.ch[2] = 1;
         v.ch[3] = 0;
         v.ch[5] = 1;
       },
       "1-4,6,7,10,12-19"},
      {"inf and a scale end that overflows a float take the built-in scale", "KV50pro", "KV50.INI",
       dosLines({"0", "0", "0", "0", "1", "1", "1", "1", "1", "-inf", "1e39", "0", "0", "3", "1",
                 "0", "0"}),
       [](LoggerVals& v) {
         // 1e39 is a fine double but exceeds the largest float, about 3.4e38, so it must be
         // refused before it becomes infinity in rmax.
         v = kLoggerBuiltin;
         v.displayType = 1;
         v.ch[4] = v.ch[5] = 0;  // not in a KV50 file: held
       },
       "10,11"},
      // The text display it falls back on keeps no graph lines in the file,
      // so what was read with it would be gone after the next save.
      {"a display value out of range: the graph lines were read past, all built-in", "KV40pro",
       "KV40.INI",
       dosLines({"0", "0", "0", "0", "4", "0", "1", "0", "1", "0", "1", "2.000000", "8.000000", "0",
                 "0", "3", "1", "0", "0"}),
       [](LoggerVals& v) {
         v = kLoggerBuiltin;
         v.baudgps = 3;
         v.databitgps = 1;
       },
       "5-13"},
      {"a junk display line: a file with the graph's lines has them read past", "KV40pro",
       "KV40.INI",
       dosLines({"1", "1", "1", "1", "?", "0", "1", "0", "1", "0", "1", "2.000000", "8.000000", "1",
                 "1", "4", "0", "2", "1"}),
       [](LoggerVals& v) {
         v = {1, 1, 1, 1, 0, {1, 1, 1, 1, 1, 1}, 0.0f, 100.0f, 1, 1, 4, 0, 2, 1};
       },
       "5-13"},
      {"a negative display line: the same", "KV50pro", "KV50.INI",
       dosLines({"1", "1", "1", "1", "-1", "0", "1", "0", "1", "2.000000", "8.000000", "1", "1",
                 "4", "0", "2", "1"}),
       [](LoggerVals& v) {
         // With four channels the graph's lines end at 11 and the GPS values start at 12. All six
         // channels are expected at 1, the last two included, although a KV50 file has no lines
         // for those and a readable graph file leaves them as held.
         v = {1, 1, 1, 1, 0, {1, 1, 1, 1, 1, 1}, 0.0f, 100.0f, 1, 1, 4, 0, 2, 1};
       },
       "5-11"},
      {"a junk display line in a file of the text display's length", "KV40pro", "KV40.INI",
       dosLines({"1", "1", "1", "1", "?", "1", "1", "4", "0", "2", "1"}),
       [](LoggerVals& v) {
         v.unitType = v.portType = v.audioType = v.pauseKey = 1;
         v.displayType = 0;
         v.stategps = v.portTypeGps = v.stopbitgps = 1;
         v.baudgps = 4;
         v.databitgps = 0;
         v.paritygps = 2;
       },
       "5"},
      {"a graph scale without height takes the built-in scale", "KV40pro", "KV40.INI",
       dosLines({"0", "0", "0", "0", "1", "1", "1", "1", "1", "1", "1", "50.000000", "50.000000",
                 "0", "0", "3", "1", "0", "0"}),
       [](LoggerVals& v) {
         // The ends 50 and 50 are each in range, but rmin must be below rmax. Neither end can be
         // blamed alone, so both are replaced and both lines are noted.
         v = kLoggerBuiltin;
         v.displayType = 1;
       },
       "12,13"},
      {"a scale beyond what New Scale allows: each end on its own", "KV50pro", "KV50.INI",
       dosLines({"0", "0", "0", "0", "1", "1", "1", "1", "1", "-20000.000000", "40.000000", "0",
                 "0", "3", "1", "0", "0"}),
       [](LoggerVals& v) {
         // -20000 lies below the lower limit of -9000 and becomes the built-in 0. The upper end 40
         // stays because 0 to 40 is still a scale with height.
         v = kLoggerBuiltin;
         v.displayType = 1;
         v.ch[4] = v.ch[5] = 0;  // not in a KV50 file: held
         v.rmax = 40.0f;
       },
       "10"},
      {"the widest scale New Scale allows is kept", "KV50pro", "KV50.INI",
       dosLines({"0", "0", "0", "0", "1", "1", "1", "1", "1", "-9000.000000", "99000.000000", "0",
                 "0", "3", "1", "0", "0"}),
       [](LoggerVals& v) {
         // Both limits are inclusive: -9000 and 99000 themselves pass, and nothing is noted.
         v = kLoggerBuiltin;
         v.displayType = 1;
         v.ch[4] = v.ch[5] = 0;
         v.rmin = -9000.0f;
         v.rmax = 99000.0f;
       },
       ""},
      {"empty file: as if there were none", "KV40pro", "KV40.INI", "", [](LoggerVals&) {}, ""},
      {"a line longer than any buffer takes the built-in value", "KV40pro", "KV40.INI",
       dosLines({"1", std::string(700, '1').c_str(), "1", "1", "0", "1", "1", "4", "0", "2", "1"}),
       [](LoggerVals& v) {
         // The 700 digits must be used up as one line. If the rest of them spilled into the next
         // reading, audioType and everything after it would take values from lines that are not
         // their own.
         v.unitType = v.audioType = v.pauseKey = 1;
         v.portType = v.displayType = 0;
         v.stategps = v.portTypeGps = v.stopbitgps = 1;
         v.baudgps = 4;
         v.databitgps = 0;
         v.paritygps = 2;
       },
       "2"},
      {"truncated file: the missing lines take their built-in values", "KV40pro", "KV40.INI",
       "0\r\n0\r\n0",
       [](LoggerVals& v) {
         // The third 0 has no line end but still counts as a read line, so the noted lines start
         // at 4. Missing lines give built-in values, not the held ones: pauseKey goes from 2 to 0
         // and baudgps from 0 to 3.
         v.unitType = v.portType = v.audioType = v.pauseKey = v.displayType = 0;
         v.stategps = v.portTypeGps = v.paritygps = v.stopbitgps = 0;
         v.baudgps = 3;
         v.databitgps = 1;
       },
       "4-11"},
      {"text display without the GPS lines", "KV40pro", "KV40.INI",
       dosLines({"0", "0", "0", "0", "0"}),
       [](LoggerVals& v) {
         // A text display file is complete at 11 lines, so one that stops after the display line
         // lacks 6 to 11. The channels and the scale are not missed, as this layout has no lines
         // for them.
         v.unitType = v.portType = v.audioType = v.pauseKey = v.displayType = 0;
         v.stategps = v.portTypeGps = v.paritygps = v.stopbitgps = 0;
         v.baudgps = 3;
         v.databitgps = 1;
       },
       "6-11"},
      {"a KV40 file under another family's name: the lines that do not fit are built-in",
       "KV50pro", "KV50.INI",
       dosLines({"1", "0", "1", "1", "1", "1", "1", "1", "1", "1", "1", "0.000000", "100.000000",
                 "1", "1", "2", "1", "0", "0"}),
       [](LoggerVals& v) {
         v.unitType = 1;
         v.portType = 0;
         v.audioType = v.pauseKey = v.displayType = 1;
         v.ch[0] = v.ch[1] = v.ch[2] = v.ch[3] = 1;
         // Both scale values read as 1: a graph without height, so the
         // built-in scale; the scale's lines where GPS lines belong are no
         // integers.
         v.rmin = 0.0f;
         v.rmax = 100.0f;
         v.stategps = v.portTypeGps = 0;
         v.baudgps = v.databitgps = v.stopbitgps = 1;
         v.paritygps = 2;
       },
       "10-13"},
  };
  for (const DamagedLoggerCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m(c.variant);
    m.writeFile(c.file, c.bytes);
    // Set after the machine is built and before the load, so that what the comparison sees is the
    // effect of inifile(0) on known values.
    loggerSettings = kHeld;
    inifile(0);
    LoggerVals want = kHeld;
    c.change(want);
    expectLogger(want);
    expectDamage(c.file, c.damaged);
  }
}

// Characters that make up plausible and implausible settings files.
std::string junk(std::mt19937& rng, size_t len) {
  // Weighted toward digits, with 0 to 5 listed twice, so that many lines come near to being valid.
  // Signs, exponent letters and the letters of "nan" and "inf" give odd reals, and the last four
  // characters lie outside printable ASCII.
  static const char alphabet[] = "0123456789012345-+.eEnNaAiIfF \t\r\n\x01\x7f\x80\xff";
  // The upper bound is inclusive, and sizeof counts the closing NUL, so the last usable index is
  // sizeof - 2.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  std::string s;
  for (size_t i = 0; i < len; ++i) s += alphabet[pick(rng)];
  // About one file in four gets a NUL somewhere inside. The remainder by len needs len to be at
  // least 1, which the callers ensure by adding 1 to a random length.
  if (rng() % 4 == 0) s[rng() % len] = '\0';
  return s;
}

// Holds the same limits that the damaged-file cases show one at a time. Fields without a line in
// the file are checked too, since they must still hold something usable.
void expectLoggerInRange() {
  EXPECT_TRUE(unitType == 0 || unitType == 1);
  EXPECT_TRUE(portType == 0 || portType == 1);
  EXPECT_TRUE(audioType == 0 || audioType == 1);
  EXPECT_TRUE(pauseKey >= 0 && pauseKey <= 2);
  EXPECT_TRUE(displayType == 0 || displayType == 1);
  for (int f : {chte, chbl, chthree, chfour, chfive, chsix}) EXPECT_TRUE(f == 0 || f == 1);
  // Written as comparisons that must be true, so a NaN at either end fails as well: every ordered
  // comparison with NaN is false. The strict rmin < rmax rules out a graph without height.
  EXPECT_TRUE(rmin >= -9000.0f && rmin < rmax && rmax <= 99000.0f);
  EXPECT_TRUE(stategps == 0 || stategps == 1);
  EXPECT_TRUE(portTypeGps == 0 || portTypeGps == 1);
  EXPECT_TRUE(baudgps >= 0 && baudgps <= 4);
  EXPECT_TRUE(databitgps == 0 || databitgps == 1);
  EXPECT_TRUE(paritygps >= 0 && paritygps <= 2);
  EXPECT_TRUE(stopbitgps == 0 || stopbitgps == 1);
}

// The machine is built once and not reset between files, so values left by one load are the
// starting point of the next. The fixed seed repeats the same run each time.
TEST(LoggerSettingsFile, JunkNeverLeavesAValueOutOfRange) {
  LoggerMachine m("KV40pro");
  std::mt19937 rng(4711);
  for (int i = 0; i < 300; ++i) {
    m.writeFile("KV40.INI", junk(rng, 1 + rng() % 120));
    inifile(0);
    expectLoggerInRange();
    // Stops at the first file that fails and prints its contents. Going on would bury that file
    // under later failures, as values out of range may stay in memory.
    if (HasFailure()) {
      ADD_FAILURE() << "file: " << m.readFile("KV40.INI");
      return;
    }
  }
}

// ---- survey setups ----

// The survey setup record, in file order (surveyLine last, 0 unless given).
using SurveyVals = SurveySetup;

void expectSurvey(const SurveyVals& want) {
  EXPECT_EQ(surveySetup, want);
}

struct SurveyWriteCase {
  const char* name;
  int n;
  const char* file;
  std::function<void()> setup;
  std::string bytes;
  // Gets the record as it stood before the save and changes what is expected to come back
  // differently, mostly the line name losing its trailing blanks. An empty body means everything
  // returns as saved.
  std::function<void(SurveyVals&)> reloaded;  // the loaded values, from those written
};

// A settings file that cannot be written is noted with its folder and the
// reason, once however often it fails, until a write succeeds.  (A folder
// in the file's place: refused even to root.)
TEST(SettingsFiles, FilesThatCannotBeWrittenAreNotedWithWhereAndWhy) {
  LoggerMachine m("KV40pro");
  EXPECT_TRUE(settingsWriteFailures().empty());
  // The folder makes the save fail when the file is opened for writing, and gives the reason text
  // expected below.
  std::filesystem::create_directory(m.path("KV40.INI"));
  std::filesystem::create_directory(m.path("sur400.ini"));  // matched without regard to case
  inifile(1);
  // A second failure of the same file, which must not add a second note.
  inifile(1);
  readsurvey(0, 1);
  // Setup 3 goes to a file of its own that nothing blocks, so this save succeeds while setup 0
  // fails, and it must not clear the note for SUR400.INI.
  EXPECT_TRUE(writesurvey(3));
  char cwd[1024];
  // Must stop the test here, since cwd is turned into strings just below and would hold nothing
  // defined after a failure.
  ASSERT_NE(dosgetcwd(cwd, sizeof cwd), nullptr);
  const std::vector<std::string> want = {
      "settings not saved: KV40.INI in " + std::string(cwd) + ": Is a directory",
      "settings not saved: SUR400.INI in " + std::string(cwd) + ": Is a directory"};
  EXPECT_EQ(settingsWriteFailures(), want);
  EXPECT_FALSE(writesurvey(0));

  std::filesystem::remove(m.path("KV40.INI"));
  inifile(1);  // written after all: no longer reported
  // A successful save removes the note of its own file and leaves the one for SUR400.INI standing.
  EXPECT_EQ(settingsWriteFailures(), std::vector<std::string>{want[1]});
  LoggerMachine next("KV40pro");  // a new run starts with nothing to report
  EXPECT_TRUE(settingsWriteFailures().empty());
}

TEST(SurveySetupFile, WrittenByteExactAndReadBack) {
  const SurveyWriteCase cases[] = {
      {"built-in setup 0: the line name keeps its blanks on disk, not in memory", 0, "SUR400.INI",
       [] {
         initvalues(0);
         instrumentModeSav = instrumentMode;
       },
       dosLines({"0", "2", "0", "0.200000", "0.200000", "1", "0       ", "1.000000", "0", "3",
                 "0.000000", "1.000000"}),
       [](SurveyVals& v) { std::strcpy(v.surLine, "0"); }},
      {"Wheel: only the sign, and no line end", 3, "SUR403.INI",
       [] {
         initvalues(3);
         instrumentMode = instrumentModeSav = 1;
         wheelInc = 0.5f;
         stationInc = -0.5f;
         std::strcpy(surLine, "L12");
         startStation = 4.0f;
       },
       dosLines(
           {"1", "2", "0", "0.500000", "0.500000", "1", "L12", "1.000000", "0", "3", "4.000000"}) +
           "-1.000000",
       [](SurveyVals&) {}},
      {"Wheel with a positive increment", 0, "SUR400.INI",
       [] {
         initvalues(0);
         instrumentMode = instrumentModeSav = 1;
         wheelInc = 0.25f;
         stationInc = 0.25f;
       },
       dosLines({"1", "2", "0", "0.250000", "0.200000", "1", "0       ", "1.000000", "0", "3",
                 "0.000000"}) +
           "1.000000",
       [](SurveyVals& v) { std::strcpy(v.surLine, "0"); }},
      {"Manual: the increment itself, with its line end", 10, "SUR4010.INI",
       [] {
         // Mode 2 is Manual, where stationInc has no other line to be rebuilt from, so its full
         // 2.5 is written. The name uses all nine characters a line name may have, and setup 10
         // gives a file name with two digits at its end.
         initvalues(10);
         instrumentModeSav = instrumentMode;
         stationInc = 2.5f;
         sampperread = 100;
         dipole = 5;
         std::strcpy(surLine, "123456789");
         lineInc = -2.0f;
         lineDir = 1;
       },
       dosLines({"2", "2", "5", "0.200000", "0.200000", "100", "123456789", "-2.000000", "1", "1",
                 "0.000000", "2.500000"}),
       [](SurveyVals&) {}},
      // A name without a character would leave an empty line, and reading
      // would take the line increment for the name and every value after it
      // from the line below its own.
      {"an emptied line name is written as the built-in one", 0, "SUR400.INI",
       [] {
         initvalues(0);
         instrumentModeSav = instrumentMode;
         surLine[0] = '\0';
         lineInc = 2.0f;
         sequence = 1;
         lineDir = 2;
         startStation = 5.0f;
         stationInc = -1.0f;
       },
       dosLines({"0", "2", "0", "0.200000", "0.200000", "1", "0       ", "2.000000", "1", "2",
                 "5.000000", "-1.000000"}),
       [](SurveyVals& v) {
         // The saved name is the built-in one, so the reload gives "0" and not the empty name from
         // memory. currStation becomes 5 because loading setup 0 restarts at startStation.
         std::strcpy(v.surLine, "0");
         v.currStation = 5.0f;
       }},
      {"a line name of blanks only, as a line started with an empty name leaves it", 4,
       "SUR404.INI",
       [] {
         initvalues(4);
         instrumentModeSav = instrumentMode;
         // Blanks alone would read back as no name, so they are replaced on disk like an empty
         // name. The check after the save still expects the eight blanks in memory: the
         // replacement goes to the file only.
         std::strcpy(surLine, "        ");
         sequence = 1;
       },
       dosLines({"0", "2", "0", "0.320000", "0.500000", "1", "0       ", "1.000000", "1", "3",
                 "0.000000", "1.000000"}),
       [](SurveyVals& v) { std::strcpy(v.surLine, "0"); }},
  };
  for (const SurveyWriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    c.setup();
    // Taken after setup and before the save, so it serves twice: to show that saving changes
    // nothing in memory, and as the base for what the reload should give.
    SurveyVals want = surveySetup;
    EXPECT_EQ(readsurvey(c.n, 1), 1);
    expectSurvey(want);  // writing changes nothing
    EXPECT_EQ(m.readFile(c.file), c.bytes);
    resetState();
    EXPECT_EQ(readsurvey(c.n, 0), 0);
    c.reloaded(want);
    // Loading a setup other than 0 does not touch currStation, which is 0 after resetState.
    if (c.n != 0) want.currStation = 0.0f;  // left at what it was
    expectSurvey(want);
  }
}

TEST(SurveySetupFile, FirstLineIsTheSetupsModeLastLineTheModeOfTheMoment) {
  LoggerMachine m("KV40pro");
  initvalues(0);
  instrumentModeSav = 1;
  instrumentMode = 0;
  wheelInc = 0.5f;
  stationInc = -0.5f;
  readsurvey(0, 1);
  const std::string bytes = m.readFile("SUR400.INI");
  EXPECT_EQ(bytes.substr(0, 3), "1\r\n");
  // "-0.500000" and CR LF are 9 + 2 = 11 characters. Had the saved mode decided, the file would
  // end in -1.000000 without a line end.
  EXPECT_EQ(bytes.substr(bytes.size() - 11), "-0.500000\r\n");
}

TEST(SurveySetupFile, MissingOrEmptyFileGivesTheBuiltInSetup) {
  struct Case {
    const char* name;
    const char* variant;
    int n;
    const char* file;  // written empty when not null
    int mode, component, dipole;
    float timeInc, wheelInc;
    int sequence;
  };
  const Case cases[] = {
      {"missing setup 0", "KV40pro", 0, nullptr, 0, 2, 0, 0.2f, 0.2f, 0},
      {"empty setup 5", "KV40pro", 5, "SUR405.INI", 2, 2, 0, 0.5f, 0.2f, 0},
      {"empty setup 10 of KV50", "KV50pro", 10, "SUR5010.INI", 2, 1, 0, 0.2f, 0.2f, 1},
      {"missing setup 2 of KV50D", "KV50Dpro", 2, nullptr, 0, 1, 2, 0.2f, 0.65f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m(c.variant);
    if (c.file) m.writeFile(c.file, "");
    // Filled with values such as 9.0 and "X" that no built-in setup expected here has, so what the
    // missing file failed to replace would show.
    surveySetup = SurveyVals{1, 1, 0, 1, 9.0f, 9.0f, 7, "X", 3.0f, 1, 0, 4.0f, -3.0f, 12.0f, 0.0f};
    // -1 tells the caller that there was no file to use. An empty file counts as none, whereas a
    // file of blank lines is loaded as a damaged one and returns 0.
    EXPECT_EQ(readsurvey(c.n, 0), -1);
    // The record has wheelInc before timeInc, the reverse of the Case fields. The name keeps its
    // eight characters with blanks, as it did not pass through a file, and currStation goes to 0
    // for every setup, unlike after a load.
    expectSurvey({c.mode, c.mode, c.component, c.dipole, c.wheelInc, c.timeInc, 1, "0       ", 1.0f,
                  c.sequence, 3, 0.0f, 1.0f, 0.0f, 0.0f});
  }
}

TEST(SurveySetupFile, OnlySetupZeroRestartsAtItsStartStation) {
  for (int n : {0, 4}) {
    SCOPED_TRACE(n);
    LoggerMachine m("KV40pro");
    initvalues(n);
    instrumentModeSav = instrumentMode;
    startStation = 12.5f;
    readsurvey(n, 1);
    // Moves away from the start after the save, so the load has something to restore for setup 0
    // and something to leave alone for setup 4.
    currStation = 40.0f;
    EXPECT_EQ(readsurvey(n, 0), 0);
    EXPECT_EQ(startStation, 12.5f);
    EXPECT_EQ(currStation, n == 0 ? 12.5f : 40.0f);
  }
}

// Survey globals held before a damaged file is loaded; each differs from
// every built-in value.
const SurveyVals kSurveyHeld = {1,    1, 1, 1,    0.25f, 0.75f, 7,   "HELD",
                                3.0f, 1, 0, 4.0f, -2.0f, 6.0f,  0.0f};

struct DamagedSurveyCase {
  const char* name;
  const char* variant;
  int n;
  // A std::string so that a case can hold a NUL: the binary junk case gives its length, 14,
  // because its first character is a NUL and a plain C string would end there.
  std::string bytes;
  std::function<void(SurveyVals&)> change;  // what the load changes in kSurveyHeld
  const char* damaged;                      // the lines noted as damaged, "" for none
};

// The built-in setup n as it stands after a load: the current station is
// not the setup's (only setup 0 restarts at its start).
SurveyVals builtinSetup(int n, float currentStation) {
  // initvalues works on the globals, so the loaded record is set aside and put back. This matters
  // because the cases call this after the load and before the comparison: without it, expectSurvey
  // would compare the built-in setup with itself.
  const SurveyVals held = surveySetup;
  initvalues(n);
  SurveyVals b = surveySetup;
  surveySetup = held;
  // A load sets both modes from the file's first line, so the expected record must have them equal
  // too.
  b.instrumentModeSav = b.instrumentMode;
  b.currStation = currentStation;
  return b;
}

// Built-in values depend on the setup number and the variant, so the expected numbers differ
// between cases: a refused timeInc is 0.2 for setup 0 but 0.5 for setups 3 and 5. In cases for
// setup 0, currStation follows the start station, and in the others it stays at the held 6.
TEST(SurveySetupFile, DamagedFiles) {
  const DamagedSurveyCase cases[] = {
      {"junk in the middle takes its built-in value, the lines below keep theirs; a missing "
       "last line too",
       "KV40pro", 3, dosLines({"2", "1", "2", "0.5", "abc", "7", "L1", "9", "1", "2", "5"}),
       [](SurveyVals& v) {
         v = {2, 2, 1, 2, 0.5f, 0.5f, 7, "L1", 9.0f, 1, 2, 5.0f, 1.0f, v.currStation, 0.0f};
       },
       "5,12"},
      {"a junk first line shifts nothing", "KV40pro", 0,
       "x\r\n" + dosLines({"1", "2", "0.5", "0.25", "7", "L12", "2.5", "1", "3", "100", "1"}),
       [](SurveyVals& v) {
         v = {0, 0, 1, 2, 0.5f, 0.25f, 7, "L12", 2.5f, 1, 3, 100.0f, 1.0f, 100.0f, 0.0f};
       },
       "1"},
      // An interval of 1e20 s overflows the run's millisecond clock.
      {"an interval whose rate shows as 0.00 takes the built-in rate", "KV40pro", 0,
       dosLines({"0", "2", "0", "0.2", "1e20", "1", "A", "1", "0", "3", "0", "1"}),
       [](SurveyVals& v) {
         v = {0, 0, 2, 0, 0.2f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, 1.0f, 0.0f, 0.0f};
       },
       "5"},
      {"integers beyond an int and reals beyond a float take their built-in values", "KV40pro", 0,
       dosLines({"4294967297", "2", "-4294967295", "0.2", "0.2", "4294967297", "A", "1e39",
                 "99999999999", "3", "-1e39", "1"}),
       [](SurveyVals& v) {
         // As in the logger file, 4294967297 and -4294967295 would wrap to 1, which is in range
         // for a mode or a sample count, so they must be refused before any narrowing.
         v = {0, 0, 2, 0, 0.2f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, 1.0f, 0.0f, 0.0f};
       },
       "1,3,6,8,9,11"},
      {"a number line longer than any buffer takes its built-in value", "KV40pro", 0,
       dosLines({"2", "1", "2", "0.5", "0.25", "7", "L", "1",
                 ("0." + std::string(700, '0')).c_str(), "1", "5", "2"}),
       [](SurveyVals& v) {
         // The long line is number 9, the sequence. lineDir 1, startStation 5 and stationInc 2
         // after it show that the whole line was used up.
         v = {2, 2, 1, 2, 0.5f, 0.25f, 7, "L", 1.0f, 0, 1, 5.0f, 2.0f, 5.0f, 0.0f};
       },
       "9"},
      {"a name with blanks inside or a control character takes the built-in name", "KV40pro", 0,
       dosLines({"2", "1", "2", "0.5", "0.25", "7", "L 1", "1", "0", "1", "5", "2"}),
       [](SurveyVals& v) {
         v = {2, 2, 1, 2, 0.5f, 0.25f, 7, "0       ", 1.0f, 0, 1, 5.0f, 2.0f, 5.0f, 0.0f};
       },
       "7"},
      // Samples per reading are held at 100, the cap the menu holds to.
      {"out-of-range values take setup 3's built-in values, samples at most 100", "KV40pro", 3,
       dosLines({"5", "9", "8", "0.3", "0", "500", "X", "1.5", "4", "-1", "2.0", "-1.0"}),
       [](SurveyVals& v) {
         // The sample count is the exception to the built-in rule: 500 becomes the limit 100, not
         // the built-in 1, and its line is noted all the same. The negative stationInc on the last
         // line is valid and kept.
         v = {0, 0, 2, 0, 0.3f, 0.5f, 100, "X", 1.5f, 0, 3, 2.0f, -1.0f, v.currStation, 0.0f};
       },
       "1-3,5,6,9,10"},
      {"101 samples are 100", "KV40pro", 5,
       dosLines({"2", "2", "0", "0.2", "0.5", "101", "A", "1", "0", "3", "0", "1"}),
       [](SurveyVals& v) {
         v = {2, 2, 2, 0, 0.2f, 0.5f, 100, "A", 1.0f, 0, 3, 0.0f, 1.0f, v.currStation, 0.0f};
       },
       "6"},
      {"negative reading interval and too few samples", "KV40pro", 6,
       dosLines({"2", "2", "5", "0.2", "-0.25", "0", "A", "1", "1", "2", "0", "1"}),
       [](SurveyVals& v) {
         v = {2, 2, 2, 5, 0.2f, 0.25f, 1, "A", 1.0f, 1, 2, 0.0f, 1.0f, v.currStation, 0.0f};
       },
       "5,6"},
      {"KV40 configuration 5 is out of range for KV50", "KV50pro", 2,
       dosLines({"0", "2", "5", "0.2", "0.2", "1", "A", "1", "0", "3", "0", "1"}),
       [](SurveyVals& v) {
         // dipole reaches up to 5 for KV40, but for KV50 the 5 is refused and setup 2's built-in 1
         // is used, so the range check has to know the family.
         v = {0, 0, 2, 1, 0.2f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, 1.0f, v.currStation, 0.0f};
       },
       "3"},
      // Saved with six decimals it would come back as a rate no field
      // shows, so the built-in rate stands at once.
      {"an interval the file cannot keep takes the built-in rate", "KV40pro", 0,
       dosLines({"0", "2", "0", "0.2", "0.0000012", "1", "A", "1", "0", "3", "0", "1"}),
       [](SurveyVals& v) {
         // Taking the rate as one over the interval, 0.0000012 gives 833333.33, nine characters.
         // Saved as 0.000001 it would give 1000000.00, ten characters, and be refused at the next
         // start.
         v = {0, 0, 2, 0, 0.2f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, 1.0f, 0.0f, 0.0f};
       },
       "5"},
      {"non-finite reals take the built-in values", "KV40pro", 0,
       dosLines({"0", "2", "0", "nan", "inf", "1", "A", "-inf", "0", "3", "1e50", "nan"}),
       [](SurveyVals& v) {
         v = {0, 0, 2, 0, 0.2f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, 1.0f, 0.0f, 0.0f};
       },
       "4,5,8,11,12"},
      // The survey setup's fields are nine characters wide, and the run's
      // station field too.
      {"numbers wider than their fields take the built-in values", "KV40pro", 0,
       dosLines({"2", "2", "0", "123456.5", "0.000001", "1", "A", "12345678", "0", "3", "1e30",
                 "-1234567"}),
       [](SurveyVals& v) {
         v = {2, 2, 2, 0, 0.2f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, 1.0f, 0.0f, 0.0f};
       },
       "4,5,8,11,12"},
      {"the widest numbers the fields show are kept", "KV40pro", 0,
       dosLines({"2", "2", "0", "99999.99", "0.01", "1", "A", "9999999", "0", "3", "-99999.99",
                 "999999.9"}),
       [](SurveyVals& v) {
         // The counterpart of the case above: 9999999 passes where 12345678 was refused.
         // currStation is -99999.99 as well, because this is setup 0.
         v = {2,          2, 2, 0,          99999.99f, 0.01f,      1,   "A",
              9999999.0f, 0, 3, -99999.99f, 999999.9f, -99999.99f, 0.0f};
       },
       ""},
      {"Wheel with a damaged increment: built-in sign times the wheel", "KV40pro", 1,
       dosLines({"1", "2", "0", "0.5", "0.2", "1", "A", "1", "0", "3", "0"}) + "nan",
       [](SurveyVals& v) {
         v = {1, 1, 2, 0, 0.5f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, 0.5f, v.currStation, 0.0f};
       },
       "12"},
      // A save writes the sign alone: a negative distance must not turn the
      // direction round at the next start.
      {"Wheel with a negative distance: the direction is the file's sign", "KV40pro", 1,
       dosLines({"1", "2", "0", "-0.5", "0.2", "1", "A", "1", "0", "3", "0"}) + "-1",
       [](SurveyVals& v) {
         // Only the size of the distance is used, with the sign taken from the last line.
         // Multiplying -1 by -0.5 would give +0.5 and reverse the direction.
         v = {1, 1, 2, 0, -0.5f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, -0.5f, v.currStation, 0.0f};
       },
       ""},
      {"Wheel with values no field shows: the built-in wheel and sign", "KV40pro", 2,
       dosLines({"1", "2", "0", "1e38", "0.2", "1", "A", "1", "0", "3", "0"}) + "-1e38",
       [](SurveyVals& v) {
         // The last line is refused as a whole, so its minus sign does not count either: the
         // result is plus the built-in wheel distance 0.65, not -0.65.
         v = {1, 1, 2, 0, 0.65f, 0.2f, 1, "A", 1.0f, 0, 3, 0.0f, 0.65f, v.currStation, 0.0f};
       },
       "4,12"},
      {"a long line name is cut to nine, the next value still read", "KV40pro", 0,
       dosLines({"0", "2", "0", "0.2", "0.2", "1", "ABCDEFGHIJKLMNOP", "2.5", "0", "3", "1", "1"}),
       [](SurveyVals& v) {
         v = {0, 0, 2, 0, 0.2f, 0.2f, 1, "ABCDEFGHI", 2.5f, 0, 3, 1.0f, 1.0f, 1.0f, 0.0f};
       },
       "7"},
      {"a line name longer than any buffer", "KV40pro", 0,
       dosLines({"0", "2", "0", "0.2", "0.2", "1"}) + std::string(700, 'Z') +
           dosLines({"", "3.5", "1", "2", "1", "1"}),
       [](SurveyVals& v) {
         // The first, empty item of the second dosLines call only supplies the CR LF that ends the
         // 700 letters. 3.5 then has to arrive in lineInc, which shows that the cut-off part of
         // the name was not taken for the next value.
         v = {0, 0, 2, 0, 0.2f, 0.2f, 1, "ZZZZZZZZZ", 3.5f, 1, 2, 1.0f, 1.0f, 1.0f, 0.0f};
       },
       "7"},
      // In Wheel mode only the sign counts (a save keeps no more), so a
      // second start gives the same stations as the first.
      {"truncated: the missing lines take setup 4's built-in values", "KV40pro", 4, "1\r\n2\r\n",
       [](SurveyVals& v) {
         v = builtinSetup(4, v.currStation);
         v.instrumentMode = v.instrumentModeSav = 1;
         v.component = 2;
         // Setup 4 has a wheel distance of 0.32 and a stationInc of 1, so in Wheel mode the
         // expected increment is +0.32. builtinSetup alone would give the 1 that belongs to the
         // setup's own mode.
         v.stationInc = std::copysign(v.wheelInc, v.stationInc);  // Wheel: the sign times the wheel
       },
       "3-12"},
      {"blanks only: setup 4's built-in values", "KV40pro", 4, " \r\n\r\n",
       [](SurveyVals& v) { v = builtinSetup(4, v.currStation); }, "1-12"},
      // A name that reads as nothing would be saved as the built-in name.
      {"binary junk: setup 4's built-in values", "KV40pro", 4,
       std::string("\x00\x01\xff\xfe\r\n\x80garbage", 14),
       [](SurveyVals& v) { v = builtinSetup(4, v.currStation); }, "1-12"},
  };
  for (const DamagedSurveyCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m(c.variant);
    char file[32];
    // mk2 is read after the machine is built, as the variant settles the family. The setup number
    // is not padded: setup 3 of KV40 is SUR403.INI.
    std::snprintf(file, sizeof file, "SUR%s%d.INI", mk2 == 4 ? "40" : "50", c.n);
    m.writeFile(file, c.bytes);
    surveySetup = kSurveyHeld;
    // 0 even for a file with no readable line at all: as long as the file is not empty it counts
    // as loaded, and the damage is told through the notes.
    EXPECT_EQ(readsurvey(c.n, 0), 0);
    SurveyVals want = kSurveyHeld;
    c.change(want);
    expectSurvey(want);
    expectDamage(file, c.damaged);
  }
}

TEST(SurveySetupFile, JunkNeverLeavesAValueOutOfRange) {
  LoggerMachine m("KV40pro");
  std::mt19937 rng(1234);
  for (int i = 0; i < 300; ++i) {
    std::string bytes = junk(rng, 1 + rng() % 160);
    // Every third file gets a run of 1 to 40 letters at a random place. Runs beyond nine
    // characters exercise the cutting of the name, and those that land on a number line make that
    // line unreadable.
    if (i % 3 == 0) {  // a name-like item among the numbers
      bytes.insert(rng() % bytes.size(), std::string(1 + rng() % 40, 'Q'));
    }
    m.writeFile("SUR407.INI", bytes);
    readsurvey(7, 0);
    EXPECT_TRUE(instrumentMode >= 0 && instrumentMode <= 2);
    EXPECT_EQ(instrumentModeSav, instrumentMode);
    EXPECT_TRUE(component >= 0 && component <= 2);
    EXPECT_TRUE(dipole >= 0 && dipole <= 5);
    EXPECT_TRUE(sampperread >= 1 && sampperread <= 100);
    EXPECT_TRUE(sequence == 0 || sequence == 1);
    EXPECT_TRUE(lineDir >= 0 && lineDir <= 3);
    // Must be above 0, not merely finite: the other reals below may be zero or negative, but a
    // reading interval may not.
    EXPECT_TRUE(timeInc > 0.0f && std::isfinite(timeInc));
    for (float f : {wheelInc, lineInc, startStation, stationInc}) EXPECT_TRUE(std::isfinite(f));
    // Nine characters is the longest name a load may leave, the length to which the damaged-file
    // cases show longer names being cut.
    EXPECT_LE(std::strlen(surLine), 9u);
    if (HasFailure()) {
      ADD_FAILURE() << "file: " << bytes;
      return;
    }
  }
}

}  // namespace

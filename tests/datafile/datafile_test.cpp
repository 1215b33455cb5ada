// The survey data file's records byte for byte, the append step with its
// reopen, the rolling GPS blocks of Manual runs, the deletion mark, and the
// failures the logging run must hear about.
#include "datafile/datafile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/console.h"
#include "support/datafiles.h"
#include "support/logger_machine.h"

namespace {

const char* const GGA = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

std::string rec(const std::string& text) {
  EXPECT_EQ(text.size(), 21u) << "\"" << text << "\"";
  return text + "\n";
}

dostime at(int h, int m, int s, int hund) {
  dostime t;
  t.ti_hour = static_cast<unsigned char>(h);
  t.ti_min = static_cast<unsigned char>(m);
  t.ti_sec = static_cast<unsigned char>(s);
  t.ti_hund = static_cast<unsigned char>(hund);
  return t;
}

// The survey of the format's own example: KV40, metres, Auto, line "10"
// going East from station 0 in steps of 10, file 031510A, on 15 March 1998.
void exampleSurvey(LoggerMachine& m) {
  m.setLocalTime(1998, 3, 15, 10, 42, 7, 5);
  std::strcpy(datafile, "031510A.R40");
  unitType = 0;
  dipole = 0;
  instrumentMode = instrumentModeSav = 0;
  component = 0;
  stategps = 0;
  timeInc = 1.0f;
  std::strcpy(surLine, "10");
  startStation = 0;
  lineDir = 3;
  stationInc = 10;
}

// Lets the virtual clock run, as the loop's waits do.
void passTime(LoggerMachine& m, int64_t ms) {
  m.gapMs = 0;
  m.pause(ms);
  m.keys({'x'});
  getch();
}

int appendReading(const char* reading, int kind, dostime t) {
  char r[DLUG + 1];
  makeReadingRecord(r, reading, kind, &t);
  return appendRecord(r);
}

TEST(DataFileRecords, ByteForByte) {
  struct Case {
    const char* what;
    const char* variant;
    std::function<void()> write;  // after the example survey is set and the file opened
    std::string bytes;
  };
  const std::string header = rec("KV40    V125GRD0000  ") + rec("H 031510A    1.000   ");
  const std::string group = rec("L10                  ") + rec("B       0.00         ") +
                            rec("AE           10.000  ") + rec("Z03151998 10:42:07. 5");
  const std::vector<Case> cases = {
      {"a new file", "KV40pro",
       [] {
         writeHeader();
         writeNewLine();
       },
       header + group},
      {"GPS on, Wheel, feet, Hor-20 m: the identifier and increment follow", "KV40pro",
       [] {
         stategps = 1;
         unitType = 1;
         dipole = 4;
         instrumentMode = instrumentModeSav = 1;
         component = 2;
         stationInc = -2.5f;
         writeHeader();
       },
       rec("KV40    V125GPS1412  ") + rec("H 031510A   -2.500   ")},
      {"Manual: the samples per reading; the name as typed", "KV50JDp",
       [] {
         std::strcpy(datafile, "line7.R50");
         instrumentMode = instrumentModeSav = 2;
         sampperread = 12;
         writeHeader();
       },
       rec("KV50S  JV125GRD0020  ") + rec("H line7         12   ")},
      {"a first and a second reading of a station", "KV40pro",
       [] {
         appendReading("T4-0123", 1, at(10, 42, 15, 30));
         appendReading("T4-0123", 2, at(10, 42, 15, 30));
         appendReading("T4-0123", 7, at(10, 42, 15, 30));
       },
       rec("T4-0123      10421530") + rec("24-0123      10421530") + rec("T4-0123      10421530")},
      {"twelve instrument characters; a status byte of any value", "KV20pro",
       [] { appendReading("T\xE4-0400-0200", 6, at(9, 5, 0, 1)); },
       rec("6\xE4-0400-0200 09050001")},
      {"averaged fields: means cut toward zero, sign and four digits", "KV20pro",
       [] {
         char r[DLUG + 1];
         dostime t = at(1, 2, 3, 4);
         makeReadingRecord(r, "T\x24+0100+0200", 1, &t);
         putAveragedFields(r, 12.7f, -5.0f);
         appendRecord(r);
         makeReadingRecord(r, "T\x24+0100+0200", 1, &t);
         putAveragedFields(r, -3.2f, 123456.0f);
         appendRecord(r);
       },
       rec("T$+0012-0005 01020304") + rec("T$-0003+9999 01020304")},
      {"an averaged KV40 reading leaves bytes 7 to 11 blank", "KV40pro",
       [] {
         char r[DLUG + 1];
         dostime t = at(1, 2, 3, 4);
         makeReadingRecord(r, "T4-0123", 1, &t);
         putAveragedFields(r, 1234.9f, 77.0f);
         appendRecord(r);
       },
       rec("T4+1234      01020304")},
      {"FLO20 keeps its three-character fields", "FLO20pro",
       [] {
         char r[DLUG + 1];
         dostime t = at(1, 2, 3, 4);
         makeReadingRecord(r, "T123 456", 1, &t);
         putAveragedFields(r, 7.5f, 456.2f);
         appendRecord(r);
       },
       rec("T007 456     01020304")},
      {"comments: empty, cut to 11, control characters blanked", "KV40pro",
       [] {
         char r[DLUG + 1];
         dostime t = at(23, 59, 59, 99);
         makeCommentRecord(r, "", &t);
         appendRecord(r);
         makeCommentRecord(r, "hello world and more", &t);
         appendRecord(r);
         makeCommentRecord(r, "a\tb", &t);
         appendRecord(r);
       },
       rec("C            23595999") + rec("Chello world 23595999") + rec("Ca b         23595999")},
      {"a wide start station pushes the blanks; a wide station loses a time digit", "KV40pro",
       [] {
         startStation = -12345678.0f;
         std::strcpy(surLine, "ABCDEFGHI");
         lineDir = 0;
         stationInc = -0.5f;
         writeNewLine();
         currStation = -12345678.0f;
         writeNewStation();
         currStation = 12.25f;
         writeNewStation();
       },
       rec("LABCDEFGH            ") + rec("B-12345678.00        ") + rec("AW           -0.500  ") +
           rec("Z03151998 10:42:07. 5") + rec("S-12345678.00 1042070") +
           rec("S      12.25 10420705")},
      {"a GGA sentence of 65 characters", "KV40pro", [] { writegps(GGA, at(12, 35, 19, 0), DLUG); },
       rec("@$GPGGA,123519,4807.0") + rec("#38,N,01131.000,E,1,0") + rec("#8,0.9,545.4,M,46.9,M") +
           rec("#,,*47               ") + rec("!            12351900")},
      {"a sentence of 71 characters: five records, 110 bytes", "KV40pro",
       [] { writegps((std::string(GGA) + "ABCDEF").c_str(), at(12, 35, 19, 7), DLUG); },
       rec("@$GPGGA,123519,4807.0") + rec("#38,N,01131.000,E,1,0") + rec("#8,0.9,545.4,M,46.9,M") +
           rec("#,,*47ABCDEF         ") + rec("!            12351907")},
      {"a sentence of exactly 20 characters ends with a blank '#' record", "KV40pro",
       [] { writegps("$GPGGA,1,2,3,4,5,6,7", at(0, 0, 0, 0), DLUG); },
       rec("@$GPGGA,1,2,3,4,5,6,7") + rec("#                    ") + rec("!            00000000")},
      {"a short sentence has no '@' record", "KV40pro",
       [] { writegps("$GPGGA,,,", at(1, 1, 1, 1), DLUG); },
       rec("#$GPGGA,,,           ") + rec("!            01010101")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggerMachine m(c.variant);
    exampleSurvey(m);
    ASSERT_EQ(openDataFile(), 0);
    c.write();
    EXPECT_EQ(closeDataFile(), 0);
    EXPECT_EQ(m.readFile("031510A.R40") + m.readFile("LINE7.R50"), c.bytes);
  }
}

TEST(DataFileRecords, LineNameIsLeftAtEightCharacters) {
  LoggerMachine m;
  exampleSurvey(m);
  openDataFile();
  std::strcpy(surLine, "123456789");
  writeNewLine();
  EXPECT_STREQ(surLine, "12345678");
  std::strcpy(surLine, "7");
  writeNewLine();
  EXPECT_STREQ(surLine, "7       ");
  closeDataFile();
}

// The file is written under the upper-case name; datafile and the header keep
// what the operator typed.
TEST(DataFileRecords, UpperCaseOnTheDisk) {
  LoggerMachine m;
  exampleSurvey(m);
  std::strcpy(datafile, "line7.R40");
  ASSERT_EQ(openDataFile(), 0);
  writeHeader();
  closeDataFile();
  EXPECT_STREQ(datafile, "line7.R40");
  EXPECT_TRUE(m.exists("LINE7.R40"));
  EXPECT_FALSE(m.exists("line7.R40"));
  EXPECT_EQ(m.readFile("LINE7.R40").substr(22, 11), "H line7    ");
}

// ---- Rolling GPS blocks ----

class ManualGps : public ::testing::Test {
 protected:
  void SetUp() override {
    exampleSurvey(m);
    instrumentMode = instrumentModeSav = 2;
    stategps = 1;
    ASSERT_EQ(openDataFile(), 0);
  }
  void reading(const char* r = "T4-0123") {
    ASSERT_EQ(appendReading(r, 1, at(1, 0, 0, 0)), 0);
    if (gpsster != -1) gpsster = 1;  // what the acquisition loop does after a Manual reading
  }
  void gps(const char* sentence, int sec) {
    ASSERT_EQ(writegps(sentence, at(2, 0, sec, 0), DLUG), 0);
  }
  // The record kinds of the file, one character each.
  std::string kinds() {
    closeDataFile();
    const std::string f = m.readFile("031510A.R40");
    EXPECT_EQ(f.size() % DLUG, 0u);
    std::string k;
    for (size_t i = 0; i < f.size(); i += DLUG) k += f[i];
    return k;
  }
  std::string record(int i) { return m.readFile("031510A.R40").substr(i * DLUG, DLUG); }
  LoggerMachine m;
};

TEST_F(ManualGps, OneBlockBeforeEachReadingTheFirstAfterItStays) {
  for (int i = 0; i < 5; ++i) gps("$GPGGA,a", i);
  EXPECT_EQ(recordgps, 1);
  reading();
  gps("$GPGGA,b", 10);  // stays after the reading
  gps("$GPGGA,c", 11);  // the new rolling block
  gps("$GPGGA,d", 12);  // replaces it
  reading();
  EXPECT_EQ(recordgps, 3);
  EXPECT_EQ(kinds(), "#!T#!#!T");
  EXPECT_EQ(record(0), rec("#$GPGGA,a            "));
  EXPECT_EQ(record(1), rec("!            02000400"));
  EXPECT_EQ(record(3).substr(0, 10), "#$GPGGA,b ");
  EXPECT_EQ(record(5).substr(0, 10), "#$GPGGA,d ");
}

// A shorter block replacing a longer rolling block leaves nothing of the old
// one behind, also when the run ends before the next reading.
TEST_F(ManualGps, AShorterRewriteLeavesNoSurplusRecords) {
  gps(GGA, 0);  // five records
  gps("$GPGGA,short", 1);
  EXPECT_EQ(kinds(), "#!");
  EXPECT_EQ(record(0), rec("#$GPGGA,short        "));
  ASSERT_EQ(m.readFile("031510A.R40").size(), 2u * DLUG);
}

TEST_F(ManualGps, TheReadingFollowsTheShorterRewrite) {
  gps(GGA, 0);
  gps("$GPGGA,short", 1);
  reading();
  EXPECT_EQ(kinds(), "#!T");
}

// Records appended while a rolling block waits survive: the block stays
// before them and the next block is appended after them as the new rolling
// block.
TEST_F(ManualGps, RecordsAppendedWhileARollingBlockWaitsSurvive) {
  gps(GGA, 0);
  char c[DLUG + 1];
  dostime t = at(3, 0, 0, 0);
  makeCommentRecord(c, "keep me", &t);
  ASSERT_EQ(appendRecord(c), 0);
  ASSERT_EQ(writeNewStation(), 0);
  gps("$GPGGA,x", 1);
  gps("$GPGGA,y", 2);  // rewrites the block after the station record only
  reading();
  EXPECT_EQ(kinds(), "@###!CS#!T");
  EXPECT_EQ(record(5).substr(0, 8), "Ckeep me");
  EXPECT_EQ(record(7).substr(0, 10), "#$GPGGA,y ");
  EXPECT_EQ(recordgps, 2);
}

TEST(DataFileGps, AutoModeAppendsEveryBlock) {
  LoggerMachine m;
  exampleSurvey(m);
  openDataFile();
  for (int i = 0; i < 3; ++i) writegps("$GPGGA,z", at(0, 0, i, 0), DLUG);
  EXPECT_EQ(recordgps, 3);
  EXPECT_EQ(gpsster, -1);
  closeDataFile();
  EXPECT_EQ(m.readFile("031510A.R40").size(), 6u * DLUG);
}

// ---- The append step ----

// A file another logger holds for its run is neither emptied nor written;
// once it is let go (that logger ended, however) the run opens it and holds
// it until the file is closed.
TEST(DataFileOpen, AFileAnotherLoggerHoldsIsNotOpened) {
  LoggerMachine m("KV40pro");
  m.writeFile("RUN.R40", "their survey");
  std::strcpy(datafile, "RUN.R40");
  {
    ForeignHold other(m.path("RUN.R40"));
    ASSERT_TRUE(other.taken());
    EXPECT_EQ(openDataFile(), -1);
    EXPECT_EQ(fileptr, nullptr);
    EXPECT_EQ(m.readFile("RUN.R40"), "their survey");
  }
  ASSERT_EQ(openDataFile(), 0);
  EXPECT_TRUE(lockedAt(m.path("RUN.R40")));
  EXPECT_EQ(closeDataFile(), 0);
  EXPECT_FALSE(lockedAt(m.path("RUN.R40")));
}

TEST(DataFileAppend, ReopenedAfterEvery101RecordsNotInsideAGpsBlock) {
  LoggerMachine m;
  exampleSurvey(m);
  openDataFile();
  for (int i = 0; i < 100; ++i) appendReading("T4-0123", 1, at(0, 0, 0, 0));
  EXPECT_EQ(iback, 100);
  appendReading("T4-0123", 1, at(0, 0, 0, 0));
  EXPECT_EQ(iback, 0);  // the 101st closed and reopened the file
  for (int i = 0; i < 98; ++i) appendReading("T4-0123", 1, at(0, 0, 0, 0));
  writegps(GGA, at(0, 0, 0, 0), DLUG);  // records 99..103: the reopen waits for the '!'
  EXPECT_EQ(iback, 0);
  appendReading("T4-0123", 1, at(0, 0, 0, 0));
  EXPECT_EQ(iback, 1);
  EXPECT_EQ(closeDataFile(), 0);
  const std::string f = m.readFile("031510A.R40");
  ASSERT_EQ(f.size(), (101u + 98u + 5u + 1u) * DLUG);
  EXPECT_EQ(f.substr(f.size() - 2 * DLUG, DLUG), rec("!            00000000"));
}

// A file removed under the logger is reported at the next sync and at the
// next reopen, never taken for written.
TEST(DataFileAppend, ARemovedFileIsReported) {
  LoggerMachine m;
  exampleSurvey(m);
  openDataFile();
  appendReading("T4-0123", 1, at(0, 0, 0, 0));
  ASSERT_EQ(::unlink(m.path("031510A.R40").c_str()), 0);
  passTime(m, 1500);
  EXPECT_EQ(datafileTick(), -1);
  int r = 0;
  for (int i = 0; i < 101 && r == 0; ++i) r = appendReading("T4-0123", 1, at(0, 0, 0, 0));
  EXPECT_EQ(r, -1);
  EXPECT_EQ(fileptr, nullptr);
  EXPECT_EQ(appendReading("T4-0123", 1, at(0, 0, 0, 0)), -1);
  EXPECT_EQ(writegps(GGA, at(0, 0, 0, 0), DLUG), -1);
  EXPECT_EQ(closeDataFile(), 0);
}

// A full disk fails the write, at the latest at the next sync or the close.
TEST(DataFileAppend, AFullDiskIsReported) {
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    LoggerMachine m;
    exampleSurvey(m);
    ASSERT_EQ(::symlink("/dev/full", m.path("031510A.R40").c_str()), 0);
    ASSERT_EQ(openDataFile(), 0);
    writeHeader();
    writeNewLine();
    writegps(GGA, at(0, 0, 0, 0), DLUG);
    if (how == 0) {
      passTime(m, 1000);
      EXPECT_EQ(datafileTick(), -1);
    } else if (how == 1) {
      int r = 0;
      for (int i = 0; i < 101 && r == 0; ++i) r = appendReading("T4-0123", 1, at(0, 0, 0, 0));
      EXPECT_EQ(r, -1);  // the reopen, or the buffer filling up before it
    }
    const int closed = closeDataFile();
    if (how == 2) {
      EXPECT_EQ(closed, -1);
    }
  }
}

// A record cut short by the disk leaves none of its bytes behind, so the
// file keeps its 22-byte boundaries.
TEST(DataFileAppend, APartialRecordIsTakenBack) {
  LoggerMachine m;
  exampleSurvey(m);
  ASSERT_EQ(openDataFile(), 0);
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit lim{}, saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  lim = saved;
  lim.rlim_cur = 3 * DLUG + 5;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  for (int i = 0; i < 4; ++i) appendReading("T4-0123", 1, at(0, 0, 0, 0));
  passTime(m, 1000);
  const int tick = datafileTick();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(tick, -1);
  EXPECT_EQ(appendReading("T4-0124", 1, at(0, 0, 0, 0)), 0);  // room again: on the boundary
  EXPECT_EQ(closeDataFile(), 0);
  const std::string f = m.readFile("031510A.R40");
  ASSERT_EQ(f.size(), 4u * DLUG);
  EXPECT_EQ(f.substr(2 * DLUG), rec("T4-0123      00000000") + rec("T4-0124      00000000"));
}

// The data goes to the disk 0.7 s after it was written, whenever the loop
// passes, so a power cut costs about a second of readings at most; nothing
// is synced while nothing was written.  Passes far apart sync at once;
// passes close together hand the data over at one and wait for the disk at
// the next, and what was written in between waits for its own sync.  A
// removed file makes the sync fail, which shows when it ran.
TEST(DataFileAppend, TickSyncsWhatWasWrittenWithinASecond) {
  LoggerMachine m;
  exampleSurvey(m);
  openDataFile();
  ASSERT_EQ(::unlink(m.path("031510A.R40").c_str()), 0);
  passTime(m, 3000);
  EXPECT_EQ(datafileTick(), 0);  // nothing written: nothing to sync
  appendReading("T4-0123", 1, at(0, 0, 0, 0));
  passTime(m, 650);
  EXPECT_EQ(datafileTick(), 0);  // not yet due
  appendReading("T4-0123", 1, at(0, 0, 0, 0));
  passTime(m, 900);
  EXPECT_EQ(datafileTick(), -1);  // due, and the last pass long ago: at once
  closeDataFile();
  EXPECT_EQ(datafileTick(), 0);  // nothing open

  openDataFile();
  auto onDisk = [&] { return m.readFile("031510A.R40").size(); };
  auto passes = [&](int n) {
    for (int i = 0; i < n; ++i) {
      passTime(m, 100);
      EXPECT_EQ(datafileTick(), 0);
    }
  };
  appendReading("T4-0123", 1, at(0, 0, 0, 0));
  passes(6);
  EXPECT_EQ(onDisk(), 0u);  // 0.6 s: not yet due
  passes(1);
  EXPECT_EQ(onDisk(), 1u * DLUG);  // 0.7 s: handed over
  appendReading("T4-0124", 1, at(0, 0, 0, 0));
  passes(1);                       // waited for
  EXPECT_EQ(onDisk(), 1u * DLUG);  // the newer record waits for its own sync
  passes(6);  // the newer one handed over at 0.7 s
  EXPECT_EQ(onDisk(), 2u * DLUG);
  appendReading("T4-0125", 1, at(0, 0, 0, 0));
  ASSERT_EQ(::unlink(m.path("031510A.R40").c_str()), 0);
  passTime(m, 100);
  EXPECT_EQ(datafileTick(), -1);  // the wait for the disk finds the file gone
  closeDataFile();

  // A sync handed over before a dialog is waited for before it; what that
  // finds is reported at the next pass.
  for (const bool goneFirst : {false, true}) {
    SCOPED_TRACE(goneFirst);
    openDataFile();
    datafileSettle();  // nothing begun: nothing to do
    appendReading("T4-0126", 1, at(0, 0, 0, 0));
    passes(7);
    EXPECT_EQ(onDisk(), 1u * DLUG);
    const std::string path = m.path("031510A.R40");
    if (goneFirst) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    datafileSettle();
    if (!goneFirst) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    passTime(m, 100);
    // Waited for at the settle: gone only after it, nothing to report.
    EXPECT_EQ(datafileTick(), goneFirst ? -1 : 0);
    passTime(m, 100);
    EXPECT_EQ(datafileTick(), 0);  // said once
    closeDataFile();
  }
}

// Every field as two digits, cut to its last two as the old printf did.
TEST(DataFileRecords, TimeStampsAsTwoDigitsAFieldForEveryValue) {
  for (int v = 0; v < 256; ++v) {
    const dostime t{static_cast<unsigned char>(v), static_cast<unsigned char>(255 - v),
                    static_cast<unsigned char>((v * 7) & 255), static_cast<unsigned char>(v ^ 0x5A)};
    char want[16], got[16];
    std::snprintf(want, sizeof want, "%02d%02d%02d%02d", t.ti_hour % 100, t.ti_min % 100, t.ti_sec % 100,
                  t.ti_hund % 100);
    timeStamp(got, &t);
    ASSERT_STREQ(got, want) << v;
  }
}

// ---- The deletion walk ----

TEST(DataFileDelete, TheLastTwoReadingsMarkedAndTheNextFollowsThem) {
  LoggerMachine m;
  exampleSurvey(m);
  openDataFile();
  writeHeader();
  writeNewLine();
  appendReading("T4-0001", 1, at(0, 0, 0, 1));
  appendReading("T4-0002", 1, at(0, 0, 0, 2));
  writegps("$GPGGA,w", at(0, 0, 0, 3), DLUG);
  appendReading("T4-0003", 1, at(0, 0, 0, 4));

  ASSERT_EQ(seekDataEnd(), 0);
  char r[DLUG + 1];
  std::string seen;
  int deleted = 0;
  while (stepBackRecord(r) == 0) {
    seen += r[0];
    if (r[0] == 'S' || r[0] == 'Z') break;
    if (r[0] == 'T' && deleted < 2) {
      ASSERT_EQ(markDeleted(r), 0);
      EXPECT_EQ(r[0], 'X');
      ++deleted;
    }
  }
  EXPECT_EQ(seen, "T!#TTZ");
  seekDataEnd();
  appendReading("T4-0004", 1, at(0, 0, 0, 5));
  closeDataFile();
  const std::string f = m.readFile("031510A.R40");
  ASSERT_EQ(f.size(), 12u * DLUG);
  EXPECT_EQ(f.substr(6 * DLUG, DLUG), rec("T4-0001      00000001"));
  EXPECT_EQ(f.substr(7 * DLUG, DLUG), rec("X4-0002      00000002"));
  EXPECT_EQ(f.substr(10 * DLUG, DLUG), rec("X4-0003      00000004"));
  EXPECT_EQ(f.substr(11 * DLUG, DLUG), rec("T4-0004      00000005"));
}

TEST(DataFileDelete, TheWalkStopsAtTheStartOfTheFile) {
  LoggerMachine m;
  exampleSurvey(m);
  openDataFile();
  appendReading("T4-0001", 1, at(0, 0, 0, 1));
  seekDataEnd();
  char r[DLUG + 1];
  EXPECT_EQ(stepBackRecord(r), 0);
  EXPECT_EQ(stepBackRecord(r), -1);
  closeDataFile();
  EXPECT_EQ(stepBackRecord(r), -1);
}

}  // namespace

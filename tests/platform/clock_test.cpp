// The DOS clock on the fake machine: BIOS ticks across midnight, setting the
// time and date with and without the right to set the system clock, and the
// stored clock offset.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos.h"
#include "platform/fake/fake_machine.h"
#include "platform/platform_internal.h"

namespace {

std::string timeText() {
  dostime t;
  gettime(&t);
  char s[32];
  std::snprintf(s, sizeof s, "%02d:%02d:%02d.%02d", t.ti_hour, t.ti_min, t.ti_sec, t.ti_hund);
  return s;
}

std::string dateText() {
  dosdate d;
  getdate(&d);
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d", d.da_year, d.da_mon, d.da_day);
  return s;
}

TEST(BiosTime, TicksFromMidnightAndElapsedAcrossIt) {
  struct Case {
    int h, m, s, hund;
    long ticks;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0}, {10, 0, 0, 0, 655433}, {12, 0, 0, 0, 786520}, {23, 59, 59, 99, 1573039},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.setLocalTime(2026, 12, 22, c.h, c.m, c.s, c.hund);
    EXPECT_EQ(biostime(0, 0), c.ticks) << c.h << ":" << c.m << ":" << c.s << "." << c.hund;
  }

  FakeMachine m;
  m.setLocalTime(2026, 12, 31, 23, 59, 59, 90);
  const long before = biostime(0, 0);
  EXPECT_EQ(before, 1573038);
  delay(200);
  const long after = biostime(0, 0);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(biosElapsed(before, after), 3);
  EXPECT_EQ(biosElapsed(10, 15), 5);
  EXPECT_EQ(dateText(), "2027-01-01");
  EXPECT_EQ(timeText(), "00:00:00.10");
}

TEST(SetClock, WithoutTheRightTheLoggerKeepsAnOffsetOnDisk) {
  FakeMachine m;  // 2026-12-22 10:00:00.00
  const dostime t{34, 12, 0, 56};  // min, hour, hund, sec
  EXPECT_EQ(settime(&t), 1);
  EXPECT_EQ(m.setClockCalls(), 1);
  EXPECT_EQ(timeText(), "12:34:56.00");
  EXPECT_EQ(dateText(), "2026-12-22");
  EXPECT_EQ(clockOffsetSeconds(), 9296);
  EXPECT_EQ(m.readFile(m.statePath(CLOCK_OFFSET_FILE)), "9296\r\n");
  delay(1500);
  EXPECT_EQ(timeText(), "12:34:57.50");

  const dosdate d{2027, 1, 3};  // year, day, month
  EXPECT_EQ(setdate(&d), 1);
  EXPECT_EQ(dateText(), "2027-03-01");
  EXPECT_EQ(timeText(), "12:34:57.50");
  const int64_t off = clockOffsetSeconds();
  EXPECT_EQ(m.readFile(m.statePath(CLOCK_OFFSET_FILE)), std::to_string(off) + "\r\n");

  // Next start: the offset comes back from the file.
  resetClockState();
  EXPECT_EQ(timeText(), "10:00:01.50");
  loadClockOffset();
  EXPECT_EQ(clockOffsetSeconds(), off);
  EXPECT_EQ(dateText(), "2027-03-01");

  // Back in time gives a negative offset.
  const dostime early{0, 8, 0, 0};
  EXPECT_EQ(settime(&early), 1);
  EXPECT_EQ(timeText(), "08:00:00.50");
}

// The offset is the user's: a run started in another folder shows the same
// time, and no folder of data files holds it.  A state folder not made yet
// is made; one that cannot be made leaves the time set but not kept.
TEST(SetClock, OneOffsetForTheUserWhateverTheFolder) {
  FakeMachine m;
  ASSERT_EQ(rmdir(m.stateDir().c_str()), 0);  // a user who never ran the logger
  const dostime t{34, 12, 0, 56};
  ASSERT_EQ(settime(&t), 1);
  EXPECT_EQ(m.readFile(m.statePath(CLOCK_OFFSET_FILE)), "9296\r\n");
  EXPECT_FALSE(m.exists(CLOCK_OFFSET_FILE));

  ASSERT_EQ(mkdir("other", 0755), 0);
  ASSERT_EQ(chdir("other"), 0);
  resetClockState();  // the next start, elsewhere
  loadClockOffset();
  EXPECT_EQ(timeText(), "12:34:56.00");
  ASSERT_EQ(chdir(m.dir().c_str()), 0);

  // The state folder's place taken by a file: nothing can be kept there.
  ASSERT_EQ(std::remove(m.statePath(CLOCK_OFFSET_FILE).c_str()), 0);
  ASSERT_EQ(rmdir(m.stateDir().c_str()), 0);
  m.writeFile(m.stateDir(), "x");
  const dostime t2{0, 11, 0, 0};
  EXPECT_EQ(settime(&t2), -1);
  EXPECT_EQ(timeText(), "11:00:00.00");
  ASSERT_EQ(std::remove(m.stateDir().c_str()), 0);
}

TEST(SetClock, WithTheRightTheSystemClockIsSetAndTheOffsetCleared) {
  FakeMachine m;
  const dostime t{0, 15, 0, 0};
  ASSERT_EQ(settime(&t), 1);
  ASSERT_TRUE(m.exists(m.statePath(CLOCK_OFFSET_FILE)));
  m.allowSetClock = true;
  const dostime t2{30, 9, 25, 0};
  EXPECT_EQ(settime(&t2), 0);
  EXPECT_EQ(clockOffsetSeconds(), 0);
  EXPECT_FALSE(m.exists(m.statePath(CLOCK_OFFSET_FILE)));
  EXPECT_EQ(timeText(), "09:30:00.25");
  EXPECT_EQ(m.setClockCalls(), 2);
  const dosdate d{2030, 15, 6};
  EXPECT_EQ(setdate(&d), 0);
  EXPECT_EQ(dateText(), "2030-06-15");
  EXPECT_EQ(timeText(), "09:30:00.25");
}

TEST(SetClock, OffsetThatCannotBeSavedStillAppliesButSaysSo) {
  FakeMachine m;
  ASSERT_EQ(mkdir(m.statePath(CLOCK_OFFSET_FILE).c_str(), 0755), 0);  // a directory in the way
  const dostime t{0, 11, 0, 0};
  EXPECT_EQ(settime(&t), -1);
  EXPECT_EQ(timeText(), "11:00:00.00");
}

TEST(SetClock, AnyDateArithmeticWithoutFaultsAndYearsDosCannotHoldRefused) {
  struct Case {
    int year, mon, day;
    int result;
    const char* shown;  // the date afterwards
  };
  const Case cases[] = {
      {1980, 1, 1, 1, "1980-01-01"},  {2099, 12, 31, 1, "2099-12-31"}, {2000, 2, 29, 1, "2000-02-29"},
      {2027, 13, 1, 1, "2028-01-01"}, {2027, 0, 1, 1, "2026-12-01"},
      // Refused: nothing changes, no offset file.
      {2100, 2, 29, -2, "2026-12-22"}, {1979, 12, 31, -2, "2026-12-22"}, {999, 1, 1, -2, "2026-12-22"},
      {-5, 1, 1, -2, "2026-12-22"},    {32000, 1, 1, -2, "2026-12-22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    FakeMachine m;
    const dosdate d{static_cast<int16_t>(c.year), static_cast<signed char>(c.day),
                    static_cast<signed char>(c.mon)};
    EXPECT_EQ(setdate(&d), c.result);
    EXPECT_EQ(dateText(), c.shown);
    EXPECT_EQ(timeText(), "10:00:00.00");
    EXPECT_EQ(m.exists(m.statePath(CLOCK_OFFSET_FILE)), c.result == 1);
  }
}

TEST(SetClock, AStaleOffsetFileThatCannotBeRemovedIsNotReportedAsKept) {
  FakeMachine m;
  const dostime t{0, 15, 0, 0};
  ASSERT_EQ(settime(&t), 1);
  // The offset file becomes a directory with something in it: it can be
  // neither removed nor rewritten, so the next start would show a wrong time.
  ASSERT_EQ(std::remove(m.statePath(CLOCK_OFFSET_FILE).c_str()), 0);
  ASSERT_EQ(mkdir(m.statePath(CLOCK_OFFSET_FILE).c_str(), 0755), 0);
  m.writeFile(m.statePath(CLOCK_OFFSET_FILE) + "/x", "x");
  m.allowSetClock = true;
  const dostime t2{30, 9, 0, 0};
  EXPECT_EQ(settime(&t2), -1);
  EXPECT_EQ(timeText(), "09:30:00.00");
  std::remove((m.statePath(CLOCK_OFFSET_FILE) + "/x").c_str());
  std::remove(m.statePath(CLOCK_OFFSET_FILE).c_str());
}

TEST(SetClock, StoredOffsetIsReadBackAndRubbishIsZero) {
  struct Case {
    const char* file;
    int64_t offset;
  };
  const Case cases[] = {
      {"7200\r\n", 7200},   {"-86400\r\n", -86400}, {"42", 42},     {"abc\r\n", 0},
      {"12x\r\n", 0},       {"", 0},                {"\r\n", 0},    {"99999999999999999999\r\n", 0},
      {"999999999999\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FakeMachine m;
    m.writeFile(m.statePath(CLOCK_OFFSET_FILE), c.file);
    loadClockOffset();
    EXPECT_EQ(clockOffsetSeconds(), c.offset);
  }
  FakeMachine m;  // no file at all
  loadClockOffset();
  EXPECT_EQ(clockOffsetSeconds(), 0);
}

}  // namespace

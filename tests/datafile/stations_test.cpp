// Station reconstruction: records in, the station of every reading out.
#include "datafile/stations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A 22-byte record from its text (padded with blanks, LF last).
std::string rec(const std::string& text) {
  // The resize both pads and cuts: a text longer than 21 characters loses its tail, so with the LF
  // a record is 22 bytes whatever comes in. feed steps by that size and would go out of phase
  // otherwise.
  std::string r = text;
  r.resize(21, ' ');
  return r + "\n";
}
// Four records: name (L), start (B), direction with increment (A), and a time record (Z). Both
// numbers are right-aligned in 11 columns; the start follows its letter directly, while the
// increment begins at offset 8, after the direction and six blanks.
std::string lineGroup(const char* name, const char* start, const char* inc, char dir = 'E') {
  char b[32], a[32];
  std::snprintf(b, sizeof b, "B%11s", start);
  std::snprintf(a, sizeof a, "A%c      %11s", dir, inc);
  return rec(std::string("L") + name) + rec(b) + rec(a) + rec("Z03151998 10:42:07. 5");
}
// The letter, 11 columns of number, a blank and eight digits come to exactly 21 characters, so rec
// adds only the LF.
std::string stationRec(const char* s) {
  char t[32];
  std::snprintf(t, sizeof t, "S%11s 10421530", s);
  return rec(t);
}

struct Out {
  std::string line;
  float station;
  int index;
  // Floats are compared exactly on purpose: a station has to be the same sum, bit for bit, not
  // merely a near one.
  bool operator==(const Out& o) const {
    return line == o.line && station == o.station && index == o.index;
  }
};
void PrintTo(const Out& o, std::ostream* os) {
  *os << o.line << "@" << o.station << "#" << o.index;
}

// Runs a whole file through one track and notes its state after each record that stationFeed
// reports as a reading. The loop condition leaves out a tail shorter than 22 bytes, so no read
// goes past the end.
std::vector<Out> feed(const std::string& file) {
  StationTrack t;
  stationReset(&t);
  std::vector<Out> out;
  for (size_t i = 0; i + 22 <= file.size(); i += 22)
    if (stationFeed(&t, file.data() + i)) out.push_back({t.line, t.station, t.index});
  return out;
}

TEST(Stations, ReadingsGetTheStationTheLoggerGaveThem) {
  // T and T2 differ only in the first character, which makes them reading 1 and reading 2 of a
  // station.
  const std::string T = rec("T4-0123      10421530"), T2 = rec("24-0123      10421530");
  const std::string C = rec("CHELLO       10421530"), X = rec("X4-0123      10421530");
  const std::string gps =
      rec("@$GPGGA,101010.00,48") + rec("#07.038,N") + rec("!            10421530");
  struct Case {
    const char* name;
    std::string file;
    std::vector<Out> want;
  };
  const std::string L10 = lineGroup("10", "0.00", "10.000");
  // Line names are expected with their blanks, eight characters wide. Reading 1 moves the station
  // on and reading 2 stays on it. After a station record of 100.00 the next reading is at 100, not
  // 110. In the group cut short, the A record comes after a reading and is ignored, so the
  // increment stays 0 and both readings are at 7.
  const Case cases[] = {
      {"one per station",
       L10 + T + T + T,
       {{"10      ", 0, 1}, {"10      ", 10, 1}, {"10      ", 20, 1}}},
      {"a comment moves nothing, the logger's count goes on",
       L10 + T + C + T,
       {{"10      ", 0, 1}, {"10      ", 10, 1}}},
      {"deleted records and GPS blocks move nothing",
       L10 + T + X + gps + T,
       {{"10      ", 0, 1}, {"10      ", 10, 1}}},
      {"a station record is the next base",
       L10 + T + stationRec("100.00") + T + T,
       {{"10      ", 0, 1}, {"10      ", 100, 1}, {"10      ", 110, 1}}},
      {"two per station",
       L10 + T + T2 + T + T2,
       {{"10      ", 0, 1}, {"10      ", 0, 2}, {"10      ", 10, 1}, {"10      ", 10, 2}}},
      {"a new line: its name, start and increment",
       L10 + T + lineGroup("11", "5.00", "-2.500") + T + T,
       {{"10      ", 0, 1}, {"11      ", 5, 1}, {"11      ", 2.5f, 1}}},
      {"a line group cut short takes no later record for its own",
       rec("L9") + rec("B       7.00") + T + rec("A5") + T,
       {{"9       ", 7, 1}, {"9       ", 7, 1}}},
      {"B and A records outside a line group change nothing",
       L10 + T + rec("B     500.00") + rec("AW           99.000") + T,
       {{"10      ", 0, 1}, {"10      ", 10, 1}}},
      {"readings before any line", T + T2, {{"        ", 0, 1}, {"        ", 0, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(feed(c.file), c.want) << c.name;
}

TEST(Stations, SumsAreTheLoggersAdditionByAddition) {
  // 0.1 is not a binary fraction: a multiplication would differ from the
  // logger's running sum after some stations.
  const float base = 3.0f, inc = 0.1f;
  // sums[g - 1] is the station of group g; group 1 is the base itself, with nothing added.
  std::vector<float> sums(1, base);
  bool differs = false;
  for (long g = 2; g <= 20000; ++g) {
    sums.push_back(sums.back() + inc);
    differs = differs || sums.back() != base + inc * static_cast<float>(g - 1);
  }
  // Checks the test's own data: if the product matched the sum at all 20000 groups, the
  // comparisons below could not tell the two methods apart.
  EXPECT_TRUE(differs);
  // Forwards, backwards (a viewer stepping back through a long line) and
  // after another base came between: always the same sums.
  for (long g = 1; g <= 20000; g += 3) ASSERT_EQ(stationOfGroup(base, inc, g), sums[g - 1]) << g;
  for (long g = 20000; g >= 1; g -= 7) ASSERT_EQ(stationOfGroup(base, inc, g), sums[g - 1]) << g;
  // Four additions for group 5: 1 + 2 + 2 + 2 + 2 = 9. The change of base here must leave no trace
  // in the next call, which goes back to the first base.
  EXPECT_EQ(stationOfGroup(1.0f, 2.0f, 5), 9.0f);
  EXPECT_EQ(stationOfGroup(base, inc, 9999), sums[9998]);
  EXPECT_EQ(stationOfGroup(base, inc, 0), base);
}

// Only the first width characters count, so "12345678901" with width 3 is 123. An exponent is not
// read ("1e9" gives 1), and a field without digits gives 0.
TEST(Stations, NumbersOfDamagedFields) {
  struct Case {
    const char* field;
    int width;
    float want;
  } cases[] = {{"     -12.50", 11, -12.5f},
               {"       0.125", 12, 0.125f},
               {"  nan      ", 11, 0},
               {"  1e9", 5, 1},
               {"\x01\x02", 2, 0},
               {"12345678901", 3, 123},
               {"-", 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(recordNumber(c.field, c.width), c.want) << c.field;
}

}  // namespace

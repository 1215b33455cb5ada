// The exporter on surveys written by the logger's own record writers:
// golden CSV and GeoJSON, the interpolation on a case worked by hand, the
// GGA sentences it takes and skips, damaged files, and the command line.
#include "export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "datafile/datafile.h"
#include "gga.h"
#include "nmea.h"
#include "support/logger_machine.h"

namespace {

dostime at(int h, int m, int s, int hund) {
  dostime t;
  t.ti_hour = static_cast<unsigned char>(h);
  t.ti_min = static_cast<unsigned char>(m);
  t.ti_sec = static_cast<unsigned char>(s);
  t.ti_hund = static_cast<unsigned char>(hund);
  return t;
}

// A GGA sentence with its checksum; bad = true spoils the checksum.
std::string gga(const char* utc, const char* lat, const char* lon, int quality = 1,
                bool bad = false) {
  char body[128];
  std::snprintf(body, sizeof body, "GPGGA,%s,%s,N,%s,E,%d,08,0.9,545.4,M,46.9,M,,", utc, lat, lon,
                quality);
  unsigned sum = 0;
  for (const char* p = body; *p; p++) sum ^= static_cast<unsigned char>(*p);
  char s[160];
  std::snprintf(s, sizeof s, "$%s*%02X", body, bad ? sum ^ 0x11 : sum);
  return s;
}

// What the logging run does around the writers.
struct Logging {
  int ireadingRun = 0;
  void reading(const char* coded, dostime t) {
    char r[DLUG + 1];
    ++ireadingRun;
    makeReadingRecord(r, coded, ireadingRun, &t);
    ASSERT_EQ(appendRecord(r), 0);
    if (instrumentModeSav == 2 && gpsster != -1) gpsster = 1;
    if (ireadingRun >= numofread) ireadingRun = 0;
  }
  void comment(const char* text, dostime t) {
    char r[DLUG + 1];
    makeCommentRecord(r, text, &t);
    ASSERT_EQ(appendRecord(r), 0);
  }
  void gps(const std::string& sentence, dostime t) {
    ASSERT_EQ(writegps(sentence.c_str(), t, DLUG), 0);
  }
  // Deletes the last n readings, as the delete command walks back.
  void deleteLast(int n) {
    char r[DLUG + 1];
    ASSERT_EQ(seekDataEnd(), 0);
    while (n > 0) {
      ASSERT_EQ(stepBackRecord(r), 0);
      if (std::strchr("T23456", r[0])) {
        ASSERT_EQ(markDeleted(r), 0);
        n--;
      }
    }
    ASSERT_EQ(seekDataEnd(), 0);
    ireadingRun = 0;
  }
};

void begin(const char* variant, const char* name, int mode, int dip, int comp, int unit) {
  applyVariant(*findVariant(variant));
  resetState();
  std::strcpy(datafile, name);
  instrumentMode = instrumentModeSav = mode;
  dipole = dip;
  component = comp;
  unitType = unit;
  stategps = 1;
  numofread = 1;
  ASSERT_EQ(openDataFile(), 0);
  ASSERT_EQ(writeHeader(), 0);
}

void newLine(LoggerMachine& m, const char* line, int dir, float start, float inc, int h, int mi,
             int s) {
  m.setLocalTime(2026, 12, 31, h, mi, s, 0);
  std::strcpy(surLine, line);
  lineDir = dir;
  startStation = currStation = start;
  stationInc = inc;
  ASSERT_EQ(writeNewLine(), 0);
}

// LINES.R40: KV40 in Manual mode with configuration 3, so three readings a
// station ('T', '2', '3': 10, 20 and 40 m vertical).  Line 10 east from 0
// by 10 and line 20 west from 200 by -10; a comment, a station record,
// two deleted readings, GPS fixes near and between readings, a sentence
// with a bad checksum and a gap between fixes longer than the limit.
void linesSurvey(LoggerMachine& m) {
  Logging run;
  m.setLocalTime(2026, 12, 31, 9, 0, 0, 0);
  std::strcpy(surLine, "10");
  begin("KV40pro", "LINES.R40", 2, 2, 2, 0);
  numofread = 3;
  sampperread = 1;
  newLine(m, "10", 3, 0, 10, 9, 0, 0);
  // Trigger bit (0x40) set, as in every Manual reading: the marker reads N.
  const char* v10 = "TT-0400";   // vertical 10 m, range 100: 10 mS/m
  const char* v20 = "TD-0410";   // vertical 20 m: 10.25
  const char* v40 = "T\\-0420";  // vertical 40 m: 10.5
  run.gps(gga("090001.00", "4807.000", "01131.000"), at(9, 0, 1, 0));
  run.reading(v10, at(9, 0, 1, 20));
  run.reading(v20, at(9, 0, 1, 40));
  run.reading(v40, at(9, 0, 1, 60));
  run.comment("fence", at(9, 0, 2, 0));
  run.gps(gga("090003.00", "4807.020", "01131.030"), at(9, 0, 3, 0));
  run.reading(v10, at(9, 0, 5, 0));
  run.reading(v20, at(9, 0, 5, 20));
  run.reading(v40, at(9, 0, 5, 40));
  m.setLocalTime(2026, 12, 31, 9, 0, 6, 0);
  currStation = 100;
  ASSERT_EQ(writeNewStation(), 0);
  run.reading(v10, at(9, 0, 7, 0));
  run.reading(v20, at(9, 0, 7, 20));
  run.reading(v40, at(9, 0, 7, 40));
  run.reading(v10, at(9, 0, 8, 0));
  run.reading(v20, at(9, 0, 8, 20));
  run.deleteLast(2);
  run.reading(v10, at(9, 0, 9, 0));
  run.reading(v20, at(9, 0, 9, 20));
  run.reading(v40, at(9, 0, 9, 40));
  run.gps(gga("090009.50", "4807.050", "01131.050", 1, true), at(9, 0, 9, 50));
  run.gps(gga("090010.00", "4807.100", "01131.100"), at(9, 0, 10, 0));

  newLine(m, "20", 0, 200, -10, 9, 1, 0);
  run.reading(v10, at(9, 1, 1, 0));
  run.reading(v20, at(9, 1, 1, 20));
  run.reading(v40, at(9, 1, 1, 40));
  run.gps(gga("090102.00", "4807.200", "01131.000"), at(9, 1, 2, 0));
  run.reading(v10, at(9, 1, 2, 20));
  run.reading(v20, at(9, 1, 2, 40));
  run.reading(v40, at(9, 1, 3, 0));
  run.reading(v10, at(9, 1, 10, 0));  // between fixes 18 s apart: no position
  run.reading(v20, at(9, 1, 10, 20));
  run.reading(v40, at(9, 1, 10, 40));
  run.gps(gga("090120.00", "4807.300", "01130.900"), at(9, 1, 20, 0));
  run.reading(v10, at(9, 1, 20, 30));
  run.reading(v20, at(9, 1, 20, 50));
  run.reading(v40, at(9, 1, 20, 70));
  ASSERT_EQ(closeDataFile(), 0);
}

// NIGHT.R20: KV20 in Auto mode, feet, line N1 north from 0 by 2.5, over
// midnight into the new year; a sentence without a fix.
void nightSurvey(LoggerMachine& m) {
  Logging run;
  m.setLocalTime(2026, 12, 31, 23, 59, 58, 0);
  begin("KV20pro", "NIGHT.R20", 0, 0, 0, 1);
  newLine(m, "N1", 2, 0, 2.5f, 23, 59, 58);
  run.gps(gga("235958.10", "4807.000", "01131.000"), at(23, 59, 58, 10));
  run.reading("Td-0400-0200", at(23, 59, 58, 50));  // marker, vertical, range 100
  run.reading("T$-0410-0190", at(23, 59, 59, 0));
  run.gps(gga("235959.20", "4807.000", "01131.000", 0), at(23, 59, 59, 20));
  run.reading("T$-0420-0180", at(23, 59, 59, 50));
  run.gps(gga("000000.10", "4807.010", "01131.010"), at(0, 0, 0, 10));
  run.reading("T\x04-0430-0170", at(0, 0, 0, 50));  // horizontal
  run.comment("creek", at(0, 0, 0, 60));
  run.reading("T$-0440-0160", at(0, 0, 1, 0));
  ASSERT_EQ(closeDataFile(), 0);
}

struct Result {
  int rc;
  std::string out, err;
};

Result run(std::vector<std::string> args) {
  args.insert(args.begin(), "svexport");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  char *ob = nullptr, *eb = nullptr;
  size_t on = 0, en = 0;
  FILE* out = open_memstream(&ob, &on);
  FILE* err = open_memstream(&eb, &en);
  Result r;
  r.rc = svexportMain(static_cast<int>(argv.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  r.out.assign(ob, on);
  r.err.assign(eb, en);
  std::free(ob);
  std::free(eb);
  return r;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Compares with the checked-in file; SVEXPORT_REGENERATE=1 rewrites it
// (review the diff before committing it).
void golden(const std::string& name, const std::string& text) {
  const std::string path = std::string(EXPORT_GOLDEN_DIR) + "/" + name;
  if (std::getenv("SVEXPORT_REGENERATE")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, slurp(path)) << "differs from " << path;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

// Column c of a CSV row without quoted fields.
std::string column(const std::string& row, int c) {
  std::string r = row;
  if (!r.empty() && r.back() == '\r') r.pop_back();
  size_t from = 0;
  for (int i = 0; i < c; i++) from = r.find(',', from) + 1;
  return r.substr(from, r.find(',', from) - from);
}

int columnOf(const std::string& header, const std::string& name) {
  std::string h = header;
  if (!h.empty() && h.back() == '\r') h.pop_back();
  std::istringstream s(h);
  int i = 0;
  for (std::string f; std::getline(s, f, ','); i++)
    if (f == name) return i;
  return -1;
}

// Column name of the header row to the text of that column in the row.
std::string cell(const std::string& header, const std::string& row, const std::string& name) {
  const int c = columnOf(header, name);
  return c < 0 ? "(no column " + name + ")" : column(row, c);
}

TEST(Export, GoldenCsvAndGeoJson) {
  LoggerMachine m("KV40pro");
  linesSurvey(m);
  nightSurvey(m);
  const Result csv = run({"LINES.R40", "NIGHT.R20"});
  EXPECT_EQ(csv.rc, 0) << csv.err;
  EXPECT_EQ(csv.err,
            "svexport: LINES.R40: logger clock on UTC (from the earliest GPS arrivals; GPS latency "
            "0.00 s applied; 5 fixes, arrivals spread over 0.00 s, 90 % within 0.00 s): times are "
            "in UTC\n"
            "svexport: NIGHT.R20: logger clock on UTC (from the earliest GPS arrivals; GPS latency "
            "0.00 s applied; 2 fixes, arrivals spread over 0.00 s, 90 % within 0.00 s): times are "
            "in UTC\n"
            "svexport: LINES.R40: the logger's date 2026-12-31 (as recorded; GGA sentences carry "
            "no date)\n"
            "svexport: NIGHT.R20: the logger's date 2026-12-31 (as recorded; GGA sentences carry "
            "no date)\n"
            "svexport: 2 GPS sentences skipped: 1 bad checksum, 1 without a fix\n");
  golden("survey.csv", csv.out);
  // The two surveys themselves seed the fuzz target's corpus.
  golden("LINES.R40", m.readFile("LINES.R40"));
  golden("NIGHT.R20", m.readFile("NIGHT.R20"));
  const Result json = run({"--format", "geojson", "LINES.R40", "NIGHT.R20"});
  EXPECT_EQ(json.rc, 0) << json.err;
  golden("survey.geojson", json.out);
  // Every record ends in CR LF, as RFC 4180 has it.
  for (const std::string& l : lines(csv.out)) EXPECT_EQ(l.back(), '\r');
}

// A GGA sentence at a position of either hemisphere, with its checksum.
std::string fixAt(const char* utc, const char* lat, char ns, const char* lon, char ew,
                  const char* alt = "500.0") {
  char body[128];
  std::snprintf(body, sizeof body, "GPGGA,%s,%s,%c,%s,%c,1,07,1.2,%s,M,46.9,M,,", utc, lat, ns, lon,
                ew, alt);
  unsigned sum = 0;
  for (const char* p = body; *p; p++) sum ^= static_cast<unsigned char>(*p);
  char s[160];
  std::snprintf(s, sizeof s, "$%s*%02X", body, sum);
  return s;
}

// Each pair of fixes is 4 s apart, their logger times equal to their UTC
// times, worked by hand:
//   line 1, along the meridian 11 deg 31.000' E, 48 deg 07.000' N (500 m)
//   to 07.400' N (504 m) from 10:00:00 to 10:00:04:
//     10:00:00.00  at the first fix's own time: that fix, 48.1166667
//     10:00:01.00  a quarter of the way: 07.100', 501 m: 48.1183333
//     10:00:03.00  three quarters: 07.300', 503 m: 48.1216667
//     10:00:04.00  the second fix: 48.1233333, 504 m
//     10:00:05.00  a second after the last fix, a quarter of the fix
//                  interval: carried on, 07.500', the altitude of the fix
//   line 2, on the equator across the antimeridian, 179.998 E to 179.998 W:
//     a quarter 179.999, three quarters -179.999 (not through 0)
//   line 3, 89.999 N on the meridians 0 and 180, over the pole:
//     a quarter 89.9995 N on 0, three quarters 89.9995 N on 180 (in raw
//     degrees it would be 89.999 N on 45 and 135)
TEST(Export, InterpolationByHand) {
  LoggerMachine m("KV40pro");
  Logging r;
  begin("KV40pro", "HAND.R40", 0, 0, 2, 0);
  newLine(m, "1", 3, 0, 1, 10, 0, 0);
  r.gps(fixAt("100000", "4807.000", 'N', "01131.000", 'E', "500.0"), at(10, 0, 0, 0));
  r.reading("T4-0100", at(10, 0, 0, 0));
  r.reading("T4-0100", at(10, 0, 1, 0));
  r.reading("T4-0100", at(10, 0, 3, 0));
  r.gps(fixAt("100004", "4807.400", 'N', "01131.000", 'E', "504.0"), at(10, 0, 4, 0));
  r.reading("T4-0100", at(10, 0, 4, 0));
  r.reading("T4-0100", at(10, 0, 5, 0));
  newLine(m, "2", 3, 0, 1, 10, 1, 0);
  r.gps(fixAt("100100", "0000.000", 'N', "17959.880", 'E'), at(10, 1, 0, 0));
  r.reading("T4-0100", at(10, 1, 1, 0));
  r.reading("T4-0100", at(10, 1, 3, 0));
  r.gps(fixAt("100104", "0000.000", 'N', "17959.880", 'W'), at(10, 1, 4, 0));
  newLine(m, "3", 3, 0, 1, 10, 2, 0);
  r.gps(fixAt("100200", "8959.940", 'N', "00000.000", 'E'), at(10, 2, 0, 0));
  r.reading("T4-0100", at(10, 2, 1, 0));
  r.reading("T4-0100", at(10, 2, 3, 0));
  r.gps(fixAt("100204", "8959.940", 'N', "18000.000", 'E'), at(10, 2, 4, 0));
  ASSERT_EQ(closeDataFile(), 0);

  struct Want {
    const char *lat, *lon, *alt, *how;
  };
  const Want want[] = {{"48.1166667", "11.5166667", "500", "fix"},
                       {"48.1183333", "11.5166667", "501", "interpolated"},
                       {"48.1216667", "11.5166667", "503", "interpolated"},
                       {"48.1233333", "11.5166667", "504", "fix"},
                       {"48.125", "11.5166667", "504", "extrapolated"},
                       {"0", "179.999", "500", "interpolated"},
                       {"0", "-179.999", "500", "interpolated"},
                       {"89.9995", "0", "500", "interpolated"},
                       {"89.9995", "180", "500", "interpolated"}};
  for (const char* gap : {"10", "3.99"}) {
    SCOPED_TRACE(gap);
    const Result res = run({"--max-gap", gap, "HAND.R40"});
    ASSERT_EQ(res.rc, 0) << res.err;
    const std::vector<std::string> rows = lines(res.out);
    ASSERT_EQ(rows.size(), 10u);
    const int lat = columnOf(rows[0], "latitude"), lon = columnOf(rows[0], "longitude"),
              alt = columnOf(rows[0], "altitude"), how = columnOf(rows[0], "position");
    for (int i = 0; i < 9; i++) {
      // With fixes more than 3.99 s apart only the fixes themselves remain.
      const bool gone = std::strcmp(gap, "10") != 0 && std::strcmp(want[i].how, "fix") != 0;
      EXPECT_EQ(column(rows[i + 1], lat), gone ? "" : want[i].lat) << i;
      EXPECT_EQ(column(rows[i + 1], lon), gone ? "" : want[i].lon) << i;
      EXPECT_EQ(column(rows[i + 1], alt), gone ? "" : want[i].alt) << i;
      EXPECT_EQ(column(rows[i + 1], how), gone ? "none" : want[i].how) << i;
    }
  }
}

// CLOCK.R40: the logger's clock 1 h 23 min ahead of UTC, just after its
// midnight; one block's time record 0.30 s late.  The offset is the median,
// the times are UTC on the day before, and positions are placed by UTC.
// LOCAL.R40, without GPS, keeps the logger's local time.
TEST(Export, ClockOffsetAndUtc) {
  LoggerMachine m("KV40pro");
  Logging r;
  begin("KV40pro", "CLOCK.R40", 0, 0, 2, 0);
  m.setLocalTime(2027, 1, 1, 0, 30, 0, 0);
  std::strcpy(surLine, "1");
  lineDir = 3;
  startStation = currStation = 0;
  stationInc = 1;
  ASSERT_EQ(writeNewLine(), 0);
  r.gps(fixAt("230701.00", "4807.000", 'N', "01131.000", 'E'), at(0, 30, 1, 0));
  r.reading("T4-0100", at(0, 30, 2, 0));
  r.gps(fixAt("230703.00", "4807.200", 'N', "01131.000", 'E'), at(0, 30, 3, 30));
  r.gps(fixAt("230705.00", "4807.400", 'N', "01131.000", 'E'), at(0, 30, 5, 0));
  r.reading("T4-0100", at(0, 30, 5, 0));
  ASSERT_EQ(closeDataFile(), 0);
  begin("KV40pro", "LOCAL.R40", 0, 0, 2, 0);
  stategps = 0;
  m.setLocalTime(2027, 1, 1, 0, 30, 0, 0);
  ASSERT_EQ(writeNewLine(), 0);
  r.reading("T4-0100", at(0, 30, 2, 0));
  ASSERT_EQ(closeDataFile(), 0);

  const Result res = run({"CLOCK.R40", "LOCAL.R40"});
  ASSERT_EQ(res.rc, 0) << res.err;
  EXPECT_NE(res.err.find("svexport: CLOCK.R40: logger clock 1:23:00.00 ahead of UTC (from the "
                         "earliest GPS arrivals; GPS latency 0.00 s applied; 3 fixes, arrivals "
                         "spread over 0.30 s, 90 % within 0.30 s): times are in UTC\n"),
            std::string::npos)
      << res.err;
  EXPECT_NE(res.err.find("svexport: LOCAL.R40: no GPS fix with a time: times are the logger's "
                         "local clock\n"),
            std::string::npos)
      << res.err;
  const std::vector<std::string> rows = lines(res.out);
  ASSERT_EQ(rows.size(), 4u);
  const std::string& h = rows[0];
  EXPECT_EQ(cell(h, rows[1], "time"), "2026-12-31T23:07:02.00Z");
  EXPECT_EQ(cell(h, rows[1], "time_zone"), "UTC");
  // Half way between the fixes at 23:07:01 and 23:07:03 (by their own UTC).
  EXPECT_EQ(cell(h, rows[1], "latitude"), "48.1183333");
  EXPECT_EQ(cell(h, rows[1], "position"), "interpolated");
  EXPECT_EQ(cell(h, rows[2], "time"), "2026-12-31T23:07:05.00Z");
  EXPECT_EQ(cell(h, rows[2], "position"), "fix");
  EXPECT_EQ(cell(h, rows[2], "latitude"), "48.1233333");
  EXPECT_EQ(cell(h, rows[3], "time"), "2027-01-01T00:30:02.00");
  EXPECT_EQ(cell(h, rows[3], "time_zone"), "local");
}

TEST(Gga, TakenAndSkipped) {
  struct Case {
    std::string sentence;
    GgaResult result;
    double lat, lon;
  };
  const std::string good = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
  std::string lower = good;
  lower.replace(lower.size() - 2, 2, "47");
  const Case cases[] = {
      {good, GGA_OK, 48.1173, 11.5166667},
      {gga("123519", "4807.038", "01131.000", 2), GGA_OK, 48.1173, 11.5166667},
      {"$GNGGA,1,3348.500,S,07030.000,W,1,,,,,,,,*" +
           [] {
             unsigned s = 0;
             for (char c : std::string("GNGGA,1,3348.500,S,07030.000,W,1,,,,,,,,")) s ^= c;
             char t[3];
             std::snprintf(t, sizeof t, "%02x", s);
             return std::string(t);
           }(),
       GGA_OK, -33.8083333, -70.5},
      {good.substr(0, good.size() - 1) + "8", GGA_BAD_CHECKSUM, 0, 0},
      {good.substr(0, good.size() - 3), GGA_BAD_CHECKSUM, 0, 0},
      // The logger loses the last character of a sentence ended by a bare LF.
      {good.substr(0, good.size() - 1), GGA_BAD_CHECKSUM, 0, 0},
      {gga("123519", "4807.038", "01131.000", 0), GGA_NO_FIX, 0, 0},
      {gga("123519", "4860.000", "01131.000"), GGA_BAD_FIELDS, 0, 0},
      {gga("123519", "48O7.038", "01131.000"), GGA_BAD_FIELDS, 0, 0},
      {gga("123519", "", "01131.000"), GGA_BAD_FIELDS, 0, 0},
      {gga("123519", "9107.000", "01131.000"), GGA_BAD_FIELDS, 0, 0},
      {"$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39", GGA_NOT_GGA, 0, 0},
      {"", GGA_NOT_GGA, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    GgaFix f{};
    EXPECT_EQ(parseGga(c.sentence.data(), c.sentence.size(), &f), c.result);
    if (c.result == GGA_OK) {
      EXPECT_NEAR(f.lat, c.lat, 1e-7);
      EXPECT_NEAR(f.lon, c.lon, 1e-7);
    }
  }
  GgaFix f{};
  ASSERT_EQ(parseGga(good.data(), good.size(), &f), GGA_OK);
  EXPECT_EQ(f.quality, 1);
  EXPECT_EQ(f.sats, 8);
  EXPECT_DOUBLE_EQ(f.hdop, 0.9);
  EXPECT_DOUBLE_EQ(f.alt, 545.4);
}

// Damaged copies of NIGHT.R20 (identifier, header, line group at records
// 2..5, then GPS blocks, five readings and a comment): what is reported,
// and how many of its readings still come out.
TEST(Export, DamagedFiles) {
  LoggerMachine m("KV20pro");
  linesSurvey(m);
  nightSurvey(m);
  const std::string base = m.readFile("NIGHT.R20");
  ASSERT_EQ(base.size() % 22, 0u);
  const long records = static_cast<long>(base.size() / 22);
  auto find = [&](char kind, int nth = 1) {
    for (long k = 0; k < records; k++)
      if (base[k * 22] == kind && --nth == 0) return k;
    return -1L;
  };
  auto set = [](std::string s, long at, const std::string& bytes) {
    return s.replace(at, bytes.size(), bytes);
  };
  const long comment = find('C'), reading3 = find('T', 3);
  const std::string rec = std::to_string(records);
  struct Case {
    const char* what;
    std::string bytes;
    std::string report;  // the line on standard error
    int rows;            // readings exported
    int stations;        // of them with a station
  };
  const std::vector<Case> cases = {
      {"a partial record at the end", base + "T$-04",
       "NIGHT.R20: record " + rec + ": the file ends in a partial record of 5 bytes", 5, 5},
      {"a record kind out of place", set(base, comment * 22, "B"),
       "NIGHT.R20: record " + std::to_string(comment) + ": record kind out of place 'B'", 5, 5},
      {"a truncated line group", set(base, 4 * 22, "X"),
       "NIGHT.R20: record 4: truncated line group: no direction record", 5, 0},
      {"a line group cut at the end", base.substr(0, 4 * 22),
       "NIGHT.R20: record 4: truncated line group: no direction record", 0, 0},
      {"a dipole digit beyond the table", set(base, 16, "7"),
       "NIGHT.R20: record 0: dipole digit beyond the table '7'", 5, 5},
      {"a record without its line feed", set(base, reading3 * 22 + 21, " "),
       "NIGHT.R20: record " + std::to_string(reading3) + ": record does not end in a line feed", 5,
       5},
      {"an unknown record kind", set(base, comment * 22, "Q"),
       "NIGHT.R20: record " + std::to_string(comment) + ": unknown record kind 'Q'", 5, 5},
      {"a reading's time stamp", set(base, reading3 * 22 + 13, "25"),
       "NIGHT.R20: record " + std::to_string(reading3) + ": bad time stamp", 5, 5},
      {"another family's identifier", set(base, 0, "XV20"),
       "NIGHT.R20: not a survey data file (unknown identifier in record 0)", 0, 0},
      {"an empty file", "", "NIGHT.R20: empty file", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.writeFile("NIGHT.R20", c.bytes);
    const Result r = run({"NIGHT.R20", "LINES.R40"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("svexport: " + c.report + "\n"), std::string::npos) << r.err;
    // The last line says which input was not read whole, and only that one.
    const std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back().rfind("svexport: 1 of 2 inputs not read whole: NIGHT.R20 (", 0), 0u)
        << err.back();
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_FALSE(rows.empty());
    int n = 0, stations = 0;
    for (size_t i = 1; i < rows.size(); i++) {
      if (column(rows[i], 0) != "NIGHT.R20" || column(rows[i], 5) != "reading") continue;
      n++;
      if (!column(rows[i], 3).empty()) stations++;
    }
    EXPECT_EQ(n, c.rows) << r.out;
    EXPECT_EQ(stations, c.stations);
  }
  // A file that is not there, beside one that is.
  std::remove("NIGHT.R20");
  const Result r = run({"NIGHT.R20", "LINES.R40"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("NIGHT.R20 (cannot open: No such file or directory)"), std::string::npos)
      << r.err;
}

TEST(Export, CommandLine) {
  LoggerMachine m("KV40pro");
  linesSurvey(m);
  nightSurvey(m);
  m.writeFile("notes.txt", "not a survey");

  // A folder stands for its survey files, in name order; -o writes the file
  // whole and leaves nothing else behind.
  mkdir("out", 0777);
  Result r = run({".", "-o", "out/all.csv"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const Result direct = run({"./LINES.R40", "./NIGHT.R20"});
  EXPECT_EQ(slurp("out/all.csv"), direct.out);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator("out")) entries += !e.path().empty();
  EXPECT_EQ(entries, 1);

  // An output that cannot be written: status 2, nothing left behind.
  r = run({"LINES.R40", "-o", "missing/dir/all.csv"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_FALSE(std::filesystem::exists("missing"));

  // Usage errors.
  EXPECT_EQ(run({}).rc, 2);
  EXPECT_EQ(run({"--format", "xml", "LINES.R40"}).rc, 2);
  EXPECT_EQ(run({"--max-gap", "soon", "LINES.R40"}).rc, 2);
  EXPECT_EQ(run({"--bogus"}).rc, 2);

  // One picture per line, with its axes and units.
  r = run({"--svg", "pictures", "LINES.R40", "NIGHT.R20", "-o", "out/x.csv"});
  EXPECT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("pictures"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"LINES-1-10.svg", "LINES-2-20.svg", "NIGHT-1-N1.svg"}));
  // The same file name from another folder: both pictures stay.
  mkdir("copy", 0777);
  m.writeFile("copy/NIGHT.R20", m.readFile("NIGHT.R20"));
  EXPECT_EQ(run({"--svg", "twice", "NIGHT.R20", "copy/NIGHT.R20", "-o", "out/y.csv"}).rc, 0);
  EXPECT_TRUE(std::filesystem::exists("twice/NIGHT-1-N1.svg"));
  EXPECT_TRUE(std::filesystem::exists("twice/NIGHT-1-N1~2.svg"));
  const std::string night = slurp("pictures/NIGHT-1-N1.svg");
  EXPECT_NE(night.find("Station (ft)"), std::string::npos);
  EXPECT_NE(night.find(">mS/m<"), std::string::npos);
  EXPECT_NE(night.find(">ppt<"), std::string::npos);
  EXPECT_NE(night.find("Cond/V (mS/m)"), std::string::npos);
  EXPECT_NE(night.find("<polyline"), std::string::npos);
  const std::string lines10 = slurp("pictures/LINES-1-10.svg");
  EXPECT_NE(lines10.find("Cond/V 40 m (mS/m)"), std::string::npos);
  EXPECT_NE(lines10.find("Station (m)"), std::string::npos);
}

}  // namespace

namespace {

// One reading of every family: the channels land in the family's columns
// with its units, and dipole, marker, range and component come out only
// where the family's status byte carries them.
TEST(Export, EveryFamily) {
  struct Case {
    const char* variant;
    int component;
    std::string coded;
    std::vector<std::pair<const char*, const char*>> cells;  // column, text
  };
  const std::vector<Case> cases = {
      {"KV20pro",
       0,
       "Td-0400-0200",
       {{"cond_v", "10"},
        {"inph_v", "0.5"},
        {"cond_h", ""},
        {"dipole", "Vertical"},
        {"marker", "M"},
        {"range", "100"},
        {"component", ""}}},
      {"KV50Bpro",
       0,
       "T!-0100-0050",
       {{"cond_v", "50"},
        {"inph_v", "0.288"},
        {"dipole", "Vertical"},
        {"marker", "N"},
        {"range", "1000"}}},
      {"KV50Dpro",
       1,
       "T\x03-0100-0050",
       {{"inph_v", "2.88"},
        {"inph_h", "1.44"},
        {"cond_v", ""},
        {"dipole", ""},
        {"range", "1000"},
        {"component", "inphase"}}},
      {"KV50Dpro",
       2,
       "T\x07-0100-0050",
       {{"cond_v", "100"}, {"cond_h", "50"}, {"component", "conductivity"}}},
      {"KV50pro",
       2,
       "T'-0100",
       {{"cond_v", "100"},
        {"dipole", "Vertical"},
        {"range", "1000"},
        {"component", "conductivity"}}},
      {"KV50JDp", 2, "T'-0100", {{"cond_v", "1000"}, {"range", "10000"}}},
      {"KV40pro", 2, "T4-0123", {{"cond_h10", "3.075"}, {"dipole", "Hor-10 m"}, {"range", "100"}}},
      {"KV70pro",
       0,
       "T$-0100-0200",
       {{"quad", "250"}, {"inph", "50"}, {"dipole", ""}, {"marker", "N"}, {"range", "100"}}},
      {"FLO20pro",
       0,
       "T123 456",
       {{"th", "1.23"},
        {"inph", "456"},
        {"dipole", ""},
        {"marker", ""},
        {"range", ""},
        {"component", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + c.coded);
    LoggerMachine m(c.variant);
    Logging logging;
    begin(c.variant, "F.DAT", 0, 0, c.component, 0);
    newLine(m, "1", 3, 0, 1, 12, 0, 0);
    logging.reading(c.coded.c_str(), at(12, 0, 1, 0));
    ASSERT_EQ(closeDataFile(), 0);
    const Result r = run({"F.DAT"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [name, text] : c.cells) EXPECT_EQ(cell(rows[0], rows[1], name), text) << name;
  }
}

}  // namespace

namespace {

// Inputs the exporter must not trip on: an identifier record with damaged
// bytes, known by its family word as the file viewer knows it (the rest
// of the file exported, what was odd said); a FIFO or a device, refused
// with a message rather than read (a FIFO would block for ever).
TEST(Export, OddInputs) {
  LoggerMachine m("KV40pro");
  linesSurvey(m);
  const std::string base = m.readFile("LINES.R40");
  ASSERT_EQ(base.substr(0, 15), "KV40    V125GPS");
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"a pad byte", 5, std::string(1, '\0'),
       "record 0: damaged identifier: 1 byte differ from \"KV40    V125GPS\" (the first at byte 5, "
       "0x00); read as that"},
      {"the GPS letters", 12, "G?S",
       "record 0: damaged identifier: 1 byte differ from \"KV40    V125GPS\" (the first at byte "
       "13, 0x3F); read as that"},
      {"the family word moved", 0, "  KV40",
       "record 0: damaged identifier: 6 bytes differ from \"KV40    V125GPS\" (the first at byte "
       "0, 0x20); read as that"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = base;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    m.writeFile("ODD.R40", bytes);
    const Result r = run({"ODD.R40"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("svexport: ODD.R40: " + c.report + "\n"), std::string::npos) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_FALSE(rows.empty());
    int readings = 0;
    for (size_t i = 1; i < rows.size(); i++)
      readings += column(rows[i], 0) == "ODD.R40" && cell(rows[0], rows[i], "kind") != "comment";
    EXPECT_EQ(readings, 24);
  }

  ASSERT_EQ(mkfifo("PIPE.R40", 0666), 0);
  for (const char* path : {"PIPE.R40", "/dev/zero"}) {
    SCOPED_TRACE(path);
    const Result r = run({path, "LINES.R40"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(std::string("svexport: ") + path +
                         ": not a regular file (a FIFO, device or socket is not read)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lines(r.out).size(), 26u);  // the other file's readings and comment, and the header
  }
}

}  // namespace

namespace {

// ENDS.R40: line A east from 0 by 185 m with fixes at 10:00:00 and
// 10:00:04 along a meridian (0.1' of latitude, 185.3 m, a second), two
// readings and a comment after the last of them; line B with one reading
// and a comment and no fix after them.
void endsSurvey(LoggerMachine& m) {
  Logging r;
  begin("KV40pro", "ENDS.R40", 0, 0, 2, 0);
  newLine(m, "A", 3, 0, 185, 10, 0, 0);
  r.gps(fixAt("100000", "4807.000", 'N', "01131.000", 'E'), at(10, 0, 0, 0));
  r.reading("T4-0100", at(10, 0, 1, 0));
  r.reading("T4-0100", at(10, 0, 2, 0));
  r.comment("gate", at(10, 0, 3, 0));
  r.gps(fixAt("100004", "4807.400", 'N', "01131.000", 'E'), at(10, 0, 4, 0));
  newLine(m, "B", 3, 0, 5, 10, 1, 0);
  r.reading("T4-0100", at(10, 1, 0, 0));
  r.comment("end", at(10, 1, 1, 0));
  ASSERT_EQ(closeDataFile(), 0);
}

// A comment's text is the field computer's code page 437: its letters and
// signs beyond ASCII come out as UTF-8, in CSV and in JSON alike.
TEST(Export, CommentTextFromCodePage437ToUtf8) {
  LoggerMachine m("KV40pro");
  Logging r;
  begin("KV40pro", "CP.R40", 0, 0, 2, 0);
  newLine(m, "A", 3, 0, 1, 10, 0, 0);
  r.reading("T4-0100", at(10, 0, 1, 0));
  r.comment("Gr\x81n 5\xF8 \x9C\xA4", at(10, 0, 2, 0));
  r.comment("\xDA\xCD\xBF \x82t", at(10, 0, 3, 0));
  ASSERT_EQ(closeDataFile(), 0);
  Result out = run({"CP.R40"});
  ASSERT_EQ(out.rc, 0) << out.err;
  const std::vector<std::string> rows = lines(out.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(cell(rows[0], rows[2], "comment"), "Gr\u00fcn 5\u00b0 \u00a3\u00f1");
  EXPECT_EQ(cell(rows[0], rows[3], "comment"), "\u250c\u2550\u2510 \u00e9t");
  out = run({"--format", "geojson", "CP.R40"});
  ASSERT_EQ(out.rc, 0) << out.err;
  EXPECT_NE(out.out.find("\"comment\":\"Gr\u00fcn 5\u00b0 \u00a3\u00f1\""), std::string::npos) << out.out;
}

// Comments are rows and features of their own, at the station and the
// position where they were entered, also after a line's last reading.
TEST(Export, CommentsAndUnits) {
  LoggerMachine m("KV40pro");
  endsSurvey(m);
  Result r = run({"--units-row", "ENDS.R40"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 7u);
  const std::string h = rows[0];
  EXPECT_EQ(cell(h, rows[1], "cond_h10"), "mS/m");
  EXPECT_EQ(cell(h, rows[1], "altitude"), "m");
  EXPECT_EQ(cell(h, rows[1], "time"), "ISO 8601");
  struct Want {
    const char *kind, *line, *station, *comment, *time, *lat, *position;
  };
  const Want want[] = {
      {"reading", "A", "0", "", "2026-12-31T10:00:01.00Z", "48.1183333", "interpolated"},
      {"reading", "A", "185", "", "2026-12-31T10:00:02.00Z", "48.12", "interpolated"},
      {"comment", "A", "185", "gate", "2026-12-31T10:00:03.00Z", "48.1216667", "interpolated"},
      {"reading", "B", "0", "", "2026-12-31T10:01:00.00Z", "", "none"},
      {"comment", "B", "0", "end", "2026-12-31T10:01:01.00Z", "", "none"},
  };
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    const std::string& row = rows[i + 2];
    EXPECT_EQ(cell(h, row, "kind"), want[i].kind);
    EXPECT_EQ(cell(h, row, "line"), want[i].line);
    EXPECT_EQ(cell(h, row, "station"), want[i].station);
    EXPECT_EQ(cell(h, row, "comment"), want[i].comment);
    EXPECT_EQ(cell(h, row, "time"), want[i].time);
    EXPECT_EQ(cell(h, row, "latitude"), want[i].lat);
    EXPECT_EQ(cell(h, row, "position"), want[i].position);
  }

  // In a file of their own, with the same columns.
  r = run({"--comments", "notes.csv", "ENDS.R40"});
  ASSERT_EQ(r.rc, 0) << r.err;
  rows = lines(r.out);
  EXPECT_EQ(rows.size(), 4u);
  for (size_t i = 1; i < rows.size(); i++) EXPECT_EQ(cell(h, rows[i], "kind"), "reading");
  const std::vector<std::string> notes = lines(slurp("notes.csv"));
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], h);
  EXPECT_EQ(cell(h, notes[1], "comment"), "gate");
  EXPECT_EQ(cell(h, notes[2], "comment"), "end");

  // GeoJSON: a comment without a position is a feature without geometry.
  r = run({"--format", "geojson", "ENDS.R40"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":["
                       "11.5166667,48.1216667]},\"properties\":{\"kind\":\"comment\",\"file\":"
                       "\"ENDS.R40\",\"line\":\"A\",\"direction\":\"E\",\"station\":185"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"type\":\"Feature\",\"geometry\":null,\"properties\":{\"kind\":"
                       "\"comment\",\"file\":\"ENDS.R40\",\"line\":\"B\""),
            std::string::npos);
  EXPECT_NE(r.out.find("\"units\":{\"station\":\"see unit\",\"time\":\"ISO 8601\",\"cond_v10\":"
                       "\"mS/m\""),
            std::string::npos);

  // Options that only CSV has.
  EXPECT_EQ(run({"--format", "geojson", "--units-row", "ENDS.R40"}).rc, 2);
}

// Per line: readings, station span, the GPS track, and a warning where the
// two disagree by more than 20 % or a line has no position.
TEST(Export, Summary) {
  LoggerMachine m("KV40pro");
  endsSurvey(m);
  linesSurvey(m);
  nightSurvey(m);
  const Result r = run({"--summary", "ENDS.R40", "LINES.R40", "NIGHT.R20"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::vector<std::string> want = {
      "svexport: ENDS.R40 line A (E): 2 readings, 1 comment, stations 0 .. 185 (185 m), GPS "
      "track 185.3 m over 2 positioned readings",
      // In Auto the stations count readings: nothing to compare.
      "svexport: ENDS.R40 line A: Auto mode: stations count readings, the span is not compared "
      "with the GPS track",
      "svexport: ENDS.R40 line B (E): 1 reading, 1 comment, stations 0 .. 0 (0 m), no GPS "
      "position",
      "svexport: warning: ENDS.R40 line B: readings but no GPS position",
      "svexport: LINES.R40 line 10 (E): 12 readings, 1 comment, stations 0 .. 110 (110 m), GPS "
      "track 203.5 m over 12 positioned readings",
      "svexport: warning: LINES.R40 line 10: Manual mode: station span 110.0 m and GPS track 203.5 m differ "
      "by 46 %: a wrong station increment or a stuck wheel?",
      "svexport: warning: LINES.R40 line 20: readings but no GPS position",
      // 10 ft of stations against a 27.9 m track, without a warning.
      "svexport: NIGHT.R20 line N1 (N): 5 readings, 1 comment, stations 0 .. 10 (10 ft), GPS "
      "track 27.9 m over 5 positioned readings",
      "svexport: NIGHT.R20 line N1: Auto mode: stations count readings, the span is not compared "
      "with the GPS track",
  };
  std::vector<std::string> got;
  for (const std::string& l : lines(r.err))
    if (l.find(" line ") != std::string::npos) got.push_back(l);
  got.erase(std::remove_if(got.begin(), got.end(),
                           [](const std::string& l) {
                             return l.rfind("svexport: LINES.R40 line 20 (W): ", 0) == 0;
                           }),
            got.end());
  EXPECT_EQ(got, want);
}

// A station record breaks the profile's curves; markers and comments are
// marked on it.
TEST(Export, SvgBreaksAndMarks) {
  LoggerMachine m("KV40pro");
  linesSurvey(m);
  nightSurvey(m);
  const Result r = run({"--svg", "pictures", "LINES.R40", "NIGHT.R20", "-o", "x.csv"});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  // Line 10: stations 0, 10, then the station record 100, 110: two pieces
  // of each curve.  Line 20 has no station record: one.
  const std::string l10 = slurp("pictures/LINES-1-10.svg");
  EXPECT_EQ(count(l10, "<polyline fill=\"none\" stroke=\"#1f77b4\""), 2) << l10;
  EXPECT_EQ(count(slurp("pictures/LINES-2-20.svg"), "<polyline fill=\"none\" stroke=\"#1f77b4\""),
            1);
  EXPECT_EQ(count(l10, "<line class=\"comment\""), 1);
  EXPECT_NE(l10.find(">fence</text>"), std::string::npos);
  const std::string night = slurp("pictures/NIGHT-1-N1.svg");
  // One reading with the marker, shown in both panels (mS/m and ppt).
  EXPECT_EQ(count(night, "<path class=\"marker\""), 2);
  EXPECT_EQ(count(night, "<line class=\"comment\""), 2);
  EXPECT_EQ(count(l10, "<path class=\"marker\""), 0);
}

// The output of a command, or "" when it could not run.
std::string command(const std::string& cmd) {
  std::string text;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return text;
  char b[4096];
  for (size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) text.append(b, n);
  pclose(p);
  return text;
}

// Easting and northing through PROJ, checked against PROJ's own cs2cs for
// the same coordinates: 48 deg 07' N 11 deg 31' E in UTM zone 32N
// (EPSG:32632) and 33 deg 48.5' S 70 deg 30' W in the zone --crs utm picks
// for it, 19S (EPSG:32719).
TEST(Export, ProjectedAgainstCs2cs) {
  LoggerMachine m("KV40pro");
  Logging r;
  begin("KV40pro", "NORTH.R40", 0, 0, 2, 0);
  newLine(m, "1", 3, 0, 1, 10, 0, 0);
  r.gps(fixAt("100000", "4807.000", 'N', "01131.000", 'E'), at(10, 0, 0, 0));
  r.reading("T4-0100", at(10, 0, 0, 0));
  ASSERT_EQ(closeDataFile(), 0);
  begin("KV40pro", "SOUTH.R40", 0, 0, 2, 0);
  newLine(m, "1", 3, 0, 1, 10, 0, 0);
  r.gps(fixAt("100000", "3348.500", 'S', "07030.000", 'W'), at(10, 0, 0, 0));
  r.reading("T4-0100", at(10, 0, 0, 0));
  ASSERT_EQ(closeDataFile(), 0);

  struct Case {
    const char* crs;
    const char* file;
    const char* epsg;   // what cs2cs is asked for
    const char* where;  // its input: latitude, longitude
  };
  for (const Case& c : {Case{"EPSG:32632", "NORTH.R40", "EPSG:32632", "48d07'N 11d31'E"},
                        Case{"utm", "SOUTH.R40", "EPSG:32719", "33d48.5'S 70d30'W"}}) {
    SCOPED_TRACE(c.file);
    const Result res = run({"--crs", c.crs, c.file});
    ASSERT_EQ(res.rc, 0) << res.err;
    if (std::string(c.crs) == "utm") {
      EXPECT_NE(res.err.find("svexport: --crs utm: SOUTH.R40: EPSG:32719 (WGS 84 / UTM zone 19S), "
                             "the zone of its first fix"),
                std::string::npos)
          << res.err;
    }
    const std::vector<std::string> rows = lines(res.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(cell(rows[0], rows[1], "position"), "fix");
    m.writeFile("where.txt", std::string(c.where) + "\n");
    const std::string want =
        command(std::string("cs2cs -f %.3f EPSG:4326 ") + c.epsg + " < where.txt");
    ASSERT_FALSE(want.empty()) << "cs2cs (proj-bin) did not run";
    std::istringstream s(want);
    double e = 0, n = 0;
    s >> e >> n;
    ASSERT_GT(e, 100000);
    EXPECT_NEAR(std::stod(cell(rows[0], rows[1], "easting")), e, 0.0015) << want;
    EXPECT_NEAR(std::stod(cell(rows[0], rows[1], "northing")), n, 0.0015) << want;
  }
  // Each file in its own zone, named in a column and on standard error with
  // the operation PROJ used.
  Result res = run({"--crs", "utm", "NORTH.R40", "SOUTH.R40"});
  ASSERT_EQ(res.rc, 0) << res.err;
  std::vector<std::string> rows = lines(res.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(cell(rows[0], rows[1], "crs"), "EPSG:32632");
  EXPECT_EQ(cell(rows[0], rows[2], "crs"), "EPSG:32719");
  EXPECT_GT(std::stod(cell(rows[0], rows[2], "northing")), 6e6);  // not -15 million in 32N
  EXPECT_NE(res.err.find("svexport: SOUTH.R40: to EPSG:32719 through \"UTM zone 19S\", accuracy 0 m\n"),
            std::string::npos)
      << res.err;
  // A system for somewhere else: said, with its area of use.
  res = run({"--crs", "EPSG:27700", "NORTH.R40"});
  EXPECT_EQ(res.rc, 0);
  EXPECT_NE(res.err.find("svexport: warning: NORTH.R40: its fixes (latitude 48.1167 .. 48.1167, "
                         "longitude 11.5167 .. 11.5167) lie outside the area of use of EPSG:27700 "
                         "(United Kingdom"),
            std::string::npos)
      << res.err;
  EXPECT_NE(res.err.find("svexport: NORTH.R40: to EPSG:27700 through \""), std::string::npos);
  EXPECT_EQ(run({"--crs", "utm", "SOUTH.R40"}).err.find("warning"), std::string::npos);
  // A bare number: the code it likely means.
  res = run({"--crs", "32632", "NORTH.R40"});
  EXPECT_EQ(res.rc, 2);
  EXPECT_NE(res.err.find("(EPSG:32632?)"), std::string::npos) << res.err;
  EXPECT_EQ(run({"--crs", "EPSG:999999", "NORTH.R40"}).rc, 2);
  EXPECT_EQ(run({"--crs", "EPSG:4326", "NORTH.R40"}).rc, 2);  // not projected
}

// Each layer of "ogrinfo -so -al": its name to the lines describing it.
std::map<std::string, std::string> ogrLayers(const std::string& path) {
  const std::string text = command("ogrinfo -so -al " + path + " 2>&1");
  std::map<std::string, std::string> layers;
  std::string name;
  for (const std::string& l : lines(text)) {
    if (l.rfind("Layer name: ", 0) == 0) name = l.substr(12);
    if (!name.empty()) layers[name] += l + "\n";
  }
  return layers;
}

// The GeoPackage as GDAL's own ogrinfo (gdal-bin) reads it: the three
// layers with their feature counts and fields, in WGS 84 or in --crs.
TEST(Export, GeoPackage) {
  LoggerMachine m("KV40pro");
  linesSurvey(m);
  nightSurvey(m);
  mkdir("out", 0777);
  Result r = run({"--format", "gpkg", "-o", "out/survey.gpkg", "LINES.R40", "NIGHT.R20"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("out"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"survey.gpkg"});  // nothing else left
  auto layers = ogrLayers("out/survey.gpkg");
  ASSERT_EQ(layers.size(), 3u) << command("ogrinfo -so -al out/survey.gpkg 2>&1");
  // 24 + 5 readings, 2 comments; tracks of the lines with two positions or
  // more (line 20 has none).
  EXPECT_NE(layers["points"].find("Feature Count: 29\n"), std::string::npos) << layers["points"];
  EXPECT_NE(layers["comments"].find("Feature Count: 2\n"), std::string::npos);
  EXPECT_NE(layers["lines"].find("Feature Count: 2\n"), std::string::npos);
  EXPECT_NE(layers["points"].find("Geometry: Point"), std::string::npos);
  EXPECT_NE(layers["lines"].find("Geometry: Line String"), std::string::npos);
  EXPECT_NE(layers["points"].find("\"WGS 84\""), std::string::npos);
  for (const char* field : {"cond_v20: Real", "inph_v: Real", "position: String", "time: DateTime",
                            "reading: Integer", "fix_qual: Integer", "value: Real"})
    EXPECT_NE(layers["points"].find(field), std::string::npos) << field;
  // Values as the CSV has them, not a float's noise; times a GIS can
  // filter and animate by (UTC: +00).
  const std::string night =
      command("ogrinfo -q -al out/survey.gpkg points -where \"file='NIGHT.R20'\" 2>&1");
  for (const char* value : {"inph_v (Real) = 0.475\n", "time (DateTime) = 2026/12/31 23:59:59.500+00\n",
                            "latitude (Real) = 48.1167417\n", "value (Real) = 10.25\n",
                            "channel (String) = cond_v\n"})
    EXPECT_NE(night.find(value), std::string::npos) << value << night;
  EXPECT_NE(layers["comments"].find("comment: String"), std::string::npos);
  // The units, in the layer's description.
  EXPECT_NE(layers["points"].find("cond_v20 = Cond/V 20 m (mS/m);"), std::string::npos);

  // Every layer goes to a Shapefile with its field names as they are (at
  // most 10 characters, the format's limit).
  const std::string shp = command("ogr2ogr -f 'ESRI Shapefile' out/shp out/survey.gpkg 2>&1; "
                                  "ogrinfo -so -al out/shp/lines.shp; ogrinfo -so -al out/shp/points.shp");
  EXPECT_EQ(shp.find("aundered"), std::string::npos) << shp;
  for (const char* field : {"first_stn: Real", "last_stn: Real", "fix_qual: Integer", "satellites:"})
    EXPECT_NE(shp.find(field), std::string::npos) << field << shp;
  std::filesystem::remove_all("out/shp");

  r = run({"--format", "gpkg", "--crs", "EPSG:32632", "-o", "out/utm.gpkg", "LINES.R40"});
  ASSERT_EQ(r.rc, 0) << r.err;
  layers = ogrLayers("out/utm.gpkg");
  EXPECT_NE(layers["points"].find("UTM zone 32N"), std::string::npos) << layers["points"];
  EXPECT_NE(layers["points"].find("easting: Real"), std::string::npos);
  // Extent: eastings and northings, not degrees.
  EXPECT_NE(layers["points"].find("Extent: (687"), std::string::npos) << layers["points"];
  // One field grids the survey: every reading fills `value` (10, 10.25 and
  // 10.5 mS/m at 10, 20 and 40 m), where one channel's column would be
  // empty in two rows of three and gdal_grid would take those for zero.
  struct Grid {
    const char *field, *where, *mean;
  };
  for (const Grid& g : {Grid{"value", "", "STATISTICS_MEAN=10.25\n"},
                        Grid{"value", "-where \"channel='cond_v40'\"", "STATISTICS_MEAN=10.5\n"}}) {
    SCOPED_TRACE(std::string(g.field) + " " + g.where);
    std::remove("out/grid.tif");
    std::remove("out/grid.tif.aux.xml");  // the statistics of the grid before
    const std::string grid = command(std::string("gdal_grid -q -l points -zfield ") + g.field + " " +
                                     g.where +
                                     " -a average:radius1=1000:radius2=1000:nodata=-9999 -outsize 1 1"
                                     " out/utm.gpkg out/grid.tif 2>&1 && gdalinfo -stats out/grid.tif");
    EXPECT_NE(grid.find(g.mean), std::string::npos) << grid;
  }
  std::remove("out/grid.tif");
  std::remove("out/grid.tif.aux.xml");

  // No -o, or a folder that is not there: status 2, nothing left behind.
  EXPECT_EQ(run({"--format", "gpkg", "LINES.R40"}).rc, 2);
  EXPECT_EQ(run({"--format", "gpkg", "-o", "missing/x.gpkg", "LINES.R40"}).rc, 2);
  EXPECT_FALSE(std::filesystem::exists("missing"));
}

// Every output, whatever is at its path: a regular file or a new name gets
// a complete new file; a FIFO or a character device is written into and
// stays what it was; a link is followed to its file; a link to nothing, a
// link to a folder and a folder are refused and left as they were.  No
// temporary file is left behind.
TEST(Export, OutputPaths) {
  LoggerMachine m("KV40pro");
  linesSurvey(m);
  struct Output {
    const char* name;
    std::vector<std::string> args;  // "@" is the path under test
    const char* path;               // that path, in the case's folder
    std::string starts;             // what the bytes written begin with
  };
  const Output outputs[] = {
      {"-o", {"-o", "@", "LINES.R40"}, "out", "file,line,"},
      {"--comments", {"--comments", "@", "-o", "rows.csv", "LINES.R40"}, "out", "file,line,"},
      {"--svg", {"--svg", "pics", "-o", "rows.csv", "LINES.R40"}, "pics/LINES-1-10.svg", "<?xml"},
      {"gpkg",
       {"--format", "gpkg", "-o", "@", "LINES.R40"},
       "out",
       std::string("SQLite format 3\0", 16)},
  };
  enum Kind { REGULAR, NEW, FIFO, CHAR_DEVICE, LINK_TO_FILE, DANGLING, LINK_TO_DIR, DIR };
  const struct {
    Kind kind;
    const char* name;
  } kinds[] = {{REGULAR, "regular file"},
               {NEW, "new name"},
               {FIFO, "FIFO"},
               {CHAR_DEVICE, "character device"},
               {LINK_TO_FILE, "link to a file"},
               {DANGLING, "link to nothing"},
               {LINK_TO_DIR, "link to a folder"},
               {DIR, "folder"}};
  auto entries = [](const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  };
  int n = 0;
  for (const Output& o : outputs) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(o.name) + " onto a " + k.name);
      const std::string dir = "paths" + std::to_string(n++);
      ASSERT_TRUE(std::filesystem::create_directories(dir + "/pics"));
      ASSERT_EQ(chdir(dir.c_str()), 0);
      std::filesystem::create_symlink("../LINES.R40", "LINES.R40");
      const std::string p = o.path;
      const std::string& starts = o.starts;
      switch (k.kind) {
        case REGULAR:
          std::ofstream(p) << "old";
          break;
        case NEW:
          break;
        case FIFO:
          ASSERT_EQ(mkfifo(p.c_str(), 0666), 0);
          break;
        case CHAR_DEVICE:
          // A node of the null device of our own: the machine's is never
          // at stake.
          if (mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            ASSERT_EQ(chdir(".."), 0);
            continue;  // not root: no node of our own
          }
          break;
        case LINK_TO_FILE:
          std::ofstream("real") << "old";
          std::filesystem::create_symlink(p.find('/') == std::string::npos ? "real" : "../real", p);
          break;
        case DANGLING:
          std::filesystem::create_symlink("nowhere/x", p);
          break;
        case LINK_TO_DIR:
          std::filesystem::create_directory("adir");
          std::filesystem::create_symlink(p.find('/') == std::string::npos ? "adir" : "../adir", p);
          break;
        case DIR:
          std::filesystem::create_directory(p);
          break;
      }
      const std::vector<std::string> before = entries(".");
      // The FIFO's reader: what comes until the writer closes it, or until
      // the export is over and nothing more comes (a FIFO replaced by a
      // file sees no writer at all).
      std::string fromFifo;
      std::atomic<bool> over{false};
      std::thread reader;
      if (k.kind == FIFO)
        reader = std::thread([&] {
          const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK);
          char buf[65536];
          for (;;) {
            pollfd pf{fd, POLLIN, 0};
            const bool was = over;
            if (poll(&pf, 1, 100) > 0) {
              const ssize_t got = read(fd, buf, sizeof buf);
              if (got > 0) {
                fromFifo.append(buf, static_cast<size_t>(got));
                continue;
              }
              if (pf.revents & POLLHUP) break;
            }
            if (was) break;
          }
          close(fd);
        });
      std::vector<std::string> args = o.args;
      for (std::string& a : args)
        if (a == "@") a = p;
      const Result r = run(args);
      if (k.kind == FIFO) {
        over = true;
        reader.join();
      }
      struct stat st;
      const bool there = lstat(p.c_str(), &st) == 0;
      switch (k.kind) {
        case REGULAR:
        case NEW:
          EXPECT_EQ(r.rc, 0) << r.err;
          ASSERT_TRUE(there && S_ISREG(st.st_mode));
          EXPECT_EQ(slurp(p).rfind(starts, 0), 0u) << slurp(p).substr(0, 40);
          break;
        case FIFO:
          EXPECT_EQ(r.rc, 0) << r.err;
          ASSERT_TRUE(there && S_ISFIFO(st.st_mode));
          EXPECT_EQ(fromFifo.rfind(starts, 0), 0u) << fromFifo.substr(0, 40);
          break;
        case CHAR_DEVICE:
          EXPECT_EQ(r.rc, 0) << r.err;
          ASSERT_TRUE(there && S_ISCHR(st.st_mode));
          EXPECT_EQ(st.st_rdev, makedev(1, 3));
          break;
        case LINK_TO_FILE:
          EXPECT_EQ(r.rc, 0) << r.err;
          ASSERT_TRUE(there && S_ISLNK(st.st_mode));
          EXPECT_EQ(slurp("real").rfind(starts, 0), 0u) << slurp("real").substr(0, 40);
          break;
        case DANGLING:
        case LINK_TO_DIR:
        case DIR:
          EXPECT_EQ(r.rc, 2) << r.err;
          EXPECT_TRUE(there && (k.kind == DIR ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode)));
          EXPECT_NE(r.err.find(k.kind == DANGLING ? "a symbolic link to nothing" : "is a folder"),
                    std::string::npos)
              << r.err;
          EXPECT_FALSE(std::filesystem::exists("nowhere"));
          if (k.kind == LINK_TO_DIR) {
            EXPECT_TRUE(std::filesystem::is_empty("adir"));
          }
          break;
      }
      // Nothing beside it left over (a new name and outputs beside the
      // one under test aside).
      std::vector<std::string> after = entries("."), extra;
      for (const std::string& e : after)
        if (std::find(before.begin(), before.end(), e) == before.end() && e != "rows.csv" && e != p)
          extra.push_back(e);
      EXPECT_TRUE(extra.empty()) << extra.front();
      std::vector<std::string> pics = entries("pics");
      for (const std::string& e : pics) EXPECT_EQ(e.find(".svg."), std::string::npos) << e;
      ASSERT_EQ(chdir(".."), 0);
    }
  }
}

// The --svg folder itself: a link to a folder is followed; a link to
// nothing and a file are refused.
TEST(Export, SvgFolderPaths) {
  LoggerMachine m("KV40pro");
  linesSurvey(m);
  std::filesystem::create_directory("real");
  std::filesystem::create_symlink("real", "tofolder");
  std::filesystem::create_symlink("nowhere", "tonothing");
  std::ofstream("afile") << "old";
  Result r = run({"--svg", "tofolder", "-o", "x.csv", "LINES.R40"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file("real/LINES-1-10.svg"));
  r = run({"--svg", "tonothing", "-o", "x.csv", "LINES.R40"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("tonothing: a symbolic link to nothing"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists("nowhere"));
  r = run({"--svg", "afile", "-o", "x.csv", "LINES.R40"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("afile: not a folder"), std::string::npos) << r.err;
  EXPECT_EQ(slurp("afile"), "old");
}

// GeoJSON as converters take it: the tracks apart from the points with
// --lines (a Shapefile holds one kind of geometry, and ogr2ogr stops at the
// first feature of another), and a track across the antimeridian cut there
// into a MultiLineString.  Both go to a Shapefile and back whole.
TEST(Export, GeoJsonForConverters) {
  LoggerMachine m("KV40pro");
  Logging r;
  begin("KV40pro", "DATE.R40", 0, 0, 2, 0);
  newLine(m, "1", 3, 0, 1, 10, 0, 0);
  r.gps(fixAt("100000", "1000.000", 'S', "17959.880", 'E'), at(10, 0, 0, 0));
  r.reading("T4-0100", at(10, 0, 1, 0));
  r.reading("T4-0100", at(10, 0, 3, 0));
  r.gps(fixAt("100004", "1000.040", 'S', "17959.880", 'W'), at(10, 0, 4, 0));
  r.reading("T4-0100", at(10, 0, 4, 0));
  newLine(m, "2", 3, 0, 1, 10, 1, 0);
  r.gps(fixAt("100100", "1000.000", 'S', "17959.000", 'E'), at(10, 1, 0, 0));
  r.reading("T4-0100", at(10, 1, 0, 0));
  r.reading("T4-0100", at(10, 1, 2, 0));
  r.gps(fixAt("100104", "1000.000", 'S', "17959.100", 'E'), at(10, 1, 4, 0));
  r.reading("T4-0100", at(10, 1, 4, 0));
  ASSERT_EQ(closeDataFile(), 0);
  mkdir("out", 0777);
  const Result res = run({"--format", "geojson", "--lines", "out/lines.geojson", "-o",
                          "out/points.geojson", "DATE.R40"});
  ASSERT_EQ(res.rc, 0) << res.err;
  const std::string pts = slurp("out/points.geojson"), lns = slurp("out/lines.geojson");
  EXPECT_EQ(pts.find("LineString"), std::string::npos);
  EXPECT_EQ(lns.find("Point"), std::string::npos);
  // Line 1: from 179.998 E to 179.998 W, 10 deg 00.000' to 00.040' S,
  // readings a quarter and three quarters of the way and at the end: on
  // the antimeridian half way, at 10 deg 00.020' S.
  EXPECT_NE(lns.find("{\"type\":\"MultiLineString\",\"coordinates\":[[[179.999,-10.0001667],"
                     "[180,-10.0003333]],[[-180,-10.0003333],[-179.999,-10.0005],"
                     "[-179.998,-10.0006667]]]}"),
            std::string::npos)
      << lns;
  EXPECT_NE(lns.find("{\"type\":\"LineString\",\"coordinates\":[[179.9833333,-10],"),
            std::string::npos)
      << lns;
  for (const char* kind : {"points", "lines"}) {
    SCOPED_TRACE(kind);
    const std::string o = std::string("out/") + kind;
    const std::string back = command("ogr2ogr -f 'ESRI Shapefile' " + o + ".shp " + o +
                                     ".geojson 2>&1 && ogr2ogr -f GeoJSON " + o + "-back.geojson " +
                                     o + ".shp 2>&1 && ogrinfo -so -al " + o + "-back.geojson");
    EXPECT_NE(back.find(std::strcmp(kind, "points") ? "Feature Count: 2\n" : "Feature Count: 6\n"),
              std::string::npos)
        << back;
    EXPECT_EQ(back.find("aundered"), std::string::npos) << back;  // no name cut to 10 characters
  }
}

// ---- Against the true track ---------------------------------------------------

// A survey whose true track is known: an antenna walking two lines (east,
// then back west 5 m further north) on a gentle wiggle, the receiver's GGA
// sentences (as the GPS simulator words them, NMEA rounding included) for
// every whole second of UTC, each reaching the logger `latency` seconds
// after its fix and up to 30 ms later still; ten instrument lines a second,
// each stamped within 10 ms of being sent.  The sensor may ride `layback`
// metres behind the antenna.  Each reading's truth is where the sensor was
// when its line was sent.
struct Truth {
  double lat0, lon0;    // where line 1 starts
  double speed;         // m/s
  double latency;       // s
  double clockAhead;    // hours the logger clock runs ahead of UTC
  double layback = 0;   // m
  std::vector<std::pair<double, double>> readings = {}, comments = {};  // true lat, lon in row order
  int beyondReach = 0;  // readings more than half a fix interval outside their line's fixes
};

constexpr double M_PER_DEG = 111320.0;
constexpr int64_t T0 = 20 * 3600;  // 20:00:00 UTC on 2027-01-04,
constexpr int64_t DAY0 = 20822;    // days after 1970-01-01

// Antenna at t seconds after T0: north and east metres from the start, and
// the velocity.
void antenna(const Truth& w, double t, double* north, double* east, double* vn, double* ve) {
  const double len = 60 * w.speed, wig = 2.0, om = 2 * M_PI / 40;
  if (t < 65) {
    *east = w.speed * t, *ve = w.speed;
    *north = wig * std::sin(om * t), *vn = wig * om * std::cos(om * t);
  } else {
    const double u = t - 70;
    *east = len - w.speed * u, *ve = -w.speed;
    *north = 5 + wig * std::sin(om * u), *vn = wig * om * std::cos(om * u);
  }
}

void sensorAt(const Truth& w, double t, double* lat, double* lon) {
  double n, e, vn, ve;
  antenna(w, t, &n, &e, &vn, &ve);
  const double v = std::hypot(vn, ve);
  n -= w.layback * vn / v;
  e -= w.layback * ve / v;
  *lat = w.lat0 + n / M_PER_DEG;
  *lon = w.lon0 + e / (M_PER_DEG * std::cos(w.lat0 * M_PI / 180));
}

// Logger clock text of a UTC time (seconds after T0), cut to hundredths as
// the DOS clock gives it.
dostime loggerAt(const Truth& w, double t, int* day) {
  const int64_t h = static_cast<int64_t>(
      std::floor((DAY0 * 86400.0 + T0 + t + w.clockAhead * 3600) * 100));
  *day = static_cast<int>(h / 8640000);
  const int64_t tod = h % 8640000;
  return at(static_cast<int>(tod / 360000), static_cast<int>(tod / 6000 % 60),
            static_cast<int>(tod / 100 % 60), static_cast<int>(tod % 100));
}

void recordTruth(LoggerMachine& m, Truth& w, const char* name) {
  Logging run;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> gpsWait(0, 0.03), lineWait(0, 0.01);
  struct Event {
    double logger;  // UTC seconds of its time stamp
    int kind;       // 0 GPS, 1 reading, 2 comment
    double truth;   // UTC seconds it stands for
  };
  begin("KV40pro", name, 0, 0, 2, 0);
  for (int line = 0; line < 2; line++) {
    // Recording from 0.35 s to 60.35 s of each line's walk: readings
    // before the first fix and after the last of the line.
    const double from = line == 0 ? 0.35 : 70.35, to = from + 60;
    std::vector<Event> ev;
    double firstFix = 1e9, lastFix = -1e9;
    for (int k = static_cast<int>(from) - 1; k <= static_cast<int>(to) + 1; k++) {
      const double arrive = k + w.latency + gpsWait(rng);
      if (arrive >= from && arrive < to) {
        ev.push_back({arrive, 0, static_cast<double>(k)});
        firstFix = std::min(firstFix, static_cast<double>(k));
        lastFix = k;
      }
    }
    for (double s = from; s < to - 1e-9; s += 0.1) {
      ev.push_back({s + lineWait(rng), 1, s});
      w.beyondReach += s < firstFix - 0.5 || s > lastFix + 0.5;
    }
    ev.push_back({from + 30.05 + 0.01, 2, from + 30.05});
    std::sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) { return a.logger < b.logger; });
    int day;
    const dostime start = loggerAt(w, from - 0.2, &day);
    int y, mo, d;
    {
      int64_t z = day + 719468;
      const int64_t era = z / 146097;
      const unsigned doe = static_cast<unsigned>(z - era * 146097);
      const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      const unsigned mp = (5 * doy + 2) / 153;
      d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
      mo = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
      y = static_cast<int>(yoe + era * 400 + (mo <= 2));
    }
    m.setLocalTime(y, mo, d, start.ti_hour, start.ti_min, start.ti_sec, start.ti_hund);
    std::strcpy(surLine, line == 0 ? "1" : "2");
    lineDir = line == 0 ? 3 : 0;
    startStation = currStation = 0;
    stationInc = 1;
    ASSERT_EQ(writeNewLine(), 0);
    for (const Event& e : ev) {
      const dostime stamp = loggerAt(w, e.logger, &day);
      double lat, lon;
      if (e.kind == 0) {
        double n, east, vn, ve;
        antenna(w, e.truth, &n, &east, &vn, &ve);
        sim::GpsFix f;
        f.lat = w.lat0 + n / M_PER_DEG;
        f.lon = w.lon0 + east / (M_PER_DEG * std::cos(w.lat0 * M_PI / 180));
        const int64_t u = (T0 + static_cast<int64_t>(e.truth)) % 86400;
        f.hour = static_cast<int>(u / 3600), f.minute = static_cast<int>(u / 60 % 60);
        f.second = static_cast<int>(u % 60), f.hundredths = 0;
        std::string s = sim::nmeaSentence(sim::ggaBody(f));
        s.resize(s.size() - 2);  // stored without its CR LF
        run.gps(s, stamp);
        continue;
      }
      sensorAt(w, e.truth, &lat, &lon);
      if (e.kind == 1) {
        run.reading("T4-0100", stamp);
        w.readings.push_back({lat, lon});
      } else {
        run.comment("tree", stamp);
        w.comments.push_back({lat, lon});
      }
    }
  }
  ASSERT_EQ(closeDataFile(), 0);
}

struct Errors {
  double median = 0, p95 = 0, max = 0;
  int none = 0;
};

// Metres between each exported row of a kind and its truth.
Errors errorsOf(const Truth& w, const Result& res, const char* kind) {
  const std::vector<std::string> rows = lines(res.out);
  const auto& truth = std::strcmp(kind, "reading") == 0 ? w.readings : w.comments;
  std::vector<double> e;
  Errors r;
  size_t i = 0;
  for (size_t k = 1; k < rows.size(); k++) {
    if (cell(rows[0], rows[k], "kind") != kind) continue;
    if (i >= truth.size()) break;
    const auto [lat, lon] = truth[i++];
    if (cell(rows[0], rows[k], "latitude").empty()) {
      r.none++;
      continue;
    }
    const double dn = (std::stod(cell(rows[0], rows[k], "latitude")) - lat) * M_PER_DEG;
    const double de = (std::stod(cell(rows[0], rows[k], "longitude")) - lon) * M_PER_DEG *
                      std::cos(lat * M_PI / 180);
    e.push_back(std::hypot(dn, de));
  }
  EXPECT_EQ(i, truth.size()) << kind << " rows";
  std::sort(e.begin(), e.end());
  if (!e.empty()) {
    r.median = e[e.size() / 2];
    r.p95 = e[e.size() * 95 / 100];
    r.max = e.back();
  }
  return r;
}

// Each case: the survey, the options, and the bounds of the reading errors
// (metres); a lower bound shows the shift a wrong clock puts in.
TEST(Export, PositionsAgainstTheTrueTrack) {
  struct Case {
    const char* what;
    double speed, latency, ahead, layback;
    std::vector<std::string> options;
    double medianMin, medianMax, p95Max;
  };
  const Case cases[] = {
      {"walking, latency given", 1.2, 0.5, 0, 0, {"--gps-latency", "0.5"}, 0, 0.1, 0.2},
      {"walking, latency not given", 1.2, 0.5, 0, 0, {}, 0.45, 1, 1},
      {"walking, clock right", 1.2, 0.5, 0, 0, {"--clock-right"}, 0, 0.1, 0.2},
      {"towed sled, latency given", 4, 0.5, 0, 0, {"--gps-latency", "0.5"}, 0, 0.15, 0.3},
      {"towed sled, latency not given", 4, 0.5, 0, 0, {}, 1.5, 3, 3},
      {"sled 2 m behind, layback given", 4, 0.5, 0, 2, {"--gps-latency", "0.5", "--layback", "2"},
       0, 0.15, 0.3},
      {"sled 2 m behind, no layback", 4, 0.5, 0, 2, {"--gps-latency", "0.5"}, 1.8, 2.2, 2.3},
      {"Auckland summer time", 1.2, 0.5, 13, 0, {"--gps-latency", "0.5"}, 0, 0.1, 0.2},
      {"Auckland, latency not given", 1.2, 0.5, 13, 0, {}, 0.45, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggerMachine m("KV40pro");
    Truth w{c.ahead ? -36.85 : 45.5, c.ahead ? 174.76 : 9.2, c.speed, c.latency, c.ahead, c.layback};
    recordTruth(m, w, "TRUTH.R40");
    std::vector<std::string> args = c.options;
    args.push_back("TRUTH.R40");
    const Result res = run(args);
    ASSERT_EQ(res.rc, 0) << res.err;
    const Errors e = errorsOf(w, res, "reading");
    std::printf("%-32s median %.3f  p95 %.3f  max %.3f m  no position %d of %zu\n", c.what,
                e.median, e.p95, e.max, e.none, w.readings.size());
    if (c.medianMin == 0)
      EXPECT_EQ(e.none, w.beyondReach);
    else
      EXPECT_LE(e.none, w.beyondReach);
    EXPECT_GE(e.median, c.medianMin);
    EXPECT_LE(e.median, c.medianMax);
    EXPECT_LE(e.p95, c.p95Max);
    // The comments are placed by their time like the readings.
    const Errors ce = errorsOf(w, res, "comment");
    EXPECT_EQ(ce.none, 0);
    EXPECT_LE(ce.max, std::max(c.p95Max, c.medianMax + 0.3));
    EXPECT_LE(e.max, c.p95Max + 0.2);
    // The first reading's date is the UTC date of the walk.
    const std::vector<std::string> rows = lines(res.out);
    EXPECT_EQ(cell(rows[0], rows[1], "time").substr(0, 11), "2027-01-04T") << rows[1];
  }
}

}  // namespace

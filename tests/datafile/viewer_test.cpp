// The View File Menu on the fake machine, both field computers: the screen,
// the station of every reading in both directions, lines, and damaged files.
#include "datafile/viewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/console.h"
#include "shell/kv50.h"
#include "support/datafiles.h"
#include "support/logger_machine.h"

namespace {

// Most tests below run once per entry, each time on a new LoggerMachine, so no screen or file is
// carried from one target to the other.
const char* const kTargets[] = {"KV40pro", "KV40alg"};

// Inside width of the frame. With the border characters that side adds, a row is 24 columns wide.
const std::string H(22, '\xCD');
std::string side(const std::string& inside) {
  return "\xBA" + inside + "\xBA";
}
// Positions are frame columns counted from 1. Column 1 is the border, so column 2 is inside[0] and
// a text at column 5 starts at inside[3]. A text must end by column 23, or the replacement would
// lengthen the row and shift its right border.
std::string row(std::vector<std::pair<int, std::string>> texts) {
  std::string inside(22, ' ');
  for (const auto& t : texts)
    inside.replace(static_cast<size_t>(t.first - 2), t.second.size(), t.second);
  return side(inside);
}

std::string fmt(const char* f, double v) {
  char s[64];
  std::snprintf(s, sizeof s, f, v);
  return s;
}

// What the operator sees of the record on screen, or the message box.
std::string observe(const LoggerMachine& m) {
  // A box is known by reverse video at column 3 of row 12 or 13, and it is looked for first
  // because it hides what lies beneath. A comment on row 13 is not taken for one, since its
  // reverse text starts at column 8.
  if (m.reverse(12, 3)) return "[" + m.frameText(12, 3, 20) + "]";
  if (m.reverse(13, 3)) return "[" + m.frameText(13, 3, 20) + "]";
  std::string line = m.frameText(5, 10, 8);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The 14 columns hold the station label and its number, the same width that R builds from 5
  // characters of label and 9 of number.
  std::string s = line + "|" + m.frameText(6, 4, 14);
  if (m.reverse(13, 8)) s += "|" + m.frameText(13, 8, 11);
  // Blank label columns on row 7 mean that no value is shown, as with a comment or a line without
  // readings.
  if (m.frameText(7, 3, 4) == "    ") s += "|no values";
  return s;
}
// A reading at station st of line ln; index 0 when one reading per station.
std::string R(const char* ln, double st, int index = 0) {
  // Both labels are five characters long, so R("10", 10) gives "10|Stn :    10.00" and R("10", 10,
  // 2) gives "10|St 2:    10.00".
  return std::string(ln) + "|" + (index ? "St " + std::to_string(index) + ":" : "Stn :") +
         fmt("%9.2f", st);
}
// What observe returns for a comment: the station of the place where it stands, the text padded or
// cut to 11 columns, and no values.
std::string C(const char* ln, double st, const char* text) {
  std::string t(text);
  t.resize(11, ' ');
  return R(ln, st) + "|" + t + "|no values";
}
// Only the first text row of each box, 20 columns between the brackets; the blanks count in the
// comparison.
const std::string kLast = "[  Last reading in   ]";
const std::string kFirst = "[  First reading in  ]";
const std::string kNoMore = "[  No more readings  ]";

// Views name with the keys, noting the screen before the first key and
// after each; F2 leaves at the end.
std::vector<std::string> walk(LoggerMachine& m, const char* name, const std::vector<Key>& keys) {
  std::vector<std::string> seen;
  auto look = [&] { seen.push_back(observe(m)); };
  m.snapshot(look);
  for (const Key& k : keys) {
    m.keys({k});
    m.snapshot(look);
  }
  m.keys({f2});
  viewfile(name);
  return seen;
}

const char* kT = "T4-0123";  // Horizontal, 10 m, range 4: 3.08 mS/m

TEST(Viewer, ScreenExactlyOnBothTargets) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    Pro4000_AutoPanOff();
    {
      SurveyFile f("F.R40");
      f.reading(kT);
      f.reading(kKV40Reading[2]);
    }
    // The expectations sit in a callback that would pass silently if it never ran; this flag
    // proves that it did.
    bool seen = false;
    m.snapshot([&] {
      seen = true;
      // All 16 rows start as empty frame rows and the indexes count from 0, so rows[6] is frame
      // row 7. Rows not filled in below must be blank on the screen too.
      std::vector<std::string> rows(16, side(std::string(22, ' ')));
      rows[0] =
          "\xC9" + std::string(3, '\xCD') + " View File Menu " + std::string(3, '\xCD') + "\xBB";
      rows[2] = row({{5, "File: F.R40"}});
      rows[3] = row({{5, "Mode: Auto"}});
      rows[4] = row({{4, "Line: 10      "}});
      rows[5] = row({{4, "Stn :     0.00"}, {19, " m"}});
      rows[6] = row({{3, "Cond:      3.08 mS/m"}});
      rows[7] = row({{3, "Dip.:  Horizontal"}});
      rows[8] = row({{3, "Sep.:  10 m"}});
      rows[11] = row({{3, "Dir:E"}, {18, "Mkr:N"}});
      rows[13] = row({{4, "\x1ANextStn \x1BPrevStn"}});
      rows[14] = row({{3, "\x19NextL \x18PrevL F2Exit"}});
      rows[15] = "\xC8" + H + "\xBC";
      for (int r = 0; r < 16; ++r)
        EXPECT_EQ(m.frameText(r + 1, 1, 24), rows[r]) << "frame row " << r + 1;
      // The key labels are in reverse video: the arrows at columns 4 and 13 of row 14 and 3 and 10
      // of row 15, then both characters of "F2" at column 17.
      EXPECT_TRUE(m.reverse(14, 4) && m.reverse(14, 13) && m.reverse(15, 3) && m.reverse(15, 10) &&
                  m.frameAttrIs(15, 17, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(7, 3, 20, NORMAL));
    });
    m.keys({right});
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(6, 4, 14), "Stn :    10.00");
      EXPECT_EQ(m.frameText(7, 3, 20), "Cond:    250.00 mS/m");
      // The two trailing blanks matter: "Vertical" is shorter than the "Horizontal" it replaces,
      // and without them the old "al" would remain.
      EXPECT_EQ(m.frameText(8, 3, 17), "Dip.:  Vertical  ");
      EXPECT_EQ(m.frameText(9, 3, 11), "Sep.:  40 m");
      EXPECT_EQ(m.frameText(12, 18, 5), "Mkr:M");
    });
    m.keys({f2});
    viewfile("F.R40");
    EXPECT_TRUE(seen);
    // Fails if the viewer returned before taking all the queued keys.
    EXPECT_TRUE(m.scriptDone());
  }
}

// After "No more readings" rows 12 to 15 are blanked and drawn again; the
// top edge of its box on row 11 stays.
TEST(Viewer, NoMoreReadingsBlanksRowsTwelveToFifteen) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    Pro4000_AutoPanOff();
    {
      SurveyFile f("N.R40");
      f.reading(kT);
      f.line("11", 5, 1);
    }
    m.keys({down, 'x'});
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(11, 1, 24), "\xBA\xC9" + std::string(20, '\xCD') + "\xBB\xBA");
      EXPECT_EQ(m.frameText(12, 2, 22), row({{3, "Dir:E"}, {18, "Mkr: "}}).substr(1, 22));
      EXPECT_EQ(m.frameText(13, 2, 22), std::string(22, ' '));
    });
    m.keys({f2});
    viewfile("N.R40");
    EXPECT_TRUE(m.scriptDone());
  }
}

// Station walks: the files, the keys, and what each key shows.
struct Walk {
  const char* name;
  SurveyOptions options;
  std::function<void(SurveyFile&)> build;
  std::vector<Key> keys;
  // One entry more than keys: the first is the screen before a key is pressed.
  std::vector<std::string> seen;
};

SurveyOptions manualTwo() {
  SurveyOptions o;
  o.mode = 2;
  o.dipole = 1;  // KV40 Manual, configuration 2: two readings a station
  return o;
}
// 0.125 has an exact binary form, so the stations 1, 1.125, 1.25 and 1.375 are exact sums and only
// the two decimals of the display round them.
SurveyOptions eighths() {
  SurveyOptions o;
  o.start = 1.0f;
  o.increment = 0.125f;
  return o;
}

// Built when a test runs: the key constants live in another file.
std::vector<Walk> walks() {
  return {
      {"three readings, both ways",
       {},
       [](SurveyFile& f) {
         // Stations 0, 10 and 20. The fourth NextStn finds nothing and shows a box; enter closes
         // it and the reading at 20 is still current. The way back ends likewise at 0.
         for (int i = 0; i < 3; ++i) f.reading(kT);
       },
       {right, right, right, enter, left, left, left, enter},
       {R("10", 0), R("10", 10), R("10", 20), kLast, R("10", 20), R("10", 10), R("10", 0), kFirst,
        R("10", 0)}},
      {"station record, and back over it from the line's start",
       {},
       [](SurveyFile& f) {
         for (int i = 0; i < 3; ++i) f.reading(kT);
         // Going back from 100 cannot be done by subtracting 10, which would give 90. The reading
         // before the station record belongs to the line's own count, 0 + 10 + 10 = 20.
         f.station(100);
         f.reading(kT);
         f.reading(kT);
       },
       {right, right, right, right, left, left, left},
       {R("10", 0), R("10", 10), R("10", 20), R("10", 100), R("10", 110), R("10", 100), R("10", 20),
        R("10", 10)}},
      {"a station record at the end of a line: NextStn stays in the line",
       {},
       [](SurveyFile& f) {
         f.reading(kT);
         f.reading(kT);
         f.station(100);
         f.line("11", 5, 1);
         f.reading(kT);
       },
       {right, right, enter, down},
       {R("10", 0), R("10", 10), kLast, R("10", 10), R("11", 5)}},
      {"back over two station records, the last without readings",
       {},
       [](SurveyFile& f) {
         f.reading(kT);
         f.station(50);
         f.reading(kT);
         f.reading(kT);
         // No reading uses this base. The step back from 90 has to pass both records and land on
         // 60, the second reading after the base of 50, not on 80 or 70.
         f.station(80);
         f.station(90);
         f.reading(kT);
       },
       {right, right, right, left, left},
       {R("10", 0), R("10", 50), R("10", 60), R("10", 90), R("10", 60), R("10", 50)}},
      {"a comment between single readings: the next reading is one station on, as logged",
       {},
       [](SurveyFile& f) {
         f.reading(kT);
         // The comment is a stop of its own at station 0, where the reading before it was taken.
         // It uses up no increment, so the next reading is at 10.
         f.comment("HELLO");
         f.reading(kT);
         f.reading(kT);
       },
       {right, right, right, left, left, left},
       {R("10", 0), C("10", 0, "HELLO"), R("10", 10), R("10", 20), R("10", 10), C("10", 0, "HELLO"),
        R("10", 0)}},
      {"deleted records and GPS blocks are passed and move no station",
       {},
       [](SurveyFile& f) {
         f.reading(kT);
         f.reading(kT);
         f.reading(kT);
         // Takes out the third reading, so the one written at the end becomes the third that
         // counts and stands at 20, not 30. The deleted comment and the two GPS blocks, one long
         // and one short, are no stops in either direction.
         f.deleteLast();
         f.gps("$GPGGA,101010.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
         f.comment("GONE");
         f.deleteLast();
         f.gps("$GPGGA,short*00");
         f.reading(kT);
       },
       {right, right, right, enter, left, left},
       {R("10", 0), R("10", 10), R("10", 20), kLast, R("10", 20), R("10", 10), R("10", 0)}},
      {"two readings per station",
       manualTwo(),
       [](SurveyFile& f) {
         for (int i = 0; i < 2; ++i) {
           // The second argument is the number of the reading within its station. Both readings of
           // a pair share a station, and the step from 2 to the next 1 adds the 10.
           f.reading(kT, 1);
           f.reading(kT, 2);
         }
       },
       {right, right, right, left, left, left, left, enter},
       {R("10", 0, 1), R("10", 0, 2), R("10", 10, 1), R("10", 10, 2), R("10", 10, 1), R("10", 0, 2),
        R("10", 0, 1), kFirst, R("10", 0, 1)}},
      {"two readings per station, back over a station record",
       manualTwo(),
       [](SurveyFile& f) {
         for (int i = 0; i < 2; ++i) {
           f.reading(kT, 1);
           f.reading(kT, 2);
         }
         // Both readings that follow are at 50. Stepping back from the first of them must give
         // reading 2 at station 10, so index and station have to be restored together.
         f.station(50);
         f.reading(kT, 1);
         f.reading(kT, 2);
       },
       {right, right, right, right, right, left, left, left},
       {R("10", 0, 1), R("10", 0, 2), R("10", 10, 1), R("10", 10, 2), R("10", 50, 1),
        R("10", 50, 2), R("10", 50, 1), R("10", 10, 2), R("10", 10, 1)}},
      {"an increment of 0.125",
       eighths(),
       [](SurveyFile& f) {
         for (int i = 0; i < 4; ++i) f.reading(kT);
       },
       {right, right, right},
       {R("10", 1.0), R("10", 1.125), R("10", 1.25), R("10", 1.375)}},
      {"lines: NextL, PrevL and a last line with only its line group",
       {},
       [](SurveyFile& f) {
         f.reading(kT);
         f.reading(kT);
         f.line("11", 5, -2.5f);
         f.reading(kT);
         f.reading(kT);
         // Without readings, this line is reached in two steps: NextL first shows "No more
         // readings", and the key that closes it brings up the line at its start of 7 with no
         // values. From there a further NextL, PrevStn and NextStn each give their own box and
         // come back to it.
         f.line("12", 7, 1);
       },
       {right, right, enter, down,  right, up,    up,   enter, down,  down,
        enter, up,    down,  enter, down,  enter, left, enter, right, enter},
       {R("10", 0),
        R("10", 10),
        kLast,
        R("10", 10),
        R("11", 5),
        R("11", 2.5),
        R("10", 0),
        "[  First Survey Line ]",
        R("10", 0),
        R("11", 5),
        kNoMore,
        R("12", 7) + "|no values",
        R("11", 5),
        kNoMore,
        R("12", 7) + "|no values",
        "[  Last Survey Line  ]",
        R("12", 7) + "|no values",
        kFirst,
        R("12", 7) + "|no values",
        kLast,
        R("12", 7) + "|no values"}},
  };
}

TEST(Viewer, StationsAndLinesBothWays) {
  for (const char* target : kTargets)
    for (const Walk& w : walks()) {
      SCOPED_TRACE(std::string(target) + ": " + w.name);
      LoggerMachine m(target);
      Pro4000_AutoPanOff();
      {
        // The file is finished before walk starts the viewer.
        SurveyFile f("W.R40", w.options);
        w.build(f);
      }
      EXPECT_EQ(walk(m, "W.R40", w.keys), w.seen);
      EXPECT_TRUE(m.scriptDone());
    }
}

// When only comments have been shown, the end of the file is met as in a
// file without readings: "No more readings", a key, and the viewer is left
// (nothing of it may take the keys that follow).
TEST(Viewer, TheEndAfterOnlyCommentsLeavesTheViewer) {
  struct End {
    const char* name;
    std::function<void(SurveyFile&)> build;
    // Leads to the end of the file without a reading having been shown.
    Key key;  // from the comment on screen
  };
  const End ends[] = {
      {"NextL to a last line of only its line group",
       [](SurveyFile& f) {
         f.comment("ONE");
         f.line("C2", 0, 1);
       },
       down},
      {"NextStn past a station record to the end",
       [](SurveyFile& f) {
         f.comment("ONE");
         // A station record is no stop, and no reading comes after it, so NextStn meets the end of
         // the file.
         f.station(100);
       },
       right},
  };
  for (const char* target : kTargets)
    for (const End& e : ends) {
      SCOPED_TRACE(std::string(target) + ": " + e.name);
      LoggerMachine m(target);
      Pro4000_AutoPanOff();
      SurveyOptions o;
      o.line = "C1";
      {
        SurveyFile f("O.R40", o);
        e.build(f);
      }
      std::vector<std::string> seen;
      m.snapshot([&] { seen.push_back(observe(m)); });
      m.keys({e.key});
      m.snapshot([&] { seen.push_back(observe(m)); });
      // The only key after the box, with no F2 queued: the viewer has to leave by itself once the
      // box is closed.
      m.keys({'x'});
      // A viewer that asks for another key finds the script empty, which raises ScriptExhausted.
      // Catching it turns this into a failure with a dump of the screen, and the other cases still
      // run.
      try {
        viewfile("O.R40");
      } catch (const ScriptExhausted&) {
        ADD_FAILURE() << "the viewer still waits for keys after the end of the file\n" << m.dump();
      }
      EXPECT_EQ(seen, (std::vector<std::string>{C("C1", 0, "ONE"), kNoMore}));
      EXPECT_TRUE(m.scriptDone());
    }
}

// After a message box the rows it covered are blanked and only the key
// labels, "Dir:" and "Mkr:" come back: a comment on screen is not written
// again on row 13.
TEST(Viewer, AMessageBoxOverACommentLeavesRowThirteenBlank) {
  struct Box {
    const char* name;
    std::function<void(SurveyFile&)> build;
    // Each sequence has the comment on screen when its last key is pressed, so row 13 was in use
    // before the box covered it.
    std::vector<Key> keys;  // the last one brings up the box
    std::string box;
  };
  const Box boxes[] = {
      {"Last reading in",
       [](SurveyFile& f) {
         f.reading(kT);
         f.comment("HELLO");
       },
       {right, right},
       kLast},
      {"First reading in",
       [](SurveyFile& f) {
         f.comment("HELLO");
         f.reading(kT);
       },
       {left},
       kFirst},
      {"Last Survey Line",
       [](SurveyFile& f) {
         f.reading(kT);
         f.comment("HELLO");
       },
       {right, down},
       "[  Last Survey Line  ]"},
      {"First Survey Line",
       [](SurveyFile& f) {
         f.reading(kT);
         f.comment("HELLO");
       },
       {right, up},
       "[  First Survey Line ]"},
  };
  for (const char* target : kTargets)
    for (const Box& b : boxes) {
      SCOPED_TRACE(std::string(target) + ": " + b.name);
      LoggerMachine m(target);
      Pro4000_AutoPanOff();
      {
        SurveyFile f("B.R40");
        b.build(f);
      }
      // No snapshots between the keys: only the box and the screen after it are of interest here.
      for (const Key& k : b.keys) m.keys({k});
      std::string box;
      m.snapshot([&] { box = observe(m); });
      m.keys({'x'});
      bool after = false;
      m.snapshot([&] {
        after = true;
        // Row 11 is blank as well, unlike after "No more readings", where the top edge of the box
        // stays.
        EXPECT_EQ(m.frameText(11, 2, 22), std::string(22, ' '));
        // The 20 columns end at column 21, just before the marker's letter at column 22, so only
        // the label is compared.
        EXPECT_EQ(m.frameText(12, 2, 20), " Dir:E          Mkr:");
        EXPECT_EQ(m.frameText(13, 2, 22), std::string(22, ' '));
        EXPECT_EQ(m.frameText(14, 4, 17), "\x1ANextStn \x1BPrevStn");
      });
      m.keys({f2});
      viewfile("B.R40");
      EXPECT_EQ(box, b.box);
      EXPECT_TRUE(after);
      EXPECT_TRUE(m.scriptDone());
    }
}

// ---- Damaged files ----

std::string bytesOf(const LoggerMachine& m, const char* name) {
  return m.readFile(name);
}

// A KV40 file of three readings, 0, 10 and 20.
void threeReadings() {
  SurveyFile f("D.R40");
  for (int i = 0; i < 3; ++i) f.reading(kT);
}

struct Damage {
  const char* name;
  // Called once the machine exists and before viewfile. A case may also leave no file at all.
  std::function<void(LoggerMachine&)> make;  // leaves the file D.R40
  std::vector<Key> keys;
  std::vector<std::string> seen;
};

std::vector<Damage> damages() {
  return {
      {"a length that is not a multiple of 22: the cut record is not read",
       [](LoggerMachine& m) {
         threeReadings();
         std::string b = bytesOf(m, "D.R40");
         // Takes 11 bytes, half a record, off the third reading. Two whole readings remain, so the
         // last one is at 10.
         m.writeFile("D.R40", b.substr(0, b.size() - 11));
       },
       {right, right, enter},
       {R("10", 0), R("10", 10), kLast, R("10", 10)}},
      {"a line group cut short: no increment, no direction, nothing read twice",
       [](LoggerMachine& m) {
         threeReadings();
         std::string b = bytesOf(m, "D.R40");
         // Keeps records 0 to 3 and drops 4 and 5, the rest of the line group. With no increment
         // left, all three readings stand at the start, 0. They must still be three separate
         // stops, none of them taken for the missing records.
         m.writeFile("D.R40", b.substr(0, 4 * 22) + b.substr(6 * 22));  // L, B, then the readings
       },
       {right, right},
       {R("10", 0), R("10", 0), R("10", 0)}},
      {"a file without readings",
       [](LoggerMachine&) { SurveyFile f("D.R40"); },
       {enter},
       {kNoMore}},
      {"an empty file", [](LoggerMachine& m) { m.writeFile("D.R40", ""); }, {enter}, {kNoMore}},
      {"a file of another family",
       [](LoggerMachine& m) {
         threeReadings();
         std::string b = bytesOf(m, "D.R40");
         // The first four bytes of the file name the family. The rest stays valid, so the refusal
         // can come only from them.
         b.replace(0, 4, "KV20");
         m.writeFile("D.R40", b);
       },
       {enter},
       {"[    File Not From   ]"}},
      {"a dipole digit beyond the table",
       [](LoggerMachine& m) {
         threeReadings();
         std::string b = bytesOf(m, "D.R40");
         // Both bytes lie in the first record, whose LF is at offset 21. The viewer must keep
         // going: the readings are numbered "St 1" and the stations still run 0, 10.
         b[16] = '9';
         b[17] = '2';
         m.writeFile("D.R40", b);
       },
       {right},
       {"10|St 1:     0.00", "10|St 1:    10.00"}},
      {"a file that is gone", [](LoggerMachine&) {}, {enter}, {"[  This file cannot  ]"}},
  };
}

TEST(Viewer, DamagedFilesNeitherCrashNorShowStaleData) {
  for (const char* target : kTargets)
    for (const Damage& d : damages()) {
      SCOPED_TRACE(std::string(target) + ": " + d.name);
      LoggerMachine m(target);
      Pro4000_AutoPanOff();
      d.make(m);
      std::vector<std::string> seen;
      // The screens are collected here rather than through walk, because walk adds its own call of
      // viewfile and the caller needs the damage made first.
      auto look = [&] { seen.push_back(observe(m)); };
      m.snapshot(look);
      for (const Key& k : d.keys) {
        m.keys({k});
        m.snapshot(look);
      }
      // F2 leaves a file still shown; one the viewer refused leaves it unread.
      m.keys({f2});
      viewfile("D.R40");
      // No scriptDone check follows, since a refused file rightly leaves the last key in the
      // queue.
      EXPECT_EQ(seen, d.seen);
    }
}

TEST(Viewer, FileOfAnotherFamilyNamesThisOne) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  // A full first record of 22 bytes, then the length of three more filled with 'T' and without an
  // LF. The header alone has to be enough for the refusal.
  m.writeFile("K.R40", std::string("KV20MK2 V125GRD0000  \n") + std::string(22 * 3, 'T'));
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(12, 3, 20), "    File Not From   ");
    // The box names the family this program reads, not the one found in the file.
    EXPECT_EQ(m.frameText(13, 3, 20), "       KV40         ");
    EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
    // The corner is on row 10, one row higher than that of the "No more readings" box.
    EXPECT_EQ(m.frameText(10, 2, 1), "\xC9");
  });
  m.keys({'x'});
  viewfile("K.R40");
  EXPECT_TRUE(m.scriptDone());
}

TEST(Viewer, FileCutWhileShownIsReadAfresh) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    Pro4000_AutoPanOff();
    threeReadings();
    const std::string whole = m.readFile("D.R40");
    std::vector<std::string> seen;
    // The first snapshot runs while the viewer is waiting for a key, so the file shrinks under an
    // open view. The screen is noted before the cut.
    m.snapshot([&] {
      seen.push_back(observe(m));
      m.writeFile("D.R40", whole.substr(0, whole.size() - 22));  // the third reading goes
    });
    m.keys({right});
    m.snapshot([&] { seen.push_back(observe(m)); });
    // The whole file had a reading at 20 here. A viewer relying on a count or a buffer from the
    // opening would show it; reading afresh gives the "Last reading in" box.
    m.keys({right});
    m.snapshot([&] { seen.push_back(observe(m)); });
    // Enter closes the box, and F2 then leaves the viewer.
    m.keys({enter, f2});
    viewfile("D.R40");
    EXPECT_EQ(seen, (std::vector<std::string>{R("10", 0), R("10", 10), kLast}));
  }
}

// The other families' value rows.
TEST(Viewer, ValueRowsOfTheOtherFamilies) {
  // The first and second cases use the same coded reading: the family decides its labels, scale
  // and units, giving 10.00 mS/m in one and 1000.00 mV in the other.
  struct Case {
    const char* variant;
    const char* file;
    const char* coded;
    std::vector<std::pair<int, std::string>> rows;  // frame row, text from column 3
  };
  const Case cases[] = {
      {"KV20pro",
       "A.R20",
       "Td-0400-0200",
       {{7, "Cond/V:   10.00 mS/m"}, {9, "Inph/V:    0.50 ppt "}}},
      {"KV70alg",
       "A.R70",
       "Td-0400-0200",
       {{7, "Quad:   1000.00 mV  "}, {9, "Inph:     50.00 mV  "}}},
      {"FLO20pro", "A.R20", "T123 456", {{7, "Th  :      1.23 m   "}, {9, "Inph:    456.00 ppt "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    LoggerMachine m(c.variant);
    Pro4000_AutoPanOff();
    // This variable is not part of the machine object, so a new LoggerMachine alone is not relied
    // on to reset it; each case starts from 0.
    component = 0;
    {
      SurveyFile f(c.file);
      f.reading(c.coded);
    }
    m.snapshot([&] {
      for (const auto& r : c.rows) EXPECT_EQ(m.frameText(r.first, 3, 20), r.second);
      // The two values are on rows 7 and 9. The row between them, which carries the dipole on the
      // KV40, must be empty here.
      EXPECT_EQ(m.frameText(8, 3, 20), std::string(20, ' '));
    });
    m.keys({f2});
    viewfile(c.file);
  }
}

}  // namespace

// The dialogs over the graphic display on the fake machine: New Scale and
// its limits, a comment, a new station, the review and deletion of the
// newest readings with the station they leave, memory, a full disk, the
// battery; and the picture under the box put back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "datafile/datafile.h"
#include "display/graphdisplay.h"
#include "display/graphoptions.h"
#include "display/textdisplay.h"
#include "logging/run.h"
#include "platform/graphics.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "ui/keys.h"

namespace {

struct Dialog {
  explicit Dialog(const char* variant = "KV40pro") : m(variant) {
    Pro4000_AutoPanOff();
    std::strcpy(datafile, "LINE1.R40");
    rmin = 0;
    rmax = 100;
    openGraphics();
    graphScreen(-1);
  }
  ~Dialog() {
    closeDataFile();
    closeGraphics();
    freeGraphImages();
  }
  // The console text of a dialog row, from the dialog's column.
  std::string row(int r) const { return m.cellText(r - 1, (allegro ? 8 : 0) + 2, 20); }
  std::vector<unsigned> area() const {
    std::vector<unsigned> p;
    const int x1 = allegro ? 80 : 16, x2 = allegro ? 244 : 180;
    for (int y = 30; y <= 90; y++)
      for (int x = x1; x <= x2; x++) p.push_back(graphPixel(x, y));
    return p;
  }
  // Keys typed as text: each character a key, "\x01" F1, "\x02" F2; "\x03"
  // waits out the grace after an entry ended itself.
  void type(const std::string& s) {
    for (char c : s) {
      if (c == '\x03')
        m.pause(kSelfCloseGraceMs);
      else if (c == '\x01')
        m.keys({f1});
      else if (c == '\x02')
        m.keys({f2});
      else
        m.keys({Key(static_cast<unsigned char>(c))});
    }
  }
  LoggerMachine m;
};

TEST(NewScale, LimitsAdjustedAndSaved) {
  struct Case {
    const char* variant;
    const char* keys;
    int result;
    float lo, hi;
  };
  const Case cases[] = {
      {"KV40pro", "5\r8\r", 1, 5, 15},  // less than the span of 10
      {"FLO20pro", "5\r8\r", 1, 5, 8},  // thickness: a span of 2 is enough
      {"KV40pro", "-1500\r12500\r", 1, -2000, 13000},
      {"KV40pro", "99500\r99600\r", 1, 98000, 99000},
      {"KV40pro", "-20000\r-15000\r", 1, -9000, -8000},
      {"KV40pro", "\x01" "40\x01", 1, 0, 40},        // an empty minimum is 0
      {"KV40pro", "-1234567" "\x03" "10\r", 1, -9000, 10},  // the eighth character accepts
      // The Enter meant for the minimum that its eighth character accepted
      // does not end the maximum unseen.
      {"KV40pro", "-1234567" "\r" "\x03" "10\r", 1, -9000, 10},
      {"KV40pro", "10\r\x02", 0, 0, 100},          // F2 on the maximum: nothing changes
      {"KV40pro", "\x1b", 0, 0, 100},              // Esc on the minimum
      {"KV40alg", "-5\r5\r", 1, -5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + c.keys);
    Dialog d(c.variant);
    const std::vector<unsigned> before = d.area();
    d.type(c.keys);
    d.m.snapshot([&] { EXPECT_EQ(d.row(6), "      New Scale     "); });
    EXPECT_EQ(graphDisplayOptions(0), c.result);
    EXPECT_FLOAT_EQ(rmin, c.lo);
    EXPECT_FLOAT_EQ(rmax, c.hi);
    EXPECT_EQ(d.m.exists(std::string(c.variant).substr(0, 4) == "FLO2" ? "FLO20.INI" : "KV40.INI"), c.result == 1);
    EXPECT_EQ(d.area(), before);  // the picture under the box is back
  }
  Dialog d;
  d.type("\b1\b\b2\r3\r");  // Backspace on an empty entry rings
  graphDisplayOptions(0);
  EXPECT_EQ(d.m.bells(), 2);
  EXPECT_FLOAT_EQ(rmin, 2);
  EXPECT_FLOAT_EQ(rmax, 12);
}

// The run's file with its line group; the station count starts there.
void startFile() {
  ASSERT_EQ(openDataFile(), 0);
  ASSERT_EQ(writeHeader(), 0);
  ASSERT_EQ(writeNewLine(), 0);
  setStationBase();
}

// n recorded readings as the chain records and counts them.
void recordReadings(int n) {
  for (int i = 0; i < n; i++) {
    char rec[DLUG + 1];
    char coded[16];
    std::snprintf(coded, sizeof coded, "T4-%04d", 100 * (i + 1));
    ++ireading;
    dostime t{0, 10, 0, 0};
    makeReadingRecord(rec, coded, ireading, &t);
    ASSERT_EQ(appendRecord(rec), 0);
    displayData(1, 1.0f, 20.0f, 100, 'N', 'V', 2);
  }
}

std::vector<std::string> kinds(const std::string& file) {
  std::vector<std::string> out;
  for (size_t i = 0; i + DLUG <= file.size(); i += DLUG) out.push_back(file.substr(i, 1));
  return out;
}

TEST(CommentAndStation, RecordsAndTheStationTaken) {
  Dialog d;
  startFile();
  d.type(std::string("\x1b") + "ABCDEFGHIJK");  // Esc is no cancel; 11 characters end it
  EXPECT_EQ(graphDisplayOptions(1), 1);
  d.m.pause(kSelfCloseGraceMs);  // keys right after a box closed itself are dropped
  d.type("12.5\r");
  EXPECT_EQ(graphDisplayOptions(2), 1);
  EXPECT_FLOAT_EQ(currStation, 12.5f);
  EXPECT_EQ(startStationTag, 0);
  d.type("-3\x02");
  EXPECT_EQ(graphDisplayOptions(2), 0);  // cancelled: no record
  EXPECT_FLOAT_EQ(currStation, 12.5f);
  closeDataFile();
  const std::string f = d.m.readFile("LINE1.R40");
  ASSERT_GE(f.size(), 2u * DLUG);
  EXPECT_EQ(f.substr(f.size() - 2 * DLUG, 13), "CABCDEFGHIJK ");
  EXPECT_EQ(f.substr(f.size() - 2 * DLUG + 13, 6), "100000");  // 10:00:00 and hundredths
  EXPECT_EQ(f[f.size() - DLUG], 'S');
  EXPECT_NE(f.substr(f.size() - DLUG, 21).find("12.50"), std::string::npos);
}

TEST(Review, DeletesNewestFirstAndTheStationFollowsTheRest) {
  struct Case {
    const char* name;
    int mode;       // instrumentModeSav
    int readings;   // recorded since the line group
    const char* keys;
    std::vector<std::string> labels;  // the station shown for each reading offered
    const char* last;                 // record kinds from the last line group on
    float station;
    int tag;
  };
  const Case cases[] = {
      {"Auto: two deleted, the third kept", 0, 3, "dde", {"     2.00", "     1.00", "     0.00"},
       "ZTXX", 0, 1},
      {"Auto: every reading deleted, No More Readings", 0, 2, "ddx", {"     1.00", "     0.00"},
       "ZXX", 0, 0},
      {"Manual: kept at once, nothing moves", 2, 2, "e", {"     1.00"}, "ZTT", 1, 1},
      {"straight to No More Readings", 0, 0, "x", {}, "Z", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    instrumentModeSav = c.mode;
    numofread = 1;
    stationInc = 1;
    manual = 1;
    startFile();
    recordReadings(c.readings);
    size_t shown = 0;
    for (const char* k = c.keys; *k; ++k) {
      d.m.snapshot([&d, &c, &shown] {
        if (shown < c.labels.size()) {
          EXPECT_EQ(d.row(6), " Stn:" + c.labels[shown] + "      ");
          EXPECT_EQ(d.row(11), " (D)elete   (E)xit  ");
        } else {
          EXPECT_EQ(d.row(7), "  No More Readings  ");
        }
        shown++;
      });
      d.m.keys({Key(static_cast<unsigned char>(*k))});
    }
    EXPECT_EQ(graphDisplayOptions(3), 0);
    EXPECT_EQ(shown, std::strlen(c.keys));
    EXPECT_FLOAT_EQ(currStation, c.station);
    EXPECT_EQ(startStationTag, c.tag);
    EXPECT_EQ(ireading, 0);
    closeDataFile();
    const std::vector<std::string> k = kinds(d.m.readFile("LINE1.R40"));
    std::string tail;
    for (size_t i = k.size() - std::strlen(c.last); i < k.size(); i++) tail += k[i];
    EXPECT_EQ(tail, c.last);
  }
}

TEST(InformationDialogs, MemoryFullDiskAndBattery) {
  for (const char* v : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(v);
    Dialog d(v);
    const std::vector<unsigned> before = d.area();
    d.m.freeSpace = 99000 + 9900;  // what diskcheck leaves usable: 99000
    const int64_t t0 = d.m.now();
    EXPECT_EQ(graphDisplayOptions(4), 1);
    EXPECT_GE(d.m.now() - t0, 3000);
    EXPECT_EQ(d.row(7), "          99 Kb     ");
    EXPECT_EQ(d.row(8), "        4500 Rdgs   ");
    d.m.pause(kSelfCloseGraceMs);  // the memory box closed itself
    d.m.keys({'x'});
    EXPECT_EQ(graphDisplayOptions(5), 1);
    EXPECT_EQ(d.row(6), "  OUT OF DISK SPACE ");
    d.m.battery = 8.0;  // 204 of the BIOS's 255 for 10 V
    d.m.keys({f1});     // an extended key: two reads
    EXPECT_EQ(graphDisplayOptions(6), 1);
    EXPECT_EQ(d.row(6), "  Computer Battery  ");
    EXPECT_EQ(d.row(7), "        8.00 V      ");
    EXPECT_TRUE(d.m.scriptDone());
    EXPECT_EQ(d.area(), before);
  }
}

}  // namespace

// The graphic profile display on the fake machine's framebuffer: scale,
// grid and labels of the edge-case scales, plotted values on and beyond the
// frame lines, curves joined and broken, two readings a station, the scroll,
// and the redraw from the data file stopping where it must.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "datafile/decode.h"
#include "display/graphdisplay.h"
#include "display/textdisplay.h"
#include "platform/dos.h"
#include "platform/font8x8.h"
#include "platform/graphics.h"
#include "shell/program.h"
#include "support/logger_machine.h"

namespace {

// The graphic screen of a run standing by, on the variant's field computer.
struct GraphFixture {
  explicit GraphFixture(const char* variant, float lo, float hi) : m(variant) {
    Pro4000_AutoPanOff();
    rmin = lo;
    rmax = hi;
    std::strcpy(datafile, "LINE1.R40");
    openGraphics();
    graphScreen(-1);
  }
  ~GraphFixture() {
    closeGraphics();
    freeGraphImages();
  }
  LoggerMachine m;
};

bool glyphAt(int x0, int y0, unsigned char ch) {
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      const bool on = kFont8x8[ch][r] & (0x80 >> c);
      if (on != (graphPixel(x0 + c, y0 + r) != 0)) return false;
    }
  return true;
}

// A label's characters drawn from x on row y, blanks left out.
bool labelAt(int x, int y, const char* text) {
  for (int i = 0; text[i]; i++)
    if (text[i] != ' ' && !glyphAt(x + 8 * i, y, static_cast<unsigned char>(text[i]))) return false;
  return true;
}

TEST(GraphScreen, ScaleGridAndLabelsOfTheEdgeCases) {
  struct Case {
    const char* name;
    float lo, hi;
    float scale;
    std::vector<int> grid;  // iyp[1..n]
    bool zeroLine;          // iyp[1] drawn solid
    const char* top;        // label text and its x
    int topX;
    const char* bottom;
    int bottomX;
  };
  const Case cases[] = {
      {"0 to 50", 0, 50, 1.72f, {85, 68, 51, 34}, false, "  50", 160, "   0", 160},
      {"-20 to 80", -20, 80, 0.86f, {85, 68, 51, 34}, true, "  80", 160, " -20", 160},
      {"-5000 to 5000", -5000, 5000, 0.0086f, {60, 38, 81}, true, "5000", 160, "-5K", 168},
      // A ratio above 4: the interval is a fifth of the maximum.
      {"-10 to 90", -10, 90, 0.86f, {94, 78, 63, 47, 32}, true, "  90", 160, " -10", 160},
      {"-50 to 10: less above zero", -50, 10, 86.0f / 60, {85, 68, 51, 34}, false, "  10", 160, " -50", 160},
      {"0 to 20000", 0, 20000, 0.0043f, {85, 68, 51, 34}, false, "20K", 168, "   0", 160},
      {"-0.5 to 0.5: a zero interval", -0.5f, 0.5f, 86.0f, {60, 60, 60, 60, 60, 60, 60}, true, "   0", 160, "   0", 160},
      // The zero line comes out on the bottom line: no division by zero.
      {"zero on the bottom line", -1e-6f, 100, 0.86f, {85, 68, 51, 34}, false, " 100", 160, "   0", 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphFixture f("KV40pro", c.lo, c.hi);
    EXPECT_FLOAT_EQ(scale, c.scale);
    ASSERT_EQ(iyp[0], static_cast<int>(c.grid.size()));
    for (size_t k = 0; k < c.grid.size(); k++) EXPECT_EQ(iyp[k + 1], c.grid[k]) << k + 1;
    // Frame lines across the whole width.
    for (int x : {0, 100, 191}) {
      EXPECT_EQ(graphPixel(x, 17), 1u);
      EXPECT_EQ(graphPixel(x, 103), 1u);
    }
    // Grid: dotted at odd x from 1, the zero line solid, up to x 189.
    for (size_t k = 0; k < c.grid.size(); k++) {
      const int y = c.grid[k];
      EXPECT_EQ(graphPixel(1, y), 1u);
      EXPECT_EQ(graphPixel(189, y), 1u);
      EXPECT_EQ(graphPixel(190, y), 0u);
      if (k == 0) {
        EXPECT_EQ(graphPixel(2, y), c.zeroLine ? 1u : 0u);
      }
    }
    EXPECT_TRUE(labelAt(c.topX, 19, c.top)) << f.m.pixelDump(160, 19, 191, 26);
    EXPECT_TRUE(labelAt(c.bottomX, 95, c.bottom)) << f.m.pixelDump(160, 95, 191, 102);
  }
}

TEST(GraphScreen, FixedTextsOnBothFieldComputers) {
  {
    GraphFixture f("KV40pro", 0, 100);
    EXPECT_EQ(f.m.cellText(0, 0, 24), "File:LINE1    Auto   STB");
    EXPECT_EQ(f.m.cellText(1, 0, 3), "Ln:");
    EXPECT_EQ(f.m.cellText(1, 12, 12), "St:     0.00");
    EXPECT_EQ(f.m.cellText(14, 0, 24), "G       GPSdis. <Del>Rdg");
    EXPECT_EQ(f.m.cellText(15, 0, 24), "\x11\xD9GO F1L F2S F3C F4N F5X");
    EXPECT_TRUE(glyphAt(0, 0, 'F'));  // the BIOS drew the text into the picture
  }
  {
    GraphFixture f("KV40alg", 0, 100);
    stategps = 1;
    recordgps = 12;
    cleardevice();
    graphScreen(1);
    EXPECT_EQ(f.m.cellText(0, 17, 11), "Mode:Auto  ");
    EXPECT_EQ(f.m.cellText(0, 32, 8), " Logging");
    EXPECT_EQ(f.m.cellText(23, 0, 40), "G          Mkr:    \xDC#12    PDOP: N/A S0 ");
    EXPECT_EQ(f.m.cellText(24, 0, 40), "           <Any Key> to Pause           ");
    EXPECT_EQ(f.m.cellChar(0, 0), 'F');
    // The Allegro's plot reaches x 287, its labels start at 288.
    EXPECT_TRUE(labelAt(288, 19, " 100"));
    EXPECT_TRUE(labelAt(288, 167, "   0"));
    EXPECT_EQ(graphPixel(319, 175), 3u);  // colour 3 of the four
  }
}

// What the reading chain does before the graphic branch: the new ireading,
// the station step of a recorded reading.
void recordAndShow(float v0, int slot = 0, int logg = 1) {
  for (int i = 0; i < 6; i++) ncivh[i] = 0;
  civh[slot] = v0;
  ncivh[slot] = 1;
  const int tag = startStationTag;
  if (logg == 1 && manual == 1) {
    ++ireading;
    if (ireading >= numofread) {
      if (startStationTag == 1) currStation += stationInc;
      ireading = 0;
    }
    startStationTag = 1;
  }
  graphReading(logg, v0, 20.0f, 100, 'N', 'V', 2, tag);
}

int columnRow(int x) {
  for (int y = 18; y <= 102; y++)
    if (graphPixel(x, y) && y != 85 && y != 68 && y != 51 && y != 34) return y;
  return -1;
}

TEST(GraphPlot, ValuesOnAndBeyondTheFrameLinesAndJoinedPieces) {
  struct Case {
    const char* name;
    float value;
    int row;  // -1: nothing drawn
  };
  // Scale 0 to 50: a value's row is trunc((50 - v) * 1.72 + 17).
  const Case cases[] = {
      {"on the upper frame line", 50, -1},
      {"just under it, still row 17", 49.9f, -1},
      {"first row inside", 49.4f, 18},
      {"middle", 25, 60},
      {"last row inside", 0.1f, 102},
      {"on the lower frame line", 0, -1},
      {"far above: KV70 reaches 2.5e6", 2.5e6f, -1},
      {"far below", -1e30f, -1},
      {"not a number", NAN, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphFixture f("KV40pro", 0, 50);
    curve[0] = 1;
    numofread = 1;
    manual = 1;
    recordAndShow(c.value);
    EXPECT_EQ(columnRow(159), c.row) << f.m.pixelDump(155, 17, 159, 103);
    EXPECT_EQ(globalVisible, 1);
  }

  // Inside, outside, inside: the curve breaks and starts a new piece.
  GraphFixture f("KV40pro", 0, 50);
  curve[0] = 1;
  numofread = 1;
  manual = 1;
  recordAndShow(25);   // row 60
  recordAndShow(32);   // row 47: joined by a line from x 157
  EXPECT_EQ(graphPixel(157, 60), 1u);
  int joined = 0;
  for (int y = 48; y < 60; y++) joined += graphPixel(158, y) ? 1 : 0;
  EXPECT_GT(joined, 0);
  recordAndShow(60);   // off the top: nothing, the piece ends
  recordAndShow(25);   // a single point, not joined to row 47
  EXPECT_EQ(columnRow(159), 60);
  for (int y = 48; y < 60; y++) EXPECT_EQ(graphPixel(158, y), 0u) << y;
  EXPECT_EQ(columnRow(155), 47);
  EXPECT_EQ(columnRow(157), -1);
  // Not recorded (stand-by): read-out only, the plot stays.
  recordAndShow(40, 0, -1);
  EXPECT_EQ(columnRow(159), 60);
  EXPECT_EQ(f.m.cellText(13, 0, 10), "C:40.00   ");
}

TEST(GraphPlot, TwoReadingsAStationShareAColumnAndEverySlotRestarts) {
  GraphFixture f("KV40pro", 0, 50);
  curve[0] = curve[4] = 1;
  numofread = 2;
  manual = 1;
  stationInc = 1;
  recordAndShow(25, 0);  // station 0, reading 1: row 60
  recordAndShow(22, 4);  // station 0, reading 2, row 65: the same column
  EXPECT_EQ(graphPixel(159, 60), 1u);
  EXPECT_EQ(graphPixel(159, 65), 1u);
  EXPECT_EQ(graphPixel(157, 60), 0u);  // no scroll within the station
  recordAndShow(26, 0);  // station 1, reading 1: the plot moves two pixels
  EXPECT_EQ(graphPixel(157, 60), 1u);
  EXPECT_EQ(graphPixel(157, 65), 1u);
  EXPECT_EQ(graphPixel(159, 58), 1u);
  recordAndShow(21, 4);  // row 66, joined to row 65
  EXPECT_EQ(graphPixel(159, 66), 1u);
  // A new station (its record written by the dialog): slot 4 starts a new
  // piece as slot 0 does, not joined to the old point.
  startStationTag = 0;
  ireading = 0;
  recordAndShow(45, 4);  // row 25, first of the new station
  recordAndShow(40, 0);
  EXPECT_EQ(graphPixel(159, 25), 1u);
  for (int y = 26; y < 66; y++) EXPECT_EQ(graphPixel(158, y), 0u) << y;
}

// A data file: a line group, then the given records ('T', '2', 'S' ...),
// each reading's value field from the list.
void writeRun(const std::string& kinds, const std::vector<int>& values) {
  std::strcpy(datafile, "LINE1.R40");
  ASSERT_EQ(openDataFile(), 0);
  ASSERT_EQ(writeHeader(), 0);
  ASSERT_EQ(writeNewLine(), 0);
  dostime t{0, 10, 0, 0};
  size_t v = 0;
  for (char k : kinds) {
    char rec[DLUG + 1];
    if (k == 'S') {
      ASSERT_EQ(writeNewStation(), 0);
      continue;
    }
    char reading[16];
    // KV40: "T", the status byte (vertical, range 2), the signed field.
    std::snprintf(reading, sizeof reading, "T\x22%+05d", values[v++ % values.size()]);
    makeReadingRecord(rec, reading, k == 'T' ? 1 : k - '0', &t);
    ASSERT_EQ(appendRecord(rec), 0);
  }
}

TEST(GraphRedraw, StopsAtTheLeftEdgeAndWhereItBeganWithThePositionKept) {
  struct Case {
    const char* name;
    int readings;  // "T" records after the line group
    bool lineGroup;
    int leftmost;  // leftmost column drawn
  };
  const Case cases[] = {
      {"more stations than fit", 100, true, 1},
      {"a short line", 5, true, 151},
      {"no line time record before it", 5, false, 151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphFixture f("KV40pro", 0, 50);
    for (int& k : curve) k = 1;
    writeRun(std::string(static_cast<size_t>(c.readings), 'T'), {-400, -600});
    if (!c.lineGroup) {
      // Only the readings: the file read from its start.
      closeDataFile();
      const std::string all = f.m.readFile("LINE1.R40");
      const size_t firstReading = all.size() - static_cast<size_t>(c.readings) * DLUG;
      f.m.writeFile("LINE1.R40", all.substr(firstReading));
      fileptr = dosfopen("LINE1.R40", "r+b");
      ASSERT_NE(fileptr, nullptr);
      fseeko(fileptr, 0, SEEK_END);
    }
    const int64_t before = ftello(fileptr);
    cleardevice();
    graphScreen(-1);
    redrawCurve();
    EXPECT_EQ(ftello(fileptr), before);
    int leftmost = -1;
    for (int x = 0; x <= 159 && leftmost < 0; x++)
      if (columnRow(x) >= 0) leftmost = x;
    EXPECT_EQ(leftmost, c.leftmost);
    EXPECT_GE(columnRow(159), 0);
    closeDataFile();
  }
}

TEST(GraphRedraw, RebuildsWhatTheLivePlotDrew) {
  GraphFixture f("KV40pro", 0, 50);
  for (int& c : curve) c = 1;
  numofread = 1;
  manual = 1;
  stationInc = 1;
  // 10, 20, 25, 15, 5, 12.5 and 17.5 mS/m.
  const std::vector<int> values = {-4000, -8000, -9999, -6000, -2000, -5000, -7000};
  writeRun("TTTSTTTT", values);
  // The same readings live, decoded as the chain decodes them; a station
  // record restarts the pieces.
  size_t v = 0;
  for (char k : std::string("TTTSTTTT")) {
    if (k == 'S') {
      startStationTag = 0;
      ireading = 0;
      continue;
    }
    char reading[16];
    std::snprintf(reading, sizeof reading, "T\x22%+05d", values[v++]);
    float cht, chb;
    char dip, mkr;
    int gain, comp = 2;
    conv20old(reading, &cht, &chb, &dip, &gain, &mkr, &comp);
    ASSERT_TRUE(ncivh[0] || ncivh[1] || ncivh[2] || ncivh[3] || ncivh[4] || ncivh[5]);
    const int tag = startStationTag;
    ++ireading;
    if (ireading >= numofread) {
      if (startStationTag == 1) currStation += stationInc;
      ireading = 0;
    }
    startStationTag = 1;
    graphReading(1, cht, chb, gain, mkr, dip, comp, tag);
  }
  std::vector<unsigned> live;
  int curvePixels = 0;  // at even x, where no grid dot lies
  for (int y = 18; y <= 102; y++)
    for (int x = 0; x <= 159; x++) {
      live.push_back(graphPixel(x, y));
      if (x % 2 == 0 && graphPixel(x, y)) curvePixels++;
    }
  EXPECT_GT(curvePixels, 10);
  cleardevice();
  graphScreen(-1);
  redrawCurve();
  std::vector<unsigned> redrawn;
  for (int y = 18; y <= 102; y++)
    for (int x = 0; x <= 159; x++) redrawn.push_back(graphPixel(x, y));
  EXPECT_EQ(live, redrawn) << f.m.pixelDump(140, 18, 159, 102);
  closeDataFile();
}

// Several readings a station, each in its own slot: a redraw in the middle
// of a station group (a new scale, a review) leaves the next reading of the
// group joined to its slot's curve as the live plot joins it.
TEST(GraphRedraw, TheRestOfAStationGroupJoinsAsLive) {
  // KV40, vertical 10 m (slot 0) and horizontal 10 m (slot 3).
  const char* const codes[] = {"T\x14-2000", "T\x34-1000", "T\x14-2400", "T\x34-1400"};
  std::vector<unsigned> pictures[2];
  for (int redraw = 0; redraw < 2; redraw++) {
    SCOPED_TRACE(redraw ? "redrawn before the last reading" : "all live");
    GraphFixture f("KV40pro", 0, 100);
    for (int& c : curve) c = 1;
    instrumentModeSav = 2;
    numofread = 2;
    stationInc = 1;
    manual = 1;
    std::strcpy(datafile, "LINE1.R40");
    ASSERT_EQ(openDataFile(), 0);
    ASSERT_EQ(writeHeader(), 0);
    ASSERT_EQ(writeNewLine(), 0);
    for (int i = 0; i < 4; i++) {
      if (redraw && i == 3) {
        cleardevice();
        graphScreen(-1);
        redrawCurve();
      }
      char rec[DLUG + 1];
      ++ireading;
      dostime t{0, 10, 0, 0};
      makeReadingRecord(rec, codes[i], ireading, &t);
      ASSERT_EQ(appendRecord(rec), 0);
      float cht, chb;
      char dip, mkr;
      int gain, comp = 2;
      conv20old(codes[i], &cht, &chb, &dip, &gain, &mkr, &comp);
      displayData(1, cht, chb, gain, mkr, dip, comp);
    }
    for (int y = 18; y <= 102; y++)
      for (int x = 0; x <= 159; x++) pictures[redraw].push_back(graphPixel(x, y));
    closeDataFile();
  }
  EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace

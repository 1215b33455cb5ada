// A short logging run with the graphic display, on both field computers:
// readings recorded in Auto, paused, the scale changed, a comment, the
// review, a snapshot key, the end.  The picture at three moments is held
// against small golden PNGs (tests/data/graphic; LOGGER_UPDATE_GOLDEN=1
// writes them anew, to be looked at before they are committed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/state.h"
#include "logging/logging.h"
#include "platform/graphics.h"
#include "serial/gps.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "support/png_read.h"

namespace {

// KV40 lines of a horizontal dipole at 10 m (status 0x34, slot 3), range 4
// (-0.025 mS/m a count), every 100 ms from first: a wave about 50 mS/m.
void wave(LoggerMachine& m, int64_t first, int count) {
  for (int i = 0; i < count; i++) {
    const int v = 2000 + static_cast<int>(std::lround(1500 * std::sin(i / 4.0)));
    char text[24];
    std::snprintf(text, sizeof text, "T4-%04d\r\n", v);
    m.port(0).bytesAt(first + 100 * i, text);
  }
}

const char kGga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
const char kGsa[] = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39";

class GraphRun : public ::testing::TestWithParam<const char*> {};

TEST_P(GraphRun, RecordsPlotsRescalesAndReviews) {
  const std::string variant = GetParam();
  LoggerMachine m(variant.c_str());
  Pro4000_AutoPanOff();
  resetGpsReader();
  std::strcpy(datafile, "WAVE.R40");
  displayType = 1;
  dipole = 3;  // the horizontal 10 m coil pair: slot 3
  rmin = 0;
  rmax = 100;
  timeInc = 0.2f;
  instrumentMode = instrumentModeSav = 0;
  wave(m, 30, 200);  // 20 s of lines
  stategps = 1;
  portTypeGps = 1;
  for (int64_t at = 500; at < 20000; at += 1000) {
    m.port(1).bytesAt(at, std::string(kGga) + "\r\n");
    m.port(1).bytesAt(at + 60, std::string(kGsa) + "\r\n");
  }
  // Keys at their own times: the run drops keys typed ahead of a command.
  int64_t t = 13000;
  auto type = [&](std::initializer_list<Key> ks) {
    for (const Key& k : ks) m.keysAt(t += 200, {k});
  };
  m.keysAt(1000, {enter});
  m.keysAt(t, {'x'});  // any key pauses: some 60 readings recorded
  m.pause(150);  // the key is taken by then
  m.snapshot([&] {
    EXPECT_TRUE(graphicsActive());
    EXPECT_EQ(m.cellText(0, 0, 9), "File:WAVE");
    // The GPS fields in the footer: fix, heartbeat, blocks, PDOP, satellites.
    const std::string footer = m.cellText(lastrow - 2, 0, allegro ? 40 : 24);
    if (allegro) {
      EXPECT_EQ(footer.substr(18, 2), "A\xDC");
      EXPECT_EQ(footer.substr(20, 1), "#");
      EXPECT_EQ(footer.substr(27, 8), "PDOP:2.5");
      EXPECT_EQ(footer.substr(37, 3), "S8 ");
    } else {
      EXPECT_EQ(footer.substr(8, 1), "A");
      EXPECT_EQ(footer.substr(15, 6), "P2.5  ");
      EXPECT_EQ(footer.substr(21, 3), "S8 ");
    }
    EXPECT_GT(recordgps, 5);
    // The plot's image buffer, allocated at the first reading, for the run.
    EXPECT_EQ(imem, 1);
    EXPECT_NE(obraz, nullptr);
    EXPECT_EQ(compareWithGolden(variant + "-run.png"), "");
  });
  type({f4, '2', '0', enter, '8', '0', enter});
  m.pause(150);  // the key is taken by then
  m.snapshot([&] {
    EXPECT_FLOAT_EQ(rmin, 20);
    EXPECT_FLOAT_EQ(rmax, 80);
    EXPECT_EQ(compareWithGolden(variant + "-rescaled.png"), "");
  });
  type({f3, 'E', 'D', 'G', 'E', enter, del});
  m.pause(150);  // the key is taken by then
  m.snapshot([&] { EXPECT_EQ(m.cellText(5, (allegro ? 8 : 0) + 2, 20), "     Comment:       "); });
  type({'d'});  // the comment goes
  m.pause(150);  // the key is taken by then
  const void* plotBuffer = nullptr;
  m.snapshot([&] {
    EXPECT_EQ(compareWithGolden(variant + "-review.png"), "");
    plotBuffer = obraz;
    EXPECT_EQ(imem1, 1);
  });
  type({'e'});  // the newest reading stays
  type({'P'});  // a snapshot of the screen
  type({f5, 'y'});
  logging(-1);

  EXPECT_NE(plotBuffer, nullptr);
  EXPECT_FALSE(graphicsActive());
  EXPECT_EQ(imem, 0);
  EXPECT_EQ(imem1, 0);
  EXPECT_STREQ(datafile, "NONE");
  EXPECT_TRUE(m.exists("snap0001.png"));
  ASSERT_FALSE(m.notes.empty());
  EXPECT_EQ(m.notes.back(), "Snapshot snap0001.png");
  const std::string f = m.readFile("WAVE.R40");
  int readings = 0, deleted = 0;
  for (size_t i = 0; i + 22 <= f.size(); i += 22) {
    readings += f[i] == 'T';
    deleted += f[i] == 'X';
  }
  EXPECT_GE(readings, 55);
  EXPECT_LE(readings, 62);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(f.substr(f.size() - 22, 5), "XEDGE");
  EXPECT_NE(m.readFile("KV40.INI").find("20.000000"), std::string::npos);
}

// An instrument that says nothing: the link is reset with the graphic
// screen's own note on its last row, then the run ends with NO CONNECTION
// there, and the graphics mode is left.
TEST_P(GraphRun, SilentInstrumentEndsWithTheLastRowsMessage) {
  const std::string variant = GetParam();
  LoggerMachine m(variant.c_str());
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "QUIET.R40");
  displayType = 1;
  bool pleaseWait = false;
  m.pause(1);
  for (int i = 0; i < 400 && !pleaseWait; i++) {
    m.snapshot([&] {
      if (m.cellText(lastrow - 1, 0, 40).find("Please wait...") != std::string::npos) pleaseWait = true;
    });
    m.pause(10);
  }
  m.pause(60000);
  m.snapshot([&] {
    EXPECT_EQ(m.cellText(lastrow - 1, 0, allegro ? 40 : 24),
              allegro ? "    NO CONNECTION    Press any key...   " : "NO CONNECTION any key...");
  });
  m.keys({'x'});
  logging(-1);
  EXPECT_TRUE(pleaseWait);
  EXPECT_FALSE(graphicsActive());
  EXPECT_STREQ(datafile, "NONE");
}

// F4 in a Monitoring run, always on the text screen, does nothing.
TEST(GraphMonitoring, F4HasNoScaleToChange) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  displayType = 1;
  m.port(0).lineEvery(50, 100, 30, "T4-0400\r\n");
  m.keysAt(1000, {f4});
  m.keysAt(1200, {'5'});  // would be the minimum of a New Scale
  m.pause(300);
  m.snapshot([&] {
    EXPECT_FALSE(graphicsActive());
    EXPECT_EQ(m.frameText(1, 7, 11), " Monitoring");
  });
  m.keysAt(2000, {f2});
  logging(0);
  EXPECT_FLOAT_EQ(rmin, 0);
  EXPECT_FLOAT_EQ(rmax, 100);
  EXPECT_FALSE(m.exists("KV40.INI"));
}

INSTANTIATE_TEST_SUITE_P(BothTargets, GraphRun, ::testing::Values("KV40pro", "KV40alg"));

}  // namespace

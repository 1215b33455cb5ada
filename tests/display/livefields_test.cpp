// The live fields of a run are drawn again when the value has not changed
// but something wrote over them: a box, a cleared screen, pixels of the
// graphic screen painted over and the whole screen drawn anew.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "display/graphdisplay.h"
#include "display/textdisplay.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "ui/crt.h"

namespace {

std::vector<std::string> valueRows(const LoggerMachine& m) {
  return {m.frameText(6, 9, 9), m.frameText(7, 4, 19),   m.frameText(8, 4, 16),
          m.frameText(9, 9, 4), m.frameText(10, 10, 10), m.frameText(12, 18, 5)};
}

TEST(LiveFields, TextFieldsComeBackAfterABoxOrAClearedScreenWithTheSameValues) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  manual = 1;
  numofread = 1;
  stationInc = 0.0f;  // the station stays: every field's value stays
  currStation = 12.5f;
  displayData(1, 249.825f, 20.0f, 100, 'M', 'H', 2);
  const std::vector<std::string> want = {"    12.50", "Cond:   249.82 mS/m", "Separation: 20 m",
                                         " 100",      "Horizontal",          "Mkr:Y"};
  EXPECT_EQ(valueRows(m), want);
  // A box over the value rows, then the same reading.
  for (int row = 6; row <= 12; ++row) {
    gotoxy(colmove + 2, rowmove + row);
    cputs("##################");
  }
  ++ireading;
  displayData(1, 249.825f, 20.0f, 100, 'M', 'H', 2);
  EXPECT_EQ(valueRows(m), want);
  clrscr();
  ++ireading;
  displayData(1, 249.825f, 20.0f, 100, 'M', 'H', 2);
  EXPECT_EQ(valueRows(m), want);
  // A changed value is drawn, the others stay.
  ++ireading;
  displayData(1, 249.835f, 20.0f, 100, 'M', 'H', 2);
  EXPECT_EQ(m.frameText(7, 4, 19), "Cond:   249.84 mS/m");
  EXPECT_EQ(m.frameText(8, 4, 16), "Separation: 20 m");
}

// The read-out rows' pixels, below the plot.
std::vector<unsigned> readOutPixels() {
  std::vector<unsigned> px;
  for (int y = (lastrow - 3) * 8; y < (lastrow - 1) * 8; ++y)
    for (int x = 0; x < 320; ++x) px.push_back(graphPixel(x, y));
  return px;
}

TEST(LiveFields, GraphicFieldsComeBackWhenTheScreenIsDrawnAnew) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    std::vector<unsigned> fresh, again;
    for (int pass = 0; pass < 2; ++pass) {
      LoggerMachine m(variant);
      Pro4000_AutoPanOff();
      rmin = 0;
      rmax = 100;
      std::strcpy(datafile, "LINE1.R40");
      openGraphics();
      graphScreen(-1);
      displayData(-1, 31.25f, 20.0f, 100, 'N', 'V', 2);
      if (pass == 1) {
        // Paint every written cell of the read-out rows over, pixels only
        // (the cells stay), and draw the screen anew, as after a box over
        // the graph.
        for (int row = lastrow - 2; row <= lastrow - 1; ++row)
          for (int col = 1; col <= 40; ++col) {
            unsigned char cell[2];
            if (!gettext(col, row, col, row, cell) || cell[0] == ' ') continue;
            for (int y = (row - 1) * 8; y < row * 8; ++y)
              for (int x = (col - 1) * 8; x < col * 8; ++x) putpixel(x, y, 3);
          }
        graphScreen(-1);
        displayData(-1, 31.25f, 20.0f, 100, 'N', 'V', 2);
        again = readOutPixels();
      } else {
        fresh = readOutPixels();
      }
      closeGraphics();
      freeGraphImages();
    }
    EXPECT_EQ(again, fresh);
  }
}

}  // namespace

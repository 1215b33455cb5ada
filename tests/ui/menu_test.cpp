// Menus, titles, key-label lines and items in the menu frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/state.h"
#include "platform/console.h"
#include "shell/program.h"
#include "support/frame.h"
#include "support/logger_machine.h"
#include "ui/crt.h"
#include "ui/menu.h"

namespace {

// Checks the menu frame with its titles, key labels and items on both the KV40pro and the KV40alg.
// The tests draw through the menu calls and read the result back in one of two ways. Frame
// positions count from 1 within 24 columns and 16 rows, while cell and screenRow positions count
// from 0 over the whole screen. On the wider KV40alg the frame is shifted right by colmove, which
// frame reads allow for and cell reads do not.
void fillScreen(char ch) {
  for (int r = 0; r < screenHeight(); ++r)
    for (int c = 0; c < screenWidth(); ++c)
      CrtPokew(r, c, static_cast<uint16_t>(static_cast<unsigned char>(ch) | (NORMAL << 8)));
}

const std::string top = "\xC9" + std::string(22, '\xCD') + "\xBB";
const std::string bottom = "\xC8" + std::string(22, '\xCD') + "\xBC";

// Keys and their labels alternate, starting with a key; the even entries are the ones shown in
// REVERSE.
const char* const legend[] = {"\x18\x19", "Select ", "\x11\xD9", "Execute"};

TEST(Genlabel, CentresTheWholeLineAndReversesTheKeys) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();
    genlabel(legend, 4, 15);
    // 18 characters: (24 - 18) / 2 + 1 = frame column 4.
    EXPECT_EQ(m.frameText(15, 1, 24),
              "   \x18\x19Select \x11\xD9"
              "Execute   ");
    EXPECT_TRUE(m.frameAttrIs(15, 4, 2, REVERSE));
    EXPECT_TRUE(m.frameAttrIs(15, 6, 7, NORMAL));
    EXPECT_TRUE(m.frameAttrIs(15, 13, 2, REVERSE));
    EXPECT_TRUE(m.frameAttrIs(15, 15, 7, NORMAL));
    EXPECT_TRUE(m.frameAttrIs(15, 1, 3, NORMAL));
    EXPECT_EQ(currentAttr(), NORMAL);
  }
}

// The start column is (24 - length) / 2 + 1 in whole numbers, so an odd remainder leaves the extra
// blank on the right.
TEST(Gentitle, CentresEachLineTruncatingTheDivision) {
  struct Case {
    const char* text;
    int col;
  };
  const Case cases[] = {
      {" KV40pro  V1.25 ", 5},          // 16
      {"for Pro4000 Field PC", 3},      // 20
      {"12345678901234567", 4},         // 17: 7 / 2 = 3
      {"123456789012345678901234", 1},  // 24
      {"Terrana Limited", 5},           // 15: 9 / 2 = 4
  };
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();
    const char* lines[5];
    for (int i = 0; i < 5; ++i) lines[i] = cases[i].text;
    gentitle(lines, 5, 2);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(std::string(variant) + " " + cases[i].text);
      const int len = static_cast<int>(std::strlen(cases[i].text));
      EXPECT_EQ(m.frameText(2 + i, cases[i].col, len), cases[i].text);
      // A title of 24 characters starts in column 1 and has no column before it to check.
      if (cases[i].col > 1) {
        EXPECT_EQ(m.frameText(2 + i, cases[i].col - 1, 1), " ");
      }
      EXPECT_TRUE(m.frameAttrIs(2 + i, cases[i].col, len, NORMAL));
    }
    EXPECT_EQ(currentAttr(), NORMAL);
  }
}

TEST(Genmenu, DrawsFrameAndItemsWithTheCurrentOneReversed) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  const char* const items[] = {"One", "Two", "Three"};
  // After the items come their count, the row, the column, the current item, the clear flag and
  // the first item to draw. The current item counts from 0 but the first to draw from 1, so "Two"
  // is highlighted and all three are drawn.
  genmenu(items, 3, 5, 6, 1, 1, 1);
  EXPECT_EQ(m.screenRow(0), top);
  EXPECT_EQ(m.screenRow(3), side(std::string(22, ' ')));
  // Column 6 leaves the border and four spaces before the text, and frame row 5 is screen row 4.
  EXPECT_EQ(m.screenRow(4), side("    One" + std::string(15, ' ')));
  EXPECT_EQ(m.screenRow(5), side("    Two" + std::string(15, ' ')));
  EXPECT_EQ(m.screenRow(6), side("    Three" + std::string(13, ' ')));
  EXPECT_EQ(m.screenRow(15), bottom);
  EXPECT_TRUE(m.frameAttrIs(5, 6, 3, NORMAL));
  EXPECT_TRUE(m.frameAttrIs(6, 6, 3, REVERSE));
  // The highlight ends with the text and does not run on to the border.
  EXPECT_TRUE(m.frameAttrIs(6, 9, 1, NORMAL));
  EXPECT_TRUE(m.frameAttrIs(7, 6, 5, NORMAL));
  EXPECT_EQ(currentAttr(), NORMAL);
}

TEST(Genmenu, WskaznikAboveTheCountDrawsOnlyTheClearedFrame) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  const char* const items[] = {"Only"};
  // Drawing would start at the third of one item, so no item is drawn, yet the frame and the
  // clearing still happen.
  genmenu(items, 1, 5, 5, 0, 1, 3);
  EXPECT_EQ(m.screenRow(0), top);
  for (int r = 1; r < 15; ++r) EXPECT_EQ(m.screenRow(r), side(std::string(22, ' '))) << r;
  EXPECT_EQ(m.screenRow(15), bottom);
}

TEST(Genmenu, TailRedrawKeepsEachItemOnItsOwnRow) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  const char* const items[] = {"Aa", "Bb", "Cc", "Dd"};
  genmenu(items, 4, 5, 5, 2, 0, 3);  // no clear, from item 2 on
  EXPECT_EQ(m.frameText(5, 5, 2), "..");
  EXPECT_EQ(m.frameText(6, 5, 2), "..");
  // The third item keeps row 5 + 2 = 7 although the two above it are skipped.
  EXPECT_EQ(m.frameText(7, 5, 2), "Cc");
  EXPECT_EQ(m.frameText(8, 5, 2), "Dd");
  EXPECT_TRUE(m.reverse(7, 5));
  EXPECT_FALSE(m.reverse(8, 5));
  EXPECT_EQ(m.screenRow(0), top);  // the frame is drawn over the old screen
  EXPECT_EQ(m.frameText(2, 2, 3), "...");
}

TEST(Genmenu, CurrentOutsideTheListHighlightsNothing) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  const char* const items[] = {"First", "Second", "Third"};
  // No item has index -90, so the whole list stays in NORMAL.
  genmenu(items, 3, 4, 4, -90, 1, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.frameText(4 + i, 4, 5), std::string(items[i]).substr(0, 5));
    EXPECT_TRUE(m.frameAttrIs(4 + i, 4, static_cast<int>(std::strlen(items[i])), NORMAL));
  }
}

TEST(Genmenu, ClearOnTheAllegroBlanksAllOfTheScreenAndCentresTheFrame) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  // The cell positions below rest on this shift, (40 - 24) / 2, so the test stops here if it
  // differs.
  ASSERT_EQ(colmove, 8);
  fillScreen('.');
  const char* const items[] = {"Item"};
  genmenu(items, 1, 5, 5, 0, 1, 1);
  const std::string margin(8, ' ');
  EXPECT_EQ(m.screenRow(0), margin + top + margin);
  EXPECT_EQ(m.screenRow(4), margin + side("   Item" + std::string(15, ' ')) + margin);
  EXPECT_EQ(m.screenRow(7), margin + side(std::string(22, ' ')) + margin);
  EXPECT_EQ(m.screenRow(15), margin + bottom + margin);
  for (int r = 16; r < 25; ++r) EXPECT_EQ(m.screenRow(r), std::string(40, ' ')) << r;
  // Frame position (5, 5) is cell row 4 and column 5 - 1 + 8 = 12.
  EXPECT_EQ(m.cellAttr(4, 12), REVERSE);
  EXPECT_TRUE(m.reverse(5, 5));
}

TEST(Writeitem, WritesAtTheShiftedFramePositionAndLeavesNormal) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  writeitem("Hello", 3, 2, REVERSE);
  // Frame column 2 becomes cell column 2 - 1 + 8 = 9, so the five letters end at column 13.
  EXPECT_EQ(m.cellText(2, 9, 5), "Hello");
  EXPECT_EQ(m.cellAttr(2, 9), REVERSE);
  EXPECT_EQ(m.cellAttr(2, 13), REVERSE);
  EXPECT_EQ(m.cellAttr(2, 14), NORMAL);
  EXPECT_EQ(currentAttr(), NORMAL);
}

}  // namespace

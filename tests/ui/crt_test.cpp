// Cell-level screen access and box outlines on the fake machine's console.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "ui/box.h"
#include "ui/crt.h"

namespace {

// Checks screen cells written and read by row and column, and the box, fill, scroll, clear and
// cursor calls built around them. Each test makes its own LoggerMachine and turns auto pan off
// before it draws, so no screen content carries over. It then draws through the Crt calls and
// reads the cells back, often against a background of dots that shows stray writes. Cell rows and
// columns count from 0, while gotoxy, wherex and wherey count from 1.
uint16_t cell(unsigned char ch, int attr) {
  // The character sits in the low byte and the attribute in the high byte. The cast drops all
  // above bit 15, so attribute -1 with 0xC9 gives 0xFFC9.
  return static_cast<uint16_t>(ch | (attr << 8));
}

// Fills the whole screen with one character so writes and blanks show.
void fillScreen(char ch) {
  // The size is asked of the console, so the same loop covers the 24 by 16 and the 40 by 25
  // screen.
  for (int r = 0; r < screenHeight(); ++r)
    for (int c = 0; c < screenWidth(); ++c) CrtPokew(r, c, cell(ch, NORMAL));
}

struct BoxStyle {
  int type;  // as passed
  unsigned char ul, ur, bl, br, hz, vt;
};

TEST(CrtBox, DrawsTheOutlineOfEveryStyleAndTakesUnknownStylesAsDouble) {
  // The rows for 5 and -1 repeat the characters of type 0, which is how the fallback to the double
  // line is checked.
  const BoxStyle styles[] = {
      {0, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},  {1, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
      {2, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},  {3, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},
      {4, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},  {5, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
      {-1, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
  };
  for (const BoxStyle& s : styles) {
    SCOPED_TRACE("style " + std::to_string(s.type));
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    fillScreen('.');
    // The corners are inclusive and come as top, left, bottom, right: rows 2 to 6 and columns 3 to
    // 9.
    CrtBox(s.type, REVERSE, 2, 3, 6, 9);
    EXPECT_EQ(screenCell(2, 3), cell(s.ul, REVERSE));
    EXPECT_EQ(screenCell(2, 9), cell(s.ur, REVERSE));
    EXPECT_EQ(screenCell(6, 3), cell(s.bl, REVERSE));
    EXPECT_EQ(screenCell(6, 9), cell(s.br, REVERSE));
    for (int c = 4; c < 9; ++c) {
      EXPECT_EQ(screenCell(2, c), cell(s.hz, REVERSE));
      EXPECT_EQ(screenCell(6, c), cell(s.hz, REVERSE));
    }
    for (int r = 3; r < 6; ++r) {
      EXPECT_EQ(screenCell(r, 3), cell(s.vt, REVERSE));
      EXPECT_EQ(screenCell(r, 9), cell(s.vt, REVERSE));
      // The inside and the cells beside the box are not touched.
      for (int c = 4; c < 9; ++c) EXPECT_EQ(screenCell(r, c), cell('.', NORMAL));
      EXPECT_EQ(screenCell(r, 2), cell('.', NORMAL));
      EXPECT_EQ(screenCell(r, 10), cell('.', NORMAL));
    }
    // Seven cells from column 3 reach column 9, so these two reads cover the rows just above and
    // just below the whole box.
    EXPECT_EQ(m.cellText(1, 3, 7), ".......");
    EXPECT_EQ(m.cellText(7, 3, 7), ".......");
  }
}

TEST(CrtBox, OnlyTheAttributesLowByteReachesTheCells) {
  // attr x 256 in 16-bit arithmetic: -1 gives 0xFF, 0x170 gives 0x70.
  for (const int attr : {-1, 0x170}) {
    SCOPED_TRACE(attr);
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    CrtBox(0, attr, 2, 3, 6, 9);
    const int want = attr & 0xFF;
    EXPECT_EQ(screenCell(2, 3), cell(0xC9, want));
    EXPECT_EQ(screenCell(2, 5), cell(0xCD, want));
    EXPECT_EQ(screenCell(4, 9), cell(0xBA, want));
    EXPECT_EQ(screenCell(6, 9), cell(0xBC, want));
  }
}

// With top and bottom both 4, the two edges fall on one row and the bottom edge is the one that
// must remain.
TEST(CrtBox, OneRowBoxHasTheLowerCornersAndTheLine) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  CrtBox(0, NORMAL, 4, 2, 4, 8);
  EXPECT_EQ(m.cellText(4, 2, 7), "\xC8\xCD\xCD\xCD\xCD\xCD\xBC");
  EXPECT_EQ(m.cellText(3, 2, 7), ".......");
  EXPECT_EQ(m.cellText(5, 2, 7), ".......");
}

// The corners take up both columns, 5 and 6, so nothing lies between them. Reading four cells from
// column 4 includes one background dot on each side.
TEST(CrtBox, BoxTwoColumnsWideHasNoHorizontalLine) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  CrtBox(0, NORMAL, 1, 5, 4, 6);
  EXPECT_EQ(m.cellText(1, 4, 4), ".\xC9\xBB.");
  EXPECT_EQ(m.cellText(2, 4, 4), ".\xBA\xBA.");
  EXPECT_EQ(m.cellText(3, 4, 4), ".\xBA\xBA.");
  EXPECT_EQ(m.cellText(4, 4, 4), ".\xC8\xBC.");
}

TEST(DrawBox, IsADoubleLineBoxInNormal) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  DrawBox(0, 0, 15, 23);
  EXPECT_EQ(screenCell(0, 0), cell(0xC9, NORMAL));
  EXPECT_EQ(m.cellText(0, 0, 24), "\xC9" + std::string(22, '\xCD') + "\xBB");
  EXPECT_EQ(m.cellText(7, 0, 24), "\xBA" + std::string(22, '.') + "\xBA");
  EXPECT_EQ(m.cellText(15, 0, 24), "\xC8" + std::string(22, '\xCD') + "\xBC");
}

TEST(CrtPokew, LastCellOfThePro4000ScreenIsWrittenWithoutScrolling) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  CrtPokew(0, 0, cell('A', NORMAL));
  // The cursor is parked away from the written cell, so the last two checks show that CrtPokew
  // leaves it alone.
  gotoxy(5, 3);
  CrtPokew(15, 23, cell(0xBC, REVERSE));
  EXPECT_EQ(screenCell(15, 23), cell(0xBC, REVERSE));
  EXPECT_EQ(m.cellChar(0, 0), 'A');  // still on the top row: nothing scrolled
  EXPECT_EQ(m.cellText(15, 0, 23), std::string(23, '.'));
  EXPECT_EQ(wherex(), 5);
  EXPECT_EQ(wherey(), 3);
}

TEST(CrtPokew, CellsOffTheScreenAreNotWritten) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  // Row 16 and column 24 are each one past the end. A write that only computed row x 24 + column
  // would put the second one at row 1, column 0, so the loop below searches every row for X.
  CrtPokew(16, 0, cell('X', NORMAL));
  CrtPokew(0, 24, cell('X', NORMAL));
  CrtPokew(~0u, ~0u, cell('X', NORMAL));
  // The top left corner (10, 20) is on the screen and must still be drawn; only the parts outside
  // are dropped.
  CrtBox(0, NORMAL, 10, 20, 40000, 70000);  // a wild box stays within the screen
  for (int r = 0; r < 16; ++r) EXPECT_EQ(m.screenRow(r).find('X'), std::string::npos) << m.dump();
  EXPECT_EQ(m.cellChar(10, 20), '\xC9');
}

TEST(CrtScroll, OneRowWindowIsBlankedNotScrolled) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  // Column 0 gets 'a' and column 23 gets 'x', so the text left over tells exactly which columns
  // were blanked: 'b' is column 1 and 'l' is column 11.
  for (int c = 0; c < 24; ++c) CrtPokew(5, c, cell('a' + c, NORMAL));
  // The arguments are lines, top, left, bottom, right and attribute. A window of one row has no
  // row to move in, so all of it becomes spaces in the given attribute.
  CrtScroll(1, 5, 2, 5, 10, REVERSE);
  EXPECT_EQ(m.cellText(5, 0, 2), "ab");
  for (int c = 2; c <= 10; ++c) EXPECT_EQ(screenCell(5, c), cell(' ', REVERSE)) << c;
  EXPECT_EQ(m.cellText(5, 11, 3), "lmn");
  EXPECT_EQ(m.cellText(4, 0, 24), std::string(24, '.'));
  EXPECT_EQ(m.cellText(6, 0, 24), std::string(24, '.'));
}

TEST(CrtScroll, PositiveLinesScrollUpNegativeDown) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  // Each row of the window holds its own number, so a moved row can be told by its digit.
  for (int r = 2; r <= 5; ++r) CrtPokew(r, 3, cell('0' + r, NORMAL));

  CrtScroll(1, 2, 3, 5, 3, NORMAL);  // up: row 3 moves to row 2
  EXPECT_EQ(m.cellChar(2, 3), '3');
  EXPECT_EQ(m.cellChar(4, 3), '5');
  EXPECT_EQ(m.cellChar(5, 3), ' ');
  EXPECT_EQ(m.cellChar(1, 3), '.');

  // Rows 2 to 5 now hold '3', '4', '5' and a space. Moving down by two puts '3' and '4' on rows 4
  // and 5, pushes the other two out and blanks rows 2 and 3.
  CrtScroll(-2, 2, 3, 5, 3, NORMAL);  // down by two
  EXPECT_EQ(m.cellChar(2, 3), ' ');
  EXPECT_EQ(m.cellChar(3, 3), ' ');
  EXPECT_EQ(m.cellChar(4, 3), '3');
  EXPECT_EQ(m.cellChar(5, 3), '4');
  EXPECT_EQ(m.cellChar(6, 3), '.');
}

TEST(CrtEeop, ClearsFromTheCursorToTheEndOfTheScreen) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  fillScreen('.');
  // Position (11, 4) counted from 1 is cell row 3, column 10. That cell itself is cleared too,
  // which leaves 10 dots and 30 spaces on the row.
  gotoxy(11, 4);
  CrtEeop();
  EXPECT_EQ(m.screenRow(2), std::string(40, '.'));
  EXPECT_EQ(m.cellText(3, 0, 10), std::string(10, '.'));
  EXPECT_EQ(m.cellText(3, 10, 30), std::string(30, ' '));
  for (int r = 4; r < 25; ++r) EXPECT_EQ(m.screenRow(r), std::string(40, ' ')) << r;
  EXPECT_EQ(wherex(), 11);
  EXPECT_EQ(wherey(), 4);
}

TEST(CrtCursor, HideAndShow) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  CrtHideCursor();
  EXPECT_EQ(cursorType(), _NOCURSOR);
  CrtShowCursor();
  EXPECT_EQ(cursorType(), _NORMALCURSOR);
}

TEST(CrtBoxes, FillThenSaveAndRestoreARectangle) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  fillScreen('.');
  CrtFillBox(cell('#', REVERSE), 1, 2, 3, 5);
  EXPECT_EQ(m.cellText(0, 1, 6), "......");
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(m.cellText(r, 1, 6), ".####.");
    EXPECT_EQ(m.cellAttr(r, 2), REVERSE);
  }
  EXPECT_EQ(m.cellText(4, 1, 6), "......");

  // Three rows of four cells at two bytes each, the character before its attribute.
  unsigned char save[3 * 4 * 2];
  CrtPeekBox(save, 1, 2, 3, 5);
  EXPECT_EQ(save[0], '#');
  EXPECT_EQ(save[1], REVERSE);
  fillScreen('.');
  // The buffer holds no size of its own, so the target must be 3 by 4 cells like the source.
  CrtPokeBox(save, 5, 10, 7, 13);
  EXPECT_EQ(m.cellText(6, 9, 6), ".####.");
  EXPECT_EQ(m.cellAttr(6, 10), REVERSE);
  EXPECT_EQ(m.cellText(1, 2, 4), "....");
}

TEST(CrtGotoxy, IsZeroBased) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  // The column comes first here, unlike the row-first order of CrtPokew.
  CrtGotoxy(4, 2);
  EXPECT_EQ(wherex(), 5);
  EXPECT_EQ(wherey(), 3);
}

TEST(GetCoords, ReadsTwoPairsTypedAtTheConsole) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  // The input is queued before the call that reads it. Backspace takes away the 'x', so the second
  // line is read as "20 64".
  m.text("3 7");
  m.keys({enter});
  m.text("20 x");
  m.keys({backspace});
  m.text("64");
  m.keys({enter});
  int tr = -1, tc = -1, br = -1, bc = -1;
  GetCoords(&tr, &tc, &br, &bc);
  EXPECT_EQ(tr, 3);
  EXPECT_EQ(tc, 7);
  EXPECT_EQ(br, 20);
  EXPECT_EQ(bc, 64);
  EXPECT_NE(m.dump().find("Enter top row and column (ex: 3 7): 3 7"), std::string::npos)
      << m.dump();
}

}  // namespace

// The console's cell buffer: formatted output, rectangles, line clearing and
// the BIOS window scroll, on the 24x16 screen of the fake machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fake/fake_machine.h"

namespace {

// Runs the console calls against a FakeMachine of a chosen size, then compares cells, cursor and
// attribute with expected values. A test builds its machine first, because fillRows and the
// console calls work on that machine's screen. Several tests paint lettered rows, so a cell that
// moved, was blanked or should have stayed put can be told by its letter. Cursor and rectangle
// calls count columns and rows from 1, x first, while screenCell and the machine's cell readers
// count from 0, row first. cell() packs the character in the low byte and the attribute in the
// high byte, the form screenCell returns.
uint16_t cell(unsigned char ch, int attr) {
  return static_cast<uint16_t>(ch | (attr << 8));
}

// Row r holds the letter 'A' + r in every column, so moved rows show.
void fillRows() {
  for (int r = 0; r < screenHeight(); r++) {
    std::vector<unsigned char> row(static_cast<size_t>(screenWidth()) * 2);
    for (int c = 0; c < screenWidth(); c++) {
      row[2 * c] = static_cast<unsigned char>('A' + r);
      row[2 * c + 1] = NORMAL;
    }
    // puttext fills the bottom right cell without scrolling, which printing there would do. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(puttext(1, r + 1, screenWidth(), r + 1, row.data()), 1);
  }
}

struct PrintCase {
  const char* name;
  int x, y;
  const char* text;
  // Cursor position after the print, counted from 1 as wherex and wherey report it, unlike row and
  // col below.
  int wantX, wantY;
  bool scrolled;  // row 0 then holds what row 1 held
  int row, col;   // 0-based cell where the last printable character lands
  char ch;
};

TEST(Cprintf, WrapsAtTheRightEdgeAndScrollsPastTheLastRow) {
  // In "last cell scrolls", Z is drawn at column 24 of row 16, the cursor wraps below the screen,
  // and the scroll lifts Z to 0-based row 14 and leaves the cursor at 1, 16.
  const PrintCase cases[] = {
      {"wrap inside the screen", 23, 1, "ab", 1, 2, false, 0, 23, 'b'},
      {"last cell scrolls", 24, 16, "Z", 1, 16, true, 14, 23, 'Z'},
      {"line feed on the last row scrolls", 3, 16, "q\n", 4, 16, true, 14, 2, 'q'},
      {"line feed keeps the column", 3, 5, "q\n", 4, 6, false, 4, 2, 'q'},
      {"carriage return", 5, 3, "ab\rc", 2, 3, false, 2, 0, 'c'},
      {"backspace stops at column 1", 2, 4, "\b\b\bk", 2, 4, false, 3, 0, 'k'},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m(24, 16);
    fillRows();
    gotoxy(c.x, c.y);
    // The fill is NORMAL, so REVERSE marks what the print and its scroll wrote.
    textattr(REVERSE);
    cprintf("%s", c.text);
    EXPECT_EQ(wherex(), c.wantX);
    EXPECT_EQ(wherey(), c.wantY);
    EXPECT_EQ(m.cellChar(0, 0), c.scrolled ? 'B' : 'A');
    EXPECT_EQ(screenCell(c.row, c.col), cell(c.ch, REVERSE));
    if (c.scrolled) {
      // The new bottom line is blank in the current attribute.
      for (int col = 0; col < 24; col++) ASSERT_EQ(screenCell(15, col), cell(' ', REVERSE));
    }
  }
}

TEST(Cprintf, BellRingsAndIsNotDrawn) {
  FakeMachine m(24, 16);
  gotoxy(3, 2);
  // The count includes the bell: '7', the bell and 'x' make 3, though the cursor moves only two
  // columns, from 3 to 5.
  EXPECT_EQ(cprintf("%d\a%s", 7, "x"), 3);
  EXPECT_EQ(m.bells(), 1);
  EXPECT_EQ(m.cellText(1, 2, 3), "7x ");
  EXPECT_EQ(wherex(), 5);
}

TEST(Puttext, LastCellOfTheScreenDoesNotScroll) {
  FakeMachine m(24, 16);
  fillRows();
  gotoxy(5, 5);
  // A character above 0x7F would spill into the attribute byte if it were sign-extended.
  const unsigned char one[2] = {0xBC, REVERSE};
  EXPECT_EQ(puttext(24, 16, 24, 16, one), 1);
  EXPECT_EQ(screenCell(15, 23), cell(0xBC, REVERSE));
  EXPECT_EQ(m.cellChar(0, 0), 'A');
  EXPECT_EQ(wherex(), 5);
  EXPECT_EQ(wherey(), 5);
}

TEST(Gettext, RoundTripsARectangleAndRefusesOneOffScreen) {
  FakeMachine m(24, 16);
  fillRows();
  gotoxy(2, 3);
  textattr(REVERSE);
  cputs("xyz");
  // 3 columns by 2 rows, at 2 bytes a cell.
  std::vector<unsigned char> save(3 * 2 * 2, 0);
  ASSERT_EQ(gettext(2, 3, 4, 4, save.data()), 1);
  const std::vector<unsigned char> want = {'x', REVERSE, 'y', REVERSE, 'z', REVERSE,
                                           'D', NORMAL,  'D', NORMAL,  'D', NORMAL};
  EXPECT_EQ(save, want);
  // Repainting removes the first "xyz", so the one found below must come from puttext.
  fillRows();
  ASSERT_EQ(puttext(10, 12, 12, 13, save.data()), 1);
  EXPECT_EQ(m.cellText(11, 9, 3), "xyz");
  EXPECT_EQ(m.cellAttr(11, 10), REVERSE);
  EXPECT_EQ(m.cellText(12, 9, 3), "DDD");

  struct Rect {
    int l, t, r, b;
  };
  // In order: left 0, top 0, right past 24, bottom past 16, right before left, bottom before top.
  const Rect off[] = {{0, 1, 1, 1},   {1, 0, 1, 1}, {24, 1, 25, 1},
                      {1, 16, 1, 17}, {3, 1, 2, 1}, {1, 3, 1, 2}};
  for (const Rect& r : off) {
    SCOPED_TRACE(std::to_string(r.l) + "," + std::to_string(r.t) + "," + std::to_string(r.r) + "," +
                 std::to_string(r.b));
    // The filler shows whether a refused gettext wrote anything, and would show on the screen if a
    // refused puttext drew.
    std::vector<unsigned char> buf(64, 0xEE);
    const std::string before = m.dump();
    EXPECT_EQ(gettext(r.l, r.t, r.r, r.b, buf.data()), 0);
    EXPECT_EQ(buf, std::vector<unsigned char>(64, 0xEE));
    EXPECT_EQ(puttext(r.l, r.t, r.r, r.b, buf.data()), 0);
    EXPECT_EQ(m.dump(), before);
  }
}

TEST(Clreol, BlanksToTheEndOfTheLineInTheCurrentAttribute) {
  FakeMachine m(24, 16);
  fillRows();
  gotoxy(5, 2);
  textattr(REVERSE);
  clreol();
  // Column 5 is index 4, so four letters stay and 20 cells are blanked.
  EXPECT_EQ(m.screenRow(1), "BBBB                    ");
  EXPECT_EQ(m.cellAttr(1, 3), NORMAL);
  for (int c = 4; c < 24; c++) ASSERT_EQ(m.cellAttr(1, c), REVERSE);
  EXPECT_EQ(m.screenRow(2), std::string(24, 'C'));
  EXPECT_EQ(wherex(), 5);
  EXPECT_EQ(wherey(), 2);
  // gotoxy off the screen is ignored.
  gotoxy(25, 1);
  gotoxy(1, 17);
  gotoxy(0, 3);
  EXPECT_EQ(wherex(), 5);
  EXPECT_EQ(wherey(), 2);
}

struct ScrollCase {
  const char* name;
  bool up;
  int lines, ulrow, lrrow;
  const char* rows;  // letters of rows 2..5 inside the window, '.' blank
};

TEST(BiosScroll, MovesTheWindowAndBlanksWithTheAttribute) {
  // Window columns 3..6; rows as listed, the rest of the screen untouched.
  const ScrollCase cases[] = {
      {"up one", true, 1, 2, 5, "DEF."},
      {"up three", true, 3, 2, 5, "F..."},
      {"down two", false, 2, 2, 5, "..CD"},
      {"lines 0 blanks the window", true, 0, 2, 5, "...."},
      {"lines beyond the window blank it", false, 9, 2, 5, "...."},
      {"one-row window blanks", true, 1, 3, 3, "C.EF"},
      {"count is a byte: 256 is 0", true, 256, 2, 5, "...."},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m(24, 16);
    fillRows();
    if (c.up)
      biosScrollUp(c.lines, c.ulrow, 3, c.lrrow, 6, REVERSE);
    else
      biosScrollDown(c.lines, c.ulrow, 3, c.lrrow, 6, REVERSE);
    for (int r = 0; r < 16; r++) {
      for (int col = 0; col < 24; col++) {
        // Starts from the untouched fill; only window cells are overridden, so a scroll that leaks
        // outside fails here.
        uint16_t want = cell(static_cast<unsigned char>('A' + r), NORMAL);
        if (r >= 2 && r <= 5 && col >= 3 && col <= 6) {
          const char w = c.rows[r - 2];
          // Moved cells keep their own attribute; only the vacated ones take the one passed to the
          // scroll.
          want = w == '.' ? cell(' ', REVERSE) : cell(static_cast<unsigned char>(w), NORMAL);
        }
        ASSERT_EQ(screenCell(r, col), want) << "row " << r << " col " << col;
      }
    }
  }
}

TEST(Console, TextInfoCursorTypeAndClearScreen) {
  FakeMachine m(40, 25);
  EXPECT_EQ(screenWidth(), 40);
  EXPECT_EQ(screenHeight(), 25);
  gotoxy(7, 9);
  textattr(REVERSE);
  text_info ti;
  gettextinfo(&ti);
  EXPECT_EQ(ti.screenwidth, 40);
  EXPECT_EQ(ti.screenheight, 25);
  EXPECT_EQ(ti.winright, 40);
  EXPECT_EQ(ti.winbottom, 25);
  EXPECT_EQ(ti.curx, 7);
  EXPECT_EQ(ti.cury, 9);
  EXPECT_EQ(ti.attribute, REVERSE);
  EXPECT_EQ(cursorType(), _NORMALCURSOR);
  _setcursortype(_NOCURSOR);
  EXPECT_EQ(cursorType(), _NOCURSOR);
  // 9 is not accepted as a cursor type, so the previous setting stays.
  _setcursortype(9);
  EXPECT_EQ(cursorType(), _NOCURSOR);
  clrscr();
  EXPECT_EQ(screenCell(24, 39), cell(' ', REVERSE));
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
  // The last cell was just cleared in REVERSE, so finding it NORMAL proves the reset cleared the
  // screen again.
  resetConsole();
  EXPECT_EQ(screenCell(24, 39), cell(' ', NORMAL));
  EXPECT_EQ(currentAttr(), NORMAL);
}

}  // namespace

// The graphics picture as terminal cells: the scale chosen for the
// terminal's size, braille dots for pixels, the BIOS's text and the
// library's labels as characters.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/platform_internal.h"
#include "platform/tty/picture.h"

namespace {

using tty::PictureCell;
using tty::PictureScale;

TEST(PictureScale, LargestThatFitsTheTerminal) {
  struct Case {
    int textCols, textRows, termCols, termLines;
    bool fits;
    int kx, ky;
  };
  const Case cases[] = {
      {24, 16, 96, 32, true, 4, 2},   {24, 16, 200, 60, true, 4, 2}, {24, 16, 95, 32, true, 2, 2},
      {24, 16, 96, 31, true, 4, 1},   {24, 16, 48, 16, true, 2, 1},  {24, 16, 24, 16, true, 1, 1},
      {24, 16, 80, 24, true, 2, 1},   {24, 16, 23, 16, false, 0, 0}, {24, 16, 24, 15, false, 0, 0},
      {40, 25, 160, 50, true, 4, 2},  {40, 25, 80, 25, true, 2, 1},  {40, 25, 40, 25, true, 1, 1},
      {40, 25, 159, 50, true, 2, 2},
  };
  for (const Case& c : cases) {
    PictureScale s;
    SCOPED_TRACE(std::to_string(c.termCols) + "x" + std::to_string(c.termLines));
    ASSERT_EQ(tty::pictureScale(c.textCols, c.textRows, c.termCols, c.termLines, &s), c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(s.kx, c.kx);
    EXPECT_EQ(s.ky, c.ky);
  }
}

// The Pro4000's graphic screen: mode 4, text 24x16.
struct Screen {
  Screen() {
    resetGraphics();
    setScreenSize(24, 16);
    int driver = CGA, mode = CGAHI;
    initgraph(&driver, &mode, "");
    setcolor(3);
  }
  ~Screen() {
    closegraph();
    resetGraphics();
  }
  std::vector<PictureCell> compose(int kx, int ky) {
    std::vector<uint16_t> cells(24 * 16);
    for (int r = 0; r < 16; r++)
      for (int c = 0; c < 24; c++) cells[static_cast<size_t>(r) * 24 + c] = screenCell(r, c);
    const tty::PictureSource src{graphFramebuffer(), graphWidth(), graphHeight(), getmaxcolor(),
                                 cells.data(),       24,           16,            &graphTextMarks()};
    std::vector<PictureCell> out;
    tty::composePicture(src, PictureScale{kx, ky}, out);
    cols = 24 * kx;
    EXPECT_EQ(out.size(), static_cast<size_t>(24 * kx * 16 * ky));
    return out;
  }
  // The characters of a terminal row: text as itself, dots as '#', blank ' '.
  std::string row(const std::vector<PictureCell>& p, int r, int from, int n) const {
    std::string s;
    for (int c = from; c < from + n; c++) {
      const PictureCell& pc = p[static_cast<size_t>(r) * cols + c];
      s += pc.text ? static_cast<char>(pc.value) : (pc.value ? '#' : ' ');
    }
    return s;
  }
  int cols = 0;
};

PictureCell dots(uint8_t bits) { return PictureCell{false, bits}; }

// A live picture is composed from the text rows that changed, the others
// taken from the last one: after any sequence of drawing, the same picture
// as one composed whole.
TEST(Picture, FromTheChangedRowsTheSameAsWhole) {
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int mode : {CGAHI, CGAC1}) {
    SCOPED_TRACE(mode);
    Screen s;
    int driver = CGA;
    initgraph(&driver, &mode, "");
    std::vector<unsigned char> image(imagesize(2, 18, 159, 102));
    const PictureScale scales[] = {{1, 1}, {2, 1}, {4, 2}};
    PictureScale k = scales[0];
    for (int step = 0; step < 400; step++) {
      switch (pick(0, 7)) {
        case 0: putpixel(pick(0, 191), pick(0, 127), pick(0, 3)); break;
        case 1: setcolor(pick(0, 3)); line(pick(0, 191), pick(0, 127), pick(0, 191), pick(0, 127)); break;
        case 2:  // the plot moving on
          getimage(2, 18, 159, 102, image.data());
          putimage(0, 18, image.data(), COPY_PUT);
          break;
        case 3: setcolor(pick(1, 3)); moveto(pick(0, 20) * 8, pick(0, 120)); outtext("1.5 mS/m"); break;
        case 4:
          gotoxy(pick(1, 20), pick(1, 16));
          textattr(pick(0, 3) | (pick(0, 4) == 0 ? 0x80 : 0));
          cprintf("St:%d", pick(0, 999));
          break;
        case 5: k = scales[pick(0, 2)]; break;
        case 6:
          if (pick(0, 20) == 0) cleardevice();
          break;
        default: break;
      }
      std::vector<uint16_t> cells(24 * 16);
      for (int r = 0; r < 16; r++)
        for (int c = 0; c < 24; c++) cells[static_cast<size_t>(r) * 24 + c] = screenCell(r, c);
      tty::PictureSource live{graphFramebuffer(), graphWidth(), graphHeight(), getmaxcolor(), cells.data(), 24, 16,
                              &graphTextMarks(), graphVersion(), graphRowVersions()};
      tty::PictureSource whole = live;
      whole.rowVersions = nullptr;
      std::vector<PictureCell> a, b;
      tty::composePicture(live, k, a);
      tty::composePicture(whole, k, b);
      ASSERT_TRUE(a == b) << "step " << step;
      // And once more from the changed rows, after the whole one.
      tty::composePicture(live, k, a);
      ASSERT_TRUE(a == b) << "step " << step;
    }
  }
}

// Braille dot bits by dot column (0 left, 1 right) and dot row.
const uint8_t kDotBit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

TEST(Picture, PixelsAsDotsAtEveryScale) {
  struct Case {
    int kx, ky;
    int col, row;  // the terminal cell of pixel (5, 9)
    uint8_t bits;
  };
  const Case cases[] = {
      {4, 2, 2, 2, 0x10},  // every pixel a dot: x 5 right column, y 9 second row
      {2, 2, 1, 2, 0x02},  // a dot is 2x1 pixels: x 5 in the left column
      {2, 1, 1, 1, 0x01},  // a dot is 2x2 pixels
      {1, 1, 0, 1, 0x08},  // a dot is 4x2 pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kx) + "x" + std::to_string(c.ky));
    Screen s;
    putpixel(5, 9, 3);
    const std::vector<PictureCell> p = s.compose(c.kx, c.ky);
    for (size_t i = 0; i < p.size(); i++) {
      const bool here = static_cast<int>(i) == c.row * s.cols + c.col;
      // Elsewhere blank, as a text blank (an empty 8x8 cell matches the
      // space the mode set left there) or as no dots.
      const bool blank = p[i] == dots(0) || p[i] == PictureCell{true, ' '};
      if (here)
        EXPECT_EQ(p[i], dots(c.bits));
      else
        EXPECT_TRUE(blank) << i;
    }
  }
}

// A dotted grid line (every other pixel) stays dotted where a dot joins
// pixels: a dot is lit by the grid alone only at the dot spacing of its own
// scale, so a curve or a solid line (frame, zero line) is told from it at
// every scale; a curve over the grid and a lone pixel still show.
TEST(Picture, GridStaysDottedWhereDotsJoinPixels) {
  struct Case {
    int kx, ky;
  };
  const Case cases[] = {{4, 2}, {2, 2}, {2, 1}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kx) + "x" + std::to_string(c.ky));
    Screen s;
    for (int x = 1; x <= 189; x += 2) putpixel(x, 34, 3);  // a grid line
    line(0, 60, 191, 60);                                   // a solid line
    line(100, 30, 100, 38);                                 // a curve across the grid
    putpixel(41, 80, 3);                                    // a lone point on an odd x
    const std::vector<PictureCell> p = s.compose(c.kx, c.ky);
    const int rowPixels = 8 / c.ky, dotPixels = 2 / c.ky;
    auto cell = [&](int x, int y) { return p[static_cast<size_t>(y / rowPixels * s.cols + x * c.kx / 8)]; };
    auto bit = [&](int side, int y) { return kDotBit[side][y % rowPixels / dotPixels]; };
    for (int x = 0; x < 184; x += 8 / c.kx) {  // the grid runs to x 189
      SCOPED_TRACE("x " + std::to_string(x));
      if (x / (8 / c.kx) != 100 / (8 / c.kx)) {
        EXPECT_EQ(cell(x, 34), dots(bit(1, 34)));  // the grid: right dots only
      }
      EXPECT_EQ(cell(x, 60), dots(bit(0, 60) | bit(1, 60)));
    }
    EXPECT_EQ(cell(100, 34).value & (bit(0, 34) | bit(1, 34)), bit(0, 34) | bit(1, 34));
    EXPECT_NE(cell(41, 80).value, 0);
  }
}

TEST(Picture, TextWhereTheBiosWroteItAndLabelsAsCharacters) {
  Screen s;
  gotoxy(1, 1);
  cprintf("File:TEST");
  gotoxy(15, 1);
  cprintf("Auto  ");
  gotoxy(3, 3);
  cprintf("X");
  putpixel(17, 20, 3);  // over the X: no longer text
  line(0, 17, 191, 17);  // the upper frame line
  moveto(160, 19);
  outtext("  50");
  line(0, 103, 191, 103);
  gotoxy(1, 14);
  cprintf("C:12.50");
  gotoxy(1, 16);
  cprintf("   <Any Key> to Pause  ");  // not the last cell: it would scroll

  struct Case {
    int kx, ky;
    int row, from;
    std::string want;
  };
  const Case cases[] = {
      // A text row as the field computer shows it, from the terminal
      // column of its first character, not spread at the scale's spacing.
      {4, 2, 0, 0, "File:TEST     Auto   "},
      {4, 2, 30, 12, "<Any Key> to Pause "},
      {2, 1, 15, 6, "<Any Key> to Pause "},
      {1, 1, 15, 0, "   <Any Key> to Pause  "},
      {4, 2, 1, 0, "          "},  // the text row's lower half stays blank
      {4, 2, 4, 0, "##########"},  // the frame line at y 17
      {4, 2, 5, 86, "  50  "},     // the label from x 176, on the row of its middle
      {4, 2, 4, 88, "##"},         // the frame line runs on above it
      {4, 2, 26, 0, "C:12.50 "},
      {2, 1, 0, 0, "File:TEST     Auto "},
      // Where the frame line shares the label's middle terminal row, the
      // label takes the other row its glyphs cover: never run into a line.
      {2, 1, 2, 43, "####"},
      {2, 1, 3, 43, " 50 "},
      {1, 1, 0, 0, "File:TEST     Auto  "},
      {1, 1, 2, 21, "###"},
      {1, 1, 3, 21, " 50"},
      {1, 1, 13, 0, "C:12.50 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kx) + "x" + std::to_string(c.ky) + " row " + std::to_string(c.row));
    const std::vector<PictureCell> p = s.compose(c.kx, c.ky);
    EXPECT_EQ(s.row(p, c.row, c.from, static_cast<int>(c.want.size())), c.want);
  }
  // The X with a pixel over it is shown as its pixels.
  const std::vector<PictureCell> p = s.compose(4, 2);
  EXPECT_FALSE(p[static_cast<size_t>(4 * s.cols + 8)].text);
  bool anyDot = false;
  for (int r = 4; r <= 5; r++)
    for (int c = 8; c < 12; c++) anyDot |= p[static_cast<size_t>(r * s.cols + c)].value != 0;
  EXPECT_TRUE(anyDot);
  // A label whose pixels were drawn over is shown as dots too.
  putpixel(177, 20, 0);
  const std::vector<PictureCell> q = s.compose(4, 2);
  EXPECT_EQ(s.row(q, 5, 88, 5), "####0");
}

// Text between the two sides of a box stands in the middle of the box's
// widened columns, blanks and all; beside one line only, or in the open,
// it starts at its first character's column.
TEST(Picture, TextInABoxStandsInTheMiddleOfTheBox) {
  Screen s;
  gotoxy(4, 6);
  cprintf("   Enter   <");  // cells 3..14, the box's inside
  gotoxy(4, 9);
  cprintf("  one side");  // cells 3..12, a line on the left only
  rectangle(20, 36, 125, 60);   // sides in cells 2 and 15, rows 5 and 6 (0-based)
  line(20, 60, 20, 71);         // row 8: the left side runs on alone
  struct Case {
    int kx, ky;
    int row, from;
    std::string want;
  };
  const Case cases[] = {
      // 12 cells take 48 columns at 4: the 12 characters from 12 + 18.
      {4, 2, 10, 12, std::string(18, ' ') + "   Enter   <" + std::string(18, ' ')},
      {2, 1, 5, 6, std::string(6, ' ') + "   Enter   <" + std::string(6, ' ')},
      {1, 1, 5, 3, "   Enter   <"},
      {4, 2, 16, 20, "one side  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kx) + "x" + std::to_string(c.ky) + " row " + std::to_string(c.row));
    const std::vector<PictureCell> p = s.compose(c.kx, c.ky);
    EXPECT_EQ(s.row(p, c.row, c.from, static_cast<int>(c.want.size())), c.want);
  }
}

}  // namespace

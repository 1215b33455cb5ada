// The graphics stand-in on the fake machine: the framebuffer of the two CGA
// modes, the library's drawing operations, image save and restore, labels,
// the video BIOS's text in the picture, and the PNG snapshot.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/fake/fake_machine.h"
#include "platform/font8x8.h"
#include "platform/graphics.h"
#include "support/png_read.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

void open(int mode) {
  int driver = CGA;
  initgraph(&driver, &mode, "bgi");
  ASSERT_EQ(graphresult(), grOk);
}

Pixels lit(int x0, int y0, int x1, int y1) {
  Pixels p;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      if (graphPixel(x, y)) p.insert({x, y});
  return p;
}

// The glyph of ch in colour at x0, y0, on colour 0 when strict.
bool glyphAt(int x0, int y0, unsigned char ch, unsigned color, bool strict = true) {
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      const bool on = kFont8x8[ch][r] & (0x80 >> c);
      const unsigned v = graphPixel(x0 + c, y0 + r);
      if (on ? v != color : (strict && v != 0)) return false;
    }
  return true;
}

TEST(GraphModes, SizesColoursAndTheTextModeAfterwards) {
  struct Case {
    int mode, width, height, maxColor;
    unsigned color3, text7;  // what colour 3 and the text attribute 7 draw
  };
  const Case cases[] = {{CGAHI, 640, 200, 1, 1, 1}, {CGAC1, 320, 200, 3, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeMachine m(24, 16);
    gotoxy(5, 5);
    cprintf("text");
    EXPECT_EQ(registerbgidriver(CGA_driver), CGA);
    open(c.mode);
    EXPECT_TRUE(graphicsActive());
    EXPECT_EQ(getmaxx(), c.width - 1);
    EXPECT_EQ(getmaxy(), c.height - 1);
    EXPECT_EQ(getmaxcolor(), c.maxColor);
    EXPECT_EQ(getbkcolor(), 0);
    // The mode set emptied the text screen and homed the cursor.
    EXPECT_EQ(m.cellText(4, 4, 4), "    ");
    EXPECT_EQ(wherex(), 1);
    putpixel(0, 0, 3);
    EXPECT_EQ(m.pixel(0, 0), c.color3);
    putpixel(c.width, 0, 3);  // off the screen: nothing, no fault
    EXPECT_EQ(m.pixel(c.width, 0), 0u);
    gotoxy(2, 1);
    cprintf("A");
    EXPECT_TRUE(glyphAt(8, 0, 'A', c.text7));
    closegraph();
    EXPECT_FALSE(graphicsActive());
    EXPECT_EQ(m.pixel(0, 0), 0u);
    EXPECT_EQ(m.cellChar(0, 1), ' ');
  }
  FakeMachine m(24, 16);
  int driver = CGA, mode = 7;
  initgraph(&driver, &mode, "");
  EXPECT_EQ(graphresult(), grInvalidMode);
  EXPECT_FALSE(graphicsActive());
}

TEST(GraphLine, BresenhamPixelsTheSameBothWays) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    Pixels want;
  };
  const Case cases[] = {
      {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"steep, two columns as a curve joins stations",
       157, 50, 159, 56,
       {{157, 50}, {157, 51}, {158, 52}, {158, 53}, {158, 54}, {159, 55}, {159, 56}}},
      {"falling", 0, 4, 4, 0, {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}}},
      {"horizontal", 3, 7, 6, 7, {{3, 7}, {4, 7}, {5, 7}, {6, 7}}},
      {"vertical", 9, 2, 9, 4, {{9, 2}, {9, 3}, {9, 4}}},
      {"one point", 5, 5, 5, 5, {{5, 5}}},
      {"clipped at the left edge", -3, 1, 2, 1, {{0, 1}, {1, 1}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int reversed = 0; reversed < 2; reversed++) {
      FakeMachine m(24, 16);
      open(CGAHI);
      setcolor(3);
      if (reversed)
        line(c.x2, c.y2, c.x1, c.y1);
      else
        line(c.x1, c.y1, c.x2, c.y2);
      EXPECT_EQ(lit(0, 0, 191, 127), c.want) << (reversed ? "reversed\n" : "\n") << m.pixelDump(0, 0, 12, 8);
    }
  }
  FakeMachine m(24, 16);
  open(CGAHI);
  setcolor(3);
  rectangle(20, 36, 173, 76);
  EXPECT_EQ(lit(0, 0, 191, 127).size(), 2u * 154 + 2u * 39);
  EXPECT_EQ(m.pixel(20, 36), 1u);
  EXPECT_EQ(m.pixel(173, 76), 1u);
  EXPECT_EQ(m.pixel(21, 37), 0u);
}

TEST(GraphImage, SaveAndRestoreShiftsThePlotAndSizesAsTheLibrary) {
  struct Case {
    int mode;
    int right, bottom;  // the plot area of the field computer
    unsigned size;
  };
  // 4 header bytes and whole bytes a row at 1 or 2 bits a pixel.
  const Case cases[] = {{CGAHI, 159, 102, 4 + 20 * 85}, {CGAC1, 287, 174, 4 + 72 * 157}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeMachine m(c.mode == CGAHI ? 24 : 40, c.mode == CGAHI ? 16 : 25);
    open(c.mode);
    EXPECT_EQ(imagesize(2, 18, c.right, c.bottom), c.size);
    setcolor(3);
    line(2, 18, 2, c.bottom);           // the column that moves to x 0
    putpixel(c.right, 50, 1);           // the newest column
    putpixel(1, 60, 3);                 // shifted over
    std::vector<unsigned char> buf(imagesize(2, 18, c.right, c.bottom));
    getimage(2, 18, c.right, c.bottom, buf.data());
    putimage(0, 18, buf.data(), COPY_PUT);
    EXPECT_EQ(m.pixel(0, 18), c.mode == CGAHI ? 1u : 3u);
    EXPECT_EQ(m.pixel(0, c.bottom), m.pixel(0, 18));
    EXPECT_EQ(m.pixel(c.right - 2, 50), 1u);
    EXPECT_EQ(m.pixel(1, 60), 0u);  // copy mode: the image's 0 replaces it
    EXPECT_EQ(m.pixel(0, 17), 0u);  // nothing outside the rectangle
    // The same image half off the screen: the rest is left out.
    putimage(getmaxx() - 3, 18, buf.data(), COPY_PUT);
    EXPECT_EQ(m.pixel(getmaxx() - 3, 18), m.pixel(0, 18));
    putimage(0, 18, buf.data(), XOR_PUT);
    EXPECT_EQ(m.pixel(0, 18), 0u);
  }
  FakeMachine m(24, 16);
  open(CGAHI);
  EXPECT_EQ(imagesize(0, 0, 639, 199), 4u + 80 * 200);
  open(CGAC1);
  EXPECT_EQ(imagesize(0, 0, 319, 199), 4u + 80 * 200);
}

// Images of any size at any place, partly off the screen too: what comes
// back is what a pixel by pixel copy gives.
TEST(GraphImage, AnyRectangleComesBackPixelForPixel) {
  FakeMachine m(24, 16);
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int mode : {CGAHI, CGAC1}) {
    SCOPED_TRACE(mode);
    open(mode);
    const int W = getmaxx() + 1, H = getmaxy() + 1, colors = getmaxcolor() + 1;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) putpixel(x, y, pick(0, 3) == 0 ? pick(0, colors - 1) : 0);
    for (int trial = 0; trial < 300; trial++) {
      const int left = pick(-20, W - 1), top = pick(-5, H - 1);
      const int right = left + pick(0, W + 20), bottom = top + pick(0, 30);
      std::vector<unsigned char> buf(4 + (static_cast<size_t>(right - left + 1) * (mode == CGAHI ? 1 : 2) + 7) / 8 *
                                             (bottom - top + 1));
      getimage(left, top, right, bottom, buf.data());
      std::vector<unsigned> saved;
      for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) saved.push_back(graphPixel(x, y));  // off the screen: 0
      const int op = pick(0, 4) < 3 ? COPY_PUT : XOR_PUT;
      const int dx = pick(-30, W - 1), dy = pick(-5, H - 1);
      std::vector<unsigned> before;
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) before.push_back(graphPixel(x, y));
      putimage(dx, dy, buf.data(), op);
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          unsigned want = before[static_cast<size_t>(y) * W + x];
          const int ix = x - dx, iy = y - dy;
          if (ix >= 0 && iy >= 0 && ix <= right - left && iy <= bottom - top) {
            const unsigned v = saved[static_cast<size_t>(iy) * (right - left + 1) + ix];
            want = op == COPY_PUT ? v : want ^ v;
          }
          ASSERT_EQ(graphPixel(x, y), want) << "trial " << trial << " at " << x << "," << y;
        }
    }
  }
}

TEST(GraphText, LabelsAndTheBiosTextShareThePicture) {
  FakeMachine m(24, 16);
  open(CGAHI);
  setcolor(3);
  // A label over a pixel it does not cover and one it does.
  putpixel(160, 19, 1);
  putpixel(170, 20, 1);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  moveto(160, 19);
  outtext("  50");
  EXPECT_EQ(getx(), 192);
  EXPECT_EQ(m.pixel(160, 19), 1u);  // outtext leaves the unset pixels alone
  EXPECT_TRUE(glyphAt(176, 19, '5', 1));
  EXPECT_TRUE(glyphAt(184, 19, '0', 1));
  ASSERT_EQ(graphTextMarks().size(), 1u);
  EXPECT_EQ(graphTextMarks()[0].text, "  50");

  // The BIOS writes whole cells: set pixels and cleared ones.
  line(0, 8, 191, 8);
  gotoxy(1, 2);
  cprintf("Ln:%s", "7");
  EXPECT_TRUE(glyphAt(0, 8, 'L', 1));
  EXPECT_TRUE(glyphAt(24, 8, '7', 1));
  EXPECT_EQ(m.pixel(32, 8), 1u);  // past the text the line stays
  EXPECT_EQ(m.cellText(1, 0, 4), "Ln:7");

  // Reverse video draws its glyph in colour 0: a blank cell.
  textattr(REVERSE);
  gotoxy(1, 3);
  cprintf("X");
  textattr(NORMAL);
  EXPECT_TRUE(lit(0, 16, 7, 23).empty());

  // The console's scroll moves the pixels by whole text lines.
  gotoxy(1, 16);
  cprintf("\n");
  EXPECT_TRUE(glyphAt(0, 0, 'L', 1));
  EXPECT_EQ(m.pixel(0, 127), 0u);

  cleardevice();
  EXPECT_TRUE(lit(0, 0, 191, 127).empty());
  EXPECT_EQ(m.cellText(0, 0, 4), "    ");
  EXPECT_TRUE(graphTextMarks().empty());
}

TEST(Snapshot, TheShownScreenPixelForPixelInTheModesPalette) {
  struct Case {
    int mode, cols, rows;
    int width, height, depth;
    std::vector<std::array<int, 3>> palette;
  };
  const Case cases[] = {
      {CGAHI, 24, 16, 192, 128, 1, {{0, 0, 0}, {255, 255, 255}}},
      {CGAC1, 40, 25, 320, 200, 2, {{0, 0, 0}, {85, 255, 255}, {255, 85, 255}, {255, 255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeMachine m(c.cols, c.rows);
    open(c.mode);
    putpixel(3, 2, 1);
    putpixel(c.width - 1, c.height - 1, 2);
    gotoxy(2, 1);
    cprintf("A");
    const std::string first = saveScreenSnapshot();
    EXPECT_EQ(first, "snap0001.png");
    EXPECT_EQ(saveScreenSnapshot(), "snap0002.png");  // never over an earlier one
    Png p;
    ASSERT_TRUE(readPng(m.path(first), p));
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.depth, c.depth);
    ASSERT_EQ(p.palette.size(), c.palette.size());
    for (size_t i = 0; i < c.palette.size(); i++) {
      EXPECT_EQ(p.palette[i].red, c.palette[i][0]);
      EXPECT_EQ(p.palette[i].green, c.palette[i][1]);
      EXPECT_EQ(p.palette[i].blue, c.palette[i][2]);
    }
    for (int y = 0; y < c.height; y++)
      for (int x = 0; x < c.width; x++)
        ASSERT_EQ(p.pixels[static_cast<size_t>(y) * c.width + x], m.pixel(x, y)) << x << "," << y;
  }
  // In the text mode the cells in the 8x8 font, attributes as colours.
  FakeMachine m(24, 16);
  gotoxy(1, 1);
  textattr(REVERSE);
  cprintf("A");
  ASSERT_EQ(writeScreenPng(m.path("t.png").c_str()), 0);
  Png p;
  ASSERT_TRUE(readPng(m.path("t.png"), p));
  EXPECT_EQ(p.width, 192);
  EXPECT_EQ(p.depth, 4);
  const bool on = kFont8x8['A'][1] & 0x80;
  EXPECT_EQ(p.pixels[static_cast<size_t>(1) * 192], on ? 0 : 7);
  EXPECT_EQ(p.pixels[8], 0);  // the next cell, NORMAL blank: black
}

}  // namespace

// The graphics library's framebuffer and operations, and the video BIOS's
// text drawing in the graphics modes.
#include "platform/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/font8x8.h"
#include "platform/platform_internal.h"

namespace {

// Marks beyond this many are dropped oldest first: a screen redrawn over
// and over must not grow the list for ever.
constexpr size_t kMaxMarks = 256;

struct Graphics {
  int mode = -1;  // -1: text mode
  int width = 0, height = 0;
  int maxColor = 0;
  int bitsPerPixel = 0;
  std::vector<uint8_t> pixels;
  int color = 0;
  int curX = 0, curY = 0;
  int textSize = 1;
  int textDirection = HORIZ_DIR;
  int result = grOk;
  uint32_t version = 0;
  std::vector<uint32_t> rowVersion;  // the version at which each pixel row last changed
  std::vector<GraphTextMark> marks;
};

Graphics g;

bool onScreen(int x, int y) { return g.mode >= 0 && x >= 0 && y >= 0 && x < g.width && y < g.height; }

uint8_t& px(int x, int y) { return g.pixels[static_cast<size_t>(y) * g.width + x]; }

// The picture's version moves only when a pixel really changes: the
// terminal is drawn again only then (a text written again as it stood, a
// line over itself, change nothing).
void changed() { g.version++; }
// A change to pixel row y (or to all of them): whoever shows the picture
// need only look again at the rows that changed since.
void changedRow(int y) {
  g.version++;
  if (y >= 0 && y < static_cast<int>(g.rowVersion.size())) g.rowVersion[static_cast<size_t>(y)] = g.version;
}
void changedRows(int y0, int y1) {
  g.version++;
  for (int y = std::max(y0, 0); y <= y1 && y < static_cast<int>(g.rowVersion.size()); y++)
    g.rowVersion[static_cast<size_t>(y)] = g.version;
}
void changedAll() { changedRows(0, g.height - 1); }

void store(uint8_t& d, uint8_t v) {
  if (d == v) return;
  d = v;
  changedRow(static_cast<int>((&d - g.pixels.data()) / g.width));
}

void set(int x, int y, int color) {
  if (!onScreen(x, y)) return;
  store(px(x, y), static_cast<uint8_t>(color & g.maxColor));
}

// A cleared screen or a new mode forgets every label; otherwise a mark stays
// and whoever shows it checks it against the pixels first.
void dropMarks() { g.marks.clear(); }

void drawGlyph(int x0, int y0, unsigned char ch, int color, int size, int direction) {
  const unsigned char* rows = kFont8x8[ch];
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      if (!(rows[r] & (0x80 >> c))) continue;
      for (int sy = 0; sy < size; sy++)
        for (int sx = 0; sx < size; sx++) {
          if (direction == HORIZ_DIR) {
            set(x0 + c * size + sx, y0 + r * size + sy, color);
          } else {
            // Turned a quarter left: the text reads upwards.
            set(x0 + r * size + sy, y0 + (7 - c) * size + sx, color);
          }
        }
    }
}

size_t rowBytes(int w) { return (static_cast<size_t>(w) * g.bitsPerPixel + 7) / 8; }

// Eight pixels of 0 or 1 as the bits of a byte, the first pixel in bit 7:
// each byte's bit lands in the top byte of the product, no two overlap.
uint8_t packBits(const uint8_t* q) {
  uint64_t v;
  std::memcpy(&v, q, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<uint8_t>((v * 0x8040201008040201ull) >> 56);
#else
  (void)v;
  return static_cast<uint8_t>(q[0] << 7 | q[1] << 6 | q[2] << 5 | q[3] << 4 | q[4] << 3 | q[5] << 2 | q[6] << 1 |
                              q[7]);
#endif
}

// Four pixels of 0 to 3 as the bit pairs of a byte, the first pixel in
// bits 7 and 6, as packBits does it.
uint8_t packPairs(const uint8_t* q) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  std::memcpy(&v, q, 4);
  return static_cast<uint8_t>((static_cast<uint64_t>(v) * 0x40100401ull) >> 24);
#else
  return static_cast<uint8_t>(q[0] << 6 | q[1] << 4 | q[2] << 2 | q[3]);
#endif
}

// An image byte as its pixels, one byte each, the first pixel first: 8
// pixels of 1 bit, or 4 of 2 bits.
struct Unpack1 {
  uint8_t px[256][8];
  constexpr Unpack1() : px{} {
    for (int b = 0; b < 256; b++)
      for (int i = 0; i < 8; i++) px[b][i] = static_cast<uint8_t>(b >> (7 - i) & 1);
  }
};
struct Unpack2 {
  uint8_t px[256][4];
  constexpr Unpack2() : px{} {
    for (int b = 0; b < 256; b++)
      for (int i = 0; i < 4; i++) px[b][i] = static_cast<uint8_t>(b >> (6 - 2 * i) & 3);
  }
};
constexpr Unpack1 kUnpack1Table{};
constexpr Unpack2 kUnpack2Table{};
const uint8_t (&kUnpack1)[256][8] = kUnpack1Table.px;
const uint8_t (&kUnpack2)[256][4] = kUnpack2Table.px;

}  // namespace

// ---- Modes ----

void CGA_driver() {}

int registerbgidriver(void (*driver)()) {
  if (driver != CGA_driver) {
    g.result = grInvalidDriver;
    return grInvalidDriver;
  }
  return CGA;
}

void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/) {
  int driver = graphdriver ? *graphdriver : DETECT;
  int mode = graphmode ? *graphmode : CGAHI;
  if (driver != DETECT && driver != CGA) {
    g.result = grNotDetected;
    if (graphdriver) *graphdriver = grNotDetected;
    return;
  }
  if (driver == DETECT) mode = CGAHI;  // the highest mode of the adapter
  if (mode < CGAC0 || mode > CGAHI) {
    g.result = grInvalidMode;
    if (graphdriver) *graphdriver = grInvalidMode;
    return;
  }
  if (graphdriver) *graphdriver = CGA;
  if (graphmode) *graphmode = mode;
  g.mode = mode;
  if (mode == CGAHI) {
    g.width = 640, g.height = 200, g.maxColor = 1, g.bitsPerPixel = 1;
  } else {
    g.width = 320, g.height = 200, g.maxColor = 3, g.bitsPerPixel = 2;
  }
  g.pixels.assign(static_cast<size_t>(g.width) * g.height, 0);
  g.rowVersion.assign(static_cast<size_t>(g.height), 0);
  g.color = g.maxColor;  // the library starts in its highest colour
  g.curX = g.curY = 0;
  g.textSize = 1;
  g.textDirection = HORIZ_DIR;
  g.result = grOk;
  dropMarks();
  consoleModeSet();
  changedAll();
}

int graphresult() {
  const int r = g.result;
  g.result = grOk;
  return r;
}

void closegraph() {
  if (g.mode < 0) return;
  g.mode = -1;
  g.width = g.height = g.maxColor = g.bitsPerPixel = 0;
  g.pixels.clear();
  g.pixels.shrink_to_fit();
  g.rowVersion.clear();
  dropMarks();
  consoleModeSet();
  changed();
}

void resetGraphics() {
  g = Graphics();
}

void cleardevice() {
  if (g.mode < 0) return;
  std::fill(g.pixels.begin(), g.pixels.end(), 0);
  g.curX = g.curY = 0;
  dropMarks();
  // The text lives in the same video memory: it is gone too.
  consoleClearCells();
  changedAll();
}

int getmaxx() { return g.width - 1; }
int getmaxy() { return g.height - 1; }
int getmaxcolor() { return g.maxColor; }
void setcolor(int color) { g.color = color & (g.maxColor ? g.maxColor : 0xFF); }
int getcolor() { return g.color; }
int getbkcolor() { return 0; }

// ---- Drawing ----

void putpixel(int x, int y, int color) {
  if (!onScreen(x, y)) return;
  set(x, y, color);
}

unsigned getpixel(int x, int y) { return onScreen(x, y) ? px(x, y) : 0; }

void line(int x1, int y1, int x2, int y2) {
  if (g.mode < 0) return;
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  // One direction for both orders of the end points: along the longer axis
  // from its smaller end.
  if ((dx >= dy && x1 > x2) || (dy > dx && y1 > y2)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int x = x1, y = y1;
  if (dx >= dy) {
    int err = 2 * dy - dx;
    for (int i = 0; i <= dx; i++) {
      set(x, y, g.color);
      if (err > 0) {
        y += sy;
        err -= 2 * dx;
      }
      err += 2 * dy;
      x += sx;
    }
  } else {
    int err = 2 * dx - dy;
    for (int i = 0; i <= dy; i++) {
      set(x, y, g.color);
      if (err > 0) {
        x += sx;
        err -= 2 * dy;
      }
      err += 2 * dx;
      y += sy;
    }
  }
}

void rectangle(int left, int top, int right, int bottom) {
  line(left, top, right, top);
  line(right, top, right, bottom);
  line(right, bottom, left, bottom);
  line(left, bottom, left, top);
}

// ---- Images ----

unsigned imagesize(int left, int top, int right, int bottom) {
  if (g.mode < 0) return 0;
  const int w = std::abs(right - left) + 1, h = std::abs(bottom - top) + 1;
  const unsigned long n = 4 + rowBytes(w) * static_cast<unsigned long>(h);
  return n >= 0xFFFF ? 0xFFFFu : static_cast<unsigned>(n);
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
  if (g.mode < 0 || bitmap == nullptr) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const int w = right - left + 1, h = bottom - top + 1;
  uint8_t* p = static_cast<uint8_t*>(bitmap);
  p[0] = static_cast<uint8_t>((w - 1) & 0xFF);
  p[1] = static_cast<uint8_t>((w - 1) >> 8);
  p[2] = static_cast<uint8_t>((h - 1) & 0xFF);
  p[3] = static_cast<uint8_t>((h - 1) >> 8);
  uint8_t* rows = p + 4;
  const size_t rb = rowBytes(w);
  std::memset(rows, 0, rb * static_cast<size_t>(h));
  const int bpp = g.bitsPerPixel, perShift = bpp == 1 ? 3 : 2, perMask = (8 / bpp) - 1;
  for (int y = 0; y < h; y++) {
    const int sy = top + y;
    if (sy < 0 || sy >= g.height) continue;
    const uint8_t* src = &g.pixels[static_cast<size_t>(sy) * g.width];
    uint8_t* dst = rows + static_cast<size_t>(y) * rb;
    const int from = left < 0 ? -left : 0, to = left + w > g.width ? g.width - left : w;
    int x = from;
    if (from == 0) {
      // Whole bytes at once (the plot's scroll saves 158 pixels a row).
      const uint8_t* q = src + left;
      if (bpp == 1) {
        for (; x + 8 <= to; x += 8, q += 8) dst[x >> 3] = packBits(q);
      } else {
        for (; x + 4 <= to; x += 4, q += 4) dst[x >> 2] = packPairs(q);
      }
    }
    for (; x < to; x++)
      dst[x >> perShift] |= static_cast<uint8_t>(src[left + x] << (8 - bpp * ((x & perMask) + 1)));
  }
}

void putimage(int left, int top, const void* bitmap, int op) {
  if (g.mode < 0 || bitmap == nullptr) return;
  const uint8_t* p = static_cast<const uint8_t*>(bitmap);
  const int w = (p[0] | p[1] << 8) + 1, h = (p[2] | p[3] << 8) + 1;
  const uint8_t* rows = p + 4;
  const size_t rb = rowBytes(w);
  const int bpp = g.bitsPerPixel, perShift = bpp == 1 ? 3 : 2, perMask = (8 / bpp) - 1;
  const unsigned mask = static_cast<unsigned>(g.maxColor);
  for (int y = 0; y < h; y++) {
    const int ty = top + y;
    if (ty < 0 || ty >= g.height) continue;
    const uint8_t* src = rows + static_cast<size_t>(y) * rb;
    uint8_t* line = &g.pixels[static_cast<size_t>(ty) * g.width];
    const int from = left < 0 ? -left : 0, to = left + w > g.width ? g.width - left : w;
    if (op == COPY_PUT && from < to) {
      // A row at once: unpacked, and written only where it differs.
      // The bytes that hold pixels from .. to - 1, a table look-up each;
      // to - from is at most the mode's width.
      uint8_t row[640 + 16];
      const int firstByte = from >> perShift, lastByte = (to - 1) >> perShift;
      uint8_t* o = row;
      if (bpp == 1) {
        for (int b = firstByte; b <= lastByte; b++, o += 8) std::memcpy(o, &kUnpack1[src[b]], 8);
      } else {
        for (int b = firstByte; b <= lastByte; b++, o += 4) std::memcpy(o, &kUnpack2[src[b]], 4);
      }
      const uint8_t* r = row + (from & perMask);
      uint8_t* d = line + left + from;
      const size_t n = static_cast<size_t>(to - from);
      if (std::memcmp(d, r, n) != 0) {
        std::memcpy(d, r, n);
        changedRow(ty);
      }
      continue;
    }
    for (int x = from; x < to; x++) {
      const unsigned v = (src[x >> perShift] >> (8 - bpp * ((x & perMask) + 1))) & mask;
      uint8_t& d = line[left + x];
      switch (op) {
        case XOR_PUT: store(d, static_cast<uint8_t>((d ^ v) & mask)); break;
        case OR_PUT: store(d, static_cast<uint8_t>((d | v) & mask)); break;
        case AND_PUT: store(d, static_cast<uint8_t>((d & v) & mask)); break;
        case NOT_PUT: store(d, static_cast<uint8_t>(~v & mask)); break;
        default: store(d, static_cast<uint8_t>(v)); break;
      }
    }
  }
}

// ---- Text ----

void settextstyle(int /*font*/, int direction, int charsize) {
  // Only the default bitmap font is linked in.
  g.textDirection = direction == VERT_DIR ? VERT_DIR : HORIZ_DIR;
  g.textSize = charsize < 1 ? 1 : (charsize > 10 ? 10 : charsize);
}

void moveto(int x, int y) {
  g.curX = x;
  g.curY = y;
}

int getx() { return g.curX; }
int gety() { return g.curY; }

void outtext(const char* text) {
  if (g.mode < 0 || text == nullptr) return;
  const int step = 8 * g.textSize;
  const int n = static_cast<int>(std::strlen(text));
  for (int i = 0; i < n; i++) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (g.textDirection == HORIZ_DIR)
      drawGlyph(g.curX + i * step, g.curY, ch, g.color, g.textSize, HORIZ_DIR);
    else
      drawGlyph(g.curX, g.curY - (i + 1) * step + 1, ch, g.color, g.textSize, VERT_DIR);
  }
  if (g.textDirection == HORIZ_DIR && g.textSize == 1 && n > 0) {
    // A label written again where it stood replaces the old mark.
    for (size_t i = 0; i < g.marks.size(); i++)
      if (g.marks[i].x == g.curX && g.marks[i].y == g.curY) {
        g.marks.erase(g.marks.begin() + static_cast<long>(i));
        break;
      }
    if (g.marks.size() >= kMaxMarks) g.marks.erase(g.marks.begin());
    g.marks.push_back(GraphTextMark{g.curX, g.curY, g.color, std::string(text, static_cast<size_t>(n))});
  }
  if (g.textDirection == HORIZ_DIR) g.curX += n * step;
  changed();
}

// ---- Memory ----

void* farcalloc(unsigned long count, unsigned long size) {
  if (count == 0 || size == 0) return nullptr;
  return std::calloc(count, size);
}

void farfree(void* block) { std::free(block); }

// ---- Read access ----

bool graphicsActive() { return g.mode >= 0; }
int graphMode() { return g.mode; }
int graphWidth() { return g.width; }
int graphHeight() { return g.height; }
unsigned graphPixel(int x, int y) { return getpixel(x, y); }
uint32_t graphVersion() { return g.version; }
const uint32_t* graphRowVersions() { return g.rowVersion.empty() ? nullptr : g.rowVersion.data(); }
const std::vector<GraphTextMark>& graphTextMarks() { return g.marks; }

// ---- The video BIOS in a graphics mode ----

void graphicsTextCell(int row, int col, uint16_t cell) {
  if (g.mode < 0) return;
  const int x0 = col * 8, y0 = row * 8;
  if (x0 < 0 || y0 < 0 || x0 + 8 > g.width || y0 + 8 > g.height) return;
  const unsigned attr = cell >> 8;
  const unsigned char* rows = kFont8x8[cell & 0xFF];
  // The attribute's foreground is the colour; bit 7 draws exclusive-or.
  const uint8_t color = static_cast<uint8_t>(attr & static_cast<unsigned>(g.maxColor));
  const bool xorDraw = (attr & 0x80) != 0;
  for (int r = 0; r < 8; r++) {
    // The glyph row as 8 pixels of 0 or 1, times the colour.
    uint8_t v[8];
    for (int c = 0; c < 8; c++) v[c] = static_cast<uint8_t>(kUnpack1[rows[r]][c] * color);
    uint8_t* d = &px(x0, y0 + r);
    if (xorDraw)
      for (int c = 0; c < 8; c++) v[c] = static_cast<uint8_t>(d[c] ^ v[c]);
    if (std::memcmp(d, v, 8) != 0) {
      std::memcpy(d, v, 8);
      changedRow(y0 + r);
    }
  }
}

void graphicsTextScroll(bool up, int lines, int ulrow, int ulcol, int lrrow, int lrcol) {
  if (g.mode < 0) return;
  const int x0 = ulcol * 8, x1 = (lrcol + 1) * 8 - 1;
  const int y0 = ulrow * 8, y1 = (lrrow + 1) * 8 - 1;
  if (x0 < 0 || y0 < 0 || x1 >= g.width || y1 >= g.height) return;
  const int rows = lrrow - ulrow + 1;
  const int shift = (lines == 0 || lines >= rows) ? rows * 8 : lines * 8;
  const int w = x1 - x0 + 1;
  if (up) {
    for (int y = y0; y <= y1; y++) {
      uint8_t* dst = &px(x0, y);
      if (y + shift <= y1)
        std::memmove(dst, &px(x0, y + shift), static_cast<size_t>(w));
      else
        std::memset(dst, 0, static_cast<size_t>(w));
    }
  } else {
    for (int y = y1; y >= y0; y--) {
      uint8_t* dst = &px(x0, y);
      if (y - shift >= y0)
        std::memmove(dst, &px(x0, y - shift), static_cast<size_t>(w));
      else
        std::memset(dst, 0, static_cast<size_t>(w));
    }
  }
  changedRows(y0, y1);
}

const uint8_t* graphFramebuffer() { return g.mode >= 0 ? g.pixels.data() : nullptr; }

#include "platform/tty/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/font8x8.h"

namespace tty {

namespace {

struct BlankGlyphs {
  bool blank[256];
  BlankGlyphs() : blank{} {
    for (int ch = 0; ch < 256; ch++) {
      bool none = true;
      for (int i = 0; i < 8; i++)
        if (kFont8x8[ch][i]) none = false;
      blank[ch] = none;
    }
  }
};
bool blankGlyph(unsigned char ch) {
  static const BlankGlyphs glyphs;
  return glyphs.blank[ch];
}

// Braille dot bits by dot column (0, 1) and row (0 .. 3).
const uint8_t kDot[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

// The picture is worked on as bits: one byte for every 8 pixels of a row
// (bit 7 the leftmost), 1 where the pixel is not the background.  Text cells
// start on whole bytes; the scale labels too (x 160 and 288, or 8 right of
// them), though any x is handled.
// Eight pixels as a byte of bits, bit 7 the first: 1 where not colour 0.
uint8_t litBits(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, 8);
  // The top bit of each byte set where the byte is not 0, then the eight
  // top bits gathered into the top byte of a product (no two overlap).
  const uint64_t high = 0x8080808080808080ull;
  const uint64_t nonzero = (((v & ~high) + ~high) | v) & high;
  return static_cast<uint8_t>(((nonzero >> 7) * 0x8040201008040201ull) >> 56);
#else
  return static_cast<uint8_t>((p[0] != 0) << 7 | (p[1] != 0) << 6 | (p[2] != 0) << 5 | (p[3] != 0) << 4 |
                              (p[4] != 0) << 3 | (p[5] != 0) << 2 | (p[6] != 0) << 1 | (p[7] != 0));
#endif
}

// The bits of a glyph row as a mask of whole bytes: 0xFF for each set
// pixel, in the order the pixels lie in memory.
struct GlyphMasks {
  uint64_t mask[256];
  GlyphMasks() : mask{} {
    for (int bits = 0; bits < 256; bits++) {
      uint8_t b[8];
      for (int i = 0; i < 8; i++) b[i] = (bits & (0x80 >> i)) ? 0xFF : 0;
      std::memcpy(&mask[bits], b, 8);
    }
  }
};
const GlyphMasks kGlyphMasks;

uint64_t glyphMask(uint8_t bits) { return kGlyphMasks.mask[bits]; }

// The composer's working bits, kept from one picture to the next: a live
// picture is composed ten times a second.
struct Workspace {
  std::vector<uint8_t> lit, grid, owned;
  std::vector<uint64_t> up, cur, down, dotted;
  std::vector<uint8_t> occupied;
  // dots(): what each byte of a dot row lights, at the scale dotsKx.
  int dotsKx = 0;
  uint32_t litDots[4][256] = {}, gridDots[4][256] = {};
  // The last picture's inputs and its text rows after the BIOS text was
  // found, for the rows that stay as they were.
  bool valid = false;
  const uint8_t* pixels = nullptr;
  int width = 0, height = 0, maxColor = 0, textCols = 0, textRows = 0, kx = 0, ky = 0;
  uint32_t version = 0;
  std::vector<uint8_t> packed;        // lit as packed, before the text was taken out
  std::vector<uint16_t> cells;
  std::vector<uint8_t> textLit;       // lit after the text was taken out
  std::vector<PictureCell> textOut;   // out and owned after the text was found
  std::vector<uint8_t> textOwned;
};

struct Composer {
  const PictureSource& s;
  PictureScale k;
  int cols, rows;
  int w, h;                     // the shown part of the framebuffer
  int bw;                       // bytes a bit row
  int nw;                       // words of 64 pixels a bit row
  Workspace& ws;
  std::vector<uint8_t>& lit;    // set pixels still to be shown as dots
  std::vector<uint8_t>& grid;   // pixels of dotted lines, taken out of lit
  std::vector<uint8_t>& owned;  // 1: the terminal cell belongs to text
  std::vector<PictureCell>& out;

  Composer(const PictureSource& src, PictureScale scale, Workspace& work, std::vector<PictureCell>& o)
      : s(src), k(scale), cols(src.textCols * scale.kx), rows(src.textRows * scale.ky), ws(work), lit(work.lit),
        grid(work.grid), owned(work.owned), out(o) {
    w = std::min(s.textCols * 8, s.width);
    h = std::min(s.textRows * 8, s.height);
    bw = s.textCols;
    nw = (bw + 7) / 8;
    reuse = s.rowVersions != nullptr && ws.valid && ws.pixels == s.pixels && ws.width == s.width &&
            ws.height == s.height && ws.maxColor == s.maxColor && ws.textCols == s.textCols &&
            ws.textRows == s.textRows && ws.kx == k.kx && ws.ky == k.ky && s.version >= ws.version;
    const size_t litSize = static_cast<size_t>(bw) * s.textRows * 8;
    if (!reuse) ws.packed.assign(litSize, 0);
    for (int y = 0; y < h; y++) {
      if (reuse && !rowChanged(y)) continue;
      const uint8_t* p = s.pixels + static_cast<size_t>(y) * s.width;
      uint8_t* b = &ws.packed[static_cast<size_t>(y) * bw];
      std::fill(b, b + bw, 0);
      const int whole = w >> 3;
      for (int i = 0; i < whole; i++, p += 8) b[i] = litBits(p);
      for (int x = whole * 8; x < w; x++, p++)
        if (*p) b[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    lit = ws.packed;
    owned.assign(static_cast<size_t>(cols) * rows, 0);
    out.assign(static_cast<size_t>(cols) * rows, PictureCell{});
  }

  bool reuse = false;  // the last picture's rows may be taken
  bool rowChanged(int y) const { return y < h && s.rowVersions[y] > ws.version; }
  // Text row r as it was at the last picture: its cells and pixels.
  bool textRowAsBefore(int r) const {
    if (!reuse) return false;
    const size_t at = static_cast<size_t>(r) * s.textCols;
    if (!std::equal(s.cells + at, s.cells + at + s.textCols, ws.cells.begin() + static_cast<long>(at))) return false;
    for (int y = r * 8; y < r * 8 + 8; y++)
      if (rowChanged(y)) return false;
    return true;
  }
  // After the picture: what the next one may take from it.
  void keep() {
    ws.valid = s.rowVersions != nullptr;
    ws.pixels = s.pixels;
    ws.width = s.width, ws.height = s.height, ws.maxColor = s.maxColor;
    ws.textCols = s.textCols, ws.textRows = s.textRows, ws.kx = k.kx, ws.ky = k.ky;
    ws.version = s.version;
    ws.cells.assign(s.cells, s.cells + static_cast<size_t>(s.textCols) * s.textRows);
  }

  // The 8 bits of row y from pixel x on (x may be any column).
  uint8_t bitsAt(int x, int y) const {
    if (y < 0 || y >= h) return 0;
    const uint8_t* b = &lit[static_cast<size_t>(y) * bw];
    const int i = x >> 3, sh = x & 7;
    unsigned v = (i < bw ? b[i] : 0u) << 8 | (sh && i + 1 < bw ? b[i + 1] : 0u);
    return static_cast<uint8_t>(v >> (8 - sh));
  }
  void clearBits(int x, int y, uint8_t bits) {
    if (y < 0 || y >= h) return;
    uint8_t* b = &lit[static_cast<size_t>(y) * bw];
    const int i = x >> 3, sh = x & 7;
    if (i < bw) b[i] &= static_cast<uint8_t>(~(bits >> sh));
    if (sh && i + 1 < bw) b[i + 1] &= static_cast<uint8_t>(~(bits << (8 - sh)));
  }

  // The 8x8 pixels at x0, y0 are exactly the glyph in colour, on colour 0.
  bool glyphIntact(int x0, int y0, unsigned char ch, int color) const {
    if (x0 < 0 || y0 < 0 || x0 + 8 > w || y0 + 8 > h) return false;
    const unsigned char* g = kFont8x8[ch];
    if ((x0 & 7) == 0) {
      // A cell of the text: its bits are whole bytes of lit.
      const uint8_t* b = &lit[static_cast<size_t>(y0) * bw + (x0 >> 3)];
      for (int r = 0; r < 8; r++, b += bw)
        if (*b != (color ? g[r] : 0)) return false;
    } else {
      for (int r = 0; r < 8; r++)
        if (bitsAt(x0, y0 + r) != (color ? g[r] : 0)) return false;
    }
    // With one colour, every set pixel is in it.
    if (color == 0 || s.maxColor == 1) return true;
    // The shape fits; the set pixels must be in the glyph's own colour:
    // eight pixels at a time, each glyph bit spread to a byte of the mask.
    const uint64_t colour8 = 0x0101010101010101ull * static_cast<uint8_t>(color);
    for (int r = 0; r < 8; r++) {
      uint64_t p;
      std::memcpy(&p, s.pixels + static_cast<size_t>(y0 + r) * s.width + x0, 8);
      if ((p ^ colour8) & glyphMask(g[r])) return false;
    }
    return true;
  }

  void maskGlyph(int x0, int y0, unsigned char ch) {
    for (int r = 0; r < 8; r++) clearBits(x0, y0 + r, kFont8x8[ch][r]);
  }

  void putChar(int col, int row, unsigned char ch) {
    if (col < 0 || row < 0 || col >= cols || row >= rows) return;
    const size_t i = static_cast<size_t>(row) * cols + col;
    out[i] = PictureCell{true, ch};
    owned[i] = 1;
  }

  // Cells whose pixels are still the glyph the BIOS drew there.
  enum : uint8_t { kNotText, kBlank, kShown };
  void biosText() {
    std::vector<uint8_t> isText(static_cast<size_t>(s.textCols), 0);
    if (!reuse) {
      ws.textLit.assign(lit.size(), 0);
      ws.textOut.assign(out.size(), PictureCell{});
      ws.textOwned.assign(owned.size(), 0);
    }
    const size_t litRows = static_cast<size_t>(bw) * 8, cellRows = static_cast<size_t>(cols) * k.ky;
    for (int r = 0; r < s.textRows; r++) {
      const size_t litAt = r * litRows, cellAt = r * cellRows;
      if (textRowAsBefore(r)) {
        // Cells and pixels as at the last picture: so is what was found.
        std::copy_n(ws.textLit.begin() + static_cast<long>(litAt), litRows, lit.begin() + static_cast<long>(litAt));
        std::copy_n(ws.textOut.begin() + static_cast<long>(cellAt), cellRows, out.begin() + static_cast<long>(cellAt));
        std::copy_n(ws.textOwned.begin() + static_cast<long>(cellAt), cellRows,
                    owned.begin() + static_cast<long>(cellAt));
        continue;
      }
      biosTextRow(r, isText);
      std::copy_n(lit.begin() + static_cast<long>(litAt), litRows, ws.textLit.begin() + static_cast<long>(litAt));
      std::copy_n(out.begin() + static_cast<long>(cellAt), cellRows, ws.textOut.begin() + static_cast<long>(cellAt));
      std::copy_n(owned.begin() + static_cast<long>(cellAt), cellRows, ws.textOwned.begin() + static_cast<long>(cellAt));
    }
  }
  void biosTextRow(int r, std::vector<uint8_t>& isText) {
    {
      for (int c = 0; c < s.textCols; c++) {
        const uint16_t cell = s.cells[static_cast<size_t>(r) * s.textCols + c];
        const unsigned attr = cell >> 8;
        unsigned char ch = static_cast<unsigned char>(cell & 0xFF);
        const int color = static_cast<int>(attr & static_cast<unsigned>(s.maxColor));
        isText[static_cast<size_t>(c)] = kNotText;
        if (attr & 0x80) continue;  // drawn exclusive-or over the picture
        if (color == 0 || blankGlyph(ch)) ch = ' ';  // nothing of it to see
        if (!glyphIntact(c * 8, r * 8, ch, ch == ' ' ? 0 : color)) continue;
        for (int y = r * 8; y < r * 8 + 8 && y < h; y++) lit[static_cast<size_t>(y) * bw + c] = 0;
        for (int ty = 0; ty < k.ky; ty++)
          for (int tx = 0; tx < k.kx; tx++) {
            const size_t i = static_cast<size_t>(r * k.ky + ty) * cols + c * k.kx + tx;
            owned[i] = 1;
            out[i] = PictureCell{true, ' '};
          }
        isText[static_cast<size_t>(c)] = ch == ' ' ? kBlank : kShown;
      }
      // The text of a row comes in stretches of cells the picture does not
      // break into.  A stretch between the two sides of a box (a dialog
      // over the graph) is written whole, blanks and all, in the middle of
      // the columns its cells take at this scale, so the text stands in the
      // widened box where the field computer shows it.  Elsewhere a run of
      // text (from a character to the last one before the picture breaks
      // in) is written as the field computer shows it, from the terminal
      // column of its first character: spread at the scale's spacing, the
      // words of one field would fall apart.
      for (int c = 0; c < s.textCols;) {
        if (isText[static_cast<size_t>(c)] == kNotText) {
          c++;
          continue;
        }
        const int from = c;
        int first = -1, last = -1;
        for (; c < s.textCols && isText[static_cast<size_t>(c)] != kNotText; c++)
          if (isText[static_cast<size_t>(c)] == kShown) {
            if (first < 0) first = c;
            last = c;
          }
        const int to = c - 1;
        if (first < 0) continue;  // blanks only
        int start = first, end = last, col = first * k.kx;
        if (boxSide(from - 1, r) && boxSide(to + 1, r)) {
          const int n = to - from + 1;
          start = from, end = to, col = from * k.kx + (n * k.kx - n) / 2;
        }
        for (int i = start; i <= end; i++) {
          const uint16_t cell = s.cells[static_cast<size_t>(r) * s.textCols + i];
          const bool shown = isText[static_cast<size_t>(i)] == kShown;
          putChar(col + (i - start), r * k.ky, shown ? static_cast<unsigned char>(cell & 0xFF) : ' ');
        }
      }
    }
  }

  // Cell c of text row r holds a side of a box: a pixel column lit through
  // all eight pixel rows of the text row.
  bool boxSide(int c, int r) const {
    if (c < 0 || c >= s.textCols || r * 8 + 8 > h) return false;
    uint8_t through = 0xFF;
    for (int y = r * 8; y < r * 8 + 8; y++) through &= lit[static_cast<size_t>(y) * bw + c];
    return through != 0;
  }

  // Any pixel under a label's span in terminal row t, but for the label's
  // own 8 pixel rows.
  bool rowClearFor(int t, int x0, int y0, int n) const {
    const int rowPixels = 8 / k.ky;
    for (int y = t * rowPixels; y < (t + 1) * rowPixels; y++) {
      if (y >= y0 && y < y0 + 8) continue;
      for (int x = x0; x < x0 + 8 * n; x += 8) {
        const int bitsLeft = x0 + 8 * n - x;
        const uint8_t span = static_cast<uint8_t>(bitsLeft >= 8 ? 0xFF : 0xFF << (8 - bitsLeft));
        if (bitsAt(x, y) & span) return false;
      }
    }
    return true;
  }
  // The terminal row of a label: the one holding the middle of its glyphs,
  // unless a line (the frame, a grid line) shares that row under the label,
  // which would run into it; then another row its glyphs cover that is
  // clear.  Only the label's own span counts, where no curve is drawn, so
  // the label does not move as the plot scrolls.
  int labelRow(int x0, int y0, int n) const {
    const int middle = (y0 + 3) * k.ky / 8;
    if (rowClearFor(middle, x0, y0, n)) return middle;
    const int first = std::max(0, y0) * k.ky / 8, lastRow = (y0 + 7) * k.ky / 8;
    int best = middle, bestRows = 0;
    for (int t = first; t <= lastRow; t++) {
      if (t == middle || !rowClearFor(t, x0, y0, n)) continue;
      const int rowPixels = 8 / k.ky;
      const int glyphRows = std::min(y0 + 8, (t + 1) * rowPixels) - std::max(y0, t * rowPixels);
      if (glyphRows > bestRows) best = t, bestRows = glyphRows;
    }
    return best;
  }

  // Labels the library drew, where their glyphs are intact.
  void labels() {
    if (s.marks == nullptr) return;
    for (const GraphTextMark& m : *s.marks) {
      const int n = static_cast<int>(m.text.size());
      int start = -1, placed = 0;
      for (int i = 0; i <= n; i++) {
        bool ok = false;
        unsigned char ch = 0;
        if (i < n) {
          ch = static_cast<unsigned char>(m.text[static_cast<size_t>(i)]);
          ok = !blankGlyph(ch) && glyphIntact(m.x + 8 * i, m.y, ch, m.color);
        }
        if (ok) {
          if (start < 0) start = i, placed = 0;
          maskGlyph(m.x + 8 * i, m.y, ch);
          const int col = (m.x + 8 * start) * k.kx / 8 + placed;
          const int row = labelRow(m.x, m.y, n);
          const size_t at = static_cast<size_t>(row) * cols + col;
          // A character of the BIOS's text keeps its cell.
          if (col < cols && row < rows && !(out[at].text && out[at].value != ' ')) putChar(col, row, ch);
          placed++;
        } else {
          start = -1;
        }
      }
    }
  }

  // A bit row as words of 64 pixels, the leftmost pixel in bit 63 of the
  // first; past the row's end, 0.
  void toWords(const uint8_t* b, uint64_t* out) const {
    for (int j = 0; j < nw; j++) {
      uint64_t v = 0;
      if (j * 8 + 8 <= bw) {
        std::memcpy(&v, b + j * 8, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);  // the first byte to the top
#endif
      } else {
        for (int i = j * 8; i < j * 8 + 8; i++) v = v << 8 | (i < bw ? b[i] : 0u);
      }
      out[j] = v;
    }
  }
  // Pixels of a dotted line (the grid: every other pixel of a row, no
  // neighbour beside, above or below, three or more in a row) move from
  // lit to grid.  A curve is drawn joined, so it is not taken for one.
  // A row is worked on 64 pixels at a time.
  void findGrid() {
    grid.assign(lit.size(), 0);
    std::vector<uint64_t>& up = ws.up;
    std::vector<uint64_t>& cur = ws.cur;
    std::vector<uint64_t>& down = ws.down;
    std::vector<uint64_t>& dotted = ws.dotted;
    up.assign(static_cast<size_t>(nw) + 2, 0);  // a blank word either side
    cur.assign(up.size(), 0);
    down.assign(up.size(), 0);
    dotted.assign(up.size(), 0);
    if (h > 0) toWords(&lit[0], &cur[1]);
    for (int y = 0; y < h; y++) {
      uint8_t* b = &lit[static_cast<size_t>(y) * bw];
      uint8_t* g = &grid[static_cast<size_t>(y) * bw];
      if (y + 1 < h)
        toWords(b + bw, &down[1]);
      else
        std::fill(down.begin(), down.end(), 0);
      // Pixel x + d at pixel x's bit, for |d| < 64.
      auto at = [&](int j, int d) -> uint64_t {
        const uint64_t w = cur[static_cast<size_t>(j)];
        if (d > 0) return w << d | cur[static_cast<size_t>(j) + 1] >> (64 - d);
        if (d < 0) return w >> -d | cur[static_cast<size_t>(j) - 1] << (64 + d);
        return w;
      };
      auto alone = [&](int j, int d) { return at(j, d) & ~at(j, d - 1) & ~at(j, d + 1); };
      bool any = false;
      for (int j = 1; j <= nw; j++) {
        uint64_t d = 0;
        if (cur[static_cast<size_t>(j)] != 0) {
          const uint64_t here = alone(j, 0);
          if (here != 0) {
            const uint64_t l2 = alone(j, -2), r2 = alone(j, 2);
            d = here & ((l2 & alone(j, -4)) | (l2 & r2) | (r2 & alone(j, 4)));
            d &= ~up[static_cast<size_t>(j)] & ~down[static_cast<size_t>(j)];
          }
        }
        dotted[static_cast<size_t>(j)] = d;
        any |= d != 0;
      }
      // Cleared only after the whole row is read: the pattern looks both ways.
      if (any) {
        for (int i = 0; i < bw; i++) {
          const uint8_t bits = static_cast<uint8_t>(dotted[static_cast<size_t>(i / 8) + 1] >> (56 - 8 * (i % 8)));
          g[i] = bits;
          b[i] &= static_cast<uint8_t>(~bits);
        }
        for (int j = 1; j <= nw; j++) cur[static_cast<size_t>(j)] &= ~dotted[static_cast<size_t>(j)];
      }
      std::swap(up, cur);  // the row above the next, as cleared
      std::swap(cur, down);
    }
  }

  void dots() {
    const int cw = 8 / k.kx, ch = 8 / k.ky;
    const int dw = cw / 2, dh = ch / 4;
    // Where a dot joins pixels side by side, a dotted line would light every
    // dot and look like a solid one, or a curve: its dots are lit only at
    // the dot spacing of this scale (the right dot of each cell, where a
    // dot a pixel has them too).
    const bool thinGrid = dw > 1;
    if (thinGrid) findGrid();
    const uint8_t dotMask = static_cast<uint8_t>(((1u << dw) - 1) << (8 - dw));  // dw bits from bit 7
    if (ws.dotsKx != k.kx) {
      // The dots each byte of a dot row lights in the byte's cells (a byte
      // a cell, kx cells), by dot row: a dot is lit by any of its pixels,
      // the right one also by a grid pixel anywhere in the cell.
      for (int dy = 0; dy < 4; dy++)
        for (int b = 0; b < 256; b++) {
          uint32_t l = 0, g = 0;
          for (int j = 0; j < k.kx; j++) {
            const uint8_t any = static_cast<uint8_t>(b << (j * cw));
            if (any & dotMask) l |= static_cast<uint32_t>(kDot[0][dy]) << (8 * j);
            if (any & (dotMask >> dw)) l |= static_cast<uint32_t>(kDot[1][dy]) << (8 * j);
            if (any & (dotMask | dotMask >> dw)) g |= static_cast<uint32_t>(kDot[1][dy]) << (8 * j);
          }
          ws.litDots[dy][b] = l;
          ws.gridDots[dy][b] = g;
        }
      ws.dotsKx = k.kx;
    }
    const uint8_t* litRows = lit.data();
    const uint8_t* gridRows = thinGrid ? grid.data() : nullptr;
    std::vector<uint8_t>& occupied = ws.occupied;
    occupied.resize(static_cast<size_t>(bw));
    for (int tr = 0; tr < rows; tr++) {
      // First which bytes of the terminal row have any pixel at all, a
      // whole bit row at a time: most of the plot has none.
      // Eight bytes at a time; the bytes of an occupied word are looked at
      // one by one below.
      const uint8_t* band = litRows + static_cast<size_t>(tr * ch) * bw;
      const uint8_t* gband = thinGrid ? gridRows + static_cast<size_t>(tr * ch) * bw : nullptr;
      for (int c = 0; c < bw; c += 8) {
        uint64_t any = 0;
        if (c + 8 <= bw) {
          for (int y = 0; y < ch; y++) {
            uint64_t v;
            std::memcpy(&v, band + static_cast<size_t>(y) * bw + c, 8);
            any |= v;
            if (gband) {
              std::memcpy(&v, gband + static_cast<size_t>(y) * bw + c, 8);
              any |= v;
            }
          }
        } else {
          any = 1;  // the row's last few bytes: looked at one by one
        }
        std::fill(occupied.begin() + c, occupied.begin() + std::min(c + 8, bw), any != 0);
      }
      for (int byteCol = 0; byteCol < bw; byteCol++) {
        if (occupied[static_cast<size_t>(byteCol)] == 0) continue;
        // The byte's pixels of each dot row of this terminal row.
        uint8_t dotRow[4], gridRow[4];
        uint8_t anything = 0;
        for (int dy = 0; dy < 4; dy++) {
          uint8_t any = 0, anyGrid = 0;
          // Rows past the shown part are blank in lit and grid.
          const size_t at0 = static_cast<size_t>(tr * ch + dy * dh) * bw + byteCol;
          for (int y = 0; y < dh; y++) any |= litRows[at0 + static_cast<size_t>(y) * bw];
          if (thinGrid)
            for (int y = 0; y < dh; y++) anyGrid |= gridRows[at0 + static_cast<size_t>(y) * bw];
          dotRow[dy] = any;
          gridRow[dy] = anyGrid;
          anything |= any | anyGrid;
        }
        if (anything == 0) continue;  // most of the plot: no dots, as the cells already are
        uint32_t cellBits = 0;  // the dots of the byte's cells, a byte each
        for (int dy = 0; dy < 4; dy++) cellBits |= ws.litDots[dy][dotRow[dy]] | ws.gridDots[dy][gridRow[dy]];
        for (int j = 0; j < k.kx; j++) {
          const int tc = byteCol * k.kx + j;
          const size_t i = static_cast<size_t>(tr) * cols + tc;
          if (owned[i] && out[i].text && out[i].value != ' ') continue;
          const uint8_t bits = static_cast<uint8_t>(cellBits >> (8 * j));
          if (owned[i] && bits == 0) continue;  // a blank of the text stays a space
          out[i] = PictureCell{false, bits};
        }
      }
    }
  }
};

}  // namespace

bool pictureScale(int textCols, int textRows, int termCols, int termLines, PictureScale* scale) {
  PictureScale s;
  for (int kx : {4, 2, 1})
    if (termCols >= textCols * kx) {
      s.kx = kx;
      break;
    }
  for (int ky : {2, 1})
    if (termLines >= textRows * ky) {
      s.ky = ky;
      break;
    }
  if (s.kx == 0 || s.ky == 0) return false;
  *scale = s;
  return true;
}

void composePicture(const PictureSource& src, PictureScale scale, std::vector<PictureCell>& out) {
  static Workspace workspace;
  Composer c(src, scale, workspace, out);
  c.biosText();
  c.labels();
  c.dots();
  c.keep();
}

}  // namespace tty

#include "platform/tty/picture.h"

#include "platform/font8x8.h"

namespace tty {

namespace {

bool blankGlyph(unsigned char ch) {
  const unsigned char* g = kFont8x8[ch];
  for (int i = 0; i < 8; i++)
    if (g[i]) return false;
  return true;
}

// Braille dot bits by dot column (0, 1) and row (0 .. 3).
const uint8_t kDot[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

struct Composer {
  const PictureSource& s;
  PictureScale k;
  int cols, rows;
  int w, h;                    // the shown part of the framebuffer
  std::vector<uint8_t> mask;   // 1: a pixel of text shown as characters
  std::vector<uint8_t> owned;  // 1: the terminal cell belongs to text
  std::vector<PictureCell>& out;

  Composer(const PictureSource& src, PictureScale scale, std::vector<PictureCell>& o)
      : s(src), k(scale), cols(src.textCols * scale.kx), rows(src.textRows * scale.ky), out(o) {
    w = std::min(s.textCols * 8, s.width);
    h = std::min(s.textRows * 8, s.height);
    mask.assign(static_cast<size_t>(s.textCols) * 8 * s.textRows * 8, 0);
    owned.assign(static_cast<size_t>(cols) * rows, 0);
    out.assign(static_cast<size_t>(cols) * rows, PictureCell{});
  }

  uint8_t pixel(int x, int y) const {
    return x < w && y < h ? s.pixels[static_cast<size_t>(y) * s.width + x] : 0;
  }
  uint8_t& masked(int x, int y) { return mask[static_cast<size_t>(y) * s.textCols * 8 + x]; }

  // The 8x8 pixels at x0, y0 are exactly the glyph in colour, on colour 0
  // (strict) or over anything (not strict: only its set pixels are looked
  // at, as outtext leaves the others alone).
  bool glyphIntact(int x0, int y0, unsigned char ch, int color, bool strict) const {
    if (x0 < 0 || y0 < 0 || x0 + 8 > w || y0 + 8 > h) return false;
    const unsigned char* g = kFont8x8[ch];
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 8; c++) {
        const bool on = g[r] & (0x80 >> c);
        const uint8_t v = pixel(x0 + c, y0 + r);
        if (on ? v != color : (strict && v != 0)) return false;
      }
    return true;
  }

  void maskGlyph(int x0, int y0, unsigned char ch, bool whole) {
    const unsigned char* g = kFont8x8[ch];
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 8; c++)
        if (whole || (g[r] & (0x80 >> c))) masked(x0 + c, y0 + r) = 1;
  }

  void putChar(int col, int row, unsigned char ch) {
    if (col < 0 || row < 0 || col >= cols || row >= rows) return;
    const size_t i = static_cast<size_t>(row) * cols + col;
    out[i] = PictureCell{true, ch};
    owned[i] = 1;
  }

  // Cells whose pixels are still the glyph the BIOS drew there.
  void biosText() {
    std::vector<uint8_t> isText(static_cast<size_t>(s.textCols), 0);
    for (int r = 0; r < s.textRows; r++) {
      for (int c = 0; c < s.textCols; c++) {
        const uint16_t cell = s.cells[static_cast<size_t>(r) * s.textCols + c];
        const unsigned attr = cell >> 8;
        unsigned char ch = static_cast<unsigned char>(cell & 0xFF);
        const int color = static_cast<int>(attr & static_cast<unsigned>(s.maxColor));
        isText[static_cast<size_t>(c)] = 0;
        if (attr & 0x80) continue;  // drawn exclusive-or over the picture
        if (color == 0) ch = ' ';   // drawn in the background colour: nothing to see
        if (!glyphIntact(c * 8, r * 8, ch, color, true)) continue;
        maskGlyph(c * 8, r * 8, ch, true);
        for (int ty = 0; ty < k.ky; ty++)
          for (int tx = 0; tx < k.kx; tx++) {
            const size_t i = static_cast<size_t>(r * k.ky + ty) * cols + c * k.kx + tx;
            owned[i] = 1;
            out[i] = PictureCell{true, ' '};
          }
        isText[static_cast<size_t>(c)] = blankGlyph(ch) ? 0 : 1;
      }
      // Words close together from their first character's place.
      for (int c = 0; c < s.textCols;) {
        if (!isText[static_cast<size_t>(c)]) {
          c++;
          continue;
        }
        const int start = c;
        while (c < s.textCols && isText[static_cast<size_t>(c)]) {
          const uint16_t cell = s.cells[static_cast<size_t>(r) * s.textCols + c];
          putChar(start * k.kx + (c - start), r * k.ky, static_cast<unsigned char>(cell & 0xFF));
          c++;
        }
      }
    }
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
          ok = !blankGlyph(ch) && glyphIntact(m.x + 8 * i, m.y, ch, m.color, true);
        }
        if (ok) {
          if (start < 0) start = i, placed = 0;
          maskGlyph(m.x + 8 * i, m.y, ch, true);
          const int col = (m.x + 8 * start) * k.kx / 8 + placed;
          const int row = (m.y + 3) * k.ky / 8;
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

  void dots() {
    const int cw = 8 / k.kx, ch = 8 / k.ky;
    const int dw = cw / 2, dh = ch / 4;
    for (int tr = 0; tr < rows; tr++)
      for (int tc = 0; tc < cols; tc++) {
        const size_t i = static_cast<size_t>(tr) * cols + tc;
        if (owned[i] && out[i].text && out[i].value != ' ') continue;
        uint8_t bits = 0;
        for (int dx = 0; dx < 2; dx++)
          for (int dy = 0; dy < 4; dy++) {
            const int x0 = tc * cw + dx * dw, y0 = tr * ch + dy * dh;
            bool lit = false;
            for (int y = y0; y < y0 + dh && !lit; y++)
              for (int x = x0; x < x0 + dw && !lit; x++) lit = pixel(x, y) != 0 && !masked(x, y);
            if (lit) bits |= kDot[dx][dy];
          }
        if (owned[i] && bits == 0) continue;  // a blank of the text stays a space
        out[i] = PictureCell{false, bits};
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
  Composer c(src, scale, out);
  c.biosText();
  c.labels();
  c.dots();
}

}  // namespace tty

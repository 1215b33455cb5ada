// The graphics picture as terminal cells.
//
// A text column of the field computer (8 pixels) takes kx terminal columns
// and a text row (8 pixels) ky terminal rows: each terminal cell is a
// Unicode braille character of 2x4 dots, a dot standing for (4/kx) x (2/ky)
// pixels and lit when any of them is.  At kx 4, ky 2 every pixel is a dot;
// smaller, a dot joins pixels, so a curve one pixel thin stays visible.
// Text the video BIOS wrote (a console cell whose 8x8 pixels are still
// exactly its glyph) and labels the library wrote with outtext (their
// glyphs intact) are shown as characters at every scale, each word written
// close together from the terminal column of its first character, in the
// upper terminal row of its text row.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics.h"

namespace tty {

struct PictureScale {
  int kx = 0;  // terminal columns per text column: 4, 2 or 1
  int ky = 0;  // terminal rows per text row: 2 or 1
};
// The largest scale whose picture fits the terminal; false when even the
// smallest (the text screen's own size) does not.
bool pictureScale(int textCols, int textRows, int termCols, int termLines, PictureScale* scale);

struct PictureCell {
  bool text = false;  // value is a code page 437 character
  uint8_t value = 0;  // else the braille dots, bit 0 the top-left (0: no dot)
  bool operator==(const PictureCell& o) const { return text == o.text && value == o.value; }
};

struct PictureSource {
  const uint8_t* pixels;  // the framebuffer, width bytes a row
  int width, height;
  int maxColor;
  const uint16_t* cells;  // the console cells, textCols a row
  int textCols, textRows;
  const std::vector<GraphTextMark>* marks;
  // Optional: graphVersion() and graphRowVersions() of the framebuffer.
  // With them, the text rows whose pixels and cells did not change since
  // the last picture are taken from it.
  uint32_t version = 0;
  const uint32_t* rowVersions = nullptr;
};

// cols = textCols * kx, rows = textRows * ky cells, row by row.
void composePicture(const PictureSource& src, PictureScale scale, std::vector<PictureCell>& out);

}  // namespace tty

// Cell-level screen access through the console library and the video BIOS.
// Coordinates are 0-based screen cells; nothing here adds the frame shift.
#include "ui/crt.h"

#include "platform/console.h"

//                                  double single block  =|    -||
const unsigned char scul[5] = {0xC9, 0xDA, 0xDB, 0xD5, 0xD6};
const unsigned char scur[5] = {0xBB, 0xBF, 0xDB, 0xB8, 0xB7};
const unsigned char scbl[5] = {0xC8, 0xC0, 0xDB, 0xD4, 0xD3};
const unsigned char scbr[5] = {0xBC, 0xD9, 0xDB, 0xBE, 0xBD};
const unsigned char schz[5] = {0xCD, 0xC4, 0xDB, 0xCD, 0xC4};
const unsigned char scvt[5] = {0xBA, 0xB3, 0xDB, 0xB3, 0xBA};

namespace {

// The loops stop at the screen's edge: cells beyond it would be refused by
// puttext anyway, and a wild coordinate must not mean billions of writes.
unsigned lastColPlusOne(unsigned rcol) {
  unsigned w = static_cast<unsigned>(screenWidth());
  return rcol < w ? rcol : w;
}
unsigned lastRowPlusOne(unsigned brow) {
  unsigned h = static_cast<unsigned>(screenHeight());
  return brow < h ? brow : h;
}

}  // namespace

void CrtBox(int type, int attr, unsigned trow, unsigned lcol, unsigned brow, unsigned rcol) {
  if (type < 0 || type > 4) type = 0;
  // attr x 256 in 16 bits: only the attribute's low byte reaches the cell
  // (a negative attr must not be shifted as a signed value).
  const uint16_t a = static_cast<uint16_t>((static_cast<unsigned>(attr) & 0xFFu) << 8);
  const uint16_t ul = scul[type] | a, ur = scur[type] | a;
  const uint16_t bl = scbl[type] | a, br = scbr[type] | a;
  const uint16_t hz = schz[type] | a, vt = scvt[type] | a;

  CrtPokew(trow, lcol, ul);
  CrtPokew(trow, rcol, ur);
  CrtPokew(brow, lcol, bl);
  CrtPokew(brow, rcol, br);
  const unsigned cend = lastColPlusOne(rcol);
  for (unsigned c = lcol + 1; c < cend; ++c) {
    CrtPokew(trow, c, hz);
    CrtPokew(brow, c, hz);
  }
  const unsigned rend = lastRowPlusOne(brow);
  for (unsigned r = trow + 1; r < rend; ++r) {
    CrtPokew(r, lcol, vt);
    CrtPokew(r, rcol, vt);
  }
}

// A one-cell rectangle put: unlike character output it neither moves the
// cursor nor scrolls, so the last cell of the screen can be written too.
void CrtPokew(unsigned row, unsigned col, uint16_t attrchar) {
  if (row >= 0x7FFF || col >= 0x7FFF) return;  // off any screen
  const unsigned char cell[2] = {static_cast<unsigned char>(attrchar & 0xFF),
                                 static_cast<unsigned char>(attrchar >> 8)};
  const int x = static_cast<int>(col) + 1, y = static_cast<int>(row) + 1;
  puttext(x, y, x, y, cell);
}

void CrtEeop() {
  text_info ti;
  gettextinfo(&ti);
  clreol();
  const int x = wherex(), y = wherey();
  for (int row = y + 1; row <= ti.screenheight; ++row) {
    gotoxy(1, row);
    clreol();
  }
  gotoxy(x, y);
}

void CrtHideCursor() { _setcursortype(_NOCURSOR); }
void CrtShowCursor() { _setcursortype(_NORMALCURSOR); }

void CrtGotoxy(int x, int y) { gotoxy(x + 1, y + 1); }

void CrtPeekBox(void* save, unsigned trow, unsigned lcol, unsigned brow, unsigned rcol) {
  if (trow >= 0x7FFF || lcol >= 0x7FFF || brow >= 0x7FFF || rcol >= 0x7FFF) return;
  gettext(static_cast<int>(lcol) + 1, static_cast<int>(trow) + 1, static_cast<int>(rcol) + 1,
          static_cast<int>(brow) + 1, save);
}

void CrtPokeBox(const void* save, unsigned trow, unsigned lcol, unsigned brow, unsigned rcol) {
  if (trow >= 0x7FFF || lcol >= 0x7FFF || brow >= 0x7FFF || rcol >= 0x7FFF) return;
  puttext(static_cast<int>(lcol) + 1, static_cast<int>(trow) + 1, static_cast<int>(rcol) + 1,
          static_cast<int>(brow) + 1, save);
}

void CrtFillBox(unsigned attrchar, unsigned trow, unsigned lcol, unsigned brow, unsigned rcol) {
  // Both corners included; the bounds are taken one past the last cell so an
  // unsigned maximum cannot make the loop endless.
  const unsigned rend = lastRowPlusOne(brow == ~0u ? brow : brow + 1);
  const unsigned cend = lastColPlusOne(rcol == ~0u ? rcol : rcol + 1);
  for (unsigned r = trow; r < rend; ++r)
    for (unsigned c = lcol; c < cend; ++c) CrtPokew(r, c, static_cast<uint16_t>(attrchar));
}

void CrtScroll(int lines, unsigned ulrow, unsigned ulcol, unsigned lrrow, unsigned lrcol,
               unsigned attr) {
  // AL is a byte register: the count is taken modulo 256, and 0 blanks the
  // whole window, as it does for a window of a single row.
  const long count = lines >= 0 ? lines : -static_cast<long>(lines);
  unsigned char al = static_cast<unsigned char>(count);
  if (ulrow >= lrrow) al = 0;
  // CH, CL, DH, DL and BH are byte registers too.
  const int ch = ulrow & 0xFF, cl = ulcol & 0xFF, dh = lrrow & 0xFF, dl = lrcol & 0xFF;
  const int bh = attr & 0xFF;
  if (lines >= 0)
    biosScrollUp(al, ch, cl, dh, dl, bh);
  else
    biosScrollDown(al, ch, cl, dh, dl, bh);
}

int CrtGetMode() {
  text_info ti;
  gettextinfo(&ti);
  return ti.currmode;
}

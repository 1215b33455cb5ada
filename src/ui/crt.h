// Cell-level screen access.  All coordinates are 0-based screen cells; none
// adds the frame shift.
#pragma once

#include <cstdint>

// Box-character tables, one code page 437 character per style 0..4.
extern const unsigned char scul[5], scur[5], scbl[5], scbr[5], schz[5], scvt[5];

void CrtBox(int type, int attr, unsigned trow, unsigned lcol, unsigned brow, unsigned rcol);
// One cell, character in the low byte, attribute in the high byte.  Never
// moves the cursor, never scrolls.
void CrtPokew(unsigned row, unsigned col, uint16_t attrchar);
void CrtEeop();
void CrtHideCursor();
void CrtShowCursor();
void CrtGotoxy(int x, int y);
void CrtPeekBox(void* save, unsigned trow, unsigned lcol, unsigned brow, unsigned rcol);
void CrtPokeBox(const void* save, unsigned trow, unsigned lcol, unsigned brow, unsigned rcol);
void CrtFillBox(unsigned attrchar, unsigned trow, unsigned lcol, unsigned brow, unsigned rcol);
void CrtScroll(int lines, unsigned ulrow, unsigned ulcol, unsigned lrrow, unsigned lrcol, unsigned attr);
int CrtGetMode();

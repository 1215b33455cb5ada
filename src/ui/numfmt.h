// Numbers as the live screens show them, without the C formatted output:
// a reading redraws its fields several times a second, and a vsnprintf of
// a "%9.2f" costs more than drawing the field.  The text is the C
// library's to the byte, its rounding included (the exact binary value,
// ties to even).
#pragma once

#include <cstdint>

// "%W.Pf" (left false) or "%-W.Pf" (left true) of v, P from 0 to 9 and W up
// to 22 (larger ones are taken as 22).  Writes
// the text and its terminating NUL to out, which holds at least
// NUMFMT_MAX bytes (the widest double at the widest field); returns the
// length.
const int NUMFMT_MAX = 352;
int fmtFixed(char* out, double v, int width, int prec, bool left = false);

// "%Wd" or "%-Wd" of v (W up to 20); out holds at least 24 bytes.
int fmtInt(char* out, long v, int width, bool left = false);

// The last thing a screen field showed: its inputs packed into a key, and
// where and how it was drawn.  A field is drawn again only when the key
// differs or the screen no longer shows its text there (a box, a cleared
// screen, a redraw of the whole screen wrote over it).
struct FieldCache {
  bool valid = false;
  uint64_t key = 0;
  int col = 0, row = 0, attr = 0, len = 0;
  char text[40] = {};
};

// Key of a float field: the float's bits and what else chooses its text.
inline uint64_t fieldKey(float v, uint32_t variant) {
  union {
    float f;
    uint32_t u;
  } b;
  b.f = v;
  return (static_cast<uint64_t>(variant) << 32) | b.u;
}

// Whether the field may be left as it is: same key, and the console's
// cells at (col,row) still hold the text drawn last, in attr.  On true the
// cursor is put where drawing would have left it (just after the text);
// a field that reaches the screen's last column is never skipped.
bool fieldUnchanged(const FieldCache& c, uint64_t key, int col, int row, int attr);
// Records what has just been drawn (text of len bytes at col,row in attr).
void fieldDrawn(FieldCache& c, uint64_t key, int col, int row, int attr, const char* text, int len);

// Menus, titles, key-label lines and items inside the 24 by 16 menu frame.
// Positions are frame positions: 1-based, shifted by rowmove and colmove.
#include "ui/menu.h"

#include <cstring>

#include "core/state.h"
#include "platform/console.h"
#include "ui/box.h"
#include "ui/crt.h"

namespace {

const int FRAME_WIDTH = MAXCOL + 1;

// Start column that centres len characters in the frame (truncating
// division, so an odd remainder leans left).
int centred(int len) {
  return (FRAME_WIDTH - len) / 2 + 1;
}

}  // namespace

void genmenu(const char* const* string, int n, int row, int col, int current, int clear,
             int wskaznik) {
  if (clear == 1) {
    gotoxy(1, 1);
    CrtEeop();
    gotoxy(1, 1);
  }
  DrawBox(rowmove, colmove, rowmove + MAXROW, colmove + MAXCOL);
  if (string == nullptr) return;
  // Item i always sits on row + i, also when the list is drawn from a later
  // item on.
  for (int i = wskaznik > 0 ? wskaznik - 1 : 0; i < n; ++i)
    if (string[i] != nullptr) writeitem(string[i], row + i, col, i == current ? REVERSE : NORMAL);
}

void gentitle(const char* const* string, int n, int row) {
  if (string == nullptr) return;
  for (int i = 0; i < n; ++i) {
    if (string[i] == nullptr) continue;
    const int len = static_cast<int>(std::strlen(string[i]));
    gotoxy(centred(len) + colmove, row + i + rowmove);
    cprintf("%s", string[i]);
  }
}

void genlabel(const char* const* string, int n, int row) {
  if (string == nullptr) return;
  int total = 0;
  for (int i = 0; i < n; ++i)
    if (string[i] != nullptr) total += static_cast<int>(std::strlen(string[i]));
  gotoxy(centred(total) + colmove, row + rowmove);
  // Key texts in reverse, their descriptions in normal video.
  for (int i = 0; i < n; ++i) {
    if (string[i] == nullptr) continue;
    textattr(i % 2 == 0 ? REVERSE : NORMAL);
    cprintf("%s", string[i]);
  }
  textattr(NORMAL);
}

void writeitem(const char* string, int row, int col, int attr) {
  gotoxy(col + colmove, row + rowmove);
  textattr(attr);
  if (string != nullptr) cprintf("%s", string);
  textattr(NORMAL);
}

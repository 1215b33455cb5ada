// The selection loop of every menu, and the single-character and file-window
// writers (frame positions).
#include "ui/select.h"

#include "core/state.h"
#include "platform/console.h"
#include "ui/menu.h"

int scrollSelect(const char* const* string, int max, int min, int col) {
  int current = 0;
  for (;;) {
    // An extended key counts by its scan code alone, so the plain characters
    // with the same codes ('H', 'P', '<') act as Up, Down and F2.
    int c = getch();
    if (c == 0) c = getch();
    switch (c) {
      case K_ENTER:
        return current;
      case K_ESC:
      case SC_F2:
        return -1;
      case SC_UP:
      case SC_DOWN:
        if (max < 1 || string == nullptr) break;
        writeitem(string[current], min + current, col, NORMAL);
        if (c == SC_UP)
          current = current == 0 ? max - 1 : current - 1;
        else
          current = current == max - 1 ? 0 : current + 1;
        writeitem(string[current], min + current, col, REVERSE);
        break;
      default:
        break;
    }
  }
}

void writech(const char* string, int num, int row, int col, int attr) {
  gotoxy(col + colmove, row + rowmove);
  textattr(attr);
  if (string != nullptr && num >= 0) putch(static_cast<unsigned char>(string[num]));
  textattr(NORMAL);
}

void pisz(const char (*fn)[22], int n1, int row, int col, int nrow, int hgl) {
  if (fn == nullptr) return;
  for (int i = 0; i < nrow; ++i) {
    if (n1 + i < 0) continue;
    gotoxy(col + colmove, row + i + rowmove);
    textattr(i == hgl ? REVERSE : NORMAL);
    // A slot holds at most 21 characters and its zero; a damaged list must
    // not read past the slot.
    cprintf("%.*s", 22, fn[n1 + i]);
  }
  textattr(NORMAL);
}

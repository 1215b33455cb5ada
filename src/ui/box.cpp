// Box outlines, and the developer's helper that asks for box coordinates.
#include "ui/box.h"

#include <cstdio>

#include "platform/console.h"
#include "core/state.h"
#include "ui/crt.h"
#include "ui/menu.h"

void DrawBox(int topRow, int topCol, int botRow, int botCol) {
  CrtBox(0, NORMAL, static_cast<unsigned>(topRow), static_cast<unsigned>(topCol),
         static_cast<unsigned>(botRow), static_cast<unsigned>(botCol));
}

void messageBox(int top, std::initializer_list<const char*> lines, int attr) {
  const int n = static_cast<int>(lines.size());
  DrawBox(rowmove + top - 1, colmove + 1, rowmove + top + n, colmove + 22);
  int row = top + 1;
  for (const char* line : lines) writeitem(line, row++, 3, attr);
}

namespace {

// One line typed at the console, echoed, with Backspace; Enter ends it.
// Extended keys are read whole and ignored.
void readLine(char* buf, int size) {
  int len = 0;
  for (;;) {
    int c = getch();
    if (c == 0) {
      getch();
      continue;
    }
    if (c == K_ENTER) break;
    if (c == K_BS) {
      if (len > 0) {
        --len;
        gotoxy(wherex() - 1, wherey());
        putch(' ');
        gotoxy(wherex() - 1, wherey());
      }
      continue;
    }
    if (c >= ' ' && len < size - 1) {
      buf[len++] = static_cast<char>(c);
      putch(c);
    }
  }
  buf[len] = '\0';
  cprintf("\r\n");
}

}  // namespace

void GetCoords(int* topRow, int* topCol, int* botRow, int* botCol) {
  char line[80];
  cprintf("\nEnter top row and column (ex: 3 7): ");
  readLine(line, sizeof line);
  std::sscanf(line, "%d %d", topRow, topCol);
  cprintf("Enter bottom row and column (ex: 20 64): ");
  readLine(line, sizeof line);
  std::sscanf(line, "%d %d", botRow, botCol);
}

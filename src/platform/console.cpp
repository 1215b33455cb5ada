// The text console: a cell buffer in the DOS layout (character low byte,
// attribute high byte), the cursor, the current attribute and the keyboard
// queue.  The backends only ever see it through presentScreen().
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/events.h"
#include "platform/graphics.h"
#include "platform/machine.h"
#include "platform/platform_internal.h"

namespace {

struct Console {
  int width = 80;
  int height = 25;
  std::vector<uint16_t> cells = std::vector<uint16_t>(80 * 25, blank(NORMAL));
  int x = 1;  // 1-based
  int y = 1;
  int attr = NORMAL;
  int cursor = _NORMALCURSOR;
  std::vector<int> keys;

  static uint16_t blank(int a) { return static_cast<uint16_t>(' ' | ((a & 0xFF) << 8)); }
  uint16_t& at(int row, int col) { return cells[static_cast<size_t>(row) * width + col]; }
};

Console con;

// Every write of a cell goes through here: in a graphics mode the video BIOS
// draws it into the picture as well.
void store(int row, int col, uint16_t v) {
  con.at(row, col) = v;
  if (graphicsActive()) graphicsTextCell(row, col, v);
}

void fillRow(int row, int fromCol, int toCol, uint16_t v) {
  for (int c = fromCol; c <= toCol; c++) store(row, c, v);
}

// The whole screen moves up one line; the new bottom line is blank in the
// current attribute, as the console library's own scroll left it.
void scrollScreenUp() {
  graphicsTextScroll(true, 1, 0, 0, con.height - 1, con.width - 1);
  std::memmove(con.cells.data(), con.cells.data() + con.width,
               sizeof(uint16_t) * static_cast<size_t>(con.width) * (con.height - 1));
  fillRow(con.height - 1, 0, con.width - 1, Console::blank(con.attr));
}

void lineFeed() {
  if (con.y < con.height) {
    con.y++;
  } else {
    scrollScreenUp();
  }
}

void outChar(unsigned char c) {
  switch (c) {
    case '\a':
      bell();
      return;
    case '\r':
      con.x = 1;
      return;
    case '\n':
      lineFeed();
      return;
    case '\b':
      if (con.x > 1) con.x--;
      return;
    default:
      break;
  }
  store(con.y - 1, con.x - 1, static_cast<uint16_t>(c | ((con.attr & 0xFF) << 8)));
  if (++con.x > con.width) {
    con.x = 1;
    lineFeed();
  }
}

bool rectOnScreen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= con.width && bottom <= con.height && left <= right &&
         top <= bottom;
}

// Clip a 0-based BIOS window to the screen; false when nothing is left.
bool clipWindow(int& ulrow, int& ulcol, int& lrrow, int& lrcol) {
  if (ulrow < 0) ulrow = 0;
  if (ulcol < 0) ulcol = 0;
  if (lrrow > con.height - 1) lrrow = con.height - 1;
  if (lrcol > con.width - 1) lrcol = con.width - 1;
  return ulrow <= lrrow && ulcol <= lrcol;
}

void biosScroll(bool up, int lines, int ulrow, int ulcol, int lrrow, int lrcol, int attr) {
  if (!clipWindow(ulrow, ulcol, lrrow, lrcol)) return;
  // AL is a byte: the count is taken modulo 256 as the BIOS would.
  lines &= 0xFF;
  const int rows = lrrow - ulrow + 1;
  const uint16_t b = Console::blank(attr);
  // In a graphics mode the pixels move, and the freed lines are blanked in
  // the background colour below.
  graphicsTextScroll(up, lines, ulrow, ulcol, lrrow, lrcol);
  if (lines == 0 || lines >= rows) {
    for (int r = ulrow; r <= lrrow; r++) fillRow(r, ulcol, lrcol, b);
    return;
  }
  if (up) {
    for (int r = ulrow; r <= lrrow - lines; r++)
      for (int c = ulcol; c <= lrcol; c++) con.at(r, c) = con.at(r + lines, c);
    for (int r = lrrow - lines + 1; r <= lrrow; r++) fillRow(r, ulcol, lrcol, b);
  } else {
    for (int r = lrrow; r >= ulrow + lines; r--)
      for (int c = ulcol; c <= lrcol; c++) con.at(r, c) = con.at(r - lines, c);
    for (int r = ulrow; r < ulrow + lines; r++) fillRow(r, ulcol, lrcol, b);
  }
}

}  // namespace

std::vector<int>& keyQueue() { return con.keys; }

void setScreenSize(int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  // The text_info record holds the size in bytes.
  if (width > 255) width = 255;
  if (height > 255) height = 255;
  con.width = width;
  con.height = height;
  resetConsole();
}

int screenWidth() { return con.width; }
int screenHeight() { return con.height; }

void resetConsole() {
  con.cells.assign(static_cast<size_t>(con.width) * con.height, Console::blank(NORMAL));
  con.x = 1;
  con.y = 1;
  con.attr = NORMAL;
  con.cursor = _NORMALCURSOR;
  con.keys.clear();
}

void gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > con.width || y > con.height) return;
  con.x = x;
  con.y = y;
}

int wherex() { return con.x; }
int wherey() { return con.y; }
void textattr(int attr) { con.attr = attr & 0xFF; }

int cprintf(const char* fmt, ...) {
  char small[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return 0;
  const char* text = small;
  std::vector<char> big;
  if (static_cast<size_t>(n) >= sizeof small) {
    big.resize(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    text = big.data();
  }
  for (int i = 0; i < n; i++) outChar(static_cast<unsigned char>(text[i]));
  return n;
}

int cputs(const char* s) {
  int n = 0;
  for (; s[n]; n++) outChar(static_cast<unsigned char>(s[n]));
  return n;
}

int putch(int c) {
  outChar(static_cast<unsigned char>(c));
  return c & 0xFF;
}

void clreol() { fillRow(con.y - 1, con.x - 1, con.width - 1, Console::blank(con.attr)); }

void clrscr() {
  for (int r = 0; r < con.height; r++) fillRow(r, 0, con.width - 1, Console::blank(con.attr));
  con.x = 1;
  con.y = 1;
}

void consoleClearCells() { con.cells.assign(con.cells.size(), Console::blank(NORMAL)); }

void consoleModeSet() {
  consoleClearCells();
  con.x = 1;
  con.y = 1;
}

int gettext(int left, int top, int right, int bottom, void* dest) {
  if (!rectOnScreen(left, top, right, bottom)) return 0;
  unsigned char* p = static_cast<unsigned char*>(dest);
  for (int r = top - 1; r < bottom; r++)
    for (int c = left - 1; c < right; c++) {
      const uint16_t v = con.at(r, c);
      *p++ = static_cast<unsigned char>(v & 0xFF);
      *p++ = static_cast<unsigned char>(v >> 8);
    }
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
  if (!rectOnScreen(left, top, right, bottom)) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(source);
  for (int r = top - 1; r < bottom; r++)
    for (int c = left - 1; c < right; c++) {
      store(r, c, static_cast<uint16_t>(p[0] | (p[1] << 8)));
      p += 2;
    }
  return 1;
}

void gettextinfo(text_info* r) {
  r->winleft = 1;
  r->wintop = 1;
  r->winright = static_cast<unsigned char>(con.width);
  r->winbottom = static_cast<unsigned char>(con.height);
  r->attribute = static_cast<unsigned char>(con.attr);
  r->normattr = NORMAL;
  r->currmode = 3;  // colour 80-column text, the field computers' text mode
  r->screenheight = static_cast<unsigned char>(con.height);
  r->screenwidth = static_cast<unsigned char>(con.width);
  r->curx = static_cast<unsigned char>(con.x);
  r->cury = static_cast<unsigned char>(con.y);
}

void _setcursortype(int type) {
  if (type >= _NOCURSOR && type <= _NORMALCURSOR) con.cursor = type;
}

void biosScrollUp(int lines, int ulrow, int ulcol, int lrrow, int lrcol, int attr) {
  biosScroll(true, lines, ulrow, ulcol, lrrow, lrcol, attr);
}

void biosScrollDown(int lines, int ulrow, int ulcol, int lrrow, int lrcol, int attr) {
  biosScroll(false, lines, ulrow, ulcol, lrrow, lrcol, attr);
}

uint16_t screenCell(int row, int col) {
  if (row < 0 || col < 0 || row >= con.height || col >= con.width) return 0;
  return con.at(row, col);
}

int currentAttr() { return con.attr; }
int cursorType() { return con.cursor; }

void presentScreen() {
  const ScreenView view{con.cells.data(), con.width, con.height, con.x, con.y, con.cursor};
  machine().present(view);
}

// ---- Keyboard ----

int kbhit() {
  machine().pollKeys(con.keys);
  return con.keys.empty() ? 0 : 1;
}

int getch() {
  // Only a key ends this wait: an open port holding unread bytes must not
  // wake it over and over.
  while (con.keys.empty()) waitKey(-1);
  const int c = con.keys.front();
  con.keys.erase(con.keys.begin());
  return c;
}

void flushKeys() {
  machine().pollKeys(con.keys);
  con.keys.clear();
}

// The text console and the keyboard, in the manner of the DOS console
// library the logger was written against.
//
// Coordinates: console positions are 1-based (x column, y row).  The screen
// is the target's: 24x16 on the Pro4000, 40x25 on the Allegro (setScreenSize).
// Cells hold code page 437 bytes; the terminal front end translates them.
#pragma once

#include <cstdint>

enum { NORMAL = 7, REVERSE = 112 };

// Cursor shapes of _setcursortype.
enum { _NOCURSOR = 0, _SOLIDCURSOR = 1, _NORMALCURSOR = 2 };

struct text_info {
  unsigned char winleft, wintop, winright, winbottom;
  unsigned char attribute, normattr;
  unsigned char currmode;
  unsigned char screenheight, screenwidth;
  unsigned char curx, cury;
};

// Screen size of the target; clears the screen.  Called once at start-up.
void setScreenSize(int width, int height);
int screenWidth();
int screenHeight();

void gotoxy(int x, int y);
int wherex();
int wherey();
void textattr(int attr);
// Formatted output at the cursor in the current attribute.  Wraps at the end
// of a line and scrolls when it passes the last row, as the DOS console did;
// "\a" rings the bell, "\r" and "\n" move the cursor.  Returns characters
// written.
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int cputs(const char* s);
int putch(int c);
void clreol();
void clrscr();
// Rectangle get/put, both corners included, two bytes per cell (character,
// attribute), row by row.  Return 1, or 0 when the rectangle is off screen.
// Writing a rectangle never moves the cursor and never scrolls.
int gettext(int left, int top, int right, int bottom, void* dest);
int puttext(int left, int top, int right, int bottom, const void* source);
void gettextinfo(text_info* r);
void _setcursortype(int type);

// Video BIOS window scroll, interrupt 10h functions 06h (up) and 07h (down).
// Rows and columns are 0-based screen cells, both corners included; lines 0
// blanks the window; the blank lines take attr.
void biosScrollUp(int lines, int ulrow, int ulcol, int lrrow, int lrcol, int attr);
void biosScrollDown(int lines, int ulrow, int ulcol, int lrrow, int lrcol, int attr);

// Read access for tests and the front end.
uint16_t screenCell(int row, int col);  // 0-based screen cell
int currentAttr();
int cursorType();

// Keyboard, DOS protocol: getch returns a character code, or 0 and then, on
// the next call, the scan code of an extended key.  getch blocks (on the one
// events wait, never spinning); kbhit never blocks.
int getch();
int kbhit();
// Throws away keys typed ahead.
void flushKeys();

// Key codes.
enum {
  K_BS = 8,
  K_ENTER = 13,
  K_ESC = 27,
};
// Scan codes of extended keys (the code after the 0).
enum {
  SC_F1 = 59,
  SC_F2 = 60,
  SC_F3 = 61,
  SC_F4 = 62,
  SC_F5 = 63,
  SC_UP = 72,
  SC_LEFT = 75,
  SC_RIGHT = 77,
  SC_DOWN = 80,
  SC_DEL = 83,
  SC_CTRL_F5 = 0x62,
  SC_ALT_F1 = 0x68,
};

// Re-initialise the console (blank screen, NORMAL, cursor at 1,1, empty key
// queue).  Used by setScreenSize and by tests.
void resetConsole();

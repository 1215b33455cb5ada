// The graphics library with its CGA driver, and the video BIOS's text in the
// graphics modes.
//
// A framebuffer of the mode's size, one byte per pixel holding the colour
// number: CGAHI (mode 4) is 640x200 in two colours, CGAC1 (mode 1) 320x200
// in the four colours of palette 1.  While a graphics mode is open, the
// console's text (cprintf, gotoxy ... of console.h) is drawn into the same
// framebuffer in 8x8 cells, as the video BIOS draws it: console column c,
// row r covers x 8(c-1)..8c-1, y 8(r-1)..8r-1, the glyph in the colour of
// the attribute's foreground (masked to the mode's colours) on colour 0, so
// text and plot make one picture.  Both backends show that picture; tests
// read it pixel by pixel (graphPixel).
//
// Coordinates are pixels, x to the right and y down from the top-left
// corner; both corners of a rectangle are included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum { DETECT = 0, CGA = 1 };
enum { CGAC0 = 0, CGAC1 = 1, CGAC2 = 2, CGAC3 = 3, CGAHI = 4 };
enum {
  grOk = 0,
  grNoInitGraph = -1,
  grNotDetected = -2,
  grInvalidDriver = -4,
  grInvalidMode = -10,
};
enum { COPY_PUT = 0, XOR_PUT = 1, OR_PUT = 2, AND_PUT = 3, NOT_PUT = 4 };
enum { DEFAULT_FONT = 0 };
enum { HORIZ_DIR = 0, VERT_DIR = 1 };

// The driver linked into the program image; registerbgidriver takes it and
// answers the driver number (CGA).
void CGA_driver();
int registerbgidriver(void (*driver)());

// Opens the mode (clearing the screen, the text with it); *graphdriver
// DETECT or CGA, *graphmode CGAC0..CGAHI.  The driver path is not looked
// at: the driver is linked in.  graphresult() says how it went.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
// The last error code, then grOk.
int graphresult();
// Back to the text mode; the screen is blank, as after a BIOS mode set.
void closegraph();
// Every pixel in the background colour (0), the current point to 0,0.
void cleardevice();

int getmaxx();
int getmaxy();
int getmaxcolor();
void setcolor(int color);
int getcolor();
int getbkcolor();

// Off-screen pixels are not drawn; getpixel gives 0 for them.
void putpixel(int x, int y, int color);
unsigned getpixel(int x, int y);
// The pixels of Bresenham's algorithm, end points included, in the current
// colour.  Drawn from the end with the smaller coordinate along the longer
// axis, so a line and its reverse set the same pixels.
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);

// Bytes getimage needs for the rectangle: a 4-byte header (width - 1 and
// height - 1, 16 bits each) and the rows packed at the mode's bits per
// pixel, each row a whole number of bytes.  0xFFFF when that is 64 KB or
// more, as the 16-bit library answered.
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
// op: COPY_PUT (the pixels as saved), XOR_PUT, OR_PUT, AND_PUT, NOT_PUT.
// Pixels that fall off the screen are left out.
void putimage(int left, int top, const void* bitmap, int op);

// The default 8x8 font; charsize scales it (1: 8x8).
void settextstyle(int font, int direction, int charsize);
void moveto(int x, int y);
int getx();
int gety();
// The text at the current point, its set pixels in the current colour (the
// others left as they are); the current point moves past it.
void outtext(const char* text);

// Far heap of the 16-bit program: zeroed memory, or null.
void* farcalloc(unsigned long count, unsigned long size);
void farfree(void* block);

// ---- Read access: tests, the backends, the snapshot ----

bool graphicsActive();
int graphMode();       // CGAHI or CGAC1 ..., -1 in text mode
int graphWidth();      // of the open mode's framebuffer, 0 in text mode
int graphHeight();
unsigned graphPixel(int x, int y);  // colour number, 0 off screen or in text mode
// Changes with every change of the picture (pixels, marks, mode).
uint32_t graphVersion();
// For each pixel row, the graphVersion() at which it last changed (pixels
// only); nullptr in text mode.
const uint32_t* graphRowVersions();

// A text the library drew with outtext, as it was drawn.  The terminal
// backend shows such a label as characters where its pixels are still
// exactly the glyphs.
struct GraphTextMark {
  int x, y;         // top-left pixel of the first character
  int color;        // colour of its set pixels
  std::string text;
};
const std::vector<GraphTextMark>& graphTextMarks();

// ---- Snapshot ----

// The screen as a PNG file: in a graphics mode the part of the framebuffer
// the field computer shows (its text size times 8x8 pixels) pixel for pixel,
// indexed with the CGA palette of the mode; in the text mode the cells
// drawn in the 8x8 font in the 16 CGA colours.  Returns 0, or an errno
// value.
int writeScreenPng(const char* path);
// The same into the first free name snap0001.png .. snap9999.png of the
// current directory; the name written, or "" when none could be.
std::string saveScreenSnapshot();
// saveScreenSnapshot, and a short note to the operator saying where it
// went (Machine::showNote).
std::string takeScreenSnapshot();

// The framebuffer itself, row by row (graphWidth() bytes a row), for the
// terminal backend; null in the text mode.
const uint8_t* graphFramebuffer();

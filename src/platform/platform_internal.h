// Shared between the platform layer's own files and its backends; nothing
// above src/platform includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The keyboard queue of DOS codes that getch and kbhit read.
std::vector<int>& keyQueue();

// Put the clock offset (dosclock) and the BIOS settings (bios) back to their
// start-up values.  The fake machine calls these so every test starts alike.
void resetClockState();
void resetBiosState();

// True once the program asked the field computer to stop automatic panning.
bool biosAutoPanOff();

// Days since 1970-01-01 of a proleptic Gregorian date (the DOS clock's
// calendar; the fake machine sets its wall clock with it too).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d);

// Until done() or the deadline (-1: none) passes.  Every source is pumped
// meanwhile; keys typed stay queued and do not end it.  The serial kit's
// reads and writes wait here.
void waitUntil(const std::function<bool()>& done, int64_t deadlineMs);

// Closes every open serial port (serialkit.h); the backends call it before
// they go, so no port outlives the machine it was opened on.
void closeAllPorts();
// The kit back to no ports and no failures noted (a new fake machine).
void resetSerialKit();
// A line about a port for standard error once the terminal is given back
// (with portErrorsAtExit), given once however often it is noted: what a
// device backend has to say that the screen has no place for.
void notePortForExit(const std::string& line);

// ---- Graphics and the console (graphics.cpp, console.cpp) ----

// The video BIOS drawing a console cell (0-based row and column, character
// in the low byte, attribute in the high byte) into the framebuffer of the
// open graphics mode.  Does nothing in the text mode.
void graphicsTextCell(int row, int col, uint16_t cell);
// The BIOS window scroll of a graphics mode: the pixels of the cell window
// (0-based, both corners included) move by whole 8-pixel lines; the lines
// left free take the background colour.
void graphicsTextScroll(bool up, int lines, int ulrow, int ulcol, int lrrow, int lrcol);
// A BIOS mode set empties the text as well: every cell blank in NORMAL, the
// cursor at 1,1 (console.cpp).
void consoleModeSet();
// Every cell blank in NORMAL, the cursor where it is (cleardevice).
void consoleClearCells();
// Text mode, no framebuffer, library defaults (a new fake machine).
void resetGraphics();

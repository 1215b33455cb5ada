// Shared between the platform layer's own files and its backends; nothing
// above src/platform includes this.
#pragma once

#include <cstdint>
#include <functional>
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

// Shared between the platform layer's own files and its backends; nothing
// above src/platform includes this.
#pragma once

#include <vector>

// The keyboard queue of DOS codes that getch and kbhit read.
std::vector<int>& keyQueue();

// Put the clock offset (dosclock) and the BIOS settings (bios) back to their
// start-up values.  The fake machine calls these so every test starts alike.
void resetClockState();
void resetBiosState();

// True once the program asked the field computer to stop automatic panning.
bool biosAutoPanOff();

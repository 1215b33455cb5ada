// The one wait of the system: until a key, a byte from an input source, or a
// deadline.  Every polling loop of the logger blocks here instead of spinning.
#pragma once

#include <cstdint>

#include "platform/machine.h"

enum {
  EV_KEY = 1,       // a key is waiting (kbhit would say so)
  EV_SOURCE = 2,    // an input source holds unread data
  EV_DEADLINE = 4,  // the deadline passed
};

// deadlineMs is on the clock_ms() clock; -1 waits with no deadline.
// Returns the EV_ flags that hold on return (at least one of them, unless
// the backend returned early, in which case callers simply loop).
unsigned waitEvent(int64_t deadlineMs);

// As waitEvent, but only the conditions in wakeOn (EV_KEY, EV_SOURCE) end the
// wait early; the deadline always ends it.  delay() waits with wakeOn 0, so
// keys typed meanwhile stay queued without waking it over and over, and
// sources that already hold unread data are left out of the wait.
// Ready sources are pumped by the backend's wait (when poll() reports their
// descriptor, or at their scripted arrival on the fake machine).
unsigned waitEventFor(int64_t deadlineMs, unsigned wakeOn);

// Input sources (serial ports) register while they are open.
void addEventSource(EventSource* s);
void removeEventSource(EventSource* s);

// Show the console before blocking; waitEvent does it itself.
void presentScreen();

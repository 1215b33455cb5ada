// The one wait of the system: until a key, traffic on an event source (a
// serial port), or a deadline.  Every polling loop of the logger blocks here
// instead of spinning.
//
// Every wait pumps every registered source (machine.h: EventSource,
// SourceRegistration), whatever the caller waits for, so a port's receive
// buffer keeps filling while a screen waits only for keys; what the caller
// waits for decides only whether the wait returns.
#pragma once

#include <cstdint>

#include "platform/machine.h"

enum {
  EV_KEY = 1,       // a key is waiting (kbhit would say so)
  EV_SOURCE = 2,    // a source holds unread data or had traffic in this wait
  EV_DEADLINE = 4,  // the deadline passed
  // Traffic in this wait: bytes in or out, a line changed.  Unlike
  // EV_SOURCE, unread data left from before does not end a wait for it, so
  // a loop waiting for its transmit side to drain (while the receive side
  // holds bytes it will read later) sleeps until something moves.
  EV_TRAFFIC = 8,
};

// deadlineMs is on the clock_ms() clock; -1 waits with no deadline.
// Returns the EV_ flags that hold on return (at least one of them, unless
// the backend returned early, in which case callers simply loop).
unsigned waitEvent(int64_t deadlineMs);

// Until a key or the deadline: for screens that wait only for keys.  A
// source holding unread bytes does not end it (it would, again and again).
unsigned waitKey(int64_t deadlineMs);

// As waitEvent, but only the conditions in wakeOn (EV_KEY, EV_SOURCE) end the
// wait early; the deadline always ends it.  delay() waits with wakeOn 0, so
// keys typed meanwhile stay queued without waking it over and over.
unsigned waitEventFor(int64_t deadlineMs, unsigned wakeOn);

// Show the console before blocking; the waits do it themselves.
void presentScreen();

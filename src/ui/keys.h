// Keys as the screens read them: one code a key.
#pragma once

#include "platform/console.h"

// The code of an extended key: KEY_EXT + its scan code (KEY_EXT + SC_F1 ...).
enum { KEY_EXT = 0x100 };

// One key, waiting for it: its character code, or KEY_EXT + the scan code
// of an extended key (the DOS two reads taken as one), so an extended key
// never reads as a character.  A key that comes within the grace after a
// box closed itself is dropped (see boxClosedItself) and the next one
// waited for.
int getKey();
// Waits for one key of any kind and drops it.
void waitAnyKey();

// A box that ends without the operator's word (the comment at its last
// character, a figure shown for a while) leaves the operator's own closing
// key on its way: taken by the screen below, Enter would start a recording.
// boxClosedItself drops the keys typed ahead and opens a grace of
// kSelfCloseGraceMs; a key that comes within it means nothing and rings the
// bell, so the operator hears that it was not taken.  A box the operator
// closed opens no grace.
enum { kSelfCloseGraceMs = 500 };
void boxClosedItself();
// For loops that read keys themselves: when a key is waiting and the grace
// is still open, reads the key whole (an extended one too), rings the bell
// and returns true.  Otherwise false, the key left for the caller.
bool dropKeyInGrace();

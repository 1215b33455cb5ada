// Keys as the screens read them: one code a key.
#pragma once

#include "platform/console.h"

// The code of an extended key: KEY_EXT + its scan code (KEY_EXT + SC_F1 ...).
enum { KEY_EXT = 0x100 };

// One key, waiting for it: its character code, or KEY_EXT + the scan code
// of an extended key (the DOS two reads taken as one), so an extended key
// never reads as a character.
int getKey();
// Waits for one key of any kind and drops it.
void waitAnyKey();

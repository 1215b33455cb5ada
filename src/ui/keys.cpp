// Keys as the screens read them.
#include "ui/keys.h"

#include <cstdint>

#include "platform/dos.h"

namespace {

// clock_ms() until which a key is dropped; -1: no box closed itself.
int64_t graceUntil = -1;

bool inGrace() {
  if (graceUntil < 0) return false;
  if (clock_ms() < graceUntil) return true;
  graceUntil = -1;
  return false;
}

int readWholeKey() {
  const int c = getch();
  return c == 0 ? KEY_EXT + getch() : c;
}

}  // namespace

int getKey() {
  for (;;) {
    const int k = readWholeKey();
    // Read as it comes: the screens wait for keys, and what was typed before
    // the box closed itself went with boxClosedItself.
    if (!inGrace()) return k;
    bell();
  }
}

void waitAnyKey() {
  getKey();
}

void boxClosedItself() {
  flushKeys();
  graceUntil = clock_ms() + kSelfCloseGraceMs;
}

bool dropKeyInGrace() {
  if (!kbhit() || !inGrace()) return false;
  readWholeKey();
  bell();
  return true;
}

// Keys as the screens read them.
#include "ui/keys.h"

int getKey() {
  const int c = getch();
  return c == 0 ? KEY_EXT + getch() : c;
}

void waitAnyKey() {
  getKey();
}

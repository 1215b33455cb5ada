/*
 * Reduces a code page 437 byte to one printable ASCII character, judging non-ASCII bytes by their
 * Unicode value in kCp437.
 */
#include "platform/tty/cp437.h"

namespace tty {

char asciiFallback(unsigned char b) {
  if (b >= 0x20 && b < 0x7F) return static_cast<char>(b);
  if (b == 0 || b == 0xFF) return ' ';
  // Must run before the range tests below: U+2500 and U+2551 also lie within 0x2500-0x257F and
  // would turn into '+'.
  switch (kCp437[b]) {
    case U'\u2500': case U'\u2550': return '-';
    case U'\u2502': case U'\u2551': return '|';
    case U'\u2191': case U'\u25B2': return '^';
    case U'\u2193': case U'\u25BC': return 'v';
    case U'\u2190': case U'\u25C4': return '<';
    case U'\u2192': case U'\u25BA': return '>';
    default: break;
  }
  char32_t u = kCp437[b];
  if (u >= 0x2500 && u <= 0x257F) return '+';  // corners, tees, crossings
  if (u >= 0x2580 && u <= 0x259F) return '#';  // blocks and shades
  return '?';
}

}  // namespace tty

// How a DOS screen cell looks on a terminal that shows only video modes.
#pragma once

#include <string>
#include <vector>

namespace tty {

// The PC's attribute byte: foreground in bits 0-3 (bit 3 bright),
// background in bits 4-6, blink in bit 7 (ignored).
struct CellStyle {
  bool reverse;  // a dark foreground on a lit background: REVERSE (0x70) and its kin
  bool bold;     // bright foreground
  bool hidden;   // foreground and background alike: the PC shows nothing
};
CellStyle cellStyle(unsigned attr);

// What the terminal shows instead of a clipped screen.
std::string tooSmallMessage(int needWidth, int needHeight, int haveWidth, int haveHeight);
// text broken at spaces into lines of at most width characters (a word
// longer than that is cut).
std::vector<std::string> wrapWords(const std::string& text, int width);

}  // namespace tty

// Code page 437, the character set of the field computers' screens, and its
// Unicode equivalents for drawing on a terminal.
#pragma once

namespace tty {

// The glyph a PC shows for each byte, control range and 0x7F included.
// 0x00 and 0xFF show as blanks.
extern const char32_t kCp437[256];

// The byte whose glyph is c, or -1 when code page 437 has no such glyph.
// ASCII maps to itself; the control-range glyphs (0x01-0x1F, 0x7F) do not
// map back, so typing a smiley never produces a control code.
int unicodeToCp437(char32_t c);

// A plain ASCII stand-in for terminals that cannot show UTF-8: lines become
// - | +, blocks #, arrows ^ v < >, anything else foreign '?'.
char asciiFallback(unsigned char b);

}  // namespace tty

// Code page 437, the character set of the field computers' screens and of
// the text in their data files (comments, line names), and its Unicode
// equivalents.
#pragma once

// The glyph a PC shows for each byte, control range and 0x7F included.
// 0x00 and 0xFF show as blanks.
extern const char32_t kCp437[256];

// The byte whose glyph is c, or -1 when code page 437 has no such glyph.
// ASCII maps to itself; the control-range glyphs (0x01-0x1F, 0x7F) do not
// map back, so typing a smiley never produces a control code.
int unicodeToCp437(char32_t c);

// How cells look on the terminal: CP437 glyphs and attribute styles.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/tty/cp437.h"
#include "platform/tty/render.h"

TEST(Cp437, GlyphsTheScreensUse) {
  struct G {
    unsigned char b;
    char32_t u;
  };
  const G glyphs[] = {
      {0xC9, U'╔'}, {0xBB, U'╗'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCD, U'═'}, {0xBA, U'║'},
      {0xDA, U'┌'}, {0xBF, U'┐'}, {0xC0, U'└'}, {0xD9, U'┘'}, {0xC4, U'─'}, {0xB3, U'│'},
      {0xD5, U'╒'}, {0xB8, U'╕'}, {0xD4, U'╘'}, {0xBE, U'╛'}, {0xD6, U'╓'}, {0xB7, U'╖'},
      {0xD3, U'╙'}, {0xBD, U'╜'}, {0xC7, U'╟'}, {0xB6, U'╢'}, {0xDB, U'█'}, {0xDC, U'▄'},
      {0xDF, U'▀'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0x18, U'↑'}, {0x19, U'↓'},
      {0x1A, U'→'}, {0x1B, U'←'}, {0x1E, U'▲'}, {0x1F, U'▼'}, {0x11, U'◄'}, {0x10, U'►'},
      {0x01, U'☺'}, {0x07, U'•'}, {0x7F, U'⌂'}, {0x82, U'é'}, {0xE1, U'ß'}, {0xF8, U'°'},
      {0xFD, U'²'}, {0xFE, U'■'}, {'A', U'A'}, {0x00, U' '}, {0xFF, U' '},
  };
  for (const G& g : glyphs) EXPECT_EQ(tty::kCp437[g.b], g.u) << std::hex << int(g.b);
}

TEST(Cp437, EveryGlyphTakesOneColumn) {
  // A glyph two columns wide, or none, would shift the rest of its row.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(wcwidth(static_cast<wchar_t>(tty::kCp437[b])), 1) << std::hex << b;
  std::setlocale(LC_CTYPE, "C");
}

TEST(Cp437, UpperHalfMapsBackFromUnicode) {
  for (int b = 0x80; b < 0xFF; ++b) EXPECT_EQ(tty::unicodeToCp437(tty::kCp437[b]), b) << std::hex << b;
  EXPECT_EQ(tty::unicodeToCp437(U'\u00A0'), 0xFF);  // drawn as a blank, typed as no-break space
  EXPECT_EQ(tty::unicodeToCp437(U'x'), 'x');
  EXPECT_EQ(tty::unicodeToCp437(U'☺'), -1);  // control-range glyphs stay glyphs
  EXPECT_EQ(tty::unicodeToCp437(U'€'), -1);
  EXPECT_EQ(tty::unicodeToCp437(U'\n'), -1);
}

TEST(Cp437, AsciiFallbackKeepsBoxesReadable) {
  std::string s;
  for (int b : {0xC9, 0xCD, 0xBB, 0xBA, 0xDB, 0xB1, 0x18, 0x19, 0x11, 0x10, int('k'), 0x82, 0x00})
    s += tty::asciiFallback(static_cast<unsigned char>(b));
  EXPECT_EQ(s, "+-+|##^v<>k? ");
}

TEST(CellStyle, AttributesAsVideoModes) {
  struct A {
    unsigned attr;
    bool reverse, bold, hidden;
  };
  const A cases[] = {
      {0x07, false, false, false},  // NORMAL
      {0x70, true, false, false},   // REVERSE
      {0x0F, false, true, false},   // bright white on black
      {0x17, true, false, false},   // grey on blue: a lit background
      {0x1F, false, true, false},   // bright on blue: bold only
      {0x00, false, false, true},   // black on black shows nothing
      {0x77, true, false, true},    // grey on grey: a lit blank
      {0x87, false, false, false},  // blink bit ignored
      {0xF0, true, false, false},
  };
  for (const A& c : cases) {
    tty::CellStyle s = tty::cellStyle(c.attr);
    EXPECT_EQ(s.reverse, c.reverse) << std::hex << c.attr;
    EXPECT_EQ(s.bold, c.bold) << std::hex << c.attr;
    EXPECT_EQ(s.hidden, c.hidden) << std::hex << c.attr;
  }
}

TEST(CellStyle, TooSmallMessage) {
  EXPECT_EQ(tty::tooSmallMessage(24, 16, 20, 10),
            "Terminal too small: this logger needs 24x16, the terminal has 20x10");
  using L = std::vector<std::string>;
  EXPECT_EQ(tty::wrapWords("Terminal too small: this logger needs 24x16, the terminal has 20x10", 20),
            (L{"Terminal too small:", "this logger needs", "24x16, the terminal", "has 20x10"}));
  EXPECT_EQ(tty::wrapWords("abcdefgh ij", 3), (L{"abc", "def", "gh", "ij"}));
  EXPECT_EQ(tty::wrapWords("a b", 80), (L{"a b"}));
  EXPECT_EQ(tty::wrapWords("a b", 0), L{});
}

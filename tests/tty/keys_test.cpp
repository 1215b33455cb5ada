// Terminal keys to DOS codes.
#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tty/keys.h"

using tty::TermKey;

namespace {

// The true flag marks k as a key code, either a curses KEY_ value or kRawKeyBase plus a table
// index; with false the value is a character.
TermKey code(int k) { return TermKey{true, k}; }

// The characters of a byte string, as ncurses hands out keys it does not
// recognise.
std::vector<TermKey> chars(const char* s) {
  std::vector<TermKey> v;
  // Without the cast, a byte above 0x7f would turn negative where char is signed. The loop ends at
  // the NUL, so a zero character has to be built by hand.
  for (const char* p = s; *p; ++p) v.push_back(TermKey{false, static_cast<unsigned char>(*p)});
  return v;
}

std::vector<TermKey> cat(std::vector<TermKey> a, const std::vector<TermKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The whole batch goes through one call into an empty vector, so the end of the input is the end
// of the batch: an Esc in last place has to come out as 27.
std::vector<int> decode(const std::vector<TermKey>& in) {
  std::vector<int> out;
  tty::decodeKeys(in, out);
  return out;
}

// The code is the entry's position added to kRawKeyBase, so the entry at index 3 gives kRawKeyBase
// + 3. Bytes not in the table give -1, which the caller passes on unchecked.
int rawCodeOf(const char* bytes) {
  for (size_t i = 0; i < tty::kRawSequenceCount; ++i)
    if (std::strcmp(tty::kRawSequences[i].bytes, bytes) == 0) return tty::kRawKeyBase + static_cast<int>(i);
  return -1;
}

// An extended key takes two numbers in out, a 0 and then its scan code (F1 is 0, 59), while a
// plain one takes a single number. An empty out means the input must vanish.
struct KeyCase {
  const char* what;
  std::vector<TermKey> in;
  std::vector<int> out;
};

}  // namespace

TEST(KeyDecoder, TerminalKeysGiveDosCodes) {
  const KeyCase cases[] = {
      // keys ncurses decoded from terminfo
      {"F1..F5", {code(KEY_F(1)), code(KEY_F(2)), code(KEY_F(3)), code(KEY_F(4)), code(KEY_F(5))},
       {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
      {"arrows", {code(KEY_UP), code(KEY_DOWN), code(KEY_LEFT), code(KEY_RIGHT)}, {0, 72, 0, 80, 0, 75, 0, 77}},
      {"Delete", {code(KEY_DC)}, {0, 83}},
      {"Alt+F1 (kf49)", {code(KEY_F(49))}, {0, 0x68}},
      {"Ctrl+F5 (kf29)", {code(KEY_F(29))}, {0, 0x62}},
      {"keypad Enter", {code(KEY_ENTER)}, {13}},
      {"Backspace key", {code(KEY_BACKSPACE)}, {8}},
      {"F10 and F12", {code(KEY_F(10)), code(KEY_F(12))}, {0, 68, 0, 0x86}},
      {"unknown codes dropped", {code(KEY_MOUSE), code(KEY_RESIZE), code(KEY_MAX + 7)}, {}},
      // plain characters
      {"Enter as CR and LF", chars("\r\n"), {13, 13}},
      {"Backspace as DEL and BS", chars("\x7f\x08"), {8, 8}},
      {"printable", chars("aZ9 <H"), {'a', 'Z', '9', ' ', '<', 'H'}},
      {"Tab and Ctrl+A", chars("\t\x01"), {9, 1}},
      {"lone Esc", chars("\x1b"), {27}},
      {"Esc Esc", chars("\x1b\x1b"), {27, 27}},
      {"Esc then a letter typed fast", chars("\x1bx"), {27, 'x'}},
      {"Unicode with a CP437 glyph", chars("\xc3\xa9\xe2\x96\x91\xc2\xa3"), {0x82, 0xB0, 0x9C}},
      {"Unicode without one dropped", cat(chars("\xe2\x82\xac\xe2\x98\xba"), {TermKey{false, 0}}), {}},
      // raw sequences ncurses did not know
      {"raw Alt+F1", chars("\x1b[1;3P"), {0, 0x68}},
      {"raw Ctrl+F5", chars("\x1b[15;5~"), {0, 0x62}},
      {"raw Linux console F1, F5", chars("\x1b[[A\x1b[[E"), {0, 59, 0, 63}},
      {"raw cursor keys both modes", chars("\x1b[A\x1bOB"), {0, 72, 0, 80}},
      {"raw key then typing", chars("\x1b[3~q"), {0, 83, 'q'}},
      {"registered raw sequence", {code(rawCodeOf("\x1b[1;3P")), code(rawCodeOf("\x1b[15;5~"))},
       {0, 0x68, 0, 0x62}},
      // Esc as a meta prefix (TERM=screen sends Alt+F1 so)
      {"Esc + decoded F1", {TermKey{false, 27}, code(KEY_F(1))}, {0, 0x68}},
      {"Esc + raw F1", chars("\x1b\x1bOP"), {0, 0x68}},
      {"Esc + Up is Esc then Up", {TermKey{false, 27}, code(KEY_UP)}, {27, 0, 72}},
      // keys the logger has no code for must not read as Esc and letters
      {"unknown CSI swallowed", chars("\x1b[1;5A"), {}},
      {"unknown SS3 swallowed", chars("\x1bOx"), {}},
      {"unknown then known", chars("\x1b[99~\x1b[B"), {0, 80}},
      {"sequence cut short swallowed", chars("\x1b[1;"), {}},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.what;
}

// What the terminal sends for a character beyond ASCII (UTF-8), as the
// screens get it: its code page 437 byte, or nothing and a refusal for the
// bell.  A refused sequence never leaks bytes that read as other keys.
TEST(KeyDecoder, Utf8GivesCodePage437OrIsRefused) {
  struct Case {
    const char* what;
    const char* bytes;
    std::vector<int> out;
    int refused;
  };
  const Case cases[] = {
      {"u with diaeresis", "\xc3\xbc", {0x81}, 0},
      {"degree sign", "\xc2\xb0", {0xF8}, 0},
      {"e acute", "\xc3\xa9", {0x82}, 0},
      {"n tilde", "\xc3\xb1", {0xA4}, 0},
      {"pound sign", "\xc2\xa3", {0x9C}, 0},
      {"box corner, double line, full block", "\xe2\x94\x8c\xe2\x95\x90\xe2\x96\x88", {0xDA, 0xCD, 0xDB}, 0},
      {"a comment typed", "Gr\xc3\xbcne Wiese 5\xc2\xb0",
       {'G', 'r', 0x81, 'n', 'e', ' ', 'W', 'i', 'e', 's', 'e', ' ', '5', 0xF8}, 0},
      {"4-byte emoji refused, the next key kept", "\xf0\x9f\x98\x80x", {'x'}, 1},
      {"euro sign: no glyph", "\xe2\x82\xac", {}, 1},
      {"smiley glyph: a control code, refused", "\xe2\x98\xba", {}, 1},
      {"lone continuation byte", "\xbc" "a", {'a'}, 1},
      {"lead byte cut by a letter", "\xc3z", {'z'}, 1},
      {"three-byte lead cut after two", "\xe2\x94q", {'q'}, 1},
      {"overlong slash", "\xc0\xaf", {}, 2},
      {"overlong e acute in three bytes", "\xe0\x83\xa9", {}, 1},
      {"surrogate", "\xed\xa0\x80", {}, 1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {}, 1},
      {"0xFF never a lead", "\xff", {}, 1},
  };
  for (const Case& c : cases) {
    std::vector<int> out;
    int refused = 0;
    const std::vector<TermKey> in = chars(c.bytes);
    EXPECT_EQ(tty::decodeKeys(in, out, true, &refused), in.size()) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
    EXPECT_EQ(refused, c.refused) << c.what;
  }
  // Not a UTF-8 terminal: a byte from 0x80 has no known meaning (as Latin-1
  // 0xFC would be u with diaeresis) and is refused, ASCII kept.
  std::vector<int> out;
  int refused = 0;
  tty::decodeKeys(chars("\xfc\xc3\xbc" "A"), out, false, &refused);
  EXPECT_EQ(out, (std::vector<int>{'A'}));
  EXPECT_EQ(refused, 3);
  // A character whose last bytes have not come is left for the next batch.
  out.clear();
  refused = 0;
  const std::vector<TermKey> first = chars("a\xe2\x96");
  EXPECT_EQ(tty::decodeKeys(first, out, true, &refused), 1u);
  EXPECT_EQ(tty::decodeKeys(cat({first.begin() + 1, first.end()}, chars("\x91")), out, true, &refused), 3u);
  EXPECT_EQ(out, (std::vector<int>{'a', 0xB0}));
  EXPECT_EQ(refused, 0);
}

TEST(KeyDecoder, EveryRawSequenceDecodesToItsScanCode) {
  for (size_t i = 0; i < tty::kRawSequenceCount; ++i) {
    const tty::RawSequence& s = tty::kRawSequences[i];
    ASSERT_EQ(s.bytes[0], '\x1b') << i;
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(decode(chars(s.bytes)), (std::vector<int>{0, s.scan})) << "entry " << i;
    EXPECT_EQ(decode({code(tty::kRawKeyBase + static_cast<int>(i))}), (std::vector<int>{0, s.scan})) << i;
    // Comparing with earlier entries only still covers each pair once. With a duplicate, rawCodeOf
    // would find just the first of the two.
    for (size_t j = 0; j < i; ++j)
      EXPECT_STRNE(tty::kRawSequences[j].bytes, s.bytes) << "entries " << j << " and " << i;
  }
}

TEST(KeyDecoder, SplitBatchesDecodeLikeOne) {
  // Keys drained in one poll arrive as one batch; a long batch of mixed
  // keys must decode each in turn.
  std::vector<TermKey> in = cat(cat(chars("a\x1b[1;3P"), {code(KEY_DOWN)}), chars("\x1b"));
  // The six characters from Esc to P become 0, 0x68, the decoded Down key gives 0, 80, and the
  // last Esc, with nothing after it, stays 27.
  EXPECT_EQ(decode(in), (std::vector<int>{'a', 0, 0x68, 0, 80, 27}));
}

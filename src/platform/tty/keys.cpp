#define NCURSES_NOMACROS
#include "platform/tty/keys.h"

#include <curses.h>

#include "platform/tty/cp437.h"

namespace tty {

namespace {

// DOS scan codes of the keys the logger knows by name.
enum : int {
  F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63,
  F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68,
  HOME = 71, UP = 72, PGUP = 73, LEFT = 75, RIGHT = 77,
  END = 79, DOWN = 80, PGDN = 81, INS = 82, DEL = 83,
  SHIFT_TAB = 15,
  ALT_F1 = 0x68, ALT_F5 = 0x6C,
  CTRL_F1 = 0x5E, CTRL_F5 = 0x62,
};

// Blocks of ncurses function keys and the DOS scan codes they take.  xterm
// numbers the modified function keys F13 (Shift+F1) onwards: Shift, Ctrl,
// Ctrl+Shift, Alt, twelve each.  DOS gave F11 and F12 codes of their own.
struct FnBlock {
  int firstKey;
  int count;
  int firstScan;
};
const FnBlock kFnBlocks[] = {
    {KEY_F(1), 10, F1},       {KEY_F(11), 2, 0x85},  // plain
    {KEY_F(13), 10, 0x54},    {KEY_F(23), 2, 0x87},  // Shift
    {KEY_F(25), 10, CTRL_F1}, {KEY_F(35), 2, 0x89},  // Ctrl
    {KEY_F(49), 10, ALT_F1},  {KEY_F(59), 2, 0x8B},  // Alt
};

struct CodeMap {
  int key;
  int scan;
};
const CodeMap kKeyCodes[] = {
    {KEY_UP, UP},     {KEY_DOWN, DOWN}, {KEY_LEFT, LEFT}, {KEY_RIGHT, RIGHT},
    {KEY_DC, DEL},    {KEY_IC, INS},    {KEY_HOME, HOME}, {KEY_END, END},
    {KEY_PPAGE, PGUP}, {KEY_NPAGE, PGDN}, {KEY_BTAB, SHIFT_TAB},
};

constexpr int ESC = 27;

// Scan code of an ncurses key code, 0 when the logger has none for it.
int scanOfCode(int key) {
  for (const FnBlock& b : kFnBlocks)
    if (key >= b.firstKey && key < b.firstKey + b.count) return b.firstScan + (key - b.firstKey);
  for (const CodeMap& m : kKeyCodes)
    if (m.key == key) return m.scan;
  if (key >= kRawKeyBase && key < kRawKeyBase + static_cast<int>(kRawSequenceCount))
    return kRawSequences[key - kRawKeyBase].scan;
  return 0;
}

bool isChar(const TermKey* keys, size_t n, size_t i, int c) {
  return i < n && !keys[i].isCode && keys[i].value == c;
}

// Length of the longest known sequence at keys[i], 0 when none; its scan
// code in *scan.
size_t matchSequence(const TermKey* keys, size_t n, size_t i, int* scan) {
  size_t best = 0;
  for (size_t s = 0; s < kRawSequenceCount; ++s) {
    const char* b = kRawSequences[s].bytes;
    size_t len = 0;
    while (b[len] != '\0' && isChar(keys, n, i + len, static_cast<unsigned char>(b[len]))) ++len;
    if (b[len] == '\0' && len > best) {
      best = len;
      *scan = kRawSequences[s].scan;
    }
  }
  return best;
}

// Length of the escape sequence at keys[i] (an ESC followed by '[' or 'O')
// as the VT100 grammar shapes it, whether or not it is known: ESC [ params
// final, ESC [ [ letter (Linux console), ESC O letter.  A sequence cut
// short counts up to where it stops.
size_t sequenceShape(const TermKey* keys, size_t n, size_t i) {
  size_t j = i + 1;
  if (isChar(keys, n, j, 'O')) {
    ++j;
    if (j < n && !keys[j].isCode && keys[j].value >= 0x40 && keys[j].value <= 0x7E) ++j;
    return j - i;
  }
  ++j;  // the '['
  if (isChar(keys, n, j, '[')) {
    ++j;
    if (j < n && !keys[j].isCode && keys[j].value >= 0x40 && keys[j].value <= 0x7E) ++j;
    return j - i;
  }
  while (j < n && !keys[j].isCode && keys[j].value >= 0x20 && keys[j].value <= 0x3F) ++j;
  if (j < n && !keys[j].isCode && keys[j].value >= 0x40 && keys[j].value <= 0x7E) ++j;
  return j - i;
}

void pushScan(std::vector<int>& out, int scan) {
  out.push_back(0);
  out.push_back(scan);
}

void pushChar(std::vector<int>& out, int c) {
  if (c == '\r' || c == '\n') {
    out.push_back(13);
  } else if (c == 0x7F || c == 8) {
    out.push_back(8);
  } else if (c > 0 && c < 0x7F) {
    out.push_back(c);  // printable, and control keys as DOS gives them
  }
  // NUL (Ctrl+Space) is dropped: a lone 0 would announce an extended key.
}

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that
// starts none (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
size_t utf8Length(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool isContinuation(const TermKey* keys, size_t n, size_t i) {
  return i < n && !keys[i].isCode && (keys[i].value & 0xC0) == 0x80 && keys[i].value < 0x100;
}

enum UtfStep { UTF_DONE, UTF_SHORT };

// The character a UTF-8 sequence at keys[i] stands for, as its code page
// 437 byte, or refused: a sequence cut by another key, an overlong or
// surrogate form, a character the code page does not hold (an emoji, the
// euro sign).  A refused sequence is taken whole, so its bytes never read
// as characters of their own; a lone bad byte is taken alone.  UTF_SHORT
// when the keys end inside a sequence that may still be completed.
UtfStep takeUtf8(const TermKey* keys, size_t n, size_t* i, std::vector<int>& out, int* refused) {
  const int lead = keys[*i].value;
  const size_t len = utf8Length(lead);
  if (len == 0) {
    ++*refused;
    ++*i;
    return UTF_DONE;
  }
  size_t got = 1;
  while (got < len && isContinuation(keys, n, *i + got)) ++got;
  if (got < len) {
    if (*i + got == n) return UTF_SHORT;
    ++*refused;  // cut short by another key: the bytes so far mean nothing
    *i += got;
    return UTF_DONE;
  }
  char32_t cp = static_cast<char32_t>(lead & (0x7F >> len));
  for (size_t k = 1; k < len; ++k) cp = cp << 6 | static_cast<char32_t>(keys[*i + k].value & 0x3F);
  *i += len;
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool wellFormed = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  const int b = wellFormed ? unicodeToCp437(cp) : -1;
  if (b >= 0x80)
    out.push_back(b);
  else
    ++*refused;  // no such glyph, or a control code in disguise
  return UTF_DONE;
}

}  // namespace

const RawSequence kRawSequences[] = {
    // Alt+F1 and Ctrl+F5, the pause keys, in the forms terminals send them
    {"\x1b[1;3P", ALT_F1}, {"\x1b[1;3Q", ALT_F1 + 1}, {"\x1b[1;3R", ALT_F1 + 2},
    {"\x1b[1;3S", ALT_F1 + 3}, {"\x1b[15;3~", ALT_F5}, {"\x1bO3P", ALT_F1},
    {"\x1b[1;5P", CTRL_F1}, {"\x1b[1;5Q", CTRL_F1 + 1}, {"\x1b[1;5R", CTRL_F1 + 2},
    {"\x1b[1;5S", CTRL_F1 + 3}, {"\x1b[15;5~", CTRL_F5}, {"\x1b[15^", CTRL_F5},
    // F1 to F10: xterm, rxvt and the Linux console
    {"\x1bOP", F1}, {"\x1bOQ", F2}, {"\x1bOR", F3}, {"\x1bOS", F4},
    {"\x1b[11~", F1}, {"\x1b[12~", F2}, {"\x1b[13~", F3}, {"\x1b[14~", F4}, {"\x1b[15~", F5},
    {"\x1b[[A", F1}, {"\x1b[[B", F2}, {"\x1b[[C", F3}, {"\x1b[[D", F4}, {"\x1b[[E", F5},
    {"\x1b[17~", F6}, {"\x1b[18~", F7}, {"\x1b[19~", F8}, {"\x1b[20~", F9}, {"\x1b[21~", F10},
    // cursor keys, normal and application mode, and the editing keys
    {"\x1b[A", UP}, {"\x1b[B", DOWN}, {"\x1b[C", RIGHT}, {"\x1b[D", LEFT},
    {"\x1bOA", UP}, {"\x1bOB", DOWN}, {"\x1bOC", RIGHT}, {"\x1bOD", LEFT},
    {"\x1b[3~", DEL}, {"\x1b[2~", INS},
    {"\x1b[H", HOME}, {"\x1bOH", HOME}, {"\x1b[1~", HOME}, {"\x1b[7~", HOME},
    {"\x1b[F", END}, {"\x1bOF", END}, {"\x1b[4~", END}, {"\x1b[8~", END},
    {"\x1b[5~", PGUP}, {"\x1b[6~", PGDN},
};
const size_t kRawSequenceCount = sizeof kRawSequences / sizeof kRawSequences[0];

int altScan(int scan) {
  if (scan >= F1 && scan <= F10) return ALT_F1 + (scan - F1);
  return 0;
}

size_t decodeKeys(const TermKey* keys, size_t n, std::vector<int>& out, bool utf8, int* refused) {
  int refusedHere = 0;
  size_t i = 0;
  while (i < n) {
    const TermKey& k = keys[i];
    if (k.isCode) {
      if (k.value == KEY_ENTER) {
        out.push_back(13);
      } else if (k.value == KEY_BACKSPACE) {
        out.push_back(8);
      } else if (int scan = scanOfCode(k.value)) {
        pushScan(out, scan);
      }
      ++i;
      continue;
    }
    if (k.value >= 0x80) {
      // A byte of a character beyond ASCII.  Without UTF-8 its meaning is
      // unknown: taken as Latin-1 it would give the wrong letter.
      if (!utf8) {
        ++refusedHere;
        ++i;
      } else if (takeUtf8(keys, n, &i, out, &refusedHere) == UTF_SHORT) {
        break;  // the rest of the character comes with the next keys
      }
      continue;
    }
    if (k.value != ESC) {
      pushChar(out, k.value);
      ++i;
      continue;
    }
    int scan = 0;
    // Esc as a meta prefix: ESC then a function key, already decoded or raw.
    if (i + 1 < n && keys[i + 1].isCode) {
      int alt = altScan(scanOfCode(keys[i + 1].value));
      if (alt) {
        pushScan(out, alt);
        i += 2;
        continue;
      }
    } else if (isChar(keys, n, i + 1, ESC)) {
      size_t len = matchSequence(keys, n, i + 1, &scan);
      if (len > 0 && altScan(scan)) {
        pushScan(out, altScan(scan));
        i += 1 + len;
        continue;
      }
    }
    if (size_t len = matchSequence(keys, n, i, &scan)) {
      pushScan(out, scan);
      i += len;
    } else if (isChar(keys, n, i + 1, '[') || isChar(keys, n, i + 1, 'O')) {
      i += sequenceShape(keys, n, i);  // a key the logger has no code for
    } else {
      out.push_back(ESC);
      ++i;
    }
  }
  if (refused != nullptr) *refused += refusedHere;
  return i;
}

}  // namespace tty

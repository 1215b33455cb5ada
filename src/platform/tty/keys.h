// Terminal keys to DOS key codes.
//
// The logger reads keys the DOS way: a character code, or 0 followed by the
// scan code of an extended key (F1 is 0, 59).  Terminals send characters and
// escape sequences instead, which ncurses mostly turns into KEY_ codes.  The
// translation is a pure function over what ncurses handed out, so it can be
// tested without a terminal.
#pragma once

#include <cstddef>
#include <vector>

namespace tty {

// One item read from ncurses' wgetch: a KEY_ code (isCode) or a byte of
// what the terminal sent (characters beyond ASCII as their UTF-8 bytes).
struct TermKey {
  bool isCode;
  int value;
};

// Escape sequences the decoder knows whatever terminfo says: the xterm,
// rxvt and Linux console forms of the keys the logger uses.  The terminal
// front end registers every one that ncurses does not already know under
// keycode kRawKeyBase + index, so ncurses reports them as one key.
struct RawSequence {
  const char* bytes;
  int scan;  // DOS scan code
};
extern const RawSequence kRawSequences[];
extern const size_t kRawSequenceCount;
constexpr int kRawKeyBase = 0x1000;

// DOS scan code of the Alt variant of an extended key (Alt+F1 for F1), or 0.
int altScan(int scan);

// Appends the DOS codes of keys[0..n) to out.  An Esc directly followed by a
// function key (the meta prefix some terminals send for Alt) gives the Alt
// variant; an Esc that starts a sequence nobody knows swallows the sequence,
// so an unexpected key never reads as Esc plus stray letters.  Keys the
// logger has no code for are dropped.
//
// Characters beyond ASCII come as UTF-8 (utf8, the terminal's locale) and
// are given as their code page 437 bytes (0x80-0xFF).  Refused, and counted
// in *refused for the bell: a character the code page does not hold, a
// malformed sequence, and without UTF-8 any byte from 0x80.  Returns how
// many keys were taken: all, but for a character whose last bytes have not
// come yet, left for the next call.
size_t decodeKeys(const TermKey* keys, size_t n, std::vector<int>& out, bool utf8 = true, int* refused = nullptr);
inline size_t decodeKeys(const std::vector<TermKey>& keys, std::vector<int>& out, bool utf8 = true,
                         int* refused = nullptr) {
  return decodeKeys(keys.data(), keys.size(), out, utf8, refused);
}

}  // namespace tty

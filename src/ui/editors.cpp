// Field editors of the setup screens.
//
// The editors work in place and in overtype mode on the caller's text: the
// field shows in REVERSE and the character under the cursor in NORMAL.
// Keys are read the DOS way (0, then the scan code of an extended key), and
// an extended key never counts as a typed character.
#include "ui/editors.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/events.h"
#include "platform/dos.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/select.h"

namespace {

const int kFieldWidth = 9;    // EditString's field width
const int kMaxGpsWidth = 24;  // EditStringGps's widest field
const char kBlank10[] = "          ";

// One key: the character code, or the scan code with ext set.  Waits on the
// events primitive while no key is there.
int readKey(bool* ext) {
  while (!kbhit()) waitKey(-1);
  int c = getch();
  *ext = false;
  if (c == 0) {
    *ext = true;
    c = getch();
  }
  return c;
}

bool isLetter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

int textLength(const char* s) {
  return static_cast<int>(std::strlen(s));
}

// Pads the text with spaces up to width; a longer text stays as it is.
void padTo(char* str, int width) {
  int len = textLength(str);
  while (len < width) str[len++] = ' ';
  str[len] = '\0';
}

// The field in REVERSE with the cursor character in NORMAL.
void showField(const char* str, int row, int col, int poz) {
  writeitem(str, row, col, REVERSE);
  writech(str, poz, row, col + poz, NORMAL);
}

// Moves the cursor: old character back to REVERSE, new one in NORMAL.
void moveCursor(const char* str, int row, int col, int* poz, int to) {
  writech(str, *poz, row, col + *poz, REVERSE);
  *poz = to;
  writech(str, *poz, row, col + *poz, NORMAL);
}

// Removes the character at index at, closes the gap and refills the field
// to width with a space at its end.
void removeAt(char* str, int at, int width) {
  const int len = textLength(str);
  if (at < 0 || at >= len) return;
  std::memmove(str + at, str + at + 1, static_cast<size_t>(len - at));
  padTo(str, width);
  str[width - 1] = ' ';
  str[width] = '\0';
}

// Cuts the text at its first space (the padding and anything after an
// inner space) and blanks the field's columns.
void finish(char* str, int row, int col, const char* blanks) {
  char* sp = std::strchr(str, ' ');
  if (sp != nullptr) *sp = '\0';
  writeitem(blanks, row, col, NORMAL);
}

// The editing keys the two text editors share.  Returns true when the key
// was one of them (handled here).
bool sharedKey(char* str, int row, int col, int width, int* poz, int key, bool ext) {
  const int last = textLength(str) - 1;
  if (ext && key == SC_LEFT) {
    if (*poz <= 0)
      bell();
    else
      moveCursor(str, row, col, poz, *poz - 1);
    return true;
  }
  if (ext && key == SC_RIGHT) {
    if (*poz >= last)
      bell();
    else
      moveCursor(str, row, col, poz, *poz + 1);
    return true;
  }
  if (ext && key == SC_DEL) {
    removeAt(str, *poz, width);
    if (*poz > width - 1) *poz = width - 1;
    showField(str, row, col, *poz);
    return true;
  }
  if (!ext && key == K_BS) {
    if (*poz > 0) {
      removeAt(str, *poz - 1, width);
      --*poz;
      if (*poz > width - 1) *poz = width - 1;
      showField(str, row, col, *poz);
    }
    return true;
  }
  return false;
}

// Overtype at the cursor; the cursor advances unless it is on the last
// character.
void typeChar(char* str, int row, int col, int* poz, int c) {
  str[*poz] = static_cast<char>(c);
  writech(str, *poz, row, col + *poz, REVERSE);
  if (*poz < textLength(str) - 1) ++*poz;
  writech(str, *poz, row, col + *poz, NORMAL);
}

// Characters a survey-setup field of kind value accepts at index poz.
bool acceptsChar(int value, int c, int poz) {
  switch (value) {
    case 0:
      return isLetter(c) || isDigit(c) || c == '.' || c == '-';
    case 1:
    case 2:
      return isDigit(c) || c == '.' || (c == '-' && poz == 0);
    case 3:
      return isDigit(c) || c == '.';
    default:
      return false;
  }
}

// The check of a field kind before the value is taken.
bool passesCheck(int value, const char* str) {
  switch (value) {
    case 2:
      return dosAtof(str) != 0.0;
    case 3:
      return dosAtof(str) > 0.0;
    default:
      return true;
  }
}

}  // namespace

int EditString(char* str, int row, int col, int surveynumber, int value) {
  char saved[11];
  std::snprintf(saved, sizeof saved, "%s", str);
  padTo(str, kFieldWidth);
  int poz = 0;
  showField(str, row, col, poz);
  for (;;) {
    bool ext;
    const int key = readKey(&ext);
    if (sharedKey(str, row, col, kFieldWidth, &poz, key, ext)) continue;
    if (ext) {
      int result = 0;
      switch (key) {
        case SC_F1:
          result = EDIT_F1;
          break;
        case SC_F2:
          finish(str, row, col, kBlank10);
          return EDIT_F2;
        case SC_UP:
          result = surveynumber == -2 ? EDIT_ENTER : EDIT_UP;
          break;
        case SC_DOWN:
          result = surveynumber == -2 ? EDIT_ENTER : EDIT_DOWN;
          break;
        default:
          continue;  // other extended keys do nothing
      }
      if (!passesCheck(value, str)) {
        bell();
        continue;
      }
      finish(str, row, col, kBlank10);
      return result;
    }
    if (key == K_ENTER) {
      if (!passesCheck(value, str)) {
        bell();
        continue;
      }
      finish(str, row, col, kBlank10);
      return EDIT_ENTER;
    }
    if (key == K_ESC) {
      std::strcpy(str, saved);
      writeitem(kBlank10, row, col, NORMAL);
      writeitem(str, row, col, REVERSE);
      return EDIT_ESC;
    }
    if (acceptsChar(value, key, poz)) typeChar(str, row, col, &poz, key);
  }
}

int EditStringGps(char* str, int row, int col, int surveynumber, int value, int lenstr, int poz) {
  if (lenstr > kMaxGpsWidth) lenstr = kMaxGpsWidth;
  if (lenstr < 1) lenstr = 1;
  char saved[kMaxGpsWidth + 1];
  std::snprintf(saved, sizeof saved, "%s", str);
  char blanks[kMaxGpsWidth + 1];
  std::memset(blanks, ' ', static_cast<size_t>(lenstr));
  blanks[lenstr] = '\0';
  padTo(str, lenstr);
  const int last = textLength(str) - 1;
  if (poz > last) poz = last;
  if (poz < 0) poz = 0;
  showField(str, row, col, poz);
  for (;;) {
    bool ext;
    const int key = readKey(&ext);
    if (sharedKey(str, row, col, lenstr, &poz, key, ext)) continue;
    if (ext) continue;  // F1, F2, Up, Down and the rest do nothing here
    if (key == K_ENTER) {
      finish(str, row, col, blanks);
      return EDIT_ENTER;
    }
    if (key == K_ESC) {
      std::strcpy(str, saved);
      writeitem(blanks, row, col, NORMAL);
      writeitem(str, row, col, REVERSE);
      return EDIT_ESC;
    }
    const bool allowed = value == 0 && (isLetter(key) || isDigit(key) || key == '.' || key == '-' ||
                                        (key == ',' && surveynumber == -3));
    if (allowed) typeChar(str, row, col, &poz, key);
  }
}

int EditTime(char* str, int row, int col) {
  // "hh:mm:ss" and "mm-dd-yyyy" both have their separators at 2 and 5.
  char saved[25];
  std::snprintf(saved, sizeof saved, "%s", str);
  const int last = textLength(str) - 1;
  // The index after poz, over a separator; -1 past the end.
  auto nextIndex = [last](int poz) {
    int next = poz + 1;
    if (next == 2 || next == 5) ++next;
    return next > last ? -1 : next;
  };
  int poz = 0;
  if (last >= 0) writech(str, poz, row, col + poz, NORMAL);
  for (;;) {
    bool ext;
    const int key = readKey(&ext);
    if (ext) {
      switch (key) {
        case SC_LEFT:
          if (poz <= 0) {
            bell();
          } else {
            int to = poz - 1;
            if (to == 2 || to == 5) --to;
            moveCursor(str, row, col, &poz, to);
          }
          break;
        case SC_RIGHT: {
          const int to = nextIndex(poz);
          if (to < 0)
            bell();
          else
            moveCursor(str, row, col, &poz, to);
          break;
        }
        case SC_F1:
          return TIME_ACCEPTED;
        case SC_F2:
        case SC_UP:
        case SC_DOWN:
          std::strcpy(str, saved);
          return TIME_LEFT;
        default:
          break;
      }
      continue;
    }
    if (isDigit(key) && last >= 0) {
      str[poz] = static_cast<char>(key);
      writech(str, poz, row, col + poz, REVERSE);
      const int to = nextIndex(poz);
      if (to >= 0) poz = to;
      writech(str, poz, row, col + poz, NORMAL);
    }
  }
}

void editComment(char* text, const CommentField& field) {
  std::memset(text, ' ', 11);
  text[11] = '\0';
  int n = 0;
  for (;;) {
    const int k = getKey();
    if (k >= KEY_EXT) continue;
    if (k == K_ENTER) break;
    if (k == K_BS) {
      if (n == 0) {
        bell();
        continue;
      }
      --n;
      text[n] = ' ';
      field.show(n, ' ');
      if (field.cursor != nullptr) field.cursor(n);
      continue;
    }
    // Printable ASCII and the letters and signs of code page 437 beyond it
    // (the key layer gives them as their bytes); control codes mean nothing.
    if (k < 0x20 || k == 0x7F) continue;
    text[n] = static_cast<char>(k);
    field.show(n, static_cast<char>(k));
    ++n;
    if (field.cursor != nullptr) field.cursor(n);
    if (n == 11) {
      boxClosedItself();
      break;
    }
  }
}

bool askDeleteOrExit() {
  for (;;) {
    const int k = getKey();
    if (k == 'D' || k == 'd') return true;
    if (k == 'E' || k == 'e') return false;
  }
}

// The View Files and Delete Files lists: the family's data files with their
// sizes in a window of up to 11 lines, read from the list file
// filename.$$$ as the window scrolls.  The list file is the list's own
// while it is shown: whichever way the list is left (F2, no files left, a
// list that cannot be read, a signal ending the program) it is closed and
// removed.
#include "transfer/filelist.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "files/createfile.h"
#include "files/viewer.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "ui/box.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/select.h"

namespace {

const char* const LIST_FILE = "filename.$$$";
const int WINDOW = 11;      // list lines held and shown at most
const int LINE_BYTES = 23;  // a list line in the file: 21 characters, CR, LF
const int NAME_FIELD = 12;
const int FIRST_ROW = 3;  // frame row of window row 0

char slots[WINDOW][22];
int rows = 0;    // window rows
int listed = 0;  // lines in the list file
int first = 1;   // list line numbers of the first and the last line held
int last = 0;
int selected = 0;  // window row
FILE* listfp = nullptr;

const char* const titleText[2][1] = {{" View Files "}, {" Delete Files "}};
const char* const keyText[2][6] = {{"\x18\x19", "Select ", "F1", "View ", "F2", "Exit"},
                                   {"\x18\x19", "Select", "F1", "Delete", "F2", "Exit"}};

void closeList() {
  if (listfp != nullptr) std::fclose(listfp);
  listfp = nullptr;
}

// List line k (from 1) into slot: its 21 characters.  False when the line
// is not there or is no list line (the list file changed or cannot be read).
bool readListLine(int k, char* slot) {
  if (listfp == nullptr) return false;
  if (std::fseek(listfp, static_cast<long>(k - 1) * LINE_BYTES, SEEK_SET) != 0) return false;
  char line[24];
  if (std::fgets(line, sizeof line, listfp) == nullptr) return false;
  if (std::strlen(line) != 22 || line[21] != '\n') return false;
  std::memcpy(slot, line, 21);
  slot[21] = '\0';
  return true;
}

// The file name of a slot, its padding taken off.
void slotName(const char* slot, char* name) {
  int n = NAME_FIELD;
  while (n > 0 && slot[n - 1] == ' ') --n;
  std::memcpy(name, slot, static_cast<size_t>(n));
  name[n] = '\0';
}

void drawScreen(int what) {
  genmenu(nullptr, 0, 0, 0, 0, 1, 0);
  writeitem("Name             Size", 2, 2, NORMAL);
  gentitle(titleText[what], 1, 1);
  genlabel(keyText[what], 6, 15);
}

void drawWindow() {
  pisz(slots, 0, FIRST_ROW, 2, rows, selected);
}

// The list as it stands on the disk: built afresh, opened, its first lines
// in the window.  Returns the number of files, 0 when there are none, -1
// when the list cannot be read.
int loadList() {
  closeList();
  listed = create_filename(dataPattern(), 1);
  if (listed <= 0) return 0;
  listfp = dosfopen(LIST_FILE, "r");
  rows = listed < WINDOW ? listed : WINDOW;
  first = 1;
  last = rows;
  selected = 0;
  for (int i = 0; i < rows; ++i)
    if (!readListLine(i + 1, slots[i])) return -1;
  return listed;
}

// Nothing of a list that could not be read stays in the window.
void listUnreadable() {
  for (int row = FIRST_ROW; row < FIRST_ROW + WINDOW; ++row)
    writeitem("                      ", row, 2, NORMAL);
  messageBox(11, {" The file list can- ", "    not be read     ", "   press any key    "});
  waitAnyKey();
}

// Up and Down: the selection moves, and at the window's edge the window
// scrolls one list line.  False when the list line needed cannot be read.
bool moveUp() {
  if (selected > 0) {
    --selected;
    drawWindow();
    return true;
  }
  if (first == 1) {
    bell();
    return true;
  }
  char line[22];
  if (!readListLine(first - 1, line)) return false;
  std::memmove(slots[1], slots[0], sizeof slots[0] * static_cast<size_t>(rows - 1));
  std::memcpy(slots[0], line, sizeof line);
  --first;
  --last;
  drawWindow();
  return true;
}

bool moveDown() {
  if (selected < rows - 1) {
    ++selected;
    drawWindow();
    return true;
  }
  if (last >= listed) {
    bell();
    return true;
  }
  char line[22];
  if (!readListLine(last + 1, line)) return false;
  std::memmove(slots[0], slots[1], sizeof slots[0] * static_cast<size_t>(rows - 1));
  std::memcpy(slots[rows - 1], line, sizeof line);
  ++first;
  ++last;
  drawWindow();
  return true;
}

const int KEPT = -2;

// Names compared as DOS does, without regard to case.
bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) !=
        std::toupper(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

// Asks before deleting the selected file.  Returns what loadList returns
// after a deletion, or KEPT when the operator kept the file.
int deleteSelected() {
  bell();
  DrawBox(rowmove + 8, colmove + 2, rowmove + 12, colmove + 21);
  char line[24];
  std::snprintf(line, sizeof line, "   %.12s   ", slots[selected]);
  writeitem("    Delete file   ", 10, 4, REVERSE);
  writeitem(line, 11, 4, REVERSE);
  writeitem("  (Y)es     (N)o  ", 12, 4, REVERSE);
  // One code is read: an extended key answers No with its first code (0),
  // and its scan code is the list's next key.
  const int c = getch();
  if (c != 'Y' && c != 'y') {
    for (int row = 9; row <= 13; ++row) writeitem("                     ", row, 2, NORMAL);
    drawWindow();
    return KEPT;
  }
  char name[NAME_FIELD + 1];
  slotName(slots[selected], name);
  // A file another logger holds is the one it records into (or has just
  // made for its run): deleted, its survey would go on into nothing.  The
  // file is held for the deletion, so that no logger starts on it between
  // the look and the removal; this program's own data file it holds already.
  const bool own = sameName(name, datafile);
  const int hold = own ? -1 : doslock(name);
  if (!own && hold < 0 && errno == EWOULDBLOCK) {
    bell();
    messageBox(11, {"    File in use     ", " by another logger  ", "   press any key    "});
    waitAnyKey();
    drawScreen(1);
    drawWindow();
    return KEPT;
  }
  closeList();
  dosremove(name);
  if (hold >= 0) dosunlock(hold);
  return loadList();
}

int runList(int what) {
  int files = loadList();
  if (files == 0) return 0;
  drawScreen(what);
  if (files < 0) {
    listUnreadable();
    return 0;
  }
  drawWindow();
  for (;;) {
    // Blocking reads; an extended key counts by its scan code, so the
    // plain characters with the same codes act alike.
    int c = getch();
    if (c == 0) c = getch();
    switch (c) {
      case SC_UP:
      case SC_DOWN:
        if (!(c == SC_UP ? moveUp() : moveDown())) {
          listUnreadable();
          return 0;
        }
        break;
      case SC_F1:
      case K_ENTER:
        if (what == 0) {
          char name[NAME_FIELD + 1];
          slotName(slots[selected], name);
          viewfile(name);
          drawScreen(what);
          drawWindow();
          break;
        }
        files = deleteSelected();
        if (files == KEPT) break;
        if (files == 0) return 0;
        if (files < 0) {
          drawScreen(what);
          listUnreadable();
          return 0;
        }
        drawScreen(what);
        drawWindow();
        break;
      case SC_F2:
        return 1;
      default:
        break;
    }
  }
}

}  // namespace

int viewdeletefiles(int what) {
  what = what == 1 ? 1 : 0;
  int result;
  try {
    result = runList(what);
  } catch (...) {
    closeList();
    dosremove(LIST_FILE);
    throw;
  }
  closeList();
  dosremove(LIST_FILE);
  return result;
}

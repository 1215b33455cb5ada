// Naming and creating the survey data file: the Create File Menu with its
// proposal from the date and hour, the usable free space, and the listing of
// the data files that the file list and the upload read.
#include "datafile/filename.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "ui/box.h"
#include "ui/kv50gen.h"

namespace {

const char* const fileItem[] = {"File : "};
const char* const title[] = {" Create File Menu "};
const char* const createLabel[] = {"F1", "CreateFile ", "F2", "Cancel"};
const char* const overwriteLabel[] = {"F3", "Overwrite"};
const char* const BLANK22 = "                      ";
const char* const BLANK_NAME = "             ";  // frame columns 11 to 23
const int NAME_ROW = 6, NAME_COL = 11;
const int MAX_TYPED = 8;  // a DOS base name

// Frame rows from..to blanked inside the frame.
void blankRows(int from, int to) {
  for (int row = from; row <= to; ++row) writeitem(BLANK22, row, 2, NORMAL);
}

void waitAnyKey() {
  if (getch() == 0) getch();
}

// A double-line box over frame rows 11 to 15 with three reverse lines.
void messageBox(const char* a, const char* b, const char* c) {
  DrawBox(rowmove + 10, colmove + 1, rowmove + 14, colmove + 22);
  writeitem(a, 12, 3, REVERSE);
  writeitem(b, 13, 3, REVERSE);
  writeitem(c, 14, 3, REVERSE);
}

std::string upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The largest size among the files of this name in any case (the disk may
// hold "line7.r40" beside "LINE7.R40"), or -1 when there is none.  The names
// asked for hold letters, digits and one '.', so the search pattern is the
// name itself.
int64_t sizeAnyCase(const std::string& name) {
  ffblk blk;
  int64_t largest = -1;
  if (findfirst(name.c_str(), &blk, FA_NORMAL) == 0) {
    do {
      if (blk.ff_fsize > largest) largest = blk.ff_fsize;
    } while (findnext(&blk) == 0);
  }
  return largest;
}

// True when another logger holds a file of this name, in any case: its run
// records into it, or its Create File has just made it for a run.
bool heldAnyCase(const std::string& name) {
  ffblk blk;
  if (findfirst(name.c_str(), &blk, FA_NORMAL) == 0) {
    do {
      if (dosheld(blk.ff_name)) return true;
    } while (findnext(&blk) == 0);
  }
  return false;
}

// Empty files of this name in another case than the upper one go, so that
// the created file is the only one of its name and is in upper case.
void removeEmptyOtherCases(const std::string& diskName) {
  ffblk blk;
  std::vector<std::string> gone;
  if (findfirst(diskName.c_str(), &blk, FA_NORMAL) == 0) {
    do {
      if (blk.ff_fsize == 0 && diskName != blk.ff_name) gone.emplace_back(blk.ff_name);
    } while (findnext(&blk) == 0);
  }
  for (const std::string& n : gone) dosremove(n.c_str());
}

// " extension name R40 ": the family's extension without its dot.
std::string helpLine() {
  return std::string(" extension name ") + (dataExtension() + 1) + " ";
}

void drawKeyLabels() {
  genlabel(createLabel, 4, 10);
  genlabel(overwriteLabel, 2, 11);
}

// The operator types a base name; Enter with at least one character gives
// the name with the family's extension in name.
void typeName(std::string* name) {
  blankRows(10, 11);
  writeitem(" type file name and ", 10, 3, NORMAL);
  writeitem("press <ENTER> to end", 11, 3, NORMAL);
  writeitem("  program will add  ", 13, 3, NORMAL);
  writeitem(helpLine().c_str(), 14, 3, NORMAL);
  writeitem(BLANK_NAME, NAME_ROW, NAME_COL, NORMAL);
  writeitem(">        <", NAME_ROW, NAME_COL, REVERSE);
  char typed[MAX_TYPED + 1] = {0};
  int n = 0;
  _setcursortype(_NORMALCURSOR);
  for (;;) {
    gotoxy(NAME_COL + 1 + n + colmove, NAME_ROW + rowmove);
    const int k = getch();
    if (k == 0) {
      getch();  // extended keys mean nothing here
    } else if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z')) {
      if (n < MAX_TYPED) {
        typed[n] = static_cast<char>(k);
        const char echo[2] = {static_cast<char>(k), '\0'};
        writeitem(echo, NAME_ROW, NAME_COL + 1 + n, REVERSE);
        ++n;
      } else {
        bell();
      }
    } else if (k == K_BS) {
      if (n > 0) {
        --n;
        typed[n] = '\0';
        writeitem(" ", NAME_ROW, NAME_COL + 1 + n, REVERSE);
      } else {
        bell();
      }
    } else if (k == K_ENTER) {
      if (n == 0) {
        bell();
        continue;
      }
      typed[n] = '\0';
      *name = std::string(typed) + dataExtension();
      writeitem(BLANK_NAME, NAME_ROW, NAME_COL, NORMAL);
      writeitem(name->c_str(), NAME_ROW, NAME_COL, NORMAL);
      blankRows(10, 14);
      drawKeyLabels();
      _setcursortype(_NOCURSOR);
      return;
    }
  }
}

const char* const FILE_IN_USE = "    File in use     ";

// A name that cannot be taken: the box, a beep, a key, and the operator
// types another name.
void refuseName(const char* why, std::string* name) {
  messageBox(why, "   Enter new name   ", "   press any key    ");
  bell();
  waitAnyKey();
  blankRows(11, 15);
  typeName(name);
}

// A DOS 8.3 name: up to 8 characters, optionally a '.' and up to 3 more,
// every one printable and no blank.
bool dosListable(const char* name) {
  const char* dot = std::strchr(name, '.');
  const size_t len = std::strlen(name);
  const size_t base = dot ? static_cast<size_t>(dot - name) : len;
  if (base == 0 || base > 8 || len - base > 4) return false;
  if (dot && std::strchr(dot + 1, '.')) return false;
  // Nor a character DOS keeps out of names: "+" above all, which ends the
  // list on the upload's wire.
  for (const char* p = name; *p; ++p)
    if (*p <= ' ' || *p > '~' || std::strchr("\"*+,/:;<=>?[\\]|", *p)) return false;
  return true;
}

}  // namespace

void setfilename() {
  genmenu(fileItem, 1, NAME_ROW, 4, -1, 1, 1);
  gentitle(title, 1, 1);
  drawKeyLabels();
  const int dirLen = static_cast<int>(strnlen(directcurrent, sizeof directcurrent));
  if (dirLen < 23) {
    writeitem("Current Directory", 3, 5, NORMAL);
    writeitem(directcurrent, 4, (23 - dirLen) / 2 + 1, NORMAL);
  }

  // The proposal: month, day and hour, a letter, the extension.  An empty
  // file of that name is free (a Create File left without a run).
  dosdate d;
  dostime t;
  getdate(&d);
  gettime(&t);
  std::string name;
  for (char letter = 'A'; letter <= 'Z' && name.empty(); ++letter) {
    char proposal[32];
    std::snprintf(proposal, sizeof proposal, "%02d%02d%02d%c%s", d.da_mon, d.da_day, t.ti_hour,
                  letter, dataExtension());
    if (sizeAnyCase(proposal) <= 0 && !heldAnyCase(proposal)) name = proposal;
  }
  if (name.empty()) {
    writeitem("ERROR", NAME_ROW, NAME_COL, NORMAL);
    typeName(&name);
  } else {
    writeitem(name.c_str(), NAME_ROW, NAME_COL, NORMAL);
  }

  for (;;) {
    if (getch() != 0) continue;
    const int scan = getch();
    if (scan == SC_F2) return;
    if (scan == SC_F3) {
      typeName(&name);
      continue;
    }
    if (scan != SC_F1) continue;

    // A file that holds data, in whatever case its name is written, is
    // never emptied, nor one that another logger started in this folder
    // holds, empty as it may still be: the operator types another name.
    if (sizeAnyCase(name) > 0) {
      refuseName(" File already exists", &name);
      continue;
    }
    if (heldAnyCase(name)) {
      refuseName(FILE_IN_USE, &name);
      continue;
    }
    const std::string diskName = upper(name);
    removeEmptyOtherCases(diskName);
    // Held from now until the run that records into it ends.
    errno = 0;
    const bool held = holdDataFile(diskName.c_str()) == 0;
    if (!held && errno == EWOULDBLOCK) {  // taken by the other logger just now
      refuseName(FILE_IN_USE, &name);
      continue;
    }
    std::snprintf(datafile, sizeof datafile, "%s", name.c_str());
    FILE* f = held ? dosfopen(diskName.c_str(), "w+b") : nullptr;
    if (f) {
      writeitem("FILE CREATED", 7, 7, NORMAL);
      delay(500);
      std::fclose(f);
    } else {
      writeitem("CANNOT CREATE", 7, 2, REVERSE);
      delay(1000);
      // Nothing may later write into a file that is not there.
      std::strcpy(datafile, "NONE");
      releaseDataFile();
    }
    return;
  }
}

int64_t diskcheck() {
  const int64_t usable = static_cast<int64_t>(dosfreebytes()) - 9900;
  return usable < 0 ? 0 : usable;
}

namespace {
int64_t recentCheckMs = -1;  // when diskcheckRecent last asked; -1: ask next time
int64_t recentUsable = 0;
}  // namespace

int64_t diskcheckRecent() {
  const int64_t now = clock_ms();
  if (recentCheckMs < 0 || now - recentCheckMs >= 1000 || now < recentCheckMs) {
    recentUsable = diskcheck();
    recentCheckMs = now;
  }
  return recentUsable;
}

void diskcheckExpire() { recentCheckMs = -1; }

int create_filename(const char* fff, int ext) {
  // Only names a DOS disk could hold stand in the list: its lines are 12
  // characters of name and the size at fixed offsets, and the upload sends
  // the name in a field of its own, so a longer name, a blank (no telling it
  // from the padding) or a control character (a line end in the name) would
  // break the lines after it.  Such files are left out.
  std::vector<std::pair<std::string, int64_t>> names;
  ffblk blk;
  if (fff != nullptr && findfirst(fff, &blk, FA_NORMAL) == 0) {
    do {
      if (dosListable(blk.ff_name)) names.emplace_back(blk.ff_name, blk.ff_fsize);
    } while (findnext(&blk) == 0);
  }
  if (names.empty()) {
    bell();
    messageBox("No data files found ", "    press any key   ", "     to continue    ");
    waitAnyKey();
    blankRows(11, 15);
    return 0;
  }
  // A list that could not be written whole lists nothing: the callers
  // would otherwise offer the files of an older list.  The operator is told,
  // or the menu item would seem to do nothing at all.
  FILE* list = dosfopen("filename.$$$", "w");
  int count = 0;
  bool ok = list != nullptr;
  for (size_t i = 0; ok && i < names.size(); ++i) {
    std::string n = names[i].first;
    if (ext == 0) n = n.substr(0, n.find('.'));
    if (std::fprintf(list, "%-12s%9ld\n", n.c_str(), static_cast<long>(names[i].second)) < 0)
      ok = false;
    ++count;
  }
  if (list && std::fclose(list) != 0) ok = false;
  if (ok) return count;
  messageBox(" The file list can- ", "  not be written    ", "   press any key    ");
  waitAnyKey();
  blankRows(11, 15);
  return 0;
}

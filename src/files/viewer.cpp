// The data file viewer.  The position in the file is the record the main
// loop reads next; the record on screen (a reading or a comment) is the one
// before it.  Stations come from the station reconstruction, fed in file
// order as the loop reads; stepping back rewinds it by the 'T' records
// passed, or replays it from the station's base when a station record is
// crossed.
#include "files/viewer.h"

#include <cstdio>
#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "datafile/decode.h"
#include "datafile/stations.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "ui/box.h"
#include "ui/menu.h"
#include "ui/keys.h"

namespace {

const int REC = 22;  // dlug

// ---- The file, read in blocks on demand ----

const int BLOCK_RECORDS = 2048;
const int BLOCKS = 4;
struct Block {
  long first;  // record number of the block's first record, -1 when empty
  long count;  // records it holds
  char data[BLOCK_RECORDS * REC];
};
Block cache[BLOCKS];
int victim = 0;

FILE* vfp = nullptr;
long vrecords = 0;  // whole records in the file; a partial last one is not read
long vsize = -1;    // file size the record count was taken from

void dropCache() {
  for (Block& b : cache) b.first = -1;
}

// The file's size now; -1 when it cannot be told.
long fileSize() {
  if (std::fseek(vfp, 0, SEEK_END) != 0) return -1;
  return std::ftell(vfp);
}

// The record count follows the file: a file that shrank or changed length
// under the viewer is read afresh, never from blocks of its old content.
void checkSize() {
  const long size = fileSize();
  if (size == vsize) return;
  vsize = size;
  vrecords = size < 0 ? 0 : size / REC;
  dropCache();
}

// Record k into rec (REC bytes); false past the end or when it cannot be read.
bool record(long k, char* rec) {
  if (k < 0 || k >= vrecords) return false;
  const long first = k - k % BLOCK_RECORDS;
  for (Block& b : cache)
    if (b.first == first && k - first < b.count) {
      std::memcpy(rec, b.data + (k - first) * REC, REC);
      return true;
    }
  Block& b = cache[victim];
  victim = (victim + 1) % BLOCKS;
  b.first = -1;
  if (std::fseek(vfp, first * REC, SEEK_SET) != 0) return false;
  b.count = static_cast<long>(std::fread(b.data, REC, BLOCK_RECORDS, vfp));
  b.first = first;
  // Fewer records than the size promised: the file was cut meanwhile.
  if (b.count < BLOCK_RECORDS && first + b.count < vrecords) vrecords = first + b.count;
  if (k - first >= b.count) return false;
  std::memcpy(rec, b.data + (k - first) * REC, REC);
  return true;
}

// Kind of record k, 0 when there is none.
char kind(long k) {
  char rec[REC];
  return record(k, rec) ? rec[0] : 0;
}

// Where stepping back ends: the line group (and what stands before it).
bool isLineStart(char k) {
  return k == 'Z' || k == 'A' || k == 'B' || k == 'L' || k == 'H';
}

// ---- Viewer state ----

const char* vname = "";
int perStation = 1;          // readings per station, from the identifier's digits
long pos = 0;                // record the loop reads next
long shown = -1;             // record on screen, -1 none
bool readingShown = false;   // a reading has been shown since the file was opened
bool atEnd = false;          // the loop ran to the end of the file; nothing is on screen there
bool movedOn = false;        // a line group or station record was read after the record shown
StationTrack track;          // the reconstruction, fed up to record pos - 1
char dirShown = ' ';         // direction letter on screen
char markShown = ' ';        // marker letter on screen

// ---- Screen ----

// Text at a frame position, cut at the frame's right edge; control bytes of
// a damaged record show as '?' instead of moving the cursor.
void put(int row, int col, const char* text, int attr = NORMAL, int len = -1) {
  char out[32];
  int room = MAXCOL + 1 - col;
  if (room <= 0) return;
  if (room > 30) room = 30;
  int n = 0;
  for (; n < room && (len < 0 || n < len) && text[n] != '\0'; ++n) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    out[n] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  out[n] = '\0';
  writeitem(out, row, col, attr);
}

void putStation(float s) {
  char text[40];
  std::snprintf(text, sizeof text, "%9.2f", s);
  put(6, 9, text);
}

void blankRows(int from, int to, int col) {
  static const char blanks[] = "                      ";
  for (int row = from; row <= to; ++row) put(row, col, blanks + (col - 2));
}

const char* const keysStn[] = {"\x1A", "NextStn ", "\x1B", "PrevStn"};
const char* const keysLine[] = {"\x19", "NextL ", "\x18", "PrevL ", "F2", "Exit"};
const char* const viewTitle[] = {" View File Menu "};

void drawLabels() {
  genlabel(keysStn, 4, 14);
  genlabel(keysLine, 6, 15);
}

void drawDirMkr() {
  const char dir[2] = {dirShown, '\0'};
  put(12, 3, "Dir:");
  put(12, 7, dir);
  if (mk2 != 6) {
    const char mkr[2] = {markShown, '\0'};
    put(12, 18, "Mkr:");
    put(12, 22, mkr);
  }
}

// A message box on rows 11..15 (three lines on rows 12..14), a key, and the
// rows it covered drawn again.
void notice(const char* l1, const char* l2, const char* l3) {
  messageBox(11, {l1, l2, l3});
  waitAnyKey();
  blankRows(11, 15, 2);
  drawLabels();
  drawDirMkr();
}

void showReading(const char* rec) {
  if (perStation > 1) {
    const char index[2] = {static_cast<char>(rec[0] == 'T' ? '1' : rec[0]), '\0'};
    put(6, 7, index);
  }
  putStation(track.station);
  char rr[14];
  std::memcpy(rr, rec, 13);
  rr[13] = '\0';
  ChannelValues v;
  decodeReading(rr, &v);
  const float cht = v.cht, chb = v.chb;
  const char dip = v.dip, mkr = v.mkr;
  blankRows(7, 10, 3);
  int n = 0;
  const ReadingLine* lines = readingLines(READING_VIEWER, &n);
  for (int i = 0; i < n; ++i) {
    char text[48];
    if (!readingValueText(lines[i], v.slot, v.filled, cht, chb, dip, text, sizeof text)) continue;
    put(7 + lines[i].row, 3, lines[i].label);
    put(7 + lines[i].row, 3 + static_cast<int>(std::strlen(lines[i].label)), text);
  }
  markShown = mkr;
  if (mk2 != 6) {
    const char m[2] = {mkr, '\0'};
    put(12, 22, m);
  }
  readingShown = true;
}

void showComment(const char* rec) {
  put(13, 2, "Cmnt: ");
  put(13, 8, rec + 1, REVERSE, 11);
  blankRows(7, 10, 2);
  // The station the comment was entered at: that of the reading before it
  // (its base before the first), whichever way the comment was reached.
  putStation(track.station);
}

void showLine() {
  char text[16];
  std::snprintf(text, sizeof text, "Line: %.8s", track.line);
  put(5, 4, text);
  put(6, 4, perStation == 1 ? "Stn :" : "St  :");
  dirShown = track.direction;
  const char dir[2] = {dirShown, '\0'};
  put(12, 7, dir);
}

enum { SHOWN, NO_READINGS };

// The main loop: reads on from pos until a reading or a comment is to be
// shown.  At the end of the file: "No more readings"; NO_READINGS when no
// reading was ever shown (the viewer then closes).
int readOn() {
  char rec[REC];
  for (;;) {
    put(13, 2, "                    ");
    if (!record(pos, rec)) break;
    ++pos;
    const int isRdg = stationFeed(&track, rec);
    switch (rec[0]) {
      case 'L':
        // The line group: the 'B', 'A' and 'Z' records that follow, as far
        // as the file has them.
        for (int i = 0; i < 3 && track.expect != 0; ++i) {
          char next[REC];
          if (!record(pos, next) || next[0] != track.expect) break;
          stationFeed(&track, next);
          ++pos;
        }
        showLine();
        movedOn = true;
        continue;
      case 'S':
        putStation(track.station);
        movedOn = true;
        continue;
      case 'C':
        shown = pos - 1;
        movedOn = false;
        atEnd = false;
        showComment(rec);
        return SHOWN;
      default:
        if (!isRdg) continue;
        shown = pos - 1;
        movedOn = false;
        atEnd = false;
        showReading(rec);
        return SHOWN;
    }
  }
  DrawBox(rowmove + 10, colmove + 1, rowmove + 13, colmove + 22);
  put(13, 3, "  No more readings  ", REVERSE);
  put(14, 3, "   press any key    ", REVERSE);
  waitAnyKey();
  if (!readingShown) return NO_READINGS;
  // Rows 12 to 15 go; the box's top edge on row 11 stays until a later box
  // clears it, as the field computer's screen showed it.
  blankRows(12, 15, 2);
  drawLabels();
  atEnd = true;
  if (movedOn) {
    // A line group or station record was read after the reading on screen:
    // the screen shows where the file was left, with no reading's values.
    put(6, 7, " ");
    putStation(track.station);
    blankRows(7, 10, 2);
    markShown = ' ';
  }
  drawDirMkr();
  return SHOWN;
}

// The last record the reconstruction was fed.
long lastFed() {
  return pos - 1;
}

// Back to just before record q of the same station segment (no station
// record or line group between q and the last record fed): the stations
// begun by the 'T' records from q on are taken off.
void rewindTo(long q) {
  for (long k = q; k <= lastFed(); ++k)
    if (kind(k) == 'T' && track.groups > 0) --track.groups;
  track.station = stationOfGroup(track.base, track.increment, track.groups);
  track.expect = 0;
  pos = q;
}

// Back to just before reading r across a station record: the reconstruction
// replayed from r's base (the station record or the line before it).
void replayTo(long r) {
  long b = r - 1;
  while (b >= 2 && kind(b) != 'S' && kind(b) != 'L') --b;
  char rec[REC];
  long from;
  if (b >= 2 && kind(b) == 'S') {
    // Same line: its name, direction and increment stay.
    record(b, rec);
    stationFeed(&track, rec);
    from = b + 1;
  } else {
    stationReset(&track);
    from = b >= 2 ? b : 2;
  }
  for (long k = from; k < r; ++k)
    if (record(k, rec)) stationFeed(&track, rec);
  pos = r;
}

void firstReadingBox() {
  notice("  First reading in  ", "  this survey line  ", "   press any key    ");
}

// The keys' moves: each gives what the main loop gave (NO_READINGS when it
// ran to the end of the file with no reading shown yet), SHOWN after a box.
//
// Right: the next reading or comment of this line.  Records of no meaning
// here (GPS, deleted, stray) are passed over.  Station records that end a
// line are looked past as well: Right never goes on into the next line.
int nextStation() {
  long k = atEnd ? pos : shown + 1;
  long from = -1;  // the first station record on the way
  for (;; ++k) {
    const char c = kind(k);
    if (c == 'S' && from < 0) from = k;
    if (c == 0 || c == 'L' || c == 'C' || isReadingKind(c)) break;
  }
  const char c = kind(k);
  if (c == 'L' || (c == 0 && from < 0)) {
    notice("  Last reading in   ", "  this survey line  ", "   press any key    ");
    return SHOWN;
  }
  pos = from >= 0 ? from : k;
  return readOn();
}

// Left: the reading or comment before, within this line.
int prevStation() {
  long q = (atEnd ? pos : shown) - 1;
  if (q >= vrecords) q = vrecords - 1;
  for (;;) {
    const char c = kind(q);
    if (q < 2 || isLineStart(c)) {
      firstReadingBox();
      return SHOWN;
    }
    if (isReadingKind(c) || c == 'C' || c == 'S') break;
    --q;  // GPS records, deleted records and whatever else a reader passes over
  }
  if (kind(q) != 'S') {
    rewindTo(q);
    return readOn();
  }
  // A station record: the last reading before it (comments and station
  // records without readings are passed), at the station the line's
  // start and the records before it give.
  long r = q - 1;
  for (;; --r) {
    const char c = kind(r);
    if (r < 2 || isLineStart(c)) {
      firstReadingBox();
      return SHOWN;
    }
    if (isReadingKind(c)) break;
  }
  replayTo(r);
  return readOn();
}

// Down: the first reading of the next line.
int nextLine() {
  long k = atEnd ? pos : shown + 1;
  for (; k < vrecords && kind(k) != 'L'; ++k) {
  }
  if (kind(k) != 'L') {
    notice("  Last Survey Line  ", "  in this data file ", "    press any key   ");
    return SHOWN;
  }
  pos = k;
  return readOn();
}

// Up: the first reading of the line before this one.
int prevLine() {
  long k = (atEnd ? pos : shown + 1) - 1;
  if (k >= vrecords) k = vrecords - 1;
  int lines = 0;
  for (; k > 1 && kind(k) != 'H'; --k)
    if (kind(k) == 'L' && ++lines == 2) break;
  if (lines < 2) {
    notice("  First Survey Line ", "  in this data file ", "    press any key   ");
    return SHOWN;
  }
  pos = k;
  return readOn();
}

const char* const familyWord[7] = {"KV20", "KV50B", "KV50D", "KV50", "KV40", "KV70", "FLO20"};
const char* const familyLine[7] = {
    "        KV20        ", "       KV50B        ", "       KV50D        ", "       KV50         ",
    "       KV40         ", "       KV70         ", "       FLO20        "};

bool hasWord(const char* rec, const char* word) {
  const size_t n = std::strlen(word);
  for (size_t i = 0; i + n <= REC; ++i)
    if (std::memcmp(rec + i, word, n) == 0) return true;
  return false;
}

int digit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

// Readings per station of the run that wrote the file, by the rule the
// logging run counts them with.
int readingsPerStation(int mode, int dip, int comp) {
  if (mode != 2) return 1;
  switch (mk2) {
    case 0:
    case 1:
      return dip == 2 ? 2 : 1;
    case 2:
      return comp == 0 ? 2 : 1;
    case 3:
      return comp == 0 && dip == 2 ? 4 : (comp == 0) != (dip == 2) ? 2 : 1;
    case 4:
      // A digit beyond the six configurations still names six readings at
      // most: the file has no other reading kinds.
      return dip + 1 > 6 ? 6 : dip + 1;
    default:
      return 1;
  }
}

void closeView() {
  if (vfp != nullptr) std::fclose(vfp);
  vfp = nullptr;
  dropCache();
}

void viewBody() {
  const bool known = mk2 >= 0 && mk2 <= 6;
  char rec[REC];
  if (vrecords == 0) {
    // An empty file (created and never logged into) holds no readings.
    DrawBox(rowmove + 10, colmove + 1, rowmove + 13, colmove + 22);
    put(13, 3, "  No more readings  ", REVERSE);
    put(14, 3, "   press any key    ", REVERSE);
    waitAnyKey();
    return;
  }
  if (!known || !record(0, rec) || !hasWord(rec, familyWord[mk2])) {
    DrawBox(rowmove + 9, colmove + 1, rowmove + 13, colmove + 22);
    put(12, 3, "    File Not From   ", REVERSE);
    put(13, 3, known ? familyLine[mk2] : "                    ", REVERSE);
    put(14, 3, "   press any key    ", REVERSE);
    waitAnyKey();
    return;
  }
  const int unit = digit(rec[15]);
  const int mode = digit(rec[17]);
  perStation = readingsPerStation(mode, digit(rec[16]), digit(rec[18]));
  static const char* const modeName[3] = {"Auto", "Wheel", "Manual"};
  char text[32];
  std::snprintf(text, sizeof text, "File: %s", vname);
  put(3, 5, text);
  std::snprintf(text, sizeof text, "Mode: %s", mode <= 2 ? modeName[mode] : "?");
  put(4, 5, text);
  put(6, 19, unit == 0 ? " m" : "ft");
  drawDirMkr();
  gentitle(viewTitle, 1, 1);

  pos = 2;  // the header record is read and not used
  if (readOn() == NO_READINGS) return;
  for (;;) {
    if (getch() != 0) continue;  // only extended keys act
    const int key = getch();
    checkSize();
    int r = SHOWN;
    switch (key) {
      case SC_F2:
        return;
      case SC_RIGHT:
        r = nextStation();
        break;
      case SC_LEFT:
        r = prevStation();
        break;
      case SC_DOWN:
        r = nextLine();
        break;
      case SC_UP:
        r = prevLine();
        break;
      default:
        break;
    }
    // The end of the file with no reading shown yet (only comments): the
    // viewer is left, as for a file without readings.
    if (r == NO_READINGS) return;
  }
}

}  // namespace

void viewfile(const char* name) {
  vname = name != nullptr ? name : "";
  shown = -1;
  readingShown = false;
  atEnd = false;
  movedOn = false;
  dirShown = ' ';
  markShown = ' ';
  stationReset(&track);
  dropCache();

  genmenu(nullptr, 0, 0, 0, 0, 1, 0);
  drawLabels();
  vfp = dosfopen(vname, "rb");
  if (vfp == nullptr) {
    // Gone since the list was made, or not readable.
    messageBox(11, {"  This file cannot  ", "     be opened      ", "   press any key    "});
    waitAnyKey();
    return;
  }
  std::setvbuf(vfp, nullptr, _IONBF, 0);  // the blocks are the buffer
  vsize = -2;
  checkSize();
  try {
    viewBody();
  } catch (...) {
    closeView();  // a signal ending the program leaves nothing open
    throw;
  }
  closeView();
}

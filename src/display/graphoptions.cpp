// The dialogs of the graphic display: new scale, comment, new station, the
// review and deletion of the newest readings, free memory, a full disk and
// the battery.
#include "display/graphoptions.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "datafile/decode.h"
#include "datafile/runfile.h"
#include "datafile/stations.h"
#include "display/graphdisplay.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "setup/settings.h"
#include "ui/editors.h"
#include "ui/keys.h"

namespace {

const char kBlank20[] = "                    ";

// The saved area and the dialog column of the target.
int px1() {
  // Text cells are 8 pixels wide, so dialog column 3 starts at x 16, or at x 80 once colshift adds
  // 8 columns. The left edge here must move together with colshift.
  return allegro ? 80 : 16;
}
int px2() {
  return allegro ? 244 : 180;
}
int colshift() {
  return allegro ? 8 : 0;
}

// Each caller passes 20 characters, 160 pixels, so a row wipes whatever the graph or an earlier
// box had there.
void row(int r, const char* text) {
  graphText(colshift() + 3, r, text);
}

void at(int col, int r, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void at(int col, int r, const char* fmt, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  graphText(colshift() + col, r, buf);
}

// The frame runs through the middle of the cells of rows 5 and 9. Text overwrites whole cells, so
// it has to be drawn after those rows.
void frameSmall() {
  rectangle(px1() + 4, 36, px2() - 7, 68);
}

// A number typed on row r: digits and "-" (and "." with point), up to eight
// characters, the eighth ending the entry as Enter would.  Returns false
// when cancelled.
bool numberEntry(int r, bool point, float* value) {
  char buf[10];
  std::memset(buf, ' ', 9);
  buf[9] = '\0';
  at(14, r, "_");
  int n = 0;
  for (;;) {
    const int k = getKey();
    if (k >= KEY_EXT) {
      if (k == KEY_EXT + SC_F1) break;
      if (k == KEY_EXT + SC_F2) return false;
      continue;
    }
    if (k == K_ENTER) break;
    if (k == K_ESC) return false;
    if ((k >= '0' && k <= '9') || k == '-' || (point && k == '.')) {
      // n is raised before the store, so buf[0] stays blank and the characters take places 1 to 8:
      // typing 12 gives a blank, 1, 2 and six blanks. The first one replaces the "_" at column 14.
      ++n;
      buf[n] = static_cast<char>(k);
      at(13 + n, r, "%c", k);
      if (n == 8) {
        boxClosedItself();
        break;
      }
    } else if (k == K_BS) {
      if (n > 0) {
        at(13 + n, r, " ");
        // The place goes back to a blank, so a deleted character does not reach dosAtof.
        buf[n] = ' ';
        --n;
      } else {
        bell();
      }
    }
  }
  *value = static_cast<float>(dosAtof(buf));
  return true;
}

// Nothing is stored until both numbers are in, so cancelling either one leaves rmin and rmax as
// they were. The later steps rely on their order: the least span first, then rounding outwards,
// then the limits.
int newScale() {
  row(5, kBlank20);
  row(6, "      New Scale     ");
  row(7, "   Minimum:         ");
  row(8, "   Maximum:         ");
  row(9, " <F1>OK  <F2>Cancel ");
  row(10, kBlank20);
  rectangle(px1() + 4, 36, px2() - 7, 76);
  float m = 0, M = 0;
  if (!numberEntry(7, false, &m)) return 0;
  if (!numberEntry(8, false, &M)) return 0;
  const float span = mk2 < FAM_FLO20 ? 10.0f : 2.0f;
  // This also settles a maximum at or below the minimum: with a span of 10, 50 and 20 become 50
  // and 60.
  if (M - m < span) M = m + span;
  // Whole thousands for the labels that read in K.
  if (m >= 10000 || m <= -1000) m = static_cast<float>(std::floor(m / 1000.0) * 1000);
  if (M >= 10000 || M <= -1000) M = static_cast<float>(std::ceil(M / 1000.0) * 1000);
  // At 99000 the label is "99K", still three characters. A minimum at or above the limit is pulled
  // below it: 120000 and 130000 end as 98000 and 99000.
  if (M > 99000) {
    M = 99000;
    if (!(m < M)) m = M - 1000;
  }
  // The same at the low end, where "-9K" is the widest label: -20000 and -15000 end as -9000 and
  // -8000.
  if (m < -9000) {
    m = -9000;
    if (M <= m) M = m + 1000;
  }
  // graphScreen divides by rmax - rmin, which the steps above keep positive.
  rmax = M;
  rmin = m;
  inifile(1);
  return 1;
}

int comment() {
  row(5, kBlank20);
  row(6, "    Enter Comment   ");
  row(7, "    >_          <   ");
  row(8, "   <ENTER> to end   ");
  row(9, kBlank20);
  frameSmall();
  char text[12];
  // The editor's character i lands at column 8 + i; the 11 places between ">" and "<" match text
  // without its final zero.
  editComment(text, {[](int i, char c) { at(8 + i, 7, "%c", c); }, nullptr});
  return writeComment(text) < 0 ? -1 : 1;
}

int newStation() {
  row(5, kBlank20);
  row(6, "     New Station    ");
  row(7, "   Station:         ");
  row(8, " <F1>OK  <F2>Cancel ");
  row(9, kBlank20);
  frameSmall();
  float st = 0;
  if (!numberEntry(7, true, &st)) return 0;
  // Reached only after a confirmed entry; a cancel keeps the current station.
  currStation = st;
  return beginNewStation() < 0 ? -1 : 1;
}

void showReadingValues(const char* rec) {
  ChannelValues v;
  v.compcurr = 2;
  decodeReading(rec, &v);
  const float cht = v.cht, chb = v.chb;
  const char dip = v.dip;
  // Blanked first, because a line that readingValueText declines is skipped and would otherwise
  // keep the previous reading's value.
  for (int r = 7; r <= 10; ++r) row(r, kBlank20);
  int n = 0;
  const ReadingLine* lines = readingLines(READING_GRAPH_DELETE, &n);
  for (int i = 0; i < n; ++i) {
    char value[64];
    if (readingValueText(lines[i], v.slot, v.filled, cht, chb, dip, value, sizeof value))
      at(3, 7 + lines[i].row, "%s%s", lines[i].label, value);
  }
}

// The delete walk on the graphic screen: each reading and comment offered
// in the box.
void offerReading(const char* rec, float station) {
  const char kind = rec[0];
  row(5, kBlank20);
  if (numofread == 1) {
    row(6, " Stn:               ");
  } else {
    row(6, " S  :               ");
    // A station group's first reading is recorded as 'T' and shown as 1; other kinds show their
    // own character.
    at(6, 6, "%c", kind == 'T' ? '1' : kind);
  }
  at(8, 6, "%9.2f", station);
  showReadingValues(rec);
  row(11, " (D)elete   (E)xit  ");
  rectangle(px1() + 2, 34, px2() - 10, 88);
}

void offerComment(const char* rec) {
  row(5, kBlank20);
  row(6, "     Comment:       ");
  row(7, kBlank20);
  row(8, kBlank20);
  char text[12];
  // The comment's 11 characters follow the kind byte; the zero is added here, so the record needs
  // none.
  std::memcpy(text, rec + 1, 11);
  text[11] = '\0';
  at(5, 8, "%s", text);
  row(9, kBlank20);
  row(10, " (D)elete   (E)xit  ");
  row(11, kBlank20);
  rectangle(px1() + 2, 34, px2() - 10, 88);
}

void noMoreReadings() {
  row(5, kBlank20);
  row(6, kBlank20);
  row(7, "  No More Readings  ");
  row(8, "      to Delete     ");
  row(9, "    Press any key   ");
  row(10, kBlank20);
  row(11, kBlank20);
  rectangle(px1() + 2, 34, px2() - 10, 88);
  waitAnyKey();
}

int review() {
  // Rows 14 and 2 lie outside the saved strip (y 30 to 90), so these blanks stay after the box is
  // gone.
  at(1, 14, "%s", "                        ");
  at(13, 2, "%s", "            ");
  return deletionWalk({offerReading, offerComment, noMoreReadings});
}

int memory() {
  row(5, kBlank20);
  row(6, "  Available Memory  ");
  row(7, kBlank20);
  row(8, kBlank20);
  row(9, kBlank20);
  frameSmall();
  long long kb = 0, rdgs = 0;
  memoryFigures(&kb, &rdgs);
  at(5, 7, "%10lld Kb", kb);
  at(5, 8, "%10lld Rdgs", rdgs);
  // No key is awaited: the box stays for three seconds and then closes.
  delay(3000);
  boxClosedItself();
  return 1;
}

int diskFull() {
  row(5, kBlank20);
  row(6, "  OUT OF DISK SPACE ");
  row(7, kBlank20);
  row(8, "  press any key...  ");
  row(9, kBlank20);
  frameSmall();
  waitAnyKey();
  return 1;
}

int battery() {
  const double volts = batteryVolts();
  row(5, kBlank20);
  row(6, "  Computer Battery  ");
  row(7, kBlank20);
  // The cap keeps the figure within the five characters of its format.
  at(10, 7, "%5.2f V", volts > 99.99 ? 99.99 : volts);
  row(8, "  press any key...  ");
  row(9, kBlank20);
  frameSmall();
  waitAnyKey();
  return 1;
}

}  // namespace

int graphDisplayOptions(int choice) {
  const int left = px1(), right = px2();
  // The buffer is allocated once and reused by later dialogs until freeGraphImages releases it.
  // After a failed allocation imem1 stays 0, so the next dialog tries again.
  if (imem1 == 0) {
    obraz1 = farcalloc(imagesize(left, 30, right, 90), 1);
    if (obraz1 != nullptr) imem1 = 1;
  }
  // Without the buffer there is nothing to put back; the caller's redraw
  // repairs the screen.
  if (obraz1 != nullptr) getimage(left, 30, right, 90, obraz1);
  int r = 1;
  switch (choice) {
    case DIALOG_NEW_SCALE:
      r = newScale();
      break;
    case DIALOG_COMMENT:
      r = comment();
      break;
    case DIALOG_NEW_STATION:
      r = newStation();
      break;
    case DIALOG_DELETE:
      r = review();
      break;
    case DIALOG_MEMORY:
      r = memory();
      break;
    case DIALOG_DISK_FULL:
      r = diskFull();
      break;
    case DIALOG_BATTERY:
      r = battery();
      break;
    default:
      break;
  }
  if (obraz1 != nullptr) putimage(left, 30, obraz1, COPY_PUT);
  return r;
}

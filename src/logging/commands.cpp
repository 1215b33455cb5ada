// The file and information commands of a run standing by: a new line, a
// new station, a comment, deleting the last readings, the free memory and
// the battery.  Each ends by discarding what the ports received meanwhile.
#include <cstdio>
#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "datafile/decode.h"
#include "datafile/runfile.h"
#include "datafile/stations.h"
#include "display/graphdisplay.h"
#include "display/graphoptions.h"
#include "display/textdisplay.h"
#include "logging/run.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/serialkit.h"
#include "serial/gps.h"
#include "setup/surveysetup.h"
#include "ui/box.h"
#include "ui/crt.h"
#include "ui/editors.h"
#include "ui/menu.h"
#include "ui/keys.h"

namespace {

const char kBlank20[] = "                    ";
const char kBlank22[] = "                      ";

void box(int top, int bottom) {
  DrawBox(rowmove + top - 1, colmove + 1, rowmove + bottom - 1, colmove + 22);
}

void deleteLabel(char kind, float station) {
  char t[32];
  writeitem(kBlank20, 9, 3, REVERSE);
  if (numofread == 1)
    std::snprintf(t, sizeof t, " Station:%9.2f", station);
  else if (kind == 'T')
    std::snprintf(t, sizeof t, " Stat. 1:%9.2f", station);
  else
    std::snprintf(t, sizeof t, " Stat. %c:%9.2f", kind, station);
  writeitem(t, 9, 3, REVERSE);
}

void showReading(const char* rec) {
  ChannelValues v;
  v.compcurr = 2;
  decodeReading(rec, &v);
  const float cht = v.cht, chb = v.chb;
  const char dip = v.dip;
  for (int row = 10; row <= 13; ++row) writeitem(kBlank20, row, 3, REVERSE);
  int n = 0;
  const ReadingLine* lines = readingLines(READING_TEXT_DELETE, &n);
  for (int i = 0; i < n; ++i) {
    char value[40], t[40];
    if (!readingValueText(lines[i], v.slot, v.filled, cht, chb, dip, value, sizeof value)) continue;
    std::snprintf(t, sizeof t, "%s%s", lines[i].label, value);
    writeitem(t, 10 + lines[i].row, 3, REVERSE);
  }
}

// The delete walk on the text screen: each reading and comment offered in
// the Delete Reading box, (D)elete or (E)xit on its last line.
void offerReading(const char* rec, float station) {
  box(8, 15);
  writeitem(" Delete Reading ", 8, 5, NORMAL);
  deleteLabel(rec[0], station);
  showReading(rec);
  writeitem(" (D)elete    (E)xit ", 14, 3, REVERSE);
}

void offerComment(const char* rec) {
  box(8, 15);
  writeitem(" Delete Reading ", 8, 5, NORMAL);
  writeitem(kBlank20, 9, 3, REVERSE);
  writeitem(kBlank20, 10, 3, REVERSE);
  writeitem("      Comment:      ", 11, 3, REVERSE);
  writeitem(kBlank20, 12, 3, REVERSE);
  char comment[12];
  std::memcpy(comment, rec + 1, 11);
  comment[11] = '\0';
  writeitem(comment, 12, 8, REVERSE);
  writeitem(kBlank20, 13, 3, REVERSE);
  writeitem(" (D)elete    (E)xit ", 14, 3, REVERSE);
}

void noMoreReadings() {
  box(8, 15);
  writeitem(" Delete Reading ", 8, 5, NORMAL);
  writeitem(kBlank20, 9, 3, REVERSE);
  writeitem("  No More Readings  ", 10, 3, REVERSE);
  writeitem("      to Delete     ", 11, 3, REVERSE);
  writeitem("    press any key   ", 12, 3, REVERSE);
  writeitem("     to continue    ", 13, 3, REVERSE);
  writeitem(kBlank20, 14, 3, REVERSE);
  waitAnyKey();
}

// The box covered the GPS line and the stand-by lines: write them again.
void redrawUnderBox() {
  for (int row = 11; row <= 15; ++row) writeitem(kBlank22, row, 2, NORMAL);
  if (mk2 != FAM_FLO20) writeitem("Mkr:", 12, 18, NORMAL);
  loggCommand(RUN_STANDBY);
  if (stategps) {
    writeitem("GPS\xDC", 11, 4, NORMAL);
    char t[16];
    std::snprintf(t, sizeof t, "%c%-5d", gpsDroppedInRun() > 0 ? '!' : '#',
                  recordgps > 99999 ? 99999 : recordgps);
    writeitem(t, 11, 8, NORMAL);
    writeitem("PN/A", 11, 15, NORMAL);
    writeitem("S0", 11, 21, NORMAL);
  } else {
    writeitem("     GPS disabled     ", 11, 2, NORMAL);
  }
}

}  // namespace

int newLineCommand(int logg) {
  ireading = 0;
  // The new-line setup is a text screen.
  const bool graphic = graphicShown();
  if (graphic) closeGraphics();
  setupSurveyTable(-1);
  // Accepted or not, the line group of the current line is written, and the
  // run goes on from what it says: the line's start station, fresh.
  const int r = writeNewLine();
  currStation = startStation;
  startStationTag = 0;
  setStationBase();
  if (graphic) openGraphics();
  flushBothPorts();
  if (graphic)
    graphScreen(logg);
  else
    loggingScreen(logg);
  if (r < 0) {
    outOfDiskSpace(logg);
    return 1;
  }
  return 0;
}

int newStationCommand(int logg) {
  ireading = 0;
  if (graphicShown()) {
    const int g = graphDisplayOptions(DIALOG_NEW_STATION);
    if (g == DIALOG_DONE) {
      graphScreen(logg);
      graphStationLabel();
    }
    flushBothPorts();
    if (g == DIALOG_WRITE_FAILED) {
      outOfDiskSpace(logg);
      return 1;
    }
    return 0;
  }
  setupSurveyTable(-2);
  const int r = beginNewStation();
  flushBothPorts();
  loggingScreen(logg);
  if (r < 0) {
    outOfDiskSpace(logg);
    return 1;
  }
  return 0;
}

int commentCommand(int logg) {
  if (graphicShown()) {
    const int g = graphDisplayOptions(DIALOG_COMMENT);
    flushBothPorts();
    if (g == DIALOG_WRITE_FAILED) {
      outOfDiskSpace(logg);
      return 1;
    }
    return 0;
  }
  box(11, 15);
  writeitem("    Enter comment   ", 12, 3, REVERSE);
  writeitem("    >           <   ", 13, 3, REVERSE);
  writeitem("   <ENTER> to end   ", 14, 3, REVERSE);
  gotoxy(8 + colmove, 13 + rowmove);
  CrtShowCursor();
  char text[12];
  editComment(text, {[](int i, char c) {
                       const char echo[2] = {c, 0};
                       writeitem(echo, 13, 8 + i, REVERSE);
                     },
                     [](int n) { gotoxy(8 + n + colmove, 13 + rowmove); }});
  const int r = writeComment(text);
  CrtHideCursor();
  redrawUnderBox();
  flushBothPorts();
  if (r < 0) {
    outOfDiskSpace(logg);
    return 1;
  }
  return 0;
}

int deleteCommand(int logg) {
  if (graphicShown()) {
    FlushReceiveBuffer(portType);
    const int g = graphDisplayOptions(DIALOG_DELETE);
    const bool failed = g == DIALOG_WRITE_FAILED || seekDataEnd() < 0;
    cleardevice();
    graphScreen(logg);
    redrawCurve();
    flushBothPorts();
    if (failed) {
      outOfDiskSpace(logg);
      return 1;
    }
    return 0;
  }
  FlushReceiveBuffer(portType);
  for (int row = 6; row <= 10; ++row) writeitem("                     ", row, 3, NORMAL);
  int failed = deletionWalk({offerReading, offerComment, noMoreReadings}) < 0 ? 1 : 0;
  for (int row = 11; row <= 15; ++row) writeitem(kBlank22, row, 2, NORMAL);
  if (seekDataEnd() < 0) failed = 1;
  flushBothPorts();
  loggingScreen(logg);
  if (failed) {
    outOfDiskSpace(logg);
    return 1;
  }
  return 0;
}

void memoryCommand(int logg) {
  if (logg != RUN_MONITOR && graphicShown()) {
    graphDisplayOptions(DIALOG_MEMORY);
    flushBothPorts();
    return;
  }
  box(11, 15);
  writeitem("  Available Memory  ", 12, 3, NORMAL);
  writeitem(kBlank20, 13, 3, NORMAL);
  writeitem(kBlank20, 14, 3, NORMAL);
  // Ten digits of kilobytes hold any disk of today; the count of records
  // beyond ten digits is shown as its largest value.
  long long kb = 0, rdgs = 0;
  memoryFigures(&kb, &rdgs);
  char t[32];
  std::snprintf(t, sizeof t, "%10lld Kb", kb);
  writeitem(t, 13, 5, NORMAL);
  std::snprintf(t, sizeof t, "%10lld Rdgs", rdgs);
  writeitem(t, 14, 5, NORMAL);
  delay(3000);
  boxClosedItself();
  flushBothPorts();
  loggingScreen(logg);
}

void batteryCommand(int logg) {
  if (logg != RUN_MONITOR && graphicShown()) {
    graphDisplayOptions(DIALOG_BATTERY);
    flushBothPorts();
    return;
  }
  box(11, 15);
  writeitem("  Computer Battery  ", 12, 3, NORMAL);
  writeitem(kBlank20, 13, 3, NORMAL);
  const double volts = batteryVolts();
  char t[16];
  std::snprintf(t, sizeof t, "%5.2f V", volts > 99.99 ? 99.99 : volts);
  writeitem(t, 13, 10, NORMAL);
  writeitem("  press any key...  ", 14, 3, NORMAL);
  waitAnyKey();
  flushBothPorts();
  loggingScreen(logg);
}

void scaleCommand(int logg) {
  // The graph scale belongs to the graphic screen: a Monitoring run, always
  // on the text screen, has nothing to rescale.
  if (logg != RUN_MONITOR && graphicShown() && graphDisplayOptions(DIALOG_NEW_SCALE) == DIALOG_DONE) {
    cleardevice();
    graphScreen(logg);
    redrawCurve();
  }
  flushBothPorts();
}

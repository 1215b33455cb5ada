// The text screen of a run with its command lines, and the ends of a run
// that every part of it may come to (a full disk, the file closed): the
// loop, the reading chain and the commands all draw and end through here,
// and this file calls none of them.
#include <cstdio>
#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "display/graphdisplay.h"
#include "display/graphoptions.h"
#include "display/textdisplay.h"
#include "logging/run.h"
#include "platform/console.h"
#include "platform/serialkit.h"
#include "serial/gps.h"
#include "serial/ports.h"
#include "setup/settings.h"
#include "ui/box.h"
#include "ui/menu.h"
#include "ui/keys.h"

namespace {

const char kBlank22[] = "                      ";  // frame columns 2..23
const char kStandBy[] = "    STAND BY    ";
const char* const kModeNames[] = {"Auto", "Wheel", "Manual"};
const char* const kUnits[] = {" m", "ft"};
const char* const kTitleMonitoring[] = {" Monitoring"};
const char* const kTitleLogging[] = {" Log Data Menu "};
const char* const kLabelsMonitoring[] = {"F2", "Exit"};
// Key and word alternate, and the count given to genlabel is the number of strings, not of pairs:
// six here, two for Monitoring.
const char* const kLabelsStandBy1[] = {"\x11\xD9", "Start ", "F1", "NLine ", "F2", "NStn"};
const char* const kLabelsStandBy2[] = {"F3", "Cmnt  ", "F5", "Exit  ", "DEL", "Rdg"};
// The pause hint by pauseKey, and its frame column.
const char* const kPauseHint[] = {"<ANY KEY> to pause", "<Alt><F1> to pause",
                                  "<Ctrl><F5> to pause"};
// The longer third hint starts one column earlier, so all three end in column 21: 18 characters
// from column 4, 19 from column 3.
const int kPauseHintCol[] = {4, 4, 3};

}  // namespace

void blankFrameRows(int from, int to) {
  for (int row = from; row <= to; ++row) writeitem(kBlank22, row, 2, NORMAL);
}

void standByLines() {
  writeitem(kStandBy, 13, 5, NORMAL);
  genlabel(kLabelsStandBy1, 6, 14);
  genlabel(kLabelsStandBy2, 6, 15);
}

void pauseHintLine() {
  const int k = pauseKey >= 0 && pauseKey <= 2 ? pauseKey : 0;
  writeitem(kPauseHint[k], 15, kPauseHintCol[k], REVERSE);
}

void closeRunFile(int logg) {
  if (logg != RUN_MONITOR) {
    closeDataFile();
    std::strcpy(datafile, "NONE");
  }
}

// The GPS port is opened only when stategps is set, so it is flushed under the same condition.
void flushBothPorts() {
  FlushReceiveBuffer(portType);
  if (stategps) flushGps();
}

// The ports and the file are closed before the box waits for a key, so nothing stays open while it
// is unanswered. The caller must leave the run afterwards: the commands return 1 for this, and
// runLoop then returns.
void outOfDiskSpace(int logg) {
  SetDsrWatch(portType, 0);
  openClosePort(0);
  if (stategps) openClosePortGps(0);
  instrumentMode = instrumentModeSav;
  closeRunFile(logg);
  // The graphics mode is still on here, since logging() closes it only after the run has returned,
  // so the message has to suit the screen being shown.
  if (graphicShown() && logg != RUN_MONITOR) {
    graphDisplayOptions(DIALOG_DISK_FULL);
  } else {
    messageBox(11, {"  OUT OF DISK SPACE ", "                    ", "  press any key...  "}, NORMAL);
    waitAnyKey();
  }
  readsurvey(0, 1);
}

void loggCommand(int logg) {
  if (logg != RUN_MONITOR && graphicShown()) {
    graphCommand(logg);
    return;
  }
  if (logg == RUN_MONITOR) {
    genlabel(kLabelsMonitoring, 2, 15);
  } else if (logg == RUN_STANDBY) {
    // Row 12 is left alone because loggingScreen and redrawUnderBox write "Mkr:" there just before
    // this call. Row 13 needs no blanking, as standByLines writes over it.
    blankFrameRows(14, 15);
    standByLines();
  } else {
    // Blanking starts at row 12 here, which also removes the STAND BY text from row 13.
    blankFrameRows(12, 15);
    // The saved mode is tested because instrumentMode itself is 0 during stand-by and startCommand
    // does not restore it for mode 2.
    if (instrumentModeSav == 2)
      writeitem("Press Trigger to Log", 14, 3, NORMAL);
    else
      writeitem("    LOGGING    ", 14, 5, NORMAL);
    pauseHintLine();
  }
}

void loggingScreen(int logg) {
  genmenu(nullptr, 0, 0, 0, 0, 1, 0);
  int n = 0;
  const char* const* labels = valueLabels(&n);
  // Four labels fill rows 7 to 10, the rows startCommand clears of old values; two labels take
  // rows 9 and 10, just above the GPS line.
  const int firstRow = n >= 4 ? 7 : 9;
  for (int i = 0; i < n && i < 4; ++i) writeitem(labels[i], firstRow + i, 4, NORMAL);
  char text[40];
  if (logg != RUN_MONITOR) {
    const bool none = std::strcmp(datafile, "NONE") == 0;
    std::snprintf(text, sizeof text, "File: %s", datafile);
    writeitem(text, 3, none ? 7 : 5, NORMAL);
    const int mode = instrumentModeSav >= 0 && instrumentModeSav <= 2 ? instrumentModeSav : 0;
    std::snprintf(text, sizeof text, "Mode: %s", kModeNames[mode]);
    writeitem(text, 4, 5, NORMAL);
    std::snprintf(text, sizeof text, "Line: %s", surLine);
    writeitem(text, 5, 4, NORMAL);
    // Both forms are 14 characters wide for stations up to 999999.99, so they fill columns 4 to 17
    // and leave the unit at column 19 clear.
    if (numofread > 1)
      std::snprintf(text, sizeof text, "St %1d:%9.2f", ireading, currStation);
    else
      std::snprintf(text, sizeof text, "Stn :%9.2f", currStation);
    writeitem(text, 6, 4, NORMAL);
    writeitem(kUnits[unitType == 0 ? 0 : 1], 6, 19, NORMAL);
  }
  if (stategps) {
    writeitem("GPS\xDC", 11, 4, NORMAL);
    writeitem("PN/A", 11, 15, NORMAL);
    writeitem("S0", 11, 21, NORMAL);
    if (logg != RUN_MONITOR) {
      // The cap keeps the count to five digits: 120000 shows as 99999. With its sign the text
      // takes columns 8 to 13, short of "PN/A" at 15, and the left-justified padding wipes digits
      // of a longer earlier count.
      std::snprintf(text, sizeof text, "%c%-5d", gpsDroppedInRun() > 0 ? '!' : '#',
                    recordgps > 99999 ? 99999 : recordgps);
      writeitem(text, 11, 8, NORMAL);
    }
  } else {
    writeitem("     GPS disabled     ", 11, 2, NORMAL);
  }
  gentitle(logg == RUN_MONITOR ? kTitleMonitoring : kTitleLogging, 1, 1);
  if (mk2 != FAM_FLO20) writeitem("Mkr:", 12, 18, NORMAL);
  loggCommand(logg);
}

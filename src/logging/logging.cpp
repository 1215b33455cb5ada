// A logging run: set-up, the acquisition loop, the start, pause and end
// commands, and the text screen with its command lines.
#include "logging/logging.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "display/graphdisplay.h"
#include "display/graphoptions.h"
#include "display/textdisplay.h"
#include "logging/run.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/graphics.h"
#include "platform/serialkit.h"
#include "serial/gps.h"
#include "serial/ports.h"
#include "serial/protocol.h"
#include "setup/settings.h"
#include "shell/kv50.h"
#include "ui/box.h"
#include "ui/kv50gen.h"

namespace {

const char kBlank22[] = "                      ";  // frame columns 2..23
const char kBlank21[] = "                     ";
const char kBlank9[] = "         ";
const char kStandBy[] = "    STAND BY    ";
const char* const kModeNames[] = {"Auto", "Wheel", "Manual"};
const char* const kUnits[] = {" m", "ft"};
const char* const kTitleMonitoring[] = {" Monitoring"};
const char* const kTitleLogging[] = {" Log Data Menu "};
const char* const kLabelsMonitoring[] = {"F2", "Exit"};
const char* const kLabelsStandBy1[] = {"\x11\xD9", "Start ", "F1", "NLine ", "F2", "NStn"};
const char* const kLabelsStandBy2[] = {"F3", "Cmnt  ", "F5", "Exit  ", "DEL", "Rdg"};
// The pause hint by pauseKey, and its frame column.
const char* const kPauseHint[] = {"<ANY KEY> to pause", "<Alt><F1> to pause",
                                  "<Ctrl><F5> to pause"};
const int kPauseHintCol[] = {4, 4, 3};

void blankRows(int from, int to) {
  for (int row = from; row <= to; ++row) writeitem(kBlank22, row, 2, NORMAL);
}

void standByLines() {
  writeitem(kStandBy, 13, 5, NORMAL);
  genlabel(kLabelsStandBy1, 6, 14);
  genlabel(kLabelsStandBy2, 6, 15);
}

// Channel selection of a run: which slots the graph plots, and how many
// readings make a station.  A rule's -1 is "any".
struct SlotRule {
  int compIs, dipIs;                  // Auto and Wheel: component, dipole required
  int mCompIs, mCompNot, mDipNot;     // Manual
};
// KV20, KV50B, KV50D, KV50: slots 0..3.
const SlotRule kSlotRules[4][4] = {
    {{0, 0, 0, -1, 1}, {0, 1, 0, -1, 0}, {-1, 0, -1, -1, 1}, {-1, 1, -1, -1, 0}},
    {{-1, 0, -1, -1, 1}, {-1, 1, -1, -1, 0}, {-1, 0, -1, -1, 1}, {-1, 1, -1, -1, 0}},
    {{2, -1, -1, 1, -1}, {2, -1, -1, 1, -1}, {1, -1, -1, 2, -1}, {1, -1, -1, 2, -1}},
    {{2, 0, -1, 1, 1}, {2, 1, -1, 1, 0}, {1, 0, -1, 2, 1}, {1, 1, -1, 2, 0}},
};

bool ruleHolds(const SlotRule& r, bool manualMode) {
  if (manualMode)
    return (r.mCompIs < 0 || component == r.mCompIs) &&
           (r.mCompNot < 0 || component != r.mCompNot) && (r.mDipNot < 0 || dipole != r.mDipNot);
  return (r.compIs < 0 || component == r.compIs) && (r.dipIs < 0 || dipole == r.dipIs);
}

}  // namespace

void selectChannels() {
  const int flags[6] = {chte, chbl, chthree, chfour, chfive, chsix};
  const bool manualMode = instrumentModeSav == 2;
  numofread = 1;
  for (int& c : curve) c = 0;
  switch (mk2) {
    case FAM_KV20:
    case FAM_KV50B:
    case FAM_KV50D:
    case FAM_KV50:
      for (int s = 0; s < 4; ++s)
        curve[s] = flags[s] == 1 && ruleHolds(kSlotRules[mk2][s], manualMode) ? 1 : 0;
      if (manualMode) {
        if (mk2 == FAM_KV50D)
          numofread = component == 0 ? 2 : 1;
        else if (mk2 == FAM_KV50)
          numofread = 1 << ((component == 0 ? 1 : 0) + (dipole == 2 ? 1 : 0));
        else
          numofread = dipole == 2 ? 2 : 1;
      }
      break;
    case FAM_KV40:
      for (int s = 0; s < 6; ++s) curve[s] = flags[s] == 1 && (manualMode || dipole == s) ? 1 : 0;
      if (manualMode) numofread = dipole + 1;
      break;
    default:  // KV70, FLO20
      curve[0] = chte == 1 ? 1 : 0;
      curve[2] = chthree == 1 ? 1 : 0;
      break;
  }
  // Six record kinds (T, 2..6) name the readings of a station.
  if (numofread < 1) numofread = 1;
  if (numofread > 6) numofread = 6;
  sampactive = manualMode && sampperread > 1 ? 1 : 0;
}

namespace {

void closePorts(bool withPauses) {
  SetDsrWatch(portType, 0);
  if (withPauses) {
    FlushReceiveBuffer(portType);
    delay(100);
  }
  openClosePort(0);
  if (withPauses) delay(100);
  if (stategps) {
    if (withPauses) {
      FlushReceiveBuffer(portTypeGps);
      delay(100);
    }
    openClosePortGps(0);
  }
}

void closeRunFile(int logg) {
  if (logg != 0) {
    closeDataFile();
    std::strcpy(datafile, "NONE");
  }
}

// The field computer's automatic suspend is held off for the run.
void holdSuspend() {
  REGS r;
  r.h.ah = 0x2F;
  r.h.al = 0x00;
  int86(0x10, &r, &r);
  susptime = r.h.al & 0xF0u;
  r.h.ah = 0x2F;
  r.h.al = 0x15;
  r.h.bl = 0;
  int86(0x10, &r, &r);
}

void restoreSuspend() {
  REGS r;
  r.h.ah = 0x2F;
  r.h.al = 0x15;
  r.h.bl = static_cast<uint8_t>(susptime >> 4);
  int86(0x10, &r, &r);
}

void cannotOpenBox() {
  bell();
  DrawBox(rowmove + 10, colmove + 1, rowmove + 14, colmove + 22);
  writeitem(" CANNOT OPEN FILE   ", 12, 3, REVERSE);
  writeitem("    press any key   ", 13, 3, REVERSE);
  writeitem("     to continue    ", 14, 3, REVERSE);
  if (getch() == 0) getch();
}

void startCommand(int* logg) {
  manual = 0;
  *logg = 1;
  if (instrumentModeSav != 2) instrumentMode = instrumentModeSav;
  if (instrumentModeSav == 1) {
    if (!graphicShown()) writeitem(kBlank21, 12, 2, NORMAL);
    resetKV60(0, *logg);
    armWheel(true);
  }
  FlushReceiveBuffer(portType);
  if (instrumentModeSav == 0) setPollInterval(timeInc);
  if (graphicShown()) {
    // The read-out line's value fields.
    static const int kPro[] = {1, 7, 13, 19}, kAlg[] = {3, 13, 23, 33};
    for (int i = 0; i < 4; ++i)
      graphText(allegro ? kAlg[i] : kPro[i], lastrow - 2, allegro ? "       " : "     ");
  } else {
    for (int row = 7; row <= 10; ++row) writeitem(kBlank9, row, 9, NORMAL);
  }
  if (stategps) flushGps();
  loggCommand(1);
  clearReading();
}

void pauseCommand(int* logg) {
  *logg = -1;
  loggCommand(-1);
  if (instrumentModeSav == 1) {
    armWheel(false);
    if (!graphicShown()) writeitem(kBlank21, 12, 2, NORMAL);
    resetKV60(0, -1);
  }
  instrumentMode = 0;
  setPollInterval(0.1f);
}

void endCommand(int logg) {
  closeRunFile(logg);
  closePorts(true);
  instrumentMode = instrumentModeSav;
  readsurvey(0, 1);
}

void noConnectionEnd(int logg) {
  closePorts(false);
  instrumentMode = instrumentModeSav;
  closeRunFile(logg);
}

// The loop's passes.  Returns when a command, a lost link or a full disk
// ends the run.
void runLoop(int logg) {
  for (;;) {
    receiveStep(logg);
    if (kbhit() && sampleCount() == 0) {
      const int c = getch();
      const int c1 = c == 0 ? getch() : 0;
      flushKeys();
      switch (getLogOption(c, c1, logg)) {
        case CMD_START:
          startCommand(&logg);
          break;
        case CMD_PAUSE:
          pauseCommand(&logg);
          break;
        case CMD_END:
          endCommand(logg);
          return;
        case CMD_NOTCONFIRMED:
          flushBothPorts();
          if (graphicShown()) {
            loggCommand(-1);
          } else {
            blankRows(12, 15);
            standByLines();
          }
          break;
        case CMD_NEWLINE:
          if (newLineCommand(logg)) return;
          break;
        case CMD_NEWSTATION:
          if (newStationCommand(logg)) return;
          break;
        case CMD_COMMENT:
          if (commentCommand(logg)) return;
          break;
        case CMD_DELETE:
          if (deleteCommand(logg)) return;
          break;
        case CMD_SCALE:
          scaleCommand(logg);
          break;
        case CMD_MEMORY:
          memoryCommand(logg);
          break;
        case CMD_BATTERY:
          batteryCommand(logg);
          break;
        default:
          break;
      }
    }
    const int r = evaluateStep(logg);
    if (r < 0) {
      noConnectionEnd(logg);
      return;
    }
    if (r == 1) {
      if (acquireReading(logg)) return;
      presentScreen();  // the reading is on the screen before the disk is synced
    }
    // What was recorded reaches the disk within 2 seconds.
    if (logg != 0 && fileptr != nullptr && datafileTick() < 0) {
      outOfDiskSpace(logg);
      return;
    }
  }
}

}  // namespace

void flushBothPorts() {
  FlushReceiveBuffer(portType);
  if (stategps) flushGps();
}

void outOfDiskSpace(int logg) {
  SetDsrWatch(portType, 0);
  openClosePort(0);
  if (stategps) openClosePortGps(0);
  instrumentMode = instrumentModeSav;
  closeRunFile(logg);
  if (graphicShown() && logg != 0) {
    graphDisplayOptions(5);
  } else {
    DrawBox(rowmove + 10, colmove + 1, rowmove + 14, colmove + 22);
    writeitem("  OUT OF DISK SPACE ", 12, 3, NORMAL);
    writeitem("                    ", 13, 3, NORMAL);
    writeitem("  press any key...  ", 14, 3, NORMAL);
    if (getch() == 0) getch();
  }
  readsurvey(0, 1);
}

int getLogOption(int c, int c1, int logg) {
  FlushReceiveBuffer(portType);
  if (logg == 1) {
    if (pauseKey == 0) return CMD_PAUSE;
    if (c == 0 && c1 == (pauseKey == 1 ? SC_ALT_F1 : SC_CTRL_F5)) return CMD_PAUSE;
    return CMD_NONE;
  }
  if (c == 'M' || c == 'm' || c == 'V' || c == 'v') return CMD_MEMORY;
  if (c == 'B' || c == 'b') return CMD_BATTERY;
  if (c == 0 && c1 == SC_F4 && displayType == 1) return CMD_SCALE;
  if (logg == 0) return c == 0 && c1 == SC_F2 ? CMD_END : CMD_NONE;
  if (c == K_ENTER) return CMD_START;
  if (c == 'P' || c == 'p') {
    // A picture of the screen for the survey notes: a key stand-by has no
    // other use for.
    takeScreenSnapshot();
    return CMD_NONE;
  }
  if (c != 0) return CMD_NONE;
  switch (c1) {
    case SC_F1:
      return CMD_NEWLINE;
    case SC_F2:
      return CMD_NEWSTATION;
    case SC_F3:
      return CMD_COMMENT;
    case SC_DEL:
      return CMD_DELETE;
    case SC_F5: {
      if (graphicShown()) {
        graphText(1, lastrow, allegro ? "        Exit Logging  (Y)es/(N)o        " : "Exit Logging  (Y)es/(N)o");
      } else {
        DrawBox(rowmove + 11, colmove + 1, rowmove + 14, colmove + 22);
        writeitem("    Exit Logging    ", 13, 3, REVERSE);
        writeitem("    (Y)es  (N)o     ", 14, 3, REVERSE);
      }
      const int k = getch();
      if (k == 0) getch();
      return k == 'Y' || k == 'y' ? CMD_END : CMD_NOTCONFIRMED;
    }
    default:
      return CMD_NONE;
  }
}

void loggCommand(int logg) {
  if (logg != 0 && graphicShown()) {
    graphCommand(logg);
    return;
  }
  if (logg == 0) {
    genlabel(kLabelsMonitoring, 2, 15);
  } else if (logg == -1) {
    blankRows(14, 15);
    standByLines();
  } else {
    blankRows(12, 15);
    if (instrumentModeSav == 2)
      writeitem("Press Trigger to Log", 14, 3, NORMAL);
    else
      writeitem("    LOGGING    ", 14, 5, NORMAL);
    const int k = pauseKey >= 0 && pauseKey <= 2 ? pauseKey : 0;
    writeitem(kPauseHint[k], 15, kPauseHintCol[k], REVERSE);
  }
}

void loggingScreen(int logg) {
  genmenu(nullptr, 0, 0, 0, 0, 1, 0);
  int n = 0;
  const char* const* labels = valueLabels(&n);
  const int firstRow = n >= 4 ? 7 : 9;
  for (int i = 0; i < n && i < 4; ++i) writeitem(labels[i], firstRow + i, 4, NORMAL);
  char text[40];
  if (logg != 0) {
    const bool none = std::strcmp(datafile, "NONE") == 0;
    std::snprintf(text, sizeof text, "File: %s", datafile);
    writeitem(text, 3, none ? 7 : 5, NORMAL);
    const int mode = instrumentModeSav >= 0 && instrumentModeSav <= 2 ? instrumentModeSav : 0;
    std::snprintf(text, sizeof text, "Mode: %s", kModeNames[mode]);
    writeitem(text, 4, 5, NORMAL);
    std::snprintf(text, sizeof text, "Line: %s", surLine);
    writeitem(text, 5, 4, NORMAL);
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
    if (logg != 0) {
      std::snprintf(text, sizeof text, "#%-5d", recordgps > 99999 ? 99999 : recordgps);
      writeitem(text, 11, 8, NORMAL);
    }
  } else {
    writeitem("     GPS disabled     ", 11, 2, NORMAL);
  }
  gentitle(logg == 0 ? kTitleMonitoring : kTitleLogging, 1, 1);
  if (mk2 != FAM_FLO20) writeitem("Mkr:", 12, 18, NORMAL);
  loggCommand(logg);
}

int getReading(int logg) {
  if (logg != 0) {
    if (writeHeader() < 0 || writeNewLine() < 0) {
      outOfDiskSpace(logg);
      return 0;
    }
    setStationBase();
  }
  instrumentModeSav = instrumentMode;
  instrumentMode = 0;
  resetReceive();
  if (stategps) {
    CdrvSetTimerResolution(portTypeGps, 1);
    SetTimeout(portTypeGps, 30);
    startGpsInput();
  }
  ireading = 0;
  resetAcquire();
  manual = 0;
  runLoop(logg);
  return 0;
}

void logging(int logg) {
  recordgps = 0;
  if (stategps && portTypeGps == portType) {
    samePortConflict();
    return;
  }
  // A file that cannot be opened is said at once: a run that records
  // nothing must not look like one that does.
  if (logg != 0 && openDataFile() < 0) {
    cannotOpenBox();
    std::strcpy(datafile, "NONE");
    return;
  }
  if (logg != 0) {
    // The file's line group puts the first reading at the start station, as
    // the viewer reads it: a tag left at 1 by an earlier run would move it on
    // by one station.
    currStation = startStation;
    startStationTag = 0;
  }
  openClosePort(1);
  delay(100);
  FlushReceiveBuffer(portType);
  CdrvSetTimerResolution(portType, 1);
  SetTimeout(portType, 3);
  if (stategps) {
    openClosePortGps(1);
    FlushReceiveBuffer(portTypeGps);
  }
  holdSuspend();
  selectChannels();
  const bool graphic = logg != 0 && displayType != 0;
  if (graphic) {
    openGraphics();
    graphScreen(logg);
  } else {
    loggingScreen(logg);
  }
  try {
    getReading(logg);
  } catch (const TerminationRequested&) {
    // A stop signal: everything recorded goes to the disk before the
    // program ends.
    closeRunFile(logg);
    closePorts(false);
    instrumentMode = instrumentModeSav;
    if (graphic) closeGraphics();
    freeGraphImages();
    restoreSuspend();
    throw;
  }
  // Every end of a run (exit, NO CONNECTION, a full disk) leaves the
  // graphics mode and frees the saved images.
  if (graphic) closeGraphics();
  freeGraphImages();
  restoreSuspend();
}

void closeRunOnExit() {
  // A stop signal in a run has closed the file already (logging); anything
  // still open is written out, synced and closed here.
  closeDataFile();
}

namespace {
[[maybe_unused]] const bool exitStepAdded = addExitStep(closeRunOnExit);
}  // namespace

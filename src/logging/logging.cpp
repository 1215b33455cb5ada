// A logging run: set-up, the acquisition loop, the start, pause and end
// commands, and the text screen with its command lines.
#include "logging/logging.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "datafile/stations.h"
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
#include "ui/box.h"
#include "ui/menu.h"
#include "ui/keys.h"

namespace {

const char kBlank21[] = "                     ";
const char kBlank9[] = "         ";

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
  messageBox(11, {" CANNOT OPEN FILE   ", "    press any key   ", "     to continue    "});
  waitAnyKey();
}

void startCommand(int* logg) {
  manual = 0;
  *logg = RUN_RECORDING;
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
  loggCommand(RUN_RECORDING);
  clearReading();
}

void pauseCommand(int* logg) {
  *logg = RUN_STANDBY;
  loggCommand(RUN_STANDBY);
  if (instrumentModeSav == 1) {
    armWheel(false);
    if (!graphicShown()) writeitem(kBlank21, 12, 2, NORMAL);
    resetKV60(0, RUN_STANDBY);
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

// The instrument is not connected: why the port would not open, when it
// did not, and a key.
void noConnectionBox(int logg) {
  bell();
  if (logg != RUN_MONITOR && graphicShown()) {
    graphText(1, lastrow, allegro ? "    NO CONNECTION    Press any key...   " : "NO CONNECTION any key...");
    waitAnyKey();
    return;
  }
  char reason[24];
  std::snprintf(reason, sizeof reason, "%-20.20s", portErrorReason(portType));
  messageBox(11, {"   NO CONNECTION    ", reason, "   press any key    "});
  waitAnyKey();
}

// The link reset after six failed evaluations, with its note.  The note is
// the reset's own on the text screen; a run with the graphic display chosen
// but not shown gets it written here.  True when the resets are used up.
bool resetInstrument(int logg) {
  if (logg != RUN_MONITOR && graphicShown()) {
    graphText(1, lastrow, allegro ? "             Please wait...             " : "     Please wait...     ");
    const bool lost = resetLink(logg);
    graphCommand(logg);
    return lost;
  }
  const bool ownNote = displayType != 0 && logg != RUN_MONITOR && !graphicShown();
  if (ownNote) writeitem("Please wait...    ", 12, 5, NORMAL);
  const bool lost = resetLink(logg);
  if (ownNote) writeitem("              ", 12, 5, NORMAL);
  return lost;
}

// The loop's passes.  Returns when a command, a lost link or a full disk
// ends the run.
void runLoop(int logg) {
  for (;;) {
    // Keys wait while a Manual average takes its samples.
    receiveStep(logg, sampleCount() == 0);
    // A key in the grace after a box closed itself was meant for the box.
    if (kbhit() && sampleCount() == 0 && !dropKeyInGrace()) {
      datafileSettle();  // a command may hold the loop for long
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
            loggCommand(RUN_STANDBY);
          } else {
            blankFrameRows(12, 15);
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
    Reading reading;
    switch (evaluateStep(&reading)) {
      case LINK_READING:
        if (acquireReading(logg, reading)) return;
        presentScreen();  // the reading is on the screen before the disk is synced
        break;
      case LINK_SILENT:
        if (resetInstrument(logg)) {
          noConnectionBox(logg);
          noConnectionEnd(logg);
          return;
        }
        break;
      default:
        break;
    }
    // What was recorded reaches the disk within about a second.
    if (logg != RUN_MONITOR && fileptr != nullptr && datafileTick() < 0) {
      outOfDiskSpace(logg);
      return;
    }
  }
}

}  // namespace

int getLogOption(int c, int c1, int logg) {
  FlushReceiveBuffer(portType);
  if (logg == RUN_RECORDING) {
    if (pauseKey == 0) return CMD_PAUSE;
    if (c == 0 && c1 == (pauseKey == 1 ? SC_ALT_F1 : SC_CTRL_F5)) return CMD_PAUSE;
    return CMD_NONE;
  }
  if (c == 'M' || c == 'm' || c == 'V' || c == 'v') return CMD_MEMORY;
  if (c == 'B' || c == 'b') return CMD_BATTERY;
  if (c == 0 && c1 == SC_F4 && displayType == 1) return CMD_SCALE;
  if (logg == RUN_MONITOR) return c == 0 && c1 == SC_F2 ? CMD_END : CMD_NONE;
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
        messageBox(12, {"    Exit Logging    ", "    (Y)es  (N)o     "});
      }
      const int k = getKey();
      return k == 'Y' || k == 'y' ? CMD_END : CMD_NOTCONFIRMED;
    }
    default:
      return CMD_NONE;
  }
}

int getReading(int logg) {
  if (logg != RUN_MONITOR) {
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
  if (logg != RUN_MONITOR && openDataFile() < 0) {
    cannotOpenBox();
    std::strcpy(datafile, "NONE");
    return;
  }
  if (logg != RUN_MONITOR) {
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
  const bool graphic = logg != RUN_MONITOR && displayType != 0;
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

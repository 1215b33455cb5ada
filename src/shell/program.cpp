// The top of the program: start-up, the main and acquisition menus, the
// exit steps.
#include "shell/program.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/families.h"
#include "core/state.h"
#include "files/createfile.h"
#include "logging/logging.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "setup/gpssetup.h"
#include "setup/loggersetup.h"
#include "setup/presets.h"
#include "setup/settings.h"
#include "setup/surveysetup.h"
#include "transfer/filelist.h"
#include "transfer/terminal.h"
#include "transfer/upload.h"
#include "ui/box.h"
#include "ui/crt.h"
#include "ui/menu.h"
#include "ui/select.h"
#include "ui/keys.h"

namespace {

const char* const mainItems[] = {
    "Monitoring",   "Acquiring Data", "Setup Logger", "Set Port for GPS",
    "Upload Files", "View Files",     "Delete Files", "Exit"};
const int MAIN_ITEMS = 8;
const int MAIN_EXIT = 7;

const char* const acquireItems[] = {"Create File", "Survey Setup", "Preset Setups",
                                    "LOG DATA",    "Main Menu",    "End Program"};
const int ACQUIRE_ITEMS = 6;
const int ACQ_LOG_DATA = 3;
const int ACQ_MAIN_MENU = 4;
const int ACQ_END_PROGRAM = 5;

const char* const acquireTitle[] = {" Acquiring Data ", ""};

// Up/Down to select, Enter to execute.
const char* const menuLegend[] = {"\x18\x19", "Select ", "\x11\xD9", "Execute"};

const int MENU_ROW = 5;  // frame row of the first item
const int LEGEND_ROW = 15;

// Screen geometry of the two field computers.
struct Geometry {
  int colmove, lastxpixel, lastrow, width, height;
};
const Geometry kGeometry[2] = {
    {0, 191, 16, 24, 16},  // Pro4000: the frame is the whole screen
    {8, 319, 25, 40, 25},  // Allegro: the frame centred, 8 columns in
};

bool exited = false;
void resetExit() {
  exited = false;
}
[[maybe_unused]] const bool exitRegistered = registerReset(resetExit);

bool noDataFile() {
  return std::strncmp(datafile, "NONE", sizeof datafile) == 0;
}

// "LOG DATA" with no data file: say so and wait for a key.
void refuseWithoutFile() {
  bell();
  messageBox(11, {"  Create Data File  ", "    press any key   ", "     to continue    "});
  waitAnyKey();
  for (int row = 11; row <= 15; ++row) writeitem("                      ", row, 2, NORMAL);
}

void showDataFile() {
  char line[24];
  std::snprintf(line, sizeof line, "File: %.13s", datafile);
  writeitem(line, 3, noDataFile() ? 7 : 5, NORMAL);
}

void drawMainMenu() {
  genmenu(mainItems, MAIN_ITEMS, MENU_ROW, 5, 0, 1, 1);
  if (bannerLine1() != nullptr) {
    const char* const banner[] = {bannerLine1(), bannerLine2(), bannerLine3()};
    gentitle(banner, 3, 1);
  }
  genlabel(menuLegend, 4, LEGEND_ROW);
}

void drawAcquireMenu() {
  genmenu(acquireItems, ACQUIRE_ITEMS, MENU_ROW, 6, 0, 1, 1);
  gentitle(acquireTitle, 2, 1);
  genlabel(menuLegend, 4, LEGEND_ROW);
  showDataFile();
}

}  // namespace

void Pro4000_AutoPanOff() {
  const Geometry& g = kGeometry[allegro ? 1 : 0];
  if (allegro) colmove = g.colmove;  // the Pro4000 keeps the frame at column 0
  lastxpixel = g.lastxpixel;
  lastrow = g.lastrow;
  setScreenSize(g.width, g.height);

  // The field computer's own video service: stop panning the screen
  // automatically.  Nothing comes back.
  REGS regs;
  std::memset(&regs, 0, sizeof regs);
  regs.h.ah = 0x2F;
  regs.h.al = 0x1A;
  regs.h.bl = 0;
  int86(0x10, &regs, &regs);
}

int loggerMain() {
  // 1. No cursor on the menus.
  CrtHideCursor();
  // 2. The target's screen geometry; automatic panning off.
  Pro4000_AutoPanOff();
  // 3. Console output already goes through the video BIOS (the platform's
  //    console), so the field computer sees every character.
  // 4. Logger settings.
  inifile(0);
  // 5. Survey setup 0, or its built-in defaults.  Lines of either file that
  //    took their built-in values are told of now, before anything is
  //    recorded with them.
  readsurvey(0, 0);
  tellSettingsDamage();
  // 6. The directory the data files live in.
  dosgetcwd(directcurrent, sizeof directcurrent);
  // 7. The screen size change may have brought the cursor back.
  CrtHideCursor();

  try {
    for (;;) {
      drawMainMenu();
      const int n = scrollSelect(mainItems, MAIN_ITEMS, MENU_ROW, 5);
      if (n == MAIN_EXIT) break;
      if (mainMenuItem(n) == 1) break;
    }
  } catch (const TerminationRequested&) {
    // A stop signal leaves the way Exit does.
    exitProgram();
    throw;
  }
  exitProgram();
  return 0;
}

void exitProgram() {
  if (exited) return;
  exited = true;
  for (void (*step)() : addedExitSteps()) {
    try {
      step();
    } catch (const TerminationRequested&) {
      // A second stop request while leaving: the other steps still run.
    }
  }
  // The survey state (line text included) survives until next time, in
  // the survey's own mode: a run cut short holds its stand-by polling mode
  // in instrumentMode, and a Wheel setup saved so would lose its form.
  instrumentMode = instrumentModeSav;
  readsurvey(0, 1);
  gotoxy(1, 1);
  CrtEeop();
  gotoxy(1, 1);
  CrtShowCursor();
}

int mainMenuItem(int n) {
  switch (n) {
    case 0:
      logging(RUN_MONITOR);  // monitoring: live readings, nothing recorded
      return 0;
    case 1:
      return acquireData();
    case 2:
      setupLoggerTable();
      return 0;
    case 3:
      // The terminal is reached from the GPS port setup and goes back to it.
      while (gpsportsetup() != 0) terminal();
      return 0;
    case 4:
      upload_files();
      return 0;
    case 5:
      viewdeletefiles(0);
      return 0;
    case 6:
      viewdeletefiles(1);
      return 0;
    default:
      return 1;  // Esc, F2: the program ends
  }
}

int acquireData() {
  for (;;) {
    drawAcquireMenu();
    const int n = scrollSelect(acquireItems, ACQUIRE_ITEMS, MENU_ROW, 6);
    if (n == ACQ_LOG_DATA && noDataFile()) {
      refuseWithoutFile();
      continue;
    }
    if (n == ACQ_MAIN_MENU) return 0;
    if (n == ACQ_END_PROGRAM) return 1;
    if (acquireMenuItem(n) == 1) return 1;
  }
}

int acquireMenuItem(int n) {
  switch (n) {
    case 0:
      // A new file starts from the saved setup, so a station moved in an
      // earlier run starts again from the start station.
      readsurvey(0, 0);
      tellSettingsDamage();
      setfilename();
      return 0;
    case 1:
      setupSurveyTable(0);
      return 0;
    case 2:
      presetSetup();
      return 0;
    case 3:
      logging(RUN_STANDBY);
      return 0;
    case 4:
      return 0;
    default:
      return 1;  // Esc, F2: the program ends
  }
}

// The program's start-up, main menu, acquisition menu and exit, run on the
// fake machine.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/families.h"
#include "core/state.h"
#include "platform/console.h"
#include "platform/platform_internal.h"
#include "setup/settings.h"
#include "support/frame.h"
#include "support/logger_machine.h"

namespace {

const std::string top = "\xC9" + H + "\xBB";
const std::string bottom = "\xC8" + H + "\xBC";
// An inside row of the frame with text from frame column col.

// The main menu's sixteen frame rows for a banner.
std::vector<std::string> mainMenuRows(const std::string& banner1, const std::string& banner2) {
  std::vector<std::string> rows(16, side(std::string(22, ' ')));
  rows[0] = "\xC9" + std::string(3, '\xCD') + banner1 + std::string(3, '\xCD') + "\xBB";
  rows[1] = row(3, banner2);
  rows[2] = row(5, "Terrana Limited");
  const char* items[] = {"Monitoring",   "Acquiring Data", "Setup Logger", "Set Port for GPS",
                         "Upload Files", "View Files",     "Delete Files", "Exit"};
  for (int i = 0; i < 8; ++i) rows[4 + i] = row(5, items[i]);
  rows[14] = row(4,
                 "\x18\x19Select \x11\xD9"
                 "Execute");
  rows[15] = bottom;
  return rows;
}

// Every cell NORMAL except the reverse runs given as (frame row, col, len).
struct Run {
  int row, col, len;
};
void expectAttributes(const LoggerMachine& m, const std::vector<Run>& reverse) {
  for (int r = 0; r < screenHeight(); ++r)
    for (int c = 0; c < screenWidth(); ++c) {
      bool rev = false;
      for (const Run& run : reverse)
        if (r == run.row - 1 + rowmove && c >= run.col - 1 + colmove &&
            c < run.col - 1 + colmove + run.len)
          rev = true;
      EXPECT_EQ(m.cellAttr(r, c), rev ? REVERSE : NORMAL) << "cell " << r << "," << c;
    }
}

int highlightedMainItem(const LoggerMachine& m) {
  int found = -1;
  for (int i = 0; i < 8; ++i)
    if (m.reverse(5 + i, 5)) found = found == -1 ? i : -2;
  return found;
}

TEST(MainMenu, Pro4000ScreenExactly) {
  LoggerMachine m("KV40pro");
  bool seen = false;
  m.snapshot([&] {
    seen = true;
    ASSERT_EQ(screenWidth(), 24);
    ASSERT_EQ(screenHeight(), 16);
    const auto rows = mainMenuRows(" KV40pro  V1.25 ", "for Pro4000 Field PC");
    for (int r = 0; r < 16; ++r) EXPECT_EQ(m.screenRow(r), rows[r]) << "row " << r;
    expectAttributes(m, {{5, 5, 10}, {15, 4, 2}, {15, 13, 2}});
    EXPECT_EQ(cursorType(), _NOCURSOR);
    EXPECT_EQ(currentAttr(), NORMAL);
  });
  m.keys({esc});
  runProgram();
  EXPECT_TRUE(seen);
}

TEST(MainMenu, AllegroScreenIsTheFrameEightColumnsIn) {
  LoggerMachine m("KV40alg");
  bool seen = false;
  m.snapshot([&] {
    seen = true;
    ASSERT_EQ(screenWidth(), 40);
    ASSERT_EQ(screenHeight(), 25);
    ASSERT_EQ(colmove, 8);
    const auto rows = mainMenuRows(" KV40alg  V1.25 ", "for Allegro Field PC");
    const std::string margin(8, ' ');
    for (int r = 0; r < 16; ++r) EXPECT_EQ(m.screenRow(r), margin + rows[r] + margin) << r;
    for (int r = 16; r < 25; ++r) EXPECT_EQ(m.screenRow(r), std::string(40, ' ')) << r;
    expectAttributes(m, {{5, 5, 10}, {15, 4, 2}, {15, 13, 2}});
  });
  m.keys({esc});
  runProgram();
  EXPECT_TRUE(seen);
}

TEST(MainMenu, StartUpSetsTheTargetGeometryAndRemembersTheDirectory) {
  struct Case {
    const char* variant;
    int colmove, lastxpixel, lastrow;
  };
  for (const Case& c : {Case{"KV40pro", 0, 191, 16}, Case{"KV40alg", 8, 319, 25}}) {
    SCOPED_TRACE(c.variant);
    LoggerMachine m(c.variant);
    m.keys({esc});
    runProgram();
    EXPECT_EQ(rowmove, 0);
    EXPECT_EQ(colmove, c.colmove);
    EXPECT_EQ(lastxpixel, c.lastxpixel);
    EXPECT_EQ(lastrow, c.lastrow);
    // Automatic panning is switched off on both field computers.
    EXPECT_TRUE(biosAutoPanOff());
    EXPECT_EQ(std::filesystem::canonical(directcurrent), std::filesystem::canonical(m.dir()));
    // No settings files: the initial values and built-in setup 0.
    EXPECT_EQ(component, 2);
    EXPECT_EQ(dipole, 0);
    EXPECT_EQ(timeInc, 0.2f);
    EXPECT_EQ(instrumentMode, 0);
    EXPECT_EQ(std::string(surLine), "0       ");
    EXPECT_EQ(std::string(datafile), "NONE");
  }
}

TEST(MainMenu, EveryVariantShowsItsBanner) {
  for (int i = 0; i < kVariantCount; ++i) {
    const char* name = kVariants[i].name;
    SCOPED_TRACE(name);
    LoggerMachine m(name);
    std::string line1, line2;
    m.snapshot([&] {
      line1 = m.frameText(1, 5, 16);
      line2 = m.frameText(2, 3, 20);
    });
    m.keys({esc});
    runProgram();
    EXPECT_EQ(line1, bannerLine1());
    EXPECT_EQ(line1.substr(1, std::strlen(name)), name);
    EXPECT_EQ(line2, kVariants[i].allegro ? "for Allegro Field PC" : "for Pro4000 Field PC");
  }
}

TEST(MainMenu, UnknownFamilyShowsNoBanner) {
  LoggerMachine m("KV40pro");
  mk2 = 7;
  m.snapshot([&] {
    EXPECT_EQ(m.screenRow(0), top);
    EXPECT_EQ(m.screenRow(1), side(std::string(22, ' ')));
    EXPECT_EQ(m.screenRow(2), side(std::string(22, ' ')));
    EXPECT_EQ(m.frameText(5, 5, 10), "Monitoring");
  });
  m.keys({esc});
  runProgram();
}

TEST(MainMenu, UpAndDownWrapAndHPActAsArrows) {
  LoggerMachine m("KV40pro");
  std::vector<int> seen;
  auto look = [&] { m.snapshot([&] { seen.push_back(highlightedMainItem(m)); }); };
  look();
  m.keys({up});
  look();
  m.keys({down});
  look();
  m.keys({'P'});
  look();
  m.keys({'P'});
  look();
  m.keys({'H'});
  look();
  m.keys({esc});
  runProgram();
  EXPECT_EQ(seen, (std::vector<int>{0, 7, 0, 1, 2, 1}));
}

TEST(AcquisitionMenu, ScreenWithoutADataFile) {
  LoggerMachine m("KV40alg");
  m.keys({down, enter});
  bool seen = false;
  m.snapshot([&] {
    seen = true;
    EXPECT_EQ(m.frameText(1, 1, 24), "\xC9\xCD\xCD\xCD Acquiring Data \xCD\xCD\xCD\xBB");
    EXPECT_EQ(m.frameText(2, 1, 24), side(std::string(22, ' ')));
    EXPECT_EQ(m.frameText(3, 1, 24), row(7, "File: NONE"));
    const char* items[] = {"Create File", "Survey Setup", "Preset Setups",
                           "LOG DATA",    "Main Menu",    "End Program"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.frameText(5 + i, 1, 24), row(6, items[i])) << i;
    EXPECT_EQ(m.frameText(11, 1, 24), side(std::string(22, ' ')));
    EXPECT_EQ(m.frameText(15, 1, 24), row(4,
                                          "\x18\x19Select \x11\xD9"
                                          "Execute"));
    EXPECT_EQ(m.frameText(16, 1, 24), bottom);
    EXPECT_EQ(m.screenRow(20), std::string(40, ' '));
    expectAttributes(m, {{5, 6, 11}, {15, 4, 2}, {15, 13, 2}});
  });
  m.keys({esc});
  runProgram();
  EXPECT_TRUE(seen);
}

TEST(AcquisitionMenu, ADataFileIsShownFromColumnFive) {
  LoggerMachine m("KV40pro");
  std::strcpy(datafile, "LINE1.R40");
  m.keys({down, enter});
  m.snapshot([&] { EXPECT_EQ(m.frameText(3, 1, 24), row(5, "File: LINE1.R40")); });
  // LOG DATA with a file is not refused: the run stands by, and once it
  // ends the menu comes back with its first item highlighted.
  m.keys({down, down, down, enter});
  m.pause(300);
  m.snapshot([&] { EXPECT_EQ(m.frameText(1, 5, 15), " Log Data Menu "); });
  m.keys({f5});
  m.pause(300);
  m.keys({'y'});
  m.pause(500);  // the run closes its ports
  m.snapshot([&] {
    EXPECT_EQ(m.bells(), 0);
    EXPECT_TRUE(m.reverse(5, 6));
    EXPECT_FALSE(m.reverse(8, 6));
  });
  m.keys({esc});
  runProgram();
}

TEST(AcquisitionMenu, LogDataWithoutAFileIsRefused) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    LoggerMachine m(variant);
    m.keys({down, enter, down, down, down, enter});
    bool boxSeen = false, redrawSeen = false;
    m.snapshot([&] {
      boxSeen = true;
      EXPECT_EQ(m.bells(), 1);
      EXPECT_EQ(m.frameText(11, 2, 22), "\xC9" + std::string(20, '\xCD') + "\xBB");
      EXPECT_EQ(m.frameText(12, 2, 22), "\xBA  Create Data File  \xBA");
      EXPECT_EQ(m.frameText(13, 2, 22), "\xBA    press any key   \xBA");
      EXPECT_EQ(m.frameText(14, 2, 22), "\xBA     to continue    \xBA");
      EXPECT_EQ(m.frameText(15, 2, 22), "\xC8" + std::string(20, '\xCD') + "\xBC");
      for (int r = 12; r <= 14; ++r) {
        EXPECT_TRUE(m.frameAttrIs(r, 3, 20, REVERSE)) << r;
        EXPECT_EQ(m.frameAttr(r, 2), NORMAL);
        EXPECT_EQ(m.frameAttr(r, 23), NORMAL);
      }
      EXPECT_EQ(m.frameAttr(11, 2), NORMAL);
      // The rest of the menu stays behind the box.
      EXPECT_EQ(m.frameText(8, 6, 8), "LOG DATA");
      EXPECT_EQ(m.frameText(16, 1, 24), bottom);
    });
    // An extended key closes the box: its second code must not reach the menu.
    m.keys({down});
    m.snapshot([&] {
      redrawSeen = true;
      EXPECT_EQ(m.bells(), 1);
      EXPECT_EQ(m.frameText(3, 1, 24), row(7, "File: NONE"));
      EXPECT_EQ(m.frameText(5, 6, 11), "Create File");
      EXPECT_TRUE(m.frameAttrIs(5, 6, 11, REVERSE));
      for (int i = 1; i < 6; ++i) EXPECT_FALSE(m.reverse(5 + i, 6)) << i;
      for (int r = 11; r <= 14; ++r) EXPECT_EQ(m.frameText(r, 1, 24), side(std::string(22, ' ')));
      EXPECT_EQ(m.frameText(15, 1, 24), row(4,
                                            "\x18\x19Select \x11\xD9"
                                            "Execute"));
      EXPECT_EQ(m.frameText(16, 1, 24), bottom);
    });
    m.keys({esc});
    runProgram();
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(redrawSeen);
  }
}

TEST(AcquisitionMenu, MainMenuGoesBackToTheMainMenu) {
  LoggerMachine m("KV40pro");
  m.keys({down, enter, up, up, enter});  // Main Menu is one above End Program
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(1, 5, 16), " KV40pro  V1.25 ");
    EXPECT_EQ(highlightedMainItem(m), 0);
  });
  m.keys({esc});
  runProgram();
}

// Upload, View Files and Delete Files with no data file: the listing's
// message, and the main menu again after a key.
TEST(MainMenu, ViewAndDeleteFilesWithoutDataFiles) {
  for (const char* target : {"KV40pro", "KV40alg"})
    for (int item : {4, 5, 6}) {
      SCOPED_TRACE(std::string(target) + " item " + std::to_string(item));
      LoggerMachine m(target);
      m.writeFile("OTHER.R20", "x");
      for (int i = 0; i < item; ++i) m.keys({down});
      m.keys({enter});
      int seen = 0;
      m.snapshot([&] {
        ++seen;
        EXPECT_EQ(m.frameText(12, 3, 20), "No data files found ");
        EXPECT_EQ(m.frameText(13, 3, 20), "    press any key   ");
      });
      m.keys({'x'});
      m.snapshot([&] {
        ++seen;
        EXPECT_EQ(m.frameText(1, 5, 16),
                  target[4] == 'p' ? " KV40pro  V1.25 " : " KV40alg  V1.25 ");
        EXPECT_EQ(highlightedMainItem(m), 0);
        EXPECT_FALSE(m.exists("filename.$$$"));
      });
      m.keys({esc});
      runProgram();
      EXPECT_EQ(seen, 2);
      EXPECT_TRUE(m.scriptDone());
    }
}

// Each setup item opens its own screen, and leaving it brings back the menu
// it was chosen from with the first item highlighted.
TEST(Menus, SetupItemsOpenTheirScreens) {
  struct Case {
    const char* item;
    std::initializer_list<Key> keys;  // from the main menu to the item's screen
    const char* title;
    Key leave;
    const char* menuTitle;  // the menu that comes back
    int menuCol;
  };
  const Case cases[] = {
      {"Setup Logger", {down, down, enter}, " Logger Setup Menu ", f2, " KV40pro  V1.25 ", 5},
      {"Survey Setup",
       {down, enter, down, enter},
       " Survey Setup Menu ",
       f2,
       " Acquiring Data ",
       6},
      {"Preset Setups",
       {down, enter, down, down, enter},
       " Preset Survey SetUps ",
       esc,
       " Acquiring Data ",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    LoggerMachine m("KV40pro");
    m.keys(c.keys);
    std::string row1;
    bool back = false;
    m.snapshot([&] { row1 = m.frameText(1, 1, 24); });
    m.keys({c.leave});
    m.snapshot([&] {
      back = true;
      EXPECT_EQ(m.frameText(1, 5, 16), c.menuTitle);
      EXPECT_TRUE(m.reverse(5, c.menuCol));
      EXPECT_FALSE(m.reverse(6, c.menuCol));
    });
    m.keys({esc});
    runProgram();
    EXPECT_NE(row1.find(c.title), std::string::npos) << row1;
    EXPECT_TRUE(back);
  }
}

TEST(AcquisitionMenu, CreateFileStartsAgainFromTheSavedSetup) {
  LoggerMachine m("KV40pro");
  startStation = 12.0f;
  readsurvey(0, 1);  // survey setup 0 with its start station at 12
  resetState();
  m.keys({down, enter});
  // A logging run moved the current station on.
  m.snapshot([&] {
    EXPECT_EQ(currStation, 12.0f);
    currStation = 40.0f;
  });
  m.keys({enter, f2});  // Create File, and leave it
  bool back = false;
  m.snapshot([&] {
    back = true;
    EXPECT_EQ(currStation, 12.0f);
    EXPECT_EQ(m.frameText(1, 5, 16), " Acquiring Data ");
    EXPECT_TRUE(m.reverse(5, 6));
  });
  m.keys({esc});
  runProgram();
  EXPECT_TRUE(back);
}

// Damaged settings files are told of at start, in one box before the main
// menu, which file and which lines; the values stand as the box says, and
// Create File reading the same file again does not tell it a second time.
TEST(StartUp, DamagedSettingsFilesAreToldOnceBeforeTheMainMenu) {
  LoggerMachine m("KV40pro");
  m.writeFile("KV40.INI", "1\r\nx\r\n1\r\n1\r\n0\r\n0\r\n0\r\n3\r\n1\r\n0\r\n0\r\n");
  // The line name, interval, start station, increment and direction of a
  // file with a junk first line stay where they belong.
  m.writeFile("SUR400.INI",
              "x\r\n2\r\n0\r\n0.2\r\n0.5\r\n1\r\nL7\r\n1.0\r\n0\r\n3\r\n"
              "40.0\r\n1.0\r\n");
  int boxes = 0;
  m.snapshot([&] {
    ++boxes;
    EXPECT_EQ(m.frameText(10, 3, 20), "Bad settings lines: ");
    EXPECT_EQ(m.frameText(11, 3, 20), " KV40.INI 2         ");
    EXPECT_EQ(m.frameText(12, 3, 20), " SUR400.INI 1       ");
    EXPECT_EQ(m.frameText(13, 3, 20), "built-in values used");
    EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
  });
  m.keys({'x'});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(5, 5, 10), "Monitoring");
    EXPECT_EQ(unitType, 1);
    EXPECT_EQ(portType, 0);
    EXPECT_EQ(audioType, 1);
    EXPECT_EQ(std::string(surLine), "L7");
    EXPECT_FLOAT_EQ(timeInc, 0.5f);
    EXPECT_FLOAT_EQ(startStation, 40.0f);
    EXPECT_FLOAT_EQ(stationInc, 1.0f);
    EXPECT_EQ(lineDir, 3);
    EXPECT_EQ(instrumentMode, 0);
  });
  m.keys({down, enter});  // Acquiring Data
  m.keys({enter});        // Create File: setup 0 read again, told already
  m.snapshot([&] { EXPECT_NE(m.frameText(10, 3, 20), "Bad settings lines: "); });
  m.keys({f2, esc});
  runProgram();
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(settingsDamage().size(), 2u);
}

struct ExitCase {
  const char* name;
  std::initializer_list<Key> keys;
};

TEST(Exit, EveryWayOutClearsTheScreenAndShowsTheCursor) {
  const ExitCase cases[] = {
      {"main Exit", {up, enter}},
      {"main Exit by Down", {down, down, down, down, down, down, down, enter}},
      {"main Esc", {esc}},
      {"main F2", {f2}},
      {"main <", {'<'}},
      {"End Program", {down, enter, up, enter}},
      {"acquisition Esc", {down, enter, esc}},
      {"acquisition F2", {down, enter, f2}},
      {"Main Menu then Esc", {down, enter, up, up, enter, esc}},
  };
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    for (const ExitCase& c : cases) {
      SCOPED_TRACE(std::string(variant) + ": " + c.name);
      LoggerMachine m(variant);
      m.keys(c.keys);
      runProgram();
      EXPECT_TRUE(m.scriptDone());
      for (int r = 0; r < screenHeight(); ++r)
        EXPECT_EQ(m.screenRow(r), std::string(static_cast<size_t>(screenWidth()), ' ')) << r;
      EXPECT_EQ(cursorType(), _NORMALCURSOR);
      EXPECT_EQ(wherex(), 1);
      EXPECT_EQ(wherey(), 1);
      EXPECT_EQ(currentAttr(), NORMAL);
      // The survey state survives until the next start.
      EXPECT_TRUE(m.exists("SUR400.INI"));
    }
  }
}

// A stop request (SIGTERM, SIGHUP, SIGINT) out of the wait of a menu leaves
// the way Exit does: the exit steps added by subsystems run first (here a
// data file left open is closed), survey setup 0 is saved, the screen
// cleared, and the request goes on to the variant entry.
TEST(Exit, AStopRequestTakesTheExitSteps) {
  const struct {
    const char* name;
    std::initializer_list<Key> keys;
  } cases[] = {
      {"in the main menu", {down}},
      {"in the acquisition menu", {down, enter, down}},
      {"in the survey setup", {down, enter, down, enter}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    m.keys(c.keys);
    m.snapshot([&] {
      sampperread = 42;  // held in memory only, as a run leaves it
      fileptr = std::fopen(m.path("OPEN.R40").c_str(), "wb");
      std::fputs("T1234567", fileptr);
      throw TerminationRequested{SIGTERM};
    });
    EXPECT_THROW(runProgram(), TerminationRequested);
    EXPECT_EQ(fileptr, nullptr);
    EXPECT_EQ(m.readFile("OPEN.R40"), "T1234567");
    EXPECT_EQ(m.readFile("SUR400.INI").substr(0, 19), "0\r\n2\r\n0\r\n0.200000\r\n");
    EXPECT_NE(m.readFile("SUR400.INI").find("\r\n42\r\n"), std::string::npos);
    EXPECT_EQ(m.screenRow(0), std::string(24, ' '));
    EXPECT_EQ(cursorType(), _NORMALCURSOR);
  }
}

}  // namespace

namespace {

// A stop request in a Wheel run, or in a dialog of it, must save survey
// setup 0 in the Wheel form: only the sign of the station increment, with
// no line end.  Saved in the run's stand-by polling mode, line 12 would get
// the increment times the wheel increment, and the next start would scale
// it again.
TEST(Exit, AStopRequestInAWheelRunKeepsTheSetupsWheelForm) {
  const char kWheel[] =
      "1\r\n2\r\n0\r\n0.500000\r\n0.200000\r\n1\r\n0\r\n1.000000\r\n0\r\n3\r\n0.000000\r\n1.000000";
  const struct {
    const char* name;
    std::initializer_list<Key> keys;
  } cases[] = {
      {"in Monitoring", {enter}},
      {"in a run's stand-by", {down, enter, down, down, down, enter}},
      {"in the comment dialog", {down, enter, down, down, down, enter, f3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    m.writeFile("SUR400.INI", kWheel);
    std::strcpy(datafile, "WHEEL.R40");
    m.port(0).lineEvery(0, 100, 200, "T4-0123\r\n");
    m.keys(c.keys);
    m.pause(500);
    m.snapshot([] { throw TerminationRequested{SIGTERM}; });
    EXPECT_THROW(runProgram(), TerminationRequested);
    const std::string saved = m.readFile("SUR400.INI");
    EXPECT_EQ(saved.substr(0, 3), "1\r\n");
    const std::string tail = "\r\n0.000000\r\n1.000000";
    EXPECT_EQ(saved.size() > tail.size() ? saved.substr(saved.size() - tail.size()) : saved, tail);
    EXPECT_EQ(instrumentMode, 1);
  }
}

}  // namespace

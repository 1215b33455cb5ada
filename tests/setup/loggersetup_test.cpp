// The logger setup menu on the fake machine: layout, option lists, the
// graph channel items per family, the running clock and setting it.
#include "setup/loggersetup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "shell/program.h"
#include "support/frame.h"
#include "support/logger_machine.h"

namespace {

// The width inside the frame: 24 columns less the two borders.
const std::string blank22(22, ' ');
// An inside row of the frame with texts at frame columns.

// A fresh machine with the target's screen, as the main menu leaves it.
void start() {
  Pro4000_AutoPanOff();
}

// The eight characters hh:mm:ss of the Time item.
std::string timeShown(const LoggerMachine& m) {
  return m.frameText(3, 14, 8);
}

TEST(LoggerSetup, KV40GraphicScreenOnBothTargets) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    LoggerMachine m(variant);
    start();
    // The channel rows are only drawn for the Graphic display, so this is needed for the three Sep
    // items below.
    displayType = 1;
    bool seen = false;
    m.snapshot([&] {
      seen = true;
      const std::vector<std::string> rows = {
          "\xC9\xCD Logger Setup Menu \xCD\xCD\xBB",
          row({{3, "Date     :"}, {14, "12-22-2026"}}),
          row({{3, "Time     :"}, {14, "10:00:00"}}),
          row({{3, "Units    :"}, {14, "meters"}}),
          row({{3, "COM Port :"}, {14, "COM1"}}),
          row({{3, "Audio    :"}, {14, "No"}}),
          row({{3, "Pause key:"}, {14, "Any key"}}),
          row({{3, "Display  :"}, {14, "Graphic"}}),
          row({{3, "  Sep 10m:"}, {14, "Ver&Hor"}}),
          row({{3, "  Sep 20m:"}, {14, "Ver&Hor"}}),
          row({{3, "  Sep 40m:"}, {14, "Ver&Hor"}}),
          row({}),
          row({}),
          row({{4,
                "\x18\x19Select   \x1B\x1A"
                "Edit"}}),
          row({{6, "F1OK F2Cancel"}}),
          "\xC8" + H + "\xBC",
      };
      for (int r = 0; r < 16; ++r)
        EXPECT_EQ(m.frameText(r + 1, 1, 24), rows[r]) << "frame row " << r + 1;
      // The frame sits 8 columns in on the Allegro.
      EXPECT_EQ(m.cellText(1, colmove + 2, 10), "Date     :");
      EXPECT_EQ(colmove, allegro ? 8 : 0);
      // Only the value of the selected item is highlighted, never its label; the menu opens on the
      // date.
      EXPECT_TRUE(m.frameAttrIs(2, 14, 10, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(3, 14, 8, NORMAL));
      EXPECT_TRUE(m.frameAttrIs(14, 4, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(14, 6, 9, NORMAL));
      EXPECT_TRUE(m.frameAttrIs(14, 15, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(15, 6, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(15, 8, 3, NORMAL));
      EXPECT_TRUE(m.frameAttrIs(15, 11, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(4, 3, 20, NORMAL));
    });
    m.keys({f2});
    setupLoggerTable();
    EXPECT_TRUE(seen);
    // The menu must hand back the normal attribute, or the next screen would draw in whatever it
    // used last.
    EXPECT_EQ(currentAttr(), NORMAL);
  }
}

// Each separation is one menu item but two stored flags, vertical and horizontal. The three pairs
// differ, so a swapped or crossed pair would show either on the screen or in the flags after F1.
TEST(LoggerSetup, KV40JoinsFlagPairsAndF1WritesThemBackAndTheFile) {
  LoggerMachine m("KV40pro");
  start();
  displayType = 1;
  chte = 1, chfour = 1;    // 10 m: both
  chbl = 0, chfive = 1;    // 20 m: horizontal only
  chthree = 0, chsix = 0;  // 40 m: none
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(9, 14, 10), "Ver&Hor   ");
    EXPECT_EQ(m.frameText(10, 14, 10), "Hor       ");
    EXPECT_EQ(m.frameText(11, 14, 10), "None      ");
  });
  m.keys({f1});
  setupLoggerTable();
  EXPECT_EQ(chte, 1);
  EXPECT_EQ(chfour, 1);
  EXPECT_EQ(chbl, 0);
  EXPECT_EQ(chfive, 1);
  EXPECT_EQ(chthree, 0);
  EXPECT_EQ(chsix, 0);
  // The whole settings file is written, not just this menu's items: the last six lines are the GPS
  // port's settings, here at their defaults.
  EXPECT_EQ(m.readFile("KV40.INI"),
            "0\r\n0\r\n0\r\n0\r\n1\r\n1\r\n0\r\n0\r\n1\r\n1\r\n0\r\n0.000000\r\n100.000000\r\n"
            "0\r\n0\r\n3\r\n1\r\n0\r\n0\r\n");
}

// Bit 0 of the choice is the vertical flag and bit 1 the horizontal one, so 2 (Hor) gives 0 and 1.
// A choice outside 0 to 3 leaves both flags alone; the starting 7 is a value the split never
// writes, which makes that visible.
TEST(LoggerSetup, KV40ChoicesSplitIntoFlagPairs) {
  struct Case {
    int aa, bb, cc;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 7, 7}, {-1, 7, 7}};
  for (const Case& c : cases) {
    int bb = 7, cc = 7;
    kv40corysuj(c.aa, &bb, &cc);
    EXPECT_EQ(bb, c.bb) << "aa " << c.aa;
    EXPECT_EQ(cc, c.cc) << "aa " << c.aa;
  }
}

// Hiding the channel items must not lose their edits. The graphic KV40 menu has ten items, 0 to 9,
// so three steps up from the date reach item 7, and one Left takes it from choice 3 to choice 2.
TEST(LoggerSetup, TextHidesTheChannelItemsAndGraphicBringsThemBack) {
  LoggerMachine m("KV40pro");
  start();
  displayType = 1;
  m.keys({up, up, up, left});  // item 7, Sep 10m: Ver&Hor -> Hor
  m.keys({up, left});          // item 6, Display: Text
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(8, 14, 10), "Text      ");
    for (int r = 9; r <= 12; ++r) EXPECT_EQ(m.frameText(r, 2, 22), blank22) << "frame row " << r;
  });
  m.keys({down, up});  // 6 -> 0 -> 6: only seven items now
  m.snapshot([&] {
    EXPECT_TRUE(m.reverse(8, 14));
    EXPECT_FALSE(m.reverse(2, 14));
  });
  // Hor was chosen before the items were hidden, so its return shows that the menu kept the choice
  // while Text was on.
  m.keys({right});  // Graphic again
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(9, 3, 21), "  Sep 10m: Hor" + std::string(7, ' '));
    EXPECT_EQ(m.frameText(10, 3, 18), "  Sep 20m: Ver&Hor");
    EXPECT_TRUE(m.frameAttrIs(9, 3, 21, NORMAL));
    EXPECT_TRUE(m.reverse(8, 14));
  });
  m.keys({left, f1});  // Text once more, and store: the channels are stored too
  setupLoggerTable();
  EXPECT_EQ(displayType, 0);
  // Hor splits into vertical 0 and horizontal 1; the 20 m pair keeps both flags.
  EXPECT_EQ(chte, 0);
  EXPECT_EQ(chfour, 1);
  EXPECT_EQ(chbl, 1);
  EXPECT_EQ(chfive, 1);
}

// The number of channel items sets where the highlight wraps, so each family is checked for its
// labels, its last row and the flag its last item stores.
TEST(LoggerSetup, ChannelItemsPerFamily) {
  struct Case {
    const char* variant;
    std::vector<std::string> labels;
    int* lastFlag;  // set by the last channel item
    int* lastPair;  // KV40: its horizontal flag
  };
  const Case cases[] = {
      {"KV20pro", {"  Cond V :", "  Cond H :", "  Inph V :", "  Inph H :"}, &chfour, nullptr},
      {"KV50Dalg", {"  Cond V :", "  Cond H :", "  Inph V :", "  Inph H :"}, &chfour, nullptr},
      {"KV40pro", {"  Sep 10m:", "  Sep 20m:", "  Sep 40m:"}, &chthree, &chsix},
      {"KV70pro", {"  Quad   :", "  Inphase:"}, &chthree, nullptr},
      {"FLO20alg", {"  Thick  :", "  Inphase:"}, &chthree, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    LoggerMachine m(c.variant);
    start();
    displayType = 1;
    // Seven items are common to all families. With the four of a KV20 there are eleven, the last
    // on frame row 2 + 11 - 1 = 12; a KV70 has nine and ends on row 10.
    const int items = 7 + static_cast<int>(c.labels.size());
    m.snapshot([&] {
      for (size_t k = 0; k < c.labels.size(); ++k)
        EXPECT_EQ(m.frameText(9 + static_cast<int>(k), 3, 10), c.labels[k]);
      // The row after the last label must be empty, which catches an item too many.
      EXPECT_EQ(m.frameText(9 + static_cast<int>(c.labels.size()), 3, 10), std::string(10, ' '));
    });
    m.keys({up});  // from item 0 to the last item
    m.snapshot([&] {
      EXPECT_TRUE(m.reverse(2 + items - 1, 14));
      EXPECT_FALSE(m.reverse(2, 14));
    });
    // One step right wraps from the last choice to the first in both kinds of item, so a single
    // key clears one flag or a KV40 pair.
    m.keys({right, f1});  // Yes -> No, Ver&Hor -> None
    setupLoggerTable();
    EXPECT_EQ(*c.lastFlag, 0);
    if (c.lastPair) {
      EXPECT_EQ(*c.lastPair, 0);
    }
    EXPECT_EQ(chte, 1);  // the other channels as they were
  }
}

// The pause key has the choices 0 to 2. A stored 9 is taken as 2, so Left gives 1; a stored -4 is
// taken as 0, so Right gives 1. Without the clamp such a value would index past the option list.
TEST(LoggerSetup, OptionsWrapAndDamagedValuesAreClamped) {
  struct Case {
    int pause;  // pauseKey before
    Key key;
    const char* before;
    const char* after;  // 10 columns: the old text is blanked
    int stored;
  };
  const Case cases[] = {
      {0, left, "Any key", "Ctrl+F5   ", 2},
      {2, right, "Ctrl+F5", "Any key   ", 0},
      {1, right, "Alt+F1", "Ctrl+F5   ", 2},
      {9, left, "Ctrl+F5", "Alt+F1    ", 1},  // a damaged file
      {-4, right, "Any key", "Alt+F1    ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause);
    LoggerMachine m("KV40pro");
    start();
    pauseKey = c.pause;
    // Only as many columns as the expected text has are compared; the blanks after it are checked
    // once the value has changed.
    m.snapshot(
        [&] { EXPECT_EQ(m.frameText(7, 14, static_cast<int>(std::strlen(c.before))), c.before); });
    // Five steps down from the date reach item 5, on frame row 7.
    m.keys({down, down, down, down, down, c.key});
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(7, 14, 10), c.after);
      EXPECT_TRUE(m.reverse(7, 14));
    });
    m.keys({f1});
    setupLoggerTable();
    EXPECT_EQ(pauseKey, c.stored);
  }
}

// The clamp must come before the channel items are decided on: a stored 5 counts as Graphic, so
// they have to appear, and F1 then stores 1 in its place.
TEST(LoggerSetup, DamagedDisplayValueShowsGraphicWithItsChannels) {
  LoggerMachine m("KV70pro");
  start();
  displayType = 5;
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(8, 14, 7), "Graphic");
    EXPECT_EQ(m.frameText(9, 3, 10), "  Quad   :");
  });
  m.keys({f1});
  setupLoggerTable();
  EXPECT_EQ(displayType, 1);
}

TEST(LoggerSetup, PlainCharactersActAsTheirScanCodes) {
  LoggerMachine m("KV40pro");
  start();
  // P, H, K and M are the scan codes of down, up, left and right, and ';' that of F1. Units goes
  // to feet, the highlight visits COM Port and returns, two Lefts pass through meters back to
  // feet, and the last M picks COM2.
  m.keys({'P', 'P', 'M', 'P', 'H', 'K', 'K', 'P', 'M', ';'});  // feet; COM2
  setupLoggerTable();
  EXPECT_EQ(unitType, 1);
  EXPECT_EQ(portType, 1);
}

TEST(LoggerSetup, F2StoresNothingAndWritesNoFile) {
  LoggerMachine m("KV40pro");
  start();
  // Changes Units, COM Port, Audio and Display, stepping over the pause key, so that there is
  // something for F2 to drop.
  m.keys({down, down, right, down, right, down, right, down, down, right, f2});
  setupLoggerTable();
  EXPECT_EQ(unitType, 0);
  EXPECT_EQ(portType, 0);
  EXPECT_EQ(audioType, 0);
  EXPECT_EQ(displayType, 0);
  EXPECT_FALSE(m.exists("KV40.INI"));
}

// The time must advance with no key pressed, and without a busy loop. After 3.5 s the menu shows
// 10:00:03, since only whole seconds are displayed.
TEST(LoggerSetup, ClockRunsWhileTheMenuWaits) {
  LoggerMachine m("KV40alg");
  start();
  std::string first, second;
  m.snapshot([&] { first = timeShown(m); });
  m.pause(3500);
  m.snapshot([&] {
    second = timeShown(m);
    EXPECT_TRUE(m.reverse(2, 14));  // the highlight stays on the date
    EXPECT_FALSE(m.reverse(3, 14));
  });
  m.keys({f2});
  const int64_t before = m.now();
  setupLoggerTable();  // a busy loop would throw here
  EXPECT_EQ(first, "10:00:00");
  EXPECT_EQ(second, "10:00:03");
  // Woken about once a second, not once per poll.
  EXPECT_LT(m.presents(), 20);
  EXPECT_GE(m.now() - before, 3500);
}

// Time edited to 07:15:00 and accepted, then to 08:00:00: where the
// computer's clock cannot be set the operator is told once; where the
// setting cannot be kept he is told every time.
TEST(LoggerSetup, SettingTheTimeAndWhatTheOperatorIsTold) {
  struct Case {
    const char* name;
    bool allowSetClock;
    bool offsetUnwritable;
    const char* firstBox;   // line on frame row 12 after the first set, or nullptr
    const char* secondBox;  // after the second
    int bells;
  };
  const Case cases[] = {
      {"own clock", false, false, "Only logger time set", nullptr, 0},
      {"system clock", true, false, nullptr, nullptr, 0},
      {"offset lost", false, true, "Time cannot be kept ", "Time cannot be kept ", 2},
      // Told once per run: the fixture's reset list starts a new run untold.
      {"own clock, a new run", false, false, "Only logger time set", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    start();
    m.allowSetClock = c.allowSetClock;
    // A directory in the place of the offset file cannot be opened for writing, so storing the
    // offset fails.
    if (c.offsetUnwritable) std::filesystem::create_directory(m.statePath(CLOCK_OFFSET_FILE));

    // Takes the message expected on row 12, or nullptr for no box. Rows 11 and 12 are blank in
    // that case because the display is Text, which has no channel items there.
    auto expectBox = [&m](const char* line) {
      if (line == nullptr) {
        EXPECT_EQ(m.frameText(11, 2, 22), blank22);
        EXPECT_EQ(m.frameText(12, 2, 22), blank22);
        return;
      }
      EXPECT_EQ(m.frameText(11, 2, 22), "\xC9" + std::string(20, '\xCD') + "\xBB");
      EXPECT_EQ(m.frameText(12, 3, 20), line);
      EXPECT_EQ(m.frameText(14, 3, 20), "    press any key   ");
      EXPECT_TRUE(m.frameAttrIs(12, 3, 20, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(14, 3, 20, REVERSE));
      EXPECT_EQ(m.frameText(15, 2, 22), "\xC8" + std::string(20, '\xCD') + "\xBC");
    };

    // From Units, Up goes back to Time, and Right on that item opens the editor instead of
    // stepping through options.
    m.keys({down, down, right, up, right});  // Units: feet; edit the time
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(10, 2, 22), "    Format hh:mm:ss   ");
      EXPECT_EQ(m.frameText(11, 2, 22), "     24 hour clock    ");
      EXPECT_EQ(m.frameText(12, 2, 22), " Press <F1> to accept ");
      EXPECT_TRUE(m.frameAttrIs(10, 2, 22, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(12, 2, 22, REVERSE));
    });
    // Only the digits are typed; the colons of hh:mm:ss are not part of the input.
    m.text("071500");
    m.keys({f1});
    m.snapshot([&] { expectBox(c.firstBox); });
    m.keys({'x'});  // closes a box; the menu ignores it otherwise
    m.snapshot([&] {
      // The seconds are left out, as the clock may have moved on since it was set.
      EXPECT_EQ(timeShown(m).substr(0, 5), "07:15");
      for (int r = 10; r <= 13; ++r) EXPECT_EQ(m.frameText(r, 2, 22), blank22) << "frame row " << r;
      EXPECT_EQ(m.frameText(14, 4, 17),
                "\x18\x19Select   \x1B\x1A"
                "Edit");
      EXPECT_EQ(m.frameText(15, 6, 13), "F1OK F2Cancel");
      EXPECT_TRUE(m.reverse(15, 6));
      EXPECT_TRUE(m.reverse(3, 14));
    });
    // Left opens the editor just as Right does.
    m.keys({left});
    m.text("080000");
    m.keys({f1});
    // The second set tells the two messages apart: the note about the logger's own time is not
    // repeated, but the failure to keep the setting is.
    m.snapshot([&] { expectBox(c.secondBox); });
    m.keys({'x'});
    m.snapshot([&] { EXPECT_EQ(timeShown(m).substr(0, 5), "08:00"); });
    m.keys({f2});  // the clock stays set, the unit change is dropped
    setupLoggerTable();

    dostime t;
    gettime(&t);
    // The new time holds in every case, even where the offset could not be written: the program
    // goes on using it for this run.
    EXPECT_EQ(t.ti_hour, 8);
    EXPECT_EQ(t.ti_min, 0);
    EXPECT_EQ(unitType, 0);
    EXPECT_FALSE(m.exists("KV40.INI"));
    // Setting the computer's clock is tried on each edit, including after an earlier refusal.
    EXPECT_GE(m.setClockCalls(), 2);
    // The offset stays zero exactly when the computer's clock took the time; otherwise it carries
    // the difference.
    EXPECT_EQ(clockOffsetSeconds() == 0, c.allowSetClock);
    // Only the failure box rings the bell, once for each set; the note about the logger's time is
    // silent.
    EXPECT_EQ(m.bells(), c.bells);
  }
}

// The hints cover rows 10 to 12, where a KV50 has three of its four channel items. They must come
// back after the editor is left and again after the box, which reaches down to row 15.
TEST(LoggerSetup, DateEditRedrawsTheChannelItemsUnderTheHints) {
  LoggerMachine m("KV50pro");
  start();
  displayType = 1;
  // One No among the Yes values shows that the rows are redrawn from the current choices, not from
  // fixed text.
  chfour = 0;
  m.keys({right});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(10, 2, 22), "   Format mm-dd-yyyy  ");
    EXPECT_EQ(m.frameText(11, 2, 22), "      Press <F1>      ");
    EXPECT_EQ(m.frameText(12, 2, 22), "  to accept new date  ");
    EXPECT_TRUE(m.frameAttrIs(11, 2, 22, REVERSE));
  });
  m.keys({f2});  // leave the editor: the text comes back, nothing is set
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(10, 2, 22),
              " " + std::string("  Cond H :") + " Yes" + std::string(7, ' '));
    EXPECT_EQ(m.frameText(11, 3, 14), "  Inph V : Yes");
    EXPECT_EQ(m.frameText(12, 3, 13), "  Inph H : No");
    EXPECT_TRUE(m.frameAttrIs(10, 2, 22, NORMAL));
    EXPECT_TRUE(m.frameAttrIs(12, 2, 22, NORMAL));
    EXPECT_EQ(m.frameText(2, 14, 10), "12-22-2026");
  });
  m.keys({right});
  // Typed as month, day and year without the dashes, giving 03-07-1998.
  m.text("03071998");
  m.keys({f1});
  m.snapshot([&] { EXPECT_EQ(m.frameText(12, 3, 20), "Only logger time set"); });
  m.keys({'x'});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(2, 14, 10), "03-07-1998");
    // The box covered rows 11 to 15: items and key labels are back.
    EXPECT_EQ(m.frameText(10, 3, 14), "  Cond H : Yes");
    EXPECT_EQ(m.frameText(11, 3, 14), "  Inph V : Yes");
    EXPECT_EQ(m.frameText(12, 3, 13), "  Inph H : No");
    EXPECT_EQ(m.frameText(13, 2, 22), blank22);
    EXPECT_EQ(m.frameText(15, 6, 13), "F1OK F2Cancel");
    EXPECT_EQ(m.frameText(16, 1, 1), "\xC8");
  });
  // F2 drops edits to the menu's items, but the date took effect when the editor accepted it, so
  // getdate() still returns it.
  m.keys({f2});
  setupLoggerTable();
  dosdate d;
  getdate(&d);
  EXPECT_EQ(d.da_year, 1998);
  EXPECT_EQ(d.da_mon, 3);
  EXPECT_EQ(d.da_day, 7);
  EXPECT_EQ(chfour, 0);
}

}  // namespace

// The year 999 has the right form but lies outside 1980 to 2099. The old date must stay on the
// screen, with no offset set and none written to the file.
TEST(LoggerSetup, ADateTheClockCannotHoldIsRefusedAndSaysSo) {
  LoggerMachine m("KV40pro");
  start();
  m.keys({right});
  m.text("01010999");
  m.keys({f1});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(12, 3, 20), " Date not accepted  ");
    EXPECT_EQ(m.frameText(13, 3, 20), " years 1980 to 2099 ");
    EXPECT_TRUE(m.frameAttrIs(12, 3, 20, REVERSE));
  });
  m.keys({'x'});
  m.snapshot([&] { EXPECT_EQ(m.frameText(2, 14, 10), "12-22-2026"); });
  m.keys({f2});
  setupLoggerTable();
  EXPECT_EQ(clockOffsetSeconds(), 0);
  EXPECT_FALSE(m.exists(m.statePath(CLOCK_OFFSET_FILE)));
  // A refusal rings the bell, unlike the note that only the logger's time was set.
  EXPECT_EQ(m.bells(), 1);
}

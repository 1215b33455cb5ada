// The survey setup menu on the fake machine: the current setup, a preset
// menu, the new-line and new-station menus of a logging run; labels,
// option limits per family and mode, mode changes, editing and what
// accepting, saving and cancelling leave in the globals and on disk.
#include "setup/surveysetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/console.h"
#include "shell/program.h"
#include "support/frame.h"
#include "support/logger_machine.h"

namespace {

// An inside row of the frame with texts at frame columns.

std::string dosLines(std::vector<std::string> lines) {
  // Each line gets its own CR LF, the last one included. Expected text built here therefore ends
  // in a line end, which is why the Wheel form of a setup file, whose last line has none, is
  // compared another way.
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// A value as the menu shows it: ten columns from frame column 14.
std::string pad(const std::string& s) {
  // The text must be at most ten characters. The subtraction is unsigned, so a longer one would
  // ask for a huge count and throw. "Both" comes back with six blanks, so a leftover of a longer
  // option on the screen fails the comparison.
  return s + std::string(10 - s.size(), ' ');
}
// Items count from 0 and item 0 stands on frame row 3, so item 9 is read from row 12.
std::string value(const LoggerMachine& m, int item) {
  return m.frameText(3 + item, 14, 10);
}

const std::string kMoveLabels = "\x18\x19Select \x1B\x1Ato Edit";
// The literal is split after the arrows because a hex escape takes every hex digit that follows:
// the A of "Accept" would become part of \x19. Joined, the label is 18 cells long, the length the
// tests read from column 4 of row 13.
const std::string kEditLabels =
    "\x18\x19"
    "Accept Esc"
    "Cancel";

// One scripted key and what the screen must show when the program waits
// for the next one.
struct Step {
  Key key;
  // May be null: the key is then sent with no look at the screen after it.
  std::function<void()> check;
};

// Scripts the steps, runs the menu and checks that every check ran.
void run(LoggerMachine& m, int surveynumber, const std::vector<Step>& steps,
         std::function<void()> first = nullptr) {
  // The two counters guard against a check that silently never happens: a snapshot the menu does
  // not reach would leave its expectations untested and the test green. The snapshots hold
  // references to these locals, which is sound because the menu runs and returns inside this
  // function.
  int ran = 0, expected = 0;
  if (first) {
    ++expected;
    // Queued before any key, so it sees the menu just as it opens.
    m.snapshot([&, first] {
      first();
      ++ran;
    });
  }
  for (const Step& s : steps) {
    m.keys({s.key});
    if (s.check) {
      ++expected;
      m.snapshot([&ran, c = s.check] {
        c();
        ++ran;
      });
    }
  }
  setupSurveyTable(surveynumber);
  EXPECT_EQ(ran, expected) << "checks run";
  // Keys left over mean that the menu closed earlier than the scenario intended, for example on a
  // key that should only have moved the highlight.
  EXPECT_TRUE(m.scriptDone());
  EXPECT_EQ(currentAttr(), NORMAL);
}

void start() {
  // The tests call this after building the LoggerMachine and before opening a menu. Those that set
  // globals or write setup files by hand do so after it.
  Pro4000_AutoPanOff();
}

TEST(SurveySetup, KV40AutoScreenOnBothTargets) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    LoggerMachine m(variant);
    start();
    run(m, 0, {{f2, nullptr}}, [&] {
      const std::vector<std::string> rows = {
          "\xC9\xCD Survey Setup Menu \xCD\xCD\xBB",
          row({}),
          row({{3, "KV40 Mode:"}, {14, "Auto"}}),
          row({{3, "Reading/s:"}, {14, "5.00"}}),
          row({{3, "Component:"}, {14, "Conduct."}}),
          row({{3, "Config.  :"}, {14, "Ver-10 m"}}),
          row({{3, "Surv Line:"}, {14, "0"}}),
          row({{3, "Line Incr:"}, {14, "1.0"}}),
          row({{3, "Sequence :"}, {14, "Alternate"}}),
          row({{3, "Direction:"}, {14, "East"}}),
          row({{3, "Start Stn:"}, {14, "0.00"}}),
          row({{3, "Stn Incr :"}, {14, "Positive"}}),
          row({{4, kMoveLabels}}),
          row({}),
          row({{3, "F1OK  F2Cancel Menu"}}),
          "\xC8" + H + "\xBC",
      };
      // The table counts from 0 and frame rows from 1, hence r + 1. Reading all 24 columns also
      // checks the borders and the blanks behind each value.
      for (int r = 0; r < 16; ++r)
        EXPECT_EQ(m.frameText(r + 1, 1, 24), rows[r]) << "frame row " << r + 1;
      // The frame sits 8 columns in on the Allegro.
      EXPECT_EQ(colmove, allegro ? 8 : 0);
      // Cross-check in raw cell coordinates, which count from 0 and do not follow the frame: frame
      // row 3, column 3 is cell row 2, column colmove + 2, so column 10 on the Allegro and 2 on
      // the Pro4000.
      EXPECT_EQ(m.cellText(2, colmove + 2, 10), "KV40 Mode:");
      // Just the four cells of "Auto" are reversed. Items 1 to 9 must be NORMAL over all 21 inside
      // columns from column 3, so a second highlight anywhere fails.
      EXPECT_TRUE(m.frameAttrIs(3, 14, 4, REVERSE));
      for (int item = 1; item < 10; ++item)
        EXPECT_TRUE(m.frameAttrIs(3 + item, 3, 21, NORMAL)) << item;
      // In the help rows only the key symbols are reversed: the arrow pairs at columns 4 and 13
      // here, and F1 and F2 at columns 3 and 9 of row 15. The words between them stay NORMAL.
      EXPECT_TRUE(m.frameAttrIs(13, 4, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(13, 6, 7, NORMAL));
      EXPECT_TRUE(m.frameAttrIs(13, 13, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(15, 3, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(15, 5, 4, NORMAL));
      EXPECT_TRUE(m.frameAttrIs(15, 9, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(15, 11, 11, NORMAL));
    });
    EXPECT_EQ(dipole, 0);
  }
}

TEST(SurveySetup, KV40AutoComponentFixedConfigurationsCycle) {
  LoggerMachine m("KV40pro");
  start();
  // Builds a check to hand to a step. The item and text are copied into it, since it runs later,
  // inside the menu. Where more has to be checked at the same moment it is called on the spot, as
  // in shows(2, "Conduct.")().
  auto shows = [&](int item, const char* text) {
    return [&m, item, text] {
      EXPECT_EQ(value(m, item), pad(text));
      EXPECT_TRUE(m.reverse(3 + item, 14)) << item;
    };
  };
  run(m, 0,
      {
          // Item 1 is a number: its editor opens at once and answers Down.
          {down,
           [&] {
             // An open editor covers nine cells, one less than value() reads, so the field is
             // compared directly. Opening it also swaps the help on row 13 to the Accept and
             // Cancel labels, and leaving it brings the move labels back.
             EXPECT_EQ(m.frameText(4, 14, 9), "5.00     ");
             EXPECT_EQ(m.frameText(13, 4, 18), kEditLabels);
             EXPECT_EQ(m.frameText(15, 3, 19), "F1OK  F2Cancel Menu");
           }},
          {down,
           [&] {
             shows(2, "Conduct.")();
             EXPECT_EQ(m.frameText(13, 4, 18), kMoveLabels);
             EXPECT_FALSE(m.reverse(4, 14));
           }},
          {right, shows(2, "Conduct.")},
          {left, shows(2, "Conduct.")},
          {down, shows(3, "Ver-10 m")},
          {right, shows(3, "Ver-20 m")},
          {right, shows(3, "Ver-40 m")},
          {right, shows(3, "Hor-10 m")},
          {right, shows(3, "Hor-20 m")},
          {right, shows(3, "Hor-40 m")},
          {right, shows(3, "Ver-10 m")},
          {left, shows(3, "Hor-40 m")},
          {esc, nullptr},
      });
  // The highlight had been stepped back to "Hor-40 m", index 5, when Esc was pressed. A 0 here
  // shows that stepping changes a working copy and not the global.
  EXPECT_EQ(dipole, 0);  // cancelled
  EXPECT_FALSE(m.exists("SUR400.INI"));
}

TEST(SurveySetup, KV40WheelToManualRenamesAndF1SavesSetup0) {
  LoggerMachine m("KV40pro");
  start();
  run(m, 0,
      {
          {down, nullptr},
          {down, nullptr},
          {down, nullptr},
          {right, nullptr},
          {right, nullptr},
          {right, [&] { EXPECT_EQ(value(m, 3), pad("Hor-10 m")); }},
          {up, nullptr},
          {up, nullptr},
          {up, nullptr},  // the rate editor answers Up
          {right,
           [&] {
             // A mode change relabels item 1 and switches items 3 and 9 between option and number
             // forms, while each form keeps its own value: stepping back from Manual to Wheel must
             // bring back "Hor-10 m" and "Positive".
             EXPECT_EQ(value(m, 0), pad("Wheel"));
             EXPECT_EQ(m.frameText(4, 3, 21), "Wheel Inc: 0.200     ");
             EXPECT_EQ(value(m, 9), pad("Positive"));
           }},
          {right,
           [&] {
             EXPECT_EQ(value(m, 0), pad("Manual"));
             EXPECT_TRUE(m.reverse(3, 14));
             EXPECT_EQ(m.frameText(4, 3, 21), "Samp/Rdg : 1         ");
             // Manual shows the KV40 dipole as a number counted from 1, so index 3, "Hor-10 m" in
             // the other modes, reads 4. The saved file holds the index 3.
             EXPECT_EQ(value(m, 3), pad("4"));
             EXPECT_EQ(value(m, 9), pad("1.00"));
             EXPECT_FALSE(m.reverse(12, 14));
           }},
          {left,
           [&] {
             EXPECT_EQ(m.frameText(4, 3, 21), "Wheel Inc: 0.200     ");
             EXPECT_EQ(value(m, 3), pad("Hor-10 m"));
             EXPECT_EQ(value(m, 9), pad("Positive"));
           }},
          {right, nullptr},
          // Up to item 9, now a number field of the Manual mode.
          {up, [&] { EXPECT_EQ(m.frameText(12, 14, 9), "1.00     "); }},
          {f1, nullptr},
      });
  EXPECT_EQ(instrumentMode, 2);
  EXPECT_EQ(instrumentModeSav, 2);
  EXPECT_EQ(dipole, 3);
  // The twelve lines of a setup file in order: mode, component, dipole, wheel increment, time
  // interval, samples per reading, line name, line increment, sequence, direction, start station,
  // station increment. The built-in line name is written with its trailing blanks.
  EXPECT_EQ(m.readFile("SUR400.INI"),
            dosLines({"2", "2", "3", "0.200000", "0.200000", "1", "0       ", "1.000000", "0", "3",
                      "0.000000", "1.000000"}));
}

// Option limits by family and mode: the texts each Right (or Left) shows.
struct LimitCase {
  const char* variant;
  int surveynumber;  // 0 opens in Auto, 5 in Manual (built-in setups)
  int item;
  std::vector<std::string> shown;  // before the first key, then after each
  Key key;
};

TEST(SurveySetup, OptionLimitsByFamilyAndMode) {
  // The expected texts also fix the index order. In Manual, the KV50D component goes Both,
  // Inphase, Conduct. on Right, which are indices 0, 1 and 2. A text that repeats after a key,
  // such as "Both", "Both", means that the limits leave nothing else to choose.
  const LimitCase cases[] = {
      {"KV20pro", 0, 2, {"Both", "Inphase", "Both"}, right},
      {"KV20pro", 0, 3, {"Vertical", "Horizontal", "Vertical"}, right},
      {"KV20pro", 5, 3, {"Both", "Vertical", "Horizontal", "Both"}, right},
      {"KV20Spro", 0, 3, {"Vertical", "Horizontal", "Vertical"}, left},
      {"KV50Bpro", 0, 2, {"Both", "Both"}, right},
      {"KV50Bpro", 5, 3, {"Both", "Horizontal", "Vertical"}, left},
      {"KV50Dpro", 0, 2, {"Conduct.", "Inphase", "Conduct."}, right},
      {"KV50Dpro", 0, 3, {"Both", "Both"}, right},
      {"KV50Dpro", 5, 2, {"Both", "Inphase", "Conduct.", "Both"}, right},
      {"KV50Dpro", 5, 3, {"Both", "Both"}, left},
      {"KV50pro", 0, 2, {"Conduct.", "Inphase", "Conduct."}, left},
      {"KV50pro", 5, 2, {"Both", "Conduct.", "Inphase"}, left},
      {"KV40pro", 5, 3, {"1", "2", "3", "4", "5", "6", "1"}, right},
      {"KV40pro", 5, 2, {"Conduct.", "Conduct."}, right},
      {"KV70pro", 0, 3, {"N/A     ", "N/A     ", "N/A     "}, right},
      {"KV70pro", 5, 3, {"N/A     ", "N/A     "}, left},
      {"KV70pro", 0, 2, {"Both", "Both"}, left},
      {"FLO20pro", 0, 3, {"Vertical", "Vertical"}, right},
      {"KV40pro", 0, 6, {"Alternate", "One Way", "Alternate"}, right},
      {"KV40pro", 0, 7, {"East", "West", "South", "North", "East"}, right},
      {"KV40pro", 0, 9, {"Positive", "Negative", "Positive"}, left},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " menu " + std::to_string(c.surveynumber) + " item " +
                 std::to_string(c.item));
    LoggerMachine m(c.variant);
    start();
    std::vector<Step> steps;
    // Down k times reaches item k >= 2 (the rate editor answers the second).
    for (int k = 0; k < c.item; ++k) steps.push_back({down, nullptr});
    // The check for text i hangs on the latest key scripted, and another key is added only if a
    // text follows. For the first case this gives Down, Down (Both), Right (Inphase), Right
    // (Both), F2. The item must be at least 1, or there would be no step to hang the first check
    // on.
    for (size_t i = 0; i < c.shown.size(); ++i) {
      const std::string want = c.shown[i];
      const int item = c.item;
      // The text and item are captured by value because both locals are gone by the time run()
      // plays the script.
      steps.back().check = [&m, want, item] {
        EXPECT_EQ(value(m, item), pad(want));
        EXPECT_TRUE(m.reverse(3 + item, 14));
      };
      if (i + 1 < c.shown.size()) steps.push_back({c.key, nullptr});
    }
    steps.push_back({f2, nullptr});
    run(m, c.surveynumber, steps);
  }
}

// Leaving Manual moves values outside the new limits into them; preset 5
// opens in Manual with the family's built-in component and dipole.
struct LeaveManualCase {
  const char* variant;
  const char* component;
  const char* dipole;
  int componentIdx, dipoleIdx;
};

TEST(SurveySetup, LeavingManualMovesIntoTheLimits) {
  // Values do not simply move to the nearest limit. The KV50 opens preset 5 with component Both,
  // index 0; Auto allows 1 and 2, and the menu lands on 2, "Conduct.". The KV20 dipole Both, index
  // 2, lands on 0, "Vertical", although 1 is allowed too.
  const LeaveManualCase cases[] = {
      {"KV20pro", "Both", "Vertical", 0, 0},     {"KV50Bpro", "Both", "Vertical", 0, 0},
      {"KV50Dpro", "Conduct.", "Both", 2, 2},    {"KV50pro", "Conduct.", "Vertical", 2, 0},
      {"KV40pro", "Conduct.", "Ver-10 m", 2, 0}, {"KV70pro", "Both", "N/A     ", 0, 0},
      {"FLO20pro", "Both", "Vertical", 0, 0},
  };
  for (const LeaveManualCase& c : cases) {
    SCOPED_TRACE(c.variant);
    LoggerMachine m(c.variant);
    start();
    run(m, 5,
        {{right,
          [&] {
            // Right from Manual, the last mode, wraps round to Auto, the first.
            EXPECT_EQ(value(m, 0), pad("Auto"));
            EXPECT_EQ(m.frameText(4, 3, 10), "Reading/s:");
            EXPECT_EQ(value(m, 1), pad("2.00"));  // preset 5 reads every 0.5 s
            EXPECT_EQ(value(m, 2), pad(c.component));
            EXPECT_EQ(value(m, 3), pad(c.dipole));
            EXPECT_EQ(value(m, 9), pad("Negative"));  // the Manual index of a number item
          }},
         {f1, nullptr}});
    EXPECT_EQ(component, c.componentIdx);
    EXPECT_EQ(dipole, c.dipoleIdx);
    EXPECT_EQ(instrumentMode, 0);
    // In Auto the station increment is only a direction, so accepting "Negative" stores exactly
    // -1.
    EXPECT_FLOAT_EQ(stationInc, -1.0f);
  }
}

TEST(SurveySetup, StoredIndexOutsideTheLimitsIsShownUntilStepped) {
  // Auto-mode setups 0 as a hand-edited file may hold them: the KV20 dipole
  // "Both", the KV40 component "Both".
  struct Case {
    const char* variant;
    const char* file;
    const char* component;
    const char* dipole;
    int item;
    const char* before;
    Key key;
    const char* after;
  };
  // Stepping starts from the stored index and then obeys the limits. The KV20 dipole 2 goes Left
  // to 1, "Horizontal", and Right past the end to 0, "Vertical". The KV40 component has a single
  // allowed value in Auto, so both keys lead to "Conduct.".
  const Case cases[] = {
      {"KV20pro", "SUR200.INI", "0", "2", 3, "Both", right, "Vertical"},
      {"KV20pro", "SUR200.INI", "0", "2", 3, "Both", left, "Horizontal"},
      {"KV40pro", "SUR400.INI", "0", "0", 2, "Both", right, "Conduct."},
      {"KV40pro", "SUR400.INI", "0", "0", 2, "Both", left, "Conduct."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " item " + std::to_string(c.item));
    LoggerMachine m(c.variant);
    start();
    // The first line, 0, selects Auto, the mode whose limits the stored values break. Component
    // and dipole are the second and third lines.
    m.writeFile(c.file, dosLines({"0", c.component, c.dipole, "0.2", "0.2", "1", "0", "1.0", "0",
                                  "3", "0.0", "1.0"}));
    std::vector<Step> steps;
    for (int k = 0; k < c.item; ++k) steps.push_back({down, nullptr});
    steps.back().check = [&] { EXPECT_EQ(value(m, c.item), pad(c.before)); };
    steps.push_back({c.key, [&] { EXPECT_EQ(value(m, c.item), pad(c.after)); }});
    steps.push_back({f2, nullptr});
    run(m, 0, steps);
  }
}

// A reading of no samples cannot be made: 0.5 passes the field's check (a
// number above 0) and is stored as 1, in memory and on disk.
TEST(SurveySetup, SampRdgTypedBelowOneIsStoredAsOne) {
  LoggerMachine m("KV40pro");
  start();
  // Mode 2 on the first line opens the menu in Manual, where item 1 is Samp/Rdg; one Down then
  // opens its editor on the stored 7.
  m.writeFile("SUR400.INI", dosLines({"2", "2", "0", "0.200000", "0.200000", "7", "A", "1.000000",
                                      "0", "3", "0.000000", "1.000000"}));
  m.keys({down});
  m.snapshot([&] { EXPECT_EQ(m.frameText(4, 3, 14), "Samp/Rdg : 7  "); });
  m.keys({'0', '.', '5'});
  m.snapshot([&] { EXPECT_EQ(m.frameText(4, 14, 3), "0.5"); });
  m.keys({f1});
  setupSurveyTable(0);
  EXPECT_EQ(sampperread, 1);
  const std::string head = dosLines({"2", "2", "0", "0.200000", "0.200000", "1"});
  EXPECT_EQ(m.readFile("SUR400.INI").substr(0, head.size()), head);
}

TEST(SurveySetup, AcceptedValues) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::function<void(const LoggerMachine&)> check;
  };
  // Typing overwrites the field from its first cell and leaves the rest. A 4 over "5.00" gives
  // "4.00", a rate of 4 and so 0.25 s. "-3" over "0.00" gives "-300", and the two Del keys remove
  // the zeros to leave "-3".
  const Case cases[] = {
      {"Samp/Rdg typed as 250 is kept as 100",
       {right, right, down, '2', '5', '0', f1},
       [](const LoggerMachine& m) {
         EXPECT_EQ(sampperread, 100);
         const std::string head = dosLines({"2", "2", "0", "0.200000", "0.200000", "100"});
         EXPECT_EQ(m.readFile("SUR400.INI").substr(0, head.size()), head);
       }},
      {"Wheel, Negative, wheel increment 0.5",
       {right, down, '0', '.', '5', up, up, left, f1},
       [](const LoggerMachine& m) {
         EXPECT_FLOAT_EQ(wheelInc, 0.5f);
         // In Wheel mode the increment in memory is the sign times the wheel increment, here -1
         // times 0.5. The file keeps only the sign, so that reading it back can apply the wheel
         // increment once.
         EXPECT_FLOAT_EQ(stationInc, -0.5f);
         EXPECT_EQ(instrumentModeSav, 1);
         const std::string f = m.readFile("SUR400.INI");
         EXPECT_EQ(f.substr(f.size() - 11),
                   "\r\n-1.000000");  // the Wheel line: a sign, no line end
       }},
      {"a rate typed as 4 is an interval of 0.25 s",
       {down, '4', f1},
       [](const LoggerMachine&) { EXPECT_FLOAT_EQ(timeInc, 0.25f); }},
      {"line name, increment, sequence, direction and start station",
       {down, down,  down, down, 'L',  '7', down, '2', '.', '5',
        down, right, down, left, down, '-', '3',  del, del, f1},
       [](const LoggerMachine&) {
         EXPECT_STREQ(surLine, "L7");
         EXPECT_FLOAT_EQ(lineInc, 2.5f);
         EXPECT_EQ(sequence, 1);
         // Directions are stored as West 0, South 1, North 2 and East 3. Left from the built-in
         // East therefore gives North.
         EXPECT_EQ(lineDir, 2);
         EXPECT_FLOAT_EQ(startStation, -3.0f);
         EXPECT_FLOAT_EQ(currStation, -3.0f);
         EXPECT_EQ(startStationTag, 0);
         EXPECT_FLOAT_EQ(stationInc, 1.0f);
       }},
      {"Manual station increment typed as a number",
       {right, right, up, '-', '2', del, del, f1},
       [](const LoggerMachine&) { EXPECT_FLOAT_EQ(stationInc, -2.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    start();
    // Set beforehand so that finding 0 after F1 proves that accepting a start station clears it.
    startStationTag = 1;
    std::vector<Step> steps;
    for (const Key& k : c.keys) steps.push_back({k, nullptr});
    run(m, 0, steps);
    c.check(m);
  }
}

// An interval of 1000 s would show as 0.00 readings per second, a rate the
// menu cannot take; one of 1e20 s would overflow the run's clock.  The
// operator is told, in a box over the menu's place, before the menu shows
// the built-in rate; a damaged preset the same way, and each once.
TEST(SurveySetup, RateThatReadsAsZeroIsToldAndTakesTheBuiltInRate) {
  for (int n : {0, 4}) {
    SCOPED_TRACE(n);
    LoggerMachine m("KV40pro");
    start();
    const std::string file = "SUR40" + std::to_string(n) + ".INI";
    m.writeFile(file, dosLines({"0", "2", "0", "0.2", n == 0 ? "1000.0" : "1e20", "1", "0", "1.0",
                                "0", "3", "0.0", "1.0"}));
    const std::string rate = pad(n == 0 ? "5.00" : "2.00");
    const auto menu = [&] {
      EXPECT_EQ(value(m, 1), rate);
      EXPECT_FLOAT_EQ(timeInc, n == 0 ? 0.2f : 0.5f);
    };
    // The first look finds the box in front of the menu. The x only closes it, and the check tied
    // to that key then sees the menu with the replaced rate.
    run(m, n, {{'x', menu}, {f2, nullptr}}, [&] {
      EXPECT_EQ(m.frameText(11, 3, 20), "Bad settings lines: ");
      EXPECT_EQ(m.frameText(12, 3, 20), " " + file + " 5" + std::string(17 - file.size(), ' '));
      EXPECT_EQ(m.frameText(13, 3, 20), "built-in values used");
      EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
    });
    // Opened again with the file as it was: not told a second time.
    run(m, n, {{f2, nullptr}}, menu);
  }
}

TEST(SurveySetup, EscInTheEditorRestoresEscOnAnOptionCancels) {
  LoggerMachine m("KV40pro");
  start();
  run(m, 0,
      {{down, nullptr},
       {'9', [&] { EXPECT_EQ(m.frameText(4, 14, 4), "9.00"); }},
       {esc,
        [&] {
          EXPECT_EQ(m.frameText(4, 14, 9), "5.00     ");  // restored, the editor open again
          // Column 15 and not 14, because the cell under the cursor is not reversed while the
          // editor is open.
          EXPECT_TRUE(m.reverse(4, 15));
          EXPECT_EQ(m.frameText(13, 4, 18), kEditLabels);
        }},
       {'7', nullptr},
       {up, nullptr},  // takes the edited rate into the working copy
       {esc, nullptr}});
  // The 7 did reach the working copy when Up left the editor, so a menu that stored values on the
  // way would have about 0.143 s here.
  EXPECT_FLOAT_EQ(timeInc, 0.2f);  // cancelled: nothing stored
  EXPECT_FALSE(m.exists("SUR400.INI"));
}

TEST(SurveySetup, PresetWithoutFileF3SavesItF2ReloadsSetup0) {
  LoggerMachine m("KV40pro");
  start();
  const std::string setup0 = dosLines({"2", "2", "1", "0.200000", "0.250000", "3", "9", "1.000000",
                                       "1", "0", "7.000000", "2.000000"});
  m.writeFile("SUR400.INI", setup0);
  // Values that setup 0 does not hold, so that the reload on F2 shows: 99 must become the file's
  // start station 7 and the tag must go back to 0.
  currStation = 99.0f;
  startStationTag = 1;
  run(m, 3,
      {{f3,
        [&] {  // while the notice stands
          EXPECT_EQ(m.frameText(12, 3, 20), " M E N U  S A V E D ");
          EXPECT_TRUE(m.frameAttrIs(12, 3, 20, REVERSE));
          EXPECT_EQ(m.bells(), 1);
        }},
       {f2, nullptr}},
      [&] {
        EXPECT_EQ(m.frameText(1, 5, 15), " Setup Menu #3 ");
        EXPECT_EQ(m.frameText(15, 3, 20), "F1OK F2Cancel F3Save");
        EXPECT_TRUE(m.frameAttrIs(15, 17, 2, REVERSE));
        EXPECT_EQ(value(m, 1), pad("2.00"));  // preset 3: every 0.5 s
      });
  // The notice had covered the row of item 9. The row must be redrawn when it ends, and it can
  // still be read here because the menu leaves its last screen standing.
  EXPECT_EQ(m.frameText(12, 3, 20), "Stn Incr : Positive ");
  EXPECT_EQ(m.readFile("SUR403.INI"),
            dosLines({"0", "2", "0", "0.100000", "0.500000", "1", "0       ", "1.000000", "0", "3",
                      "0.000000", "1.000000"}));
  // Saving preset 3 writes SUR403.INI only; setup 0 on disk must stay byte for byte as it was.
  EXPECT_EQ(m.readFile("SUR400.INI"), setup0);
  // Setup 0 as last saved, at its start station.
  EXPECT_EQ(instrumentMode, 2);
  EXPECT_FLOAT_EQ(timeInc, 0.25f);
  EXPECT_STREQ(surLine, "9");
  EXPECT_FLOAT_EQ(currStation, 7.0f);
  EXPECT_EQ(startStationTag, 0);
}

TEST(SurveySetup, F3SavesNothingOutsideThePresetMenus) {
  struct Case {
    int surveynumber;
    std::vector<Key> toOption;  // to an option item, where the menu has the keys
    const char* row12;
  };
  // The new-line menu opens in the line name editor. Two Downs pass the line increment and reach
  // Sequence, an option item, where F3 goes to the menu itself and not to an editor.
  const Case cases[] = {
      {0, {}, "Stn Incr : Positive "},             // on the mode
      {-1, {down, down}, "Stn Incr : Negative "},  // on Sequence; the line runs back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surveynumber);
    LoggerMachine m("KV40pro");
    start();
    std::vector<Step> steps;
    for (const Key& k : c.toOption) steps.push_back({k, nullptr});
    steps.push_back({f3, [&] {
                       EXPECT_EQ(m.frameText(12, 3, 20), c.row12);
                       EXPECT_EQ(m.bells(), 0);
                     }});
    steps.push_back({f2, nullptr});
    run(m, c.surveynumber, steps);
    EXPECT_TRUE(std::filesystem::is_empty(m.dir())) << "no setup file of any number";
  }
}

TEST(SurveySetup, PresetThatCannotBeWrittenIsNotReportedSaved) {
  LoggerMachine m("KV40pro");
  start();
  std::filesystem::create_directory(m.path("SUR407.INI"));  // no file can take its name
  run(m, 7,
      {{f3,
        [&] {
          // The bell sounds once here as it does after a successful save, so the text is what
          // tells the operator the two apart.
          EXPECT_EQ(m.frameText(12, 3, 20), "  N O T  S A V E D  ");
          EXPECT_TRUE(m.frameAttrIs(12, 3, 20, REVERSE));
          EXPECT_EQ(m.bells(), 1);
        }},
       {f2, nullptr}});
  EXPECT_EQ(m.frameText(12, 3, 20), "Stn Incr : 1.00     ");  // preset 7 is a Manual one
}

// The globals a logging run may hold when it opens the new-line menu.
void lineState(int mode, const char* line, float inc, int seq, int dir, float stnInc) {
  instrumentModeSav = instrumentMode = mode;
  std::memset(surLine, 0, sizeof surLine);
  // Copies at most one character less than the array holds. After the memset the last byte stays
  // 0, so the name is terminated however long the argument is.
  std::strncpy(surLine, line, sizeof surLine - 1);
  lineInc = inc;
  sequence = seq;
  lineDir = dir;
  stationInc = stnInc;
  wheelInc = 0.5f;
  startStation = 0.0f;
  currStation = 25.0f;
}

TEST(NewLineMenu, AlternateLineRunsBackAndF2RestoresTheName) {
  LoggerMachine m("KV40pro");
  start();
  lineState(0, "3", 1.0f, 0, 3, 1.0f);
  run(m, -1, {{f2, nullptr}}, [&] {
    EXPECT_EQ(m.frameText(1, 1, 24), "\xC9\xCD\xCD\xCD New Line Menu \xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(m.frameText(3, 3, 21), "Last Line: 3         ");
    EXPECT_EQ(m.frameText(4, 3, 21), "Last Stn : 25.00     ");
    EXPECT_EQ(m.frameText(5, 2, 22), std::string(22, ' '));  // component and dipole not shown
    EXPECT_EQ(m.frameText(6, 2, 22), std::string(22, ' '));
    EXPECT_EQ(m.frameText(7, 3, 20), "Surv Line: 4        ");  // the editor has it
    EXPECT_TRUE(m.frameAttrIs(7, 15, 8, REVERSE));
    EXPECT_EQ(m.frameText(13, 4, 18), kEditLabels);
    EXPECT_EQ(value(m, 7), pad("West"));
    EXPECT_EQ(value(m, 8), pad("25.00"));
    EXPECT_EQ(value(m, 9), pad("Negative"));
    // The global takes the next name while the menu is still open, so cancelling has to put the
    // old one back. The check after run() covers that.
    EXPECT_STREQ(surLine, "4");  // at once
  });
  EXPECT_STREQ(surLine, "3");
  EXPECT_EQ(lineDir, 3);
}

TEST(NewLineMenu, AcceptStoresWithoutSaving) {
  struct Case {
    const char* name;
    int mode, seq, dir;
    float stnInc;
    int wantDir;
    float wantStart, wantInc;
  };
  // Alternate turns the line round: East and West, or North and South, change places, the
  // increment changes sign, and the new line starts at the last station, 25. One Way keeps
  // direction and increment and starts again at the start station, 0.
  const Case cases[] = {
      {"Auto, Alternate", 0, 0, 3, 1.0f, 0, 25.0f, -1.0f},
      {"Wheel, Alternate", 1, 0, 1, 0.5f, 2, 25.0f, -0.5f},
      {"Manual, Alternate", 2, 0, 2, 2.5f, 1, 25.0f, -2.5f},
      {"Manual, One Way", 2, 1, 0, 2.5f, 0, 0.0f, 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    start();
    lineState(c.mode, "3", 1.0f, c.seq, c.dir, c.stnInc);
    startStationTag = 1;
    run(m, -1, {{f1, nullptr}});
    EXPECT_STREQ(surLine, "4");
    EXPECT_EQ(lineDir, c.wantDir);
    EXPECT_FLOAT_EQ(startStation, c.wantStart);
    EXPECT_FLOAT_EQ(currStation, c.wantStart);
    EXPECT_FLOAT_EQ(stationInc, c.wantInc);
    EXPECT_EQ(instrumentMode, c.mode);
    EXPECT_EQ(instrumentModeSav, c.mode);
    EXPECT_EQ(startStationTag, 0);
    EXPECT_FALSE(m.exists("SUR400.INI"));
  }
}

TEST(NewLineMenu, NextLineName) {
  struct Case {
    const char* last;
    float inc;
    const char* next;
  };
  // The width limit counts the sign and the point. "-1235.567" has nine characters and is taken,
  // while -10000.999 would need ten, so the old name stays. An exponent may be read, as in 7e3,
  // but the next name is written as a plain number.
  const Case cases[] = {
      {"3", 1.0f, "4"},
      {"2", 0.5f, "2.5"},
      {"0       ", 1.0f, "1"},  // the built-in name
      {"A1", 1.0f, "1"},        // not a number: reads as 0
      {"inf", 1.0f, "1"},
      {"0x10", 1.0f, "1"},
      {"1.5", 0.1f, "1.6"},
      {"2.6", 0.1f, "2.7"},
      {"-1", 1.0f, "0"},
      {"12345678", 1.0f, "12345679"},
      {"7e3", 1.0f, "7001"},
      {"-1234.567", -1.0f, "-1235.567"},
      // Refused: no rendering within nine characters; the name stays.
      {"99999999", 1.0f, "99999999"},     // 1e+08
      {"-9999.999", -1.0f, "-9999.999"},  // -10000.999
      {"1e30", 1.0f, "1e30"},
      {"0.00002", -0.00001f, "0.00002"},  // 1e-05
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.last) + " + " + std::to_string(c.inc));
    LoggerMachine m("KV40pro");
    start();
    lineState(0, c.last, c.inc, 1, 3, 1.0f);
    // F1 without typing, so the name accepted is the one the menu proposed. It is checked on the
    // screen and in the global.
    run(m, -1, {{f1, nullptr}},
        [&] { EXPECT_EQ(m.frameText(7, 14, static_cast<int>(std::strlen(c.next))), c.next); });
    EXPECT_STREQ(surLine, c.next);
  }
}

TEST(NewStationMenu, OnlyTheStartStationIsEditedF1SetsTheCurrentStation) {
  LoggerMachine m("KV40pro");
  start();
  startStation = 10.0f;
  currStation = 17.5f;
  startStationTag = 1;
  // Up and Down must both end here, because the start station is the only item this menu lets the
  // highlight reach.
  auto onStart = [&] {
    EXPECT_TRUE(m.frameAttrIs(11, 15, 8, REVERSE));  // the cursor cell is NORMAL
    EXPECT_EQ(m.frameText(13, 4, 18), kEditLabels);
  };
  run(m, -2,
      {{up, onStart},
       {down, onStart},
       {'4', nullptr},
       {'0', [&] { EXPECT_EQ(m.frameText(11, 14, 5), "40.00"); }},
       {f1, nullptr}},
      [&] {
        EXPECT_EQ(m.frameText(1, 1, 24), "\xC9\xCD\xCD New Station Menu \xCD\xCD\xBB");
        EXPECT_EQ(m.frameText(3, 3, 21), "Start Stn: 10.00     ");
        EXPECT_EQ(m.frameText(4, 3, 21), "Curr. Stn: 17.50     ");
        EXPECT_EQ(m.frameText(7, 3, 12), "Surv Line: 0");
        EXPECT_EQ(m.frameText(11, 3, 20), "Start Stn: 10.00    ");
        EXPECT_TRUE(m.frameAttrIs(7, 14, 1, NORMAL));
        onStart();
      });
  EXPECT_FLOAT_EQ(currStation, 40.0f);
  // The 40 typed into the Start Stn field goes to the current station alone. The start station of
  // the line keeps its 10, also in a refused save: no setup file appears.
  EXPECT_FLOAT_EQ(startStation, 10.0f);
  EXPECT_EQ(startStationTag, 0);
  EXPECT_FALSE(m.exists("SUR400.INI"));
}

TEST(NewStationMenu, CancelChangesNothing) {
  LoggerMachine m("KV40pro");
  start();
  startStation = 10.0f;
  currStation = 17.5f;
  startStationTag = 1;
  run(m, -2, {{'4', nullptr}, {f2, nullptr}});
  EXPECT_FLOAT_EQ(currStation, 17.5f);
  // The tag keeps its 1 on cancel, whereas F1 clears it, so the caller's state is left as it was
  // even though a digit had been typed.
  EXPECT_EQ(startStationTag, 1);
}

TEST(SurveySetup, DamagedGlobalsNeverIndexOutsideTheLists) {
  // The logging run's menus show the globals as they are.
  LoggerMachine m("KV40pro");
  start();
  // Each value breaks a different use: mode, component, dipole and direction as list indices, the
  // increment as text in a narrow field, the interval as a divisor, and the line name as a string
  // with no end to stop at.
  instrumentModeSav = 7;
  component = -4;
  dipole = 40;
  sequence = 0;
  lineDir = -1;
  stationInc = 1e30f;
  timeInc = 0.0f;
  std::memset(surLine, 'Z', sizeof surLine);  // no terminator
  run(m, -1, {{f1, nullptr}}, [&] {
    EXPECT_EQ(value(m, 7), pad("East"));  // held to West, then reversed
  });
  // The bounds are the ends of the lists: four directions and the six KV40 dipoles.
  EXPECT_GE(lineDir, 0);
  EXPECT_LE(lineDir, 3);
  EXPECT_GE(dipole, 0);
  EXPECT_LE(dipole, 5);
  EXPECT_EQ(timeInc, 0.0f);  // not divided by
  // Accepting must leave a terminated name of at most nine characters, although the array held no
  // terminator when the menu opened.
  EXPECT_LE(std::strlen(surLine), 9u);
}

}  // namespace

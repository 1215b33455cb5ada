// The preset list on the fake machine: its screen, the preset a choice
// opens, and what F3, F1 and F2 in the preset menu leave on disk and in the
// current setup.
#include "setup/presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "platform/console.h"
#include "setup/settings.h"
#include "shell/program.h"
#include "support/frame.h"
#include "support/logger_machine.h"

namespace {


std::string dosLines(std::vector<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// A setup 0 that differs from every built-in setup.
const std::string kSetup0 = dosLines({"1", "2", "4", "0.300000", "0.400000", "2", "L9", "2.000000",
                                      "1", "1", "5.000000", "1.000000"});

TEST(PresetList, ScreenAndEscOpensNothing) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  m.writeFile("SUR400.INI", kSetup0);
  bool seen = false;
  m.snapshot([&] {
    seen = true;
    std::vector<std::string> rows(16, side(std::string(22, ' ')));
    rows[0] = "\xC9 Preset Survey SetUps \xBB";
    for (int i = 0; i < 10; ++i) rows[2 + i] = row(5, "Survey Setup #" + std::to_string(i + 1));
    rows[13] = row(8, "\x18\x19Select ");
    rows[14] = row(3, "EscCancel\x11\xD9 Execute");
    rows[15] = "\xC8" + H + "\xBC";
    for (int r = 0; r < 16; ++r)
      EXPECT_EQ(m.frameText(r + 1, 1, 24), rows[r]) << "frame row " << r + 1;
    EXPECT_TRUE(m.frameAttrIs(3, 5, 15, REVERSE));
    EXPECT_TRUE(m.frameAttrIs(4, 5, 15, NORMAL));
    EXPECT_TRUE(m.frameAttrIs(14, 8, 2, REVERSE));
    EXPECT_TRUE(m.frameAttrIs(15, 3, 3, REVERSE));
    EXPECT_TRUE(m.frameAttrIs(15, 12, 2, REVERSE));
  });
  m.keys({down, esc});
  presetSetup();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(m.scriptDone());
  // No preset menu ran: nothing loaded, nothing written.
  EXPECT_EQ(instrumentMode, 0);
  EXPECT_EQ(m.readFile("SUR400.INI"), kSetup0);
  EXPECT_FALSE(m.exists("SUR401.INI"));
  EXPECT_FALSE(m.exists("SUR402.INI"));
}

TEST(PresetList, Preset5OpensInManualWithOneSample) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  bool seen = false;
  m.keys({down, down, down, down, enter});
  m.snapshot([&] {
    seen = true;
    EXPECT_EQ(m.frameText(1, 5, 15), " Setup Menu #5 ");
    EXPECT_EQ(m.frameText(3, 3, 21), "KV40 Mode: Manual    ");
    EXPECT_EQ(m.frameText(4, 3, 21), "Samp/Rdg : 1         ");
    EXPECT_EQ(m.frameText(6, 3, 21), "Config.  : 1         ");
  });
  m.keys({f2});
  presetSetup();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(m.exists("SUR405.INI"));
}

TEST(PresetList, Preset10SavedWithF3ThenCancelled) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  m.writeFile("SUR400.INI", kSetup0);
  m.keys({up, enter, f3, f2});  // Up wraps to the last item
  presetSetup();
  EXPECT_TRUE(m.scriptDone());
  EXPECT_EQ(m.readFile("SUR4010.INI"),
            dosLines({"2", "2", "0", "0.200000", "0.200000", "1", "0       ", "1.000000", "1", "3",
                      "0.000000", "1.000000"}));
  // The current setup is setup 0 as last saved.
  EXPECT_EQ(m.readFile("SUR400.INI"), kSetup0);
  EXPECT_EQ(instrumentMode, 1);
  EXPECT_EQ(dipole, 4);
  EXPECT_STREQ(surLine, "L9");
  EXPECT_FLOAT_EQ(stationInc, 0.3f);  // Wheel: the sign times the wheel increment
  EXPECT_FLOAT_EQ(currStation, 5.0f);
}

TEST(PresetList, Preset2AcceptedBecomesSetup0) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  m.writeFile("SUR400.INI", kSetup0);
  m.keys({down, enter, f1});
  presetSetup();
  EXPECT_TRUE(m.scriptDone());
  EXPECT_EQ(m.readFile("SUR400.INI"),
            dosLines({"0", "2", "0", "0.650000", "0.200000", "1", "0       ", "1.000000", "0", "3",
                      "0.000000", "1.000000"}));
  EXPECT_FALSE(m.exists("SUR402.INI"));
  // The next start loads it as setup 0.
  resetState();
  readsurvey(0, 0);
  EXPECT_FLOAT_EQ(wheelInc, 0.65f);
  EXPECT_EQ(instrumentModeSav, 0);
}

}  // namespace

// The fake machine with the logger on it: a variant's build values applied,
// the program-wide state at its initial values, the console of the target's
// size, and frame-position reads for the screens.
//
//   LoggerMachine m("KV40pro");
//   m.keys({down, enter, esc});
//   m.snapshot([&] { EXPECT_EQ(m.frameText(12, 3, 20), "  Create Data File  "); });
//   runProgram();
#pragma once

#include <ostream>

#include "core/state.h"
#include "platform/fake/fake_machine.h"

// The program-wide state and the state every module registered
// (registerReset) at its initial values, as at the start of a program run.
class LoggerMachine : public FakeMachine {
 public:
  explicit LoggerMachine(const char* variant = "KV40pro");

  // Frame position, 1-based, shifted by rowmove and colmove.
  std::string frameText(int row, int col, int len) const;
  int frameAttr(int row, int col) const;
  bool reverse(int row, int col) const { return frameAttr(row, col) == 112; }
  // True when every cell of the frame row from col for len cells has attr.
  bool frameAttrIs(int row, int col, int len, int attr) const;
};

// Runs the program's main flow (start-up, menus, exit steps) on the
// installed fake machine.  Returns normally when the program exits.
void runProgram();

// The settings records field by field in test messages.
void PrintTo(const LoggerSettings& s, std::ostream* os);
void PrintTo(const SurveySetup& s, std::ostream* os);

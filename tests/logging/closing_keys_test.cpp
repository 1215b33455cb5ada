// The key an operator presses to close a box that has already closed
// itself: the comment at its 11th character, the memory figures after
// their time, the graphic New Station at its 8th digit.  Within half a
// second of the close it is dropped with the bell; later, or after a box the
// operator closed, it is a run command again (Enter starts the recording).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/state.h"
#include "logging/logging.h"
#include "serial/gps.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "ui/keys.h"

namespace {

// The time (HHMMSShh) of the first reading record of a run's file, "" when
// none.
std::string firstReadingTime(const std::string& file) {
  for (size_t i = 0; i + 22 <= file.size(); i += 22)
    if (file[i] == 'T') return file.substr(i + 13, 8);
  return "";
}

struct Case {
  const char* name;
  bool graphic;
  std::function<void(LoggerMachine&)> box;  // opens and closes the box by 2400 ms
  int64_t closedAt;                         // when the box closed
  int64_t enterAfter;                       // the Enter, ms after the close
  bool dropped;
};

void comment11(LoggerMachine& m) {
  m.keysAt(2000, {f3});
  m.keysAt(2400, {'G', 'r', 'a', 's', 's', ' ', 'l', 'a', 'n', 'd', 's'});  // the 11th closes it
}

const Case kCases[] = {
    {"CommentClosedItselfKeyAt200ms", false, comment11, 2400, 200, true},
    {"CommentClosedItselfKeyAt600ms", false, comment11, 2400, 600, false},
    {"CommentClosedByEnterKeyAt200ms", false,
     [](LoggerMachine& m) {
       m.keysAt(2000, {f3});
       m.keysAt(2400, {'H', 'I', enter});
     },
     2400, 200, false},
    {"GraphicCommentClosedItselfKeyAt200ms", true, comment11, 2400, 200, true},
    {"GraphicCommentClosedByEnterKeyAt200ms", true,
     [](LoggerMachine& m) {
       m.keysAt(2000, {f3});
       m.keysAt(2400, {'H', 'I', enter});
     },
     2400, 200, false},
    // Shown for three seconds.
    {"MemoryKeyAt200ms", false, [](LoggerMachine& m) { m.keysAt(2000, {'m'}); }, 5000, 200, true},
    {"MemoryKeyAt600ms", false, [](LoggerMachine& m) { m.keysAt(2000, {'m'}); }, 5000, 600, false},
    {"GraphicMemoryKeyAt200ms", true, [](LoggerMachine& m) { m.keysAt(2000, {'m'}); }, 5000, 200, true},
    // The eighth digit ends the entry.
    {"GraphicStationEighthDigitKeyAt200ms", true,
     [](LoggerMachine& m) {
       m.keysAt(2000, {f2});
       m.keysAt(2400, {'1', '2', '3', '4', '5', '.', '5', '0'});
     },
     2400, 200, true},
    {"GraphicStationClosedByEnterKeyAt200ms", true,
     [](LoggerMachine& m) {
       m.keysAt(2000, {f2});
       m.keysAt(2400, {'1', '2', enter});
     },
     2400, 200, false},
};

class ClosingKeys : public ::testing::TestWithParam<int> {};

TEST_P(ClosingKeys, AKeyRightAfterABoxClosedItselfIsDropped) {
  const Case& c = kCases[GetParam()];
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "TEST.R40");
  resetGpsReader();
  instrumentMode = instrumentModeSav = 0;  // Auto
  displayType = c.graphic ? 1 : 0;
  rmin = 0;
  rmax = 100;
  for (int i = 0; i < 150; ++i) m.port(0).bytesAt(30 + 100 * i, "T4-0100\r\n");
  c.box(m);
  const int64_t enterAt = c.closedAt + c.enterAfter;
  int bellsBefore = -1;
  m.callAt(enterAt - 50, [&] { bellsBefore = m.bells(); });
  m.keysAt(enterAt, {enter});
  m.callAt(enterAt + 100, [&] { EXPECT_EQ(m.bells() - bellsBefore, c.dropped ? 1 : 0) << "the bell of a dropped key"; });
  // Enter again a second later: the run takes keys as before.
  const int64_t secondAt = enterAt + 1000;
  m.keysAt(secondAt, {enter});
  m.keysAt(secondAt + 1000, {'p'});
  m.keysAt(secondAt + 1500, {f5});
  m.keysAt(secondAt + 1700, {'y'});
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    FAIL() << "busy loop: " << b.where << " at " << m.now() << " ms";
  } catch (const ScriptExhausted&) {
    FAIL() << "the run was still going at " << m.now() << " ms\n" << m.dump();
  }
  // Enter is answered as the stand-by's interval ends with the line after
  // it, and empties the line in hand: the first reading is the line after
  // that one, read by the evaluation, at the time it came.
  const int64_t started = c.dropped ? secondAt : enterAt;
  const int64_t line = (started - 30) / 100 * 100 + 230;
  char want[16];
  std::snprintf(want, sizeof want, "10%02d%02d%02d", static_cast<int>(line / 60000 % 60),
                static_cast<int>(line / 1000 % 60), static_cast<int>(line / 10 % 100));
  EXPECT_EQ(firstReadingTime(m.readFile("TEST.R40")), want);
}

INSTANTIATE_TEST_SUITE_P(Boxes, ClosingKeys, ::testing::Range(0, static_cast<int>(sizeof kCases / sizeof kCases[0])),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(kCases[i.param].name); });

}  // namespace

// What the live fields of one reading cost the logging screen: the value
// lines, station, gain, dipole and marker of displayData, on the text screen
// and on the graphic screen, for a run of readings whose conductivity
// wanders as ground does (the separation, gain and dipole stay).  A plain
// loop of a fixed count, so that callgrind's instruction counts divide by
// the number of readings:
//
//   valgrind --tool=callgrind --toggle-collect='displayData*' build/bench/display_bench text 100000
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/state.h"
#include "display/graphdisplay.h"
#include "display/textdisplay.h"
#include "logging/logging.h"
#include "logging/run.h"
#include "platform/graphics.h"
#include "shell/program.h"
#include "support/logger_machine.h"

int main(int argc, char** argv) {
  const bool graphic = argc > 1 && std::strcmp(argv[1], "graphic") == 0;
  const long count = argc > 2 ? std::atol(argv[2]) : 100000;
  LoggerMachine m("KV40pro");
  m.busyLimit = INT_MAX;
  Pro4000_AutoPanOff();
  manual = 1;
  numofread = 1;
  stationInc = 1.0f;
  currStation = 0.0f;
  rmin = 0.0f;
  rmax = 100.0f;
  if (graphic) {
    openGraphics();
    graphScreen(1);
  } else {
    loggingScreen(1);
  }
  // A profile that wanders: a slow swing plus a little jitter, in the
  // instrument's 0.01 mS/m steps.
  unsigned seed = 12345;
  float cond = 25.0f;
  for (long i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int step = static_cast<int>((seed >> 16) % 7) - 3;
    cond += step * 0.01f;
    if (cond < 1.0f || cond > 99.0f) cond = 25.0f;
    ++ireading;
    displayData(1, cond, 20.0f, 100, 'N', 'V', 2);
  }
  if (graphic) closeGraphics();
  std::printf("%ld readings, station %.2f\n", count, currStation);
  return 0;
}

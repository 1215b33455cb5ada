// The built-in survey setups 0..10 of every family.
#include "core/setups.h"

#include <cstring>

#include "core/state.h"

namespace {

// The built-in survey setups 0..10.
struct Setup {
  int instrumentMode;
  float wheelInc;
  float timeInc;
  int sequence;
};
// The row index is the setup number, so the order of the rows matters. Setups 0 to 4 are Auto and
// 5 to 10 Manual; only setup 10 runs its lines One Way.
const Setup kSetups[11] = {
    {0, 0.2f, 0.2f, 0},   {0, 0.2f, 0.2f, 0}, {0, 0.65f, 0.2f, 0}, {0, 0.1f, 0.5f, 0},
    {0, 0.32f, 0.5f, 0},  {2, 0.2f, 0.5f, 0}, {2, 0.2f, 0.25f, 0}, {2, 0.2f, 0.2f, 0},
    {2, 0.2f, 0.125f, 0}, {2, 0.2f, 0.2f, 0}, {2, 0.2f, 0.2f, 1},
};

// (component, dipole) by setup and family.
struct CompDip {
  int component, dipole;
};
// Must match the range of mk2, which picks the column: a family added without its column entries
// would read {0, 0}, Both and Vertical.
const int FAMILIES = 7;
//                          KV20    KV50B   KV50D   KV50    KV40    KV70    FLO20
const CompDip kCompDip[11][FAMILIES] = {
    /* 0 */ {{0, 0}, {0, 0}, {2, 2}, {2, 0}, {2, 0}, {0, 0}, {0, 0}},
    /* 1 */ {{0, 0}, {0, 0}, {2, 2}, {2, 0}, {2, 0}, {0, 0}, {0, 0}},
    /* 2 */ {{0, 1}, {0, 1}, {1, 2}, {2, 1}, {2, 0}, {0, 0}, {0, 0}},
    /* 3 */ {{0, 0}, {0, 0}, {2, 2}, {2, 0}, {2, 0}, {0, 0}, {0, 0}},
    /* 4 */ {{0, 1}, {0, 1}, {1, 2}, {2, 1}, {2, 0}, {0, 0}, {0, 0}},
    /* 5 */ {{0, 2}, {0, 2}, {0, 2}, {0, 2}, {2, 0}, {0, 0}, {0, 0}},
    /* 6 */ {{0, 0}, {0, 0}, {0, 2}, {0, 0}, {2, 0}, {0, 0}, {0, 0}},
    /* 7 */ {{0, 1}, {0, 1}, {0, 2}, {0, 1}, {2, 0}, {0, 0}, {0, 0}},
    /* 8 */ {{0, 0}, {0, 0}, {2, 2}, {2, 0}, {2, 0}, {0, 0}, {0, 0}},
    /* 9 */ {{0, 1}, {0, 1}, {2, 2}, {2, 1}, {2, 0}, {0, 0}, {0, 0}},
    /* 10 */ {{1, 0}, {0, 0}, {1, 2}, {1, 0}, {2, 0}, {0, 0}, {0, 0}},
};

}  // namespace

// Writes through the references into surveySetup, so that one record changes. instrumentModeSav is
// not set here and keeps its value.
void initvalues(int n) {
  if (n < 0 || n > 10) return;  // no such setup: nothing changes
  const Setup& s = kSetups[n];
  instrumentMode = s.instrumentMode;
  wheelInc = s.wheelInc;
  timeInc = s.timeInc;
  sequence = s.sequence;
  // Guards the column index; outside 0..6 component and dipole stay as they were. Setup 2 with mk2
  // 2 gives {1, 2}: Inphase, both dipoles.
  if (mk2 >= 0 && mk2 < FAMILIES) {
    component = kCompDip[n][mk2].component;
    dipole = kCompDip[n][mk2].dipole;
  }
  sampperread = 1;
  surveyLine = 0.0f;
  // The copy below brings eight characters and no NUL; the zeros left in bytes 8 and 9 end the
  // name.
  std::memset(surLine, 0, sizeof surLine);
  std::memcpy(surLine, "0       ", 8);
  lineInc = 1.0f;
  lineDir = 3;  // East
  startStation = 0.0f;
  stationInc = 1.0f;
  currStation = 0.0f;
}

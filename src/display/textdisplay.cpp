// The text display of a run's readings: values, gain, dipole and marker on
// the logging screen, and the station count of every recorded reading.
#include "display/textdisplay.h"

#include <cstdio>

#include "core/families.h"
#include "core/state.h"
#include "datafile/stations.h"
#include "display/gpsstatus.h"
#include "display/graphdisplay.h"
#include "platform/console.h"
#include "platform/graphics.h"

namespace {

void at(int row, int col) { gotoxy(col + colmove, row + rowmove); }

// The two channel lines of the family (frame rows 7 and 8).
void channelLines(float cht, float chb, int compcurr) {
  const char* top = channelLineFormat(7, compcurr);
  if (top == nullptr) return;
  textattr(NORMAL);
  at(7, 4);
  cprintf(top, cht);
  at(8, 4);
  cprintf(channelLineFormat(8, compcurr), chb);
}

}  // namespace

// The GPS reader's status fields go to the run's screen.
namespace {
[[maybe_unused]] const bool gpsStatusInstalled = (installGpsStatus(), true);
}  // namespace

// The graphics mode is open only while a logging run shows its graph.
bool graphicShown() { return graphicsActive(); }

void displayData(int logg, float cht, float chb, int gain, char marker, char dip, int compcurr) {
  displayData(logg, slotsInState(cht, chb, gain, marker, dip, compcurr));
}

void displayData(int logg, const ChannelValues& v) {
  const float cht = v.cht, chb = v.chb;
  const int gain = v.gain, compcurr = v.compcurr;
  const char marker = v.mkr, dip = v.dip;
  const int startTag = startStationTag;  // as the reading found it
  const bool graphic = graphicShown() && logg != RUN_MONITOR;
  if (logg == RUN_RECORDING && manual == 1) {
    countReading();
    char t[16];
    if (graphic) {
      if (numofread > 1) {
        std::snprintf(t, sizeof t, "%1d", ireading);
        graphText(14, 2, t);
      }
      std::snprintf(t, sizeof t, "%9.2f", currStation);
      graphText(16, 2, t);
    } else {
      textattr(NORMAL);
      if (numofread > 1) {
        at(6, 7);
        cprintf("%1d", ireading);
      }
      at(6, 9);
      cprintf("%9.2f", currStation);
    }
  }
  if (graphic) {
    graphReading(logg, v, startTag);
    return;
  }

  textattr(NORMAL);
  if (mk2 < FAM_FLO20 && jd == 0) {
    at(9, 9);
    cprintf("%4d", gain);
  }
  if (mk2 != FAM_KV50D && mk2 != FAM_KV70) {
    at(10, 10);
    cprintf("%s", dip == 'V' ? "Vertical  " : "Horizontal");
  }
  channelLines(cht, chb, compcurr);
  // A Manual run's bit 6 is the trigger, never the marker.  The survey
  // setup's mode says so; the loop's own mode is 0 all through a Manual run.
  const char letter = instrumentModeSav == 2 ? 'N' : (marker == 'M' ? 'Y' : 'N');
  if (mk2 < FAM_FLO20) {
    at(12, 18);
    cprintf("%s", "Mkr:");
    at(12, 22);
    cprintf("%c", letter);
  }
}

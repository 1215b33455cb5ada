// The GPS status line's fields on the screen of a run: frame row 11 of the
// text screen, or the graphic screen's line above its last, in the layout
// of the field computer.  The GPS reader hands each field here.
#include "display/gpsstatus.h"

#include <cstdio>

#include "core/state.h"
#include "display/graphdisplay.h"
#include "display/textdisplay.h"
#include "platform/console.h"
#include "serial/gps.h"

namespace {

const int STATUS_ROW = 11;  // frame row of the GPS status line
// Columns of the fields: text screen (frame columns of frame row 11), the
// graphic screen of the Pro4000 and of the Allegro (console columns of row
// lastrow - 1).
const int kFieldCol[3][5] = {{3, 7, 9, 16, 22}, {9, 10, 11, 17, 23}, {19, 20, 22, 33, 39}};

bool onGraph(int logg) {
  return logg != RUN_MONITOR && graphicShown();
}

void field(int which, const char* text, bool graph) {
  if (which < GPS_FIX || which > GPS_SATS) return;
  if (graph) {
    graphText(kFieldCol[allegro ? 2 : 1][which], lastrow - 1, text);
    return;
  }
  gotoxy(kFieldCol[0][which] + colmove, STATUS_ROW + rowmove);
  textattr(NORMAL);
  cprintf("%s", text);
}

const GpsStatusView kView = {onGraph, field};

}  // namespace

void installGpsStatus() {
  setGpsStatusView(&kView);
}

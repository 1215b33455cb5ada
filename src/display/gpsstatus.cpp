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
#include "ui/numfmt.h"

namespace {

const int STATUS_ROW = 11;  // frame row of the GPS status line
// Columns of the fields: text screen (frame columns of frame row 11), the
// graphic screen of the Pro4000 and of the Allegro (console columns of row
// lastrow - 1).
// The mark of sentences not recorded takes the count's '#' (the Pro4000's
// graphic line has none: the free cell before "S").
const int kFieldCol[3][6] = {
    {3, 7, 9, 16, 22, 8}, {9, 10, 11, 17, 23, 21}, {19, 20, 22, 33, 39, 21}};

bool onGraph(int logg) {
  return logg != RUN_MONITOR && graphicShown();
}

bool known(int which) {
  return which >= GPS_FIX && which <= GPS_DROPS;
}

void field(int which, const char* text, bool graph) {
  if (!known(which)) return;
  if (graph) {
    graphText(kFieldCol[allegro ? 2 : 1][which], lastrow - 1, text);
    return;
  }
  gotoxy(kFieldCol[0][which] + colmove, STATUS_ROW + rowmove);
  textattr(NORMAL);
  cputs(text);
}

// The numbers last shown, per screen and field.
FieldCache shown[2][6];

void resetShown() {
  for (auto& screen : shown)
    for (FieldCache& c : screen) c = FieldCache();
}
[[maybe_unused]] const bool shownRegistered = registerReset(resetShown);

void fieldPlace(int which, bool graph, int* col, int* row) {
  if (graph) {
    *col = kFieldCol[allegro ? 2 : 1][which];
    *row = lastrow - 1;
  } else {
    *col = kFieldCol[0][which] + colmove;
    *row = STATUS_ROW + rowmove;
  }
}

bool unchanged(int which, uint64_t key, bool graph) {
  if (!known(which)) return false;
  int col = 0, row = 0;
  fieldPlace(which, graph, &col, &row);
  if (!graph) textattr(NORMAL);
  return fieldUnchanged(shown[graph][which], key, col, row, NORMAL);
}

void number(int which, uint64_t key, const char* text, int len, bool graph) {
  if (!known(which)) return;
  field(which, text, graph);
  int col = 0, row = 0;
  fieldPlace(which, graph, &col, &row);
  fieldDrawn(shown[graph][which], key, col, row, NORMAL, text, len);
}

const GpsStatusView kView = {onGraph, field, unchanged, number};

}  // namespace

void installGpsStatus() {
  setGpsStatusView(&kView);
}

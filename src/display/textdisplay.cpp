// The text display of a run's readings: values, gain, dipole and marker on
// the logging screen, and the station count of every recorded reading.
#include "display/textdisplay.h"

#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "display/graphdisplay.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "ui/numfmt.h"

namespace {

// The live fields of the text screen, each drawn again only when what it
// shows changes (or something wrote over it): most readings change one
// value and the station.
enum { C_INDEX, C_STATION, C_GAIN, C_DIPOLE, C_ROW7, C_ROW8, C_MARKER, C_COUNT };
FieldCache cache[C_COUNT];

void resetCache() {
  for (FieldCache& c : cache) c = FieldCache();
}
[[maybe_unused]] const bool registered = registerReset(resetCache);

// Writes text at frame (row, col) in NORMAL unless the field already shows
// it for this key.
void fixedText(int slot, uint64_t key, int row, int col, const char* text, int len) {
  const int x = col + colmove, y = row + rowmove;
  textattr(NORMAL);
  if (fieldUnchanged(cache[slot], key, x, y, NORMAL)) return;
  gotoxy(x, y);
  cputs(text);
  fieldDrawn(cache[slot], key, x, y, NORMAL, text, len);
}

void blankText(int slot, uint32_t id, int row, int col, const char* text) {
  fixedText(slot, fieldKey(0.0f, id), row, col, text, static_cast<int>(std::strlen(text)));
}

// label, the value as "%<width>.<prec>f", unit; id tells the label and
// format apart for the cache.
void valueText(int slot, uint32_t id, int row, int col, const char* label, float v, int width,
               int prec, const char* unit) {
  const uint64_t key = fieldKey(v, id);
  const int x = col + colmove, y = row + rowmove;
  textattr(NORMAL);
  if (fieldUnchanged(cache[slot], key, x, y, NORMAL)) return;
  char t[NUMFMT_MAX + 32];
  const size_t ll = std::strlen(label), ul = std::strlen(unit);
  std::memcpy(t, label, ll);
  int n = static_cast<int>(ll) + fmtFixed(t + ll, v, width, prec);
  std::memcpy(t + n, unit, ul + 1);
  n += static_cast<int>(ul);
  gotoxy(x, y);
  cputs(t);
  fieldDrawn(cache[slot], key, x, y, NORMAL, t, n);
}

// The station advance: a station's readings are complete when ireading has
// reached numofread; the first reading after a line or station start stays
// on that station (startStationTag is 0 then).
void countReading() {
  if (ireading >= numofread) {
    if (startStationTag == 1) currStation += stationInc;
    ireading = 0;
  }
  startStationTag = 1;
}

// The two channel lines of the family (frame rows 7 and 8).
void channelLines(float cht, float chb, int compcurr) {
  switch (mk2) {
    case FAM_KV20:
      if (component == 0)
        valueText(C_ROW7, 1, 7, 4, "Cond:", cht, 9, 2, " mS/m");
      else
        blankText(C_ROW7, 2, 7, 4, "                   ");
      valueText(C_ROW8, 3, 8, 4, "Inph:", chb, 9, 2, " ppt");
      break;
    case FAM_KV50B:
      valueText(C_ROW7, 4, 7, 4, "Cond:", cht, 9, 2, " mS/m");
      valueText(C_ROW8, 5, 8, 4, "Inph:", chb, 9, 2, " ppt");
      break;
    case FAM_KV50D:
      if (compcurr == 2)
        valueText(C_ROW7, 6, 7, 4, "C/V :", cht, 9, 2, " mS/m");
      else
        valueText(C_ROW7, 7, 7, 4, "I/V :", cht, 9, 2, " ppt ");
      if (compcurr == 2)
        valueText(C_ROW8, 8, 8, 4, "C/H :", chb, 9, 2, " mS/m");
      else
        valueText(C_ROW8, 9, 8, 4, "I/H :", chb, 9, 2, " ppt ");
      break;
    case FAM_KV50:
      if (compcurr == 2)
        valueText(C_ROW7, 10, 7, 4, "Cond:", cht, 9, 2, " mS/m");
      else
        blankText(C_ROW7, 11, 7, 4, "                   ");
      if (compcurr == 2)
        blankText(C_ROW8, 12, 8, 4, "                  ");
      else
        valueText(C_ROW8, 13, 8, 4, "Inph:", chb, 9, 2, " ppt");
      break;
    case FAM_KV40:
      valueText(C_ROW7, 14, 7, 4, "Cond:", cht, 9, 2, " mS/m");
      valueText(C_ROW8, 15, 8, 4, "Separation: ", chb, 2, 0, " m");
      break;
    case FAM_KV70:
      valueText(C_ROW7, 16, 7, 4, "Quad:", cht, 9, 1, " mV  ");
      valueText(C_ROW8, 17, 8, 4, "Inph:", chb, 9, 1, " mV ");
      break;
    case FAM_FLO20:
      valueText(C_ROW7, 18, 7, 4, "Th  :", cht, 9, 2, " m");
      valueText(C_ROW8, 19, 8, 4, "Inph:", chb, 9, 2, " ppt");
      break;
    default:
      break;
  }
}

}  // namespace

// The graphics mode is open only while a logging run shows its graph.
bool graphicShown() { return graphicsActive(); }

void displayData(int logg, float cht, float chb, int gain, char marker, char dip, int compcurr) {
  const int startTag = startStationTag;  // as the reading found it
  const bool graphic = graphicShown() && logg != 0;
  if (logg == 1 && manual == 1) {
    countReading();
    if (graphic) {
      graphStationFields();
    } else {
      if (numofread > 1) {
        char t[24];
        const int n = fmtInt(t, ireading, 1);
        fixedText(C_INDEX, static_cast<uint32_t>(ireading), 6, 7, t, n);
      }
      valueText(C_STATION, 0, 6, 9, "", currStation, 9, 2, "");
    }
  }
  if (graphic) {
    graphReading(logg, cht, chb, gain, marker, dip, compcurr, startTag);
    return;
  }

  textattr(NORMAL);
  if (mk2 < FAM_FLO20 && jd == 0) {
    const uint64_t key = static_cast<uint32_t>(gain);
    const int x = 9 + colmove, y = 9 + rowmove;
    if (!fieldUnchanged(cache[C_GAIN], key, x, y, NORMAL)) {
      char t[24];
      const int n = fmtInt(t, gain, 4);
      gotoxy(x, y);
      cputs(t);
      fieldDrawn(cache[C_GAIN], key, x, y, NORMAL, t, n);
    }
  }
  if (mk2 != FAM_KV50D && mk2 != FAM_KV70)
    blankText(C_DIPOLE, dip == 'V', 10, 10, dip == 'V' ? "Vertical  " : "Horizontal");
  channelLines(cht, chb, compcurr);
  // A Manual run's bit 6 is the trigger, never the marker.  The survey
  // setup's mode says so; the loop's own mode is 0 all through a Manual run.
  const char letter = instrumentModeSav == 2 ? 'N' : (marker == 'M' ? 'Y' : 'N');
  if (mk2 < FAM_FLO20)
    blankText(C_MARKER, letter == 'Y', 12, 18, letter == 'Y' ? "Mkr:Y" : "Mkr:N");
}

// The text display of a run's readings: values, gain, dipole and marker on
// the logging screen, and the station count of every recorded reading.
#include "display/textdisplay.h"

#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "datafile/stations.h"
#include "display/gpsstatus.h"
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

// One channel line of the family's table (core/families.h): its label,
// value and unit, or its blanks.
void showChannelLine(int slot, int row, const ChannelLine& l, float v) {
  if (l.label == nullptr)
    blankText(slot, l.id, row, 4, l.unit);
  else
    valueText(slot, l.id, row, 4, l.label, v, l.width, l.prec, l.unit);
}

// The two channel lines of the family (frame rows 7 and 8).
void channelLines(float cht, float chb, int compcurr) {
  const ChannelLine* top = channelLine(7, compcurr);
  if (top == nullptr) return;
  showChannelLine(C_ROW7, 7, *top, cht);
  showChannelLine(C_ROW8, 8, *channelLine(8, compcurr), chb);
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
    graphReading(logg, v, startTag);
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

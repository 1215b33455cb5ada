// The graphic profile display: scale and grid, the fixed texts, the
// read-out lines, the scrolled plot and the redraw from the data file.
#include "display/graphdisplay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "datafile/decode.h"
#include "datafile/stations.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "serial/gps.h"
#include "ui/numfmt.h"

namespace {

const int COLORW = 3;  // grid and curves

// Per slot: the previous point was inside the plot (the next one joins it)
// and its row.  They live for the whole program run.
int ivisible[6];
int ilast[6];

void resetCurves() {
  for (int i = 0; i < 6; ++i) ivisible[i] = ilast[i] = 0;
}
[[maybe_unused]] const bool registered = registerReset(resetCurves);

int lastRow() {
  return lastrow;
}

void textf(int col, int row, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void textf(int col, int row, const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  graphText(col, row, buf);
}

// The read-out line's fields, each drawn again only when what it shows
// changes (or something wrote over it).  A field holds the texts of the
// one or two places of the line, told apart by their column.
FieldCache valueCache[48];
FieldCache gainCache, indexCache, stationCache;

void resetFieldCache() {
  for (FieldCache& c : valueCache) c = FieldCache();
  gainCache = indexCache = stationCache = FieldCache();
}
[[maybe_unused]] const bool cacheRegistered = registerReset(resetFieldCache);

FieldCache& cacheAt(int col) { return valueCache[col > 0 && col < 48 ? col : 0]; }

// label, the value as "%<width>.<prec>f" (left-justified with left), unit;
// id tells the labels and formats apart.
void valueField(uint32_t id, int col, int row, const char* label, float v, int width, int prec,
                bool left, const char* unit) {
  FieldCache& c = cacheAt(col);
  const uint64_t key = fieldKey(v, id);
  if (fieldUnchanged(c, key, col, row, NORMAL)) return;
  char t[NUMFMT_MAX + 32];
  const size_t ll = std::strlen(label), ul = std::strlen(unit);
  std::memcpy(t, label, ll);
  int n = static_cast<int>(ll) + fmtFixed(t + ll, v, width, prec, left);
  std::memcpy(t + n, unit, ul + 1);
  n += static_cast<int>(ul);
  graphText(col, row, t);
  fieldDrawn(c, key, col, row, NORMAL, t, n);
}

void textField(uint32_t id, int col, int row, const char* text) {
  FieldCache& c = cacheAt(col);
  const uint64_t key = fieldKey(0.0f, id);
  if (fieldUnchanged(c, key, col, row, NORMAL)) return;
  graphText(col, row, text);
  fieldDrawn(c, key, col, row, NORMAL, text, static_cast<int>(std::strlen(text)));
}

// A scale label: four characters, or thousands with a K, the three
// character form ending at the strip's right edge.
void scaleLabel(float v, int y) {
  char t[24];
  int x = lastxpixel - 31;
  if (v > -1000.0f && v < 10000.0f) {
    std::snprintf(t, sizeof t, "%4ld", static_cast<long>(v));
  } else {
    // Beyond what a long holds the label says so at its widest.
    const float k = v / 1000.0f;
    const long whole = k >= 2e9f ? 2000000000L : (k <= -2e9f ? -2000000000L : static_cast<long>(k));
    std::snprintf(t, sizeof t, "%2ldK", whole);
    if (std::strlen(t) == 3) x += 8;
  }
  moveto(x, y);
  outtext(t);
}

// Grid rows: iyp[0] lines, iyp[1] the zero line when there is one.  Returns
// whether iyp[1] is a zero line.
bool gridRows() {
  const int top = topDisplay(), bot = botDisplay();
  const int V = bot - top;
  auto fifths = [&] {
    iyp[0] = 4;
    for (int k = 1; k <= 4; ++k) iyp[k] = static_cast<int>(bot - V * 0.2 * k);
  };
  if (!(rmin < 0 && rmax > 0)) {
    fifths();
    return false;
  }
  iyp[1] = static_cast<int>(top + rmax * scale);
  // A zero line on the bottom line would divide by zero: there is less
  // range above zero than below, as for a ratio of 0.
  if (iyp[1] == bot) {
    fifths();
    return false;
  }
  const int ratio = (top - iyp[1]) / (iyp[1] - bot);
  if (ratio <= 0) {
    fifths();
    return false;
  }
  // A long: 99000, the largest maximum, does not fit the old 16-bit int.
  const long whole = std::labs(static_cast<long>(rmax));
  const float interval =
      ratio <= 4 ? static_cast<float>(whole / (ratio + 1)) : static_cast<float>(whole / 5.0);
  int i = 2;
  while (i != 8) {
    const int y = static_cast<int>(top + (rmax - (i - 1) * interval) * scale);
    if (y <= top) break;
    iyp[i++] = y;
  }
  for (int j = 1; i != 8; ++j) {
    const int y = static_cast<int>(top + (rmax + j * interval) * scale);
    if (y >= bot) break;
    iyp[i++] = y;
  }
  iyp[0] = i - 1;
  return true;
}

// The points of a decoded reading's slots in column x, each joined to its
// slot's previous point in column prevX when that lay inside.
void plotSlots(int x, int prevX, int* visible, int* last, const ChannelValues& v) {
  const int top = topDisplay();
  for (int i = 0; i < 6; ++i) {
    if (v.filled[i] == 0 || curve[i] != 1) continue;
    const float row = graphRow(v.slot[i]);
    if (rowInside(row)) {
      const int y = static_cast<int>(row);
      if (visible[i] == 1)
        line(prevX, last[i], x, y);
      else
        putpixel(x, y, COLORW);
      visible[i] = 1;
      last[i] = y;
    } else {
      // Nothing is joined to a point off the plot, so its row is not needed;
      // it is kept on the frame line it crossed.
      visible[i] = 0;
      last[i] = row < top ? top : botDisplay();
    }
  }
}

}  // namespace

int topDisplay() {
  return 17;
}
int botDisplay() {
  return allegro ? 175 : 103;
}
int ixpen() {
  return allegro ? 287 : 159;
}

float graphRow(float value) {
  return (rmax - value) * scale + topDisplay();
}

bool rowInside(float row) {
  // Compared before it becomes a pixel: a value far off the scale (KV70
  // reaches 2.5e6) has no int row.  trunc(row) > top is row >= top + 1.
  return row >= topDisplay() + 1 && row < botDisplay();
}

void openGraphics() {
  globalVisible = 0;
  int driver = registerbgidriver(CGA_driver);
  int mode = allegro ? CGAC1 : CGAHI;
  initgraph(&driver, &mode, "");
}

void closeGraphics() {
  closegraph();
}

void freeGraphImages() {
  if (imem == 1) farfree(obraz);
  if (imem1 == 1) farfree(obraz1);
  obraz = obraz1 = nullptr;
  imem = imem1 = 0;
}

void graphText(int col, int row, const char* text) {
  const int n = static_cast<int>(std::strlen(text));
  const int last = col + n - 1 > screenWidth() ? screenWidth() : col + n - 1;
  if (row < 1 || row > screenHeight() || col < 1 || last < col) return;
  unsigned char cells[2 * 256];
  const int count = last - col + 1 > 256 ? 256 : last - col + 1;
  for (int i = 0; i < count; ++i) {
    cells[2 * i] = static_cast<unsigned char>(text[i]);
    cells[2 * i + 1] = NORMAL;
  }
  puttext(col, row, col + count - 1, row, cells);
  gotoxy(col + count > screenWidth() ? screenWidth() : col + count, row);
}

void graphStationLabel() {
  if (numofread > 1)
    textf(13, 2, "%s%1d%s%9.2f", "S", ireading, ":", currStation);
  else
    textf(13, 2, "%s%9.2f", "St:", currStation);
}

void graphStationFields() {
  char t[NUMFMT_MAX];
  const uint64_t index = static_cast<uint32_t>(ireading);
  if (numofread > 1 && !fieldUnchanged(indexCache, index, 14, 2, NORMAL)) {
    const int n = fmtInt(t, ireading, 1);
    graphText(14, 2, t);
    fieldDrawn(indexCache, index, 14, 2, NORMAL, t, n);
  }
  const uint64_t station = fieldKey(currStation, 0);
  if (!fieldUnchanged(stationCache, station, 16, 2, NORMAL)) {
    const int n = fmtFixed(t, currStation, 9, 2);
    graphText(16, 2, t);
    fieldDrawn(stationCache, station, 16, 2, NORMAL, t, n);
  }
}

void graphScreen(int logg) {
  resetFieldCache();  // the whole screen is drawn anew: so is every field
  const int top = topDisplay(), bot = botDisplay();
  // A scale the checks of New Scale never make (a settings file with no
  // range) plots nothing rather than dividing by zero.
  const float range = rmax - rmin;
  scale = range > 0 && std::isfinite(range) ? (bot - top) / range : 0.0f;
  setcolor(COLORW);
  line(0, top, lastxpixel, top);
  line(0, bot, lastxpixel, bot);

  const bool zero = gridRows();
  for (int k = 1; k <= iyp[0]; ++k) {
    if (k == 1 && zero) {
      for (int x = 1; x <= lastxpixel - 2; ++x) putpixel(x, iyp[1], COLORW);
    } else {
      for (int x = 1; x <= lastxpixel - 2; x += 2) putpixel(x, iyp[k], COLORW);
    }
  }
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);

  // Header.
  static const char* const kModes[] = {"Auto  ", "Wheel ", "Manual"};
  const char* mode = kModes[instrumentModeSav == 0 ? 0 : (instrumentModeSav == 1 ? 1 : 2)];
  char name[sizeof datafile];
  std::snprintf(name, sizeof name, "%s", datafile);
  const size_t len = std::strlen(name);
  name[len > 4 ? len - 4 : 0] = '\0';
  graphText(1, 1, "File:");
  graphText(6, 1, name);
  if (allegro) {
    graphText(18, 1, "Mode:");
    graphText(23, 1, mode);
  } else {
    graphText(15, 1, mode);
  }
  textf(1, 2, "%s%s", "Ln:", surLine);
  graphStationLabel();

  // Scale labels.
  scaleLabel(rmax, 19);
  scaleLabel(rmin, 8 * (lastRow() - 4) - 1);

  // Footer.
  const int F = lastRow() - 1;
  if (mk2 < FAM_FLO20 && jd == 0) {
    graphText(1, F, "G");
    if (allegro) graphText(12, F, "Mkr:");
  }
  const int count = recordgps > 99999 ? 99999 : recordgps;
  if (stategps == 0) {
    if (allegro)
      graphText(18, F, "GPS disabled   <Del>Rdg");
    else
      graphText(9, F, "GPSdis. <Del>Rdg");
  } else if (allegro) {
    textf(20, F, "%c%c%-5d", 0xDC, gpsDroppedInRun() > 0 ? '!' : '#', count);
    graphText(28, F, "PDOP: N/A");
    graphText(38, F, "S0");
  } else {
    textf(10, F, "%c%-5d", 0xDC, count);
    graphText(16, F, "P N/A");
    graphText(22, F, "S0");
    if (gpsDroppedInRun() > 0) graphText(21, F, "!");
  }
  graphCommand(logg);
}

void graphCommand(int logg) {
  static const char* const kProManual[] = {"Trig-Log <Any Key>-Pause", "Trig-Log <Alt><F1>-Pause",
                                           "Trig-Log <Ctl><F5>-Pause"};
  static const char* const kProAuto[] = {"   <Any Key> to Pause   ", "   <Alt><F1> to Pause   ",
                                         "   <Ctrl><F5> to Pause  "};
  static const char* const kAlgManual[] = {" Trigger to log   <Any Key> to Pause    ",
                                           " Trigger to log   <Alt><F1> to Pause    ",
                                           " Trigger to log   <Ctrl><F5> to Pause   "};
  static const char* const kAlgAuto[] = {"           <Any Key> to Pause           ",
                                         "           <Alt><F1> to Pause           ",
                                         "           <Ctrl><F5> to Pause          "};
  const int last = lastRow();
  if (logg == RUN_STANDBY) {
    if (allegro) {
      graphText(33, 1, "Stand By");
      if (stategps == 0) graphText(18, last - 1, "GPS disabled   <Del>Rdg");
      graphText(1, last,
                "\x11\xD9"
                "GO F1Line F2Stn F3Cmnt F4NScale F5Exit");
    } else {
      graphText(22, 1, "STB");
      if (stategps == 0) graphText(17, last - 1, "<Del>Rdg");
      graphText(1, last,
                "\x11\xD9"
                "GO F1L F2S F3C F4N F5X");
    }
  } else if (logg == RUN_RECORDING) {
    const int k = pauseKey >= 0 && pauseKey <= 2 ? pauseKey : 0;
    const bool manualMode = instrumentModeSav == 2;
    if (allegro) {
      graphText(33, 1, " Logging");
      if (stategps == 0) graphText(33, last - 1, "        ");
      graphText(1, last, manualMode ? kAlgManual[k] : kAlgAuto[k]);
    } else {
      graphText(22, 1, "LOG");
      if (stategps == 0) graphText(17, last - 1, "        ");
      graphText(1, last, manualMode ? kProManual[k] : kProAuto[k]);
    }
  }
}

void graphReading(int logg, float cht, float chb, int gain, char marker, char dip, int compcurr,
                  int startTag) {
  graphReading(logg, slotsInState(cht, chb, gain, marker, dip, compcurr), startTag);
}

void graphReading(int logg, const ChannelValues& v, int startTag) {
  const float cht = v.cht, chb = v.chb;
  const int gain = v.gain, compcurr = v.compcurr;
  const char marker = v.mkr, dip = v.dip;
  const int top = topDisplay(), bot = botDisplay(), x = ixpen();
  const int R = lastRow() - 2, F = lastRow() - 1;

  // Every slot a reading may fill starts a new piece after a line or
  // station start and after a redraw; KV40 fills slots 4 and 5 too.  The
  // tag is the one the reading found: the station step has set it by now.
  if (startTag == 0 || startStationTag == 0 || globalVisible == 0)
    for (int i = 0; i < 6; ++i) ivisible[i] = 0;
  if (imem == 0) {
    obraz = farcalloc(imagesize(2, top + 1, x, bot - 1), 1);
    if (obraz != nullptr) imem = 1;
  }

  if (mk2 < FAM_FLO20 && jd == 0 &&
      !fieldUnchanged(gainCache, static_cast<uint32_t>(gain), 2, F, NORMAL)) {
    char t[24];
    const int n = fmtInt(t, gain, 4, true);
    graphText(2, F, t);
    fieldDrawn(gainCache, static_cast<uint32_t>(gain), 2, F, NORMAL, t, n);
  }
  const char* orient = dip == 'V' ? "Ver" : "Hor";
  if (!allegro) {
    if (mk2 != FAM_KV50D) graphText(22, R, orient);
    switch (mk2) {
      case FAM_KV20:
        if (component == 0)
          valueField(1, 1, R, "C:", cht, 8, 2, true, "");
        else
          textField(2, 1, R, "          ");
        valueField(3, 11, R, "I:", chb, 8, 2, true, "");
        break;
      case FAM_KV50B:
        valueField(4, 1, R, "C:", cht, 8, 2, true, "");
        valueField(5, 11, R, "I:", chb, 8, 2, true, "");
        break;
      case FAM_KV50D:
        if (compcurr == 2) {
          valueField(6, 1, R, "CV:", cht, 8, 2, true, "");
          valueField(7, 13, R, "CH:", chb, 8, 2, true, "");
        } else {
          valueField(37, 1, R, "IV:", cht, 8, 2, true, "");
          valueField(38, 13, R, "IH:", chb, 8, 2, true, "");
        }
        break;
      case FAM_KV50:
        if (compcurr == 2) {
          valueField(8, 1, R, "C:", cht, 8, 2, true, "");
          textField(9, 11, R, "          ");
        } else {
          textField(10, 1, R, "          ");
          valueField(11, 11, R, "I:", chb, 8, 2, true, "");
        }
        break;
      case FAM_KV40:
        valueField(12, 1, R, "C:", cht, 8, 2, true, "");
        valueField(13, 11, R, "Sep:", chb, 2, 0, false, " m");
        break;
      case FAM_KV70:
        valueField(14, 1, R, "Q:", cht, 8, 1, true, "");
        valueField(15, 11, R, "I:", chb, 8, 1, true, "");
        break;
      default:
        valueField(16, 1, R, "T:", cht, 8, 2, true, "");
        valueField(17, 11, R, "I:", chb, 8, 2, true, "");
        break;
    }
    if (mk2 < FAM_FLO20)
      graphText(7, F, instrumentModeSav == 2 ? " " : (marker == 'M' ? "M" : " "));
  } else {
    if (mk2 != FAM_KV50D && mk2 != FAM_KV70) graphText(38, R, orient);
    switch (mk2) {
      case FAM_KV20:
        if (component == 0)
          valueField(18, 1, R, "Cond:", cht, 8, 2, false, " mS/m");
        else
          textField(19, 1, R, "                  ");
        valueField(20, 20, R, "Inph:", chb, 8, 2, false, " ppt");
        break;
      case FAM_KV50B:
        valueField(21, 1, R, "Cond:", cht, 8, 2, false, " mS/m");
        valueField(22, 20, R, "Inph:", chb, 8, 2, false, " ppt");
        break;
      case FAM_KV50D:
        if (compcurr == 2) {
          valueField(23, 1, R, "C/V :", cht, 8, 2, false, " mS/m");
          valueField(24, 20, R, "C/H :", chb, 8, 2, false, " mS/m");
        } else {
          valueField(25, 1, R, "I/V :", cht, 8, 2, false, " ppt ");
          valueField(26, 20, R, "I/H :", chb, 8, 2, false, " ppt ");
        }
        break;
      case FAM_KV50:
        if (compcurr == 2) {
          valueField(27, 1, R, "Cond:", cht, 8, 2, false, " mS/m");
          textField(28, 20, R, "                  ");
        } else {
          textField(29, 1, R, "                  ");
          valueField(30, 20, R, "Inph:", chb, 8, 2, false, " ppt");
        }
        break;
      case FAM_KV40:
        valueField(31, 1, R, "Cond:", cht, 8, 2, false, " mS/m");
        valueField(32, 20, R, "Sep:", chb, 2, 0, false, " m");
        break;
      case FAM_KV70:
        valueField(33, 1, R, "Quad:", cht, 10, 2, false, " mV");
        valueField(34, 22, R, "Inph:", chb, 10, 2, false, " mV");
        break;
      default:
        valueField(35, 1, R, "Th  :", cht, 8, 2, false, " m");
        valueField(36, 20, R, "Inph:", chb, 8, 2, false, " ppt");
        break;
    }
    if (mk2 < FAM_FLO20)
      graphText(16, F, instrumentModeSav == 2 ? "N" : (marker == 'M' ? "Y" : "N"));
  }

  if (!(logg == RUN_RECORDING && manual == 1)) return;

  // A station takes one column: the plot moves on at the first reading of
  // a station group (its "T" record), as the redraw lays the columns out.
  const bool firstOfStation = numofread == 1 ? ireading == 0 : ireading == 1;
  if (globalVisible == 1 && firstOfStation && obraz != nullptr) {
    getimage(2, top + 1, x, bot - 1, obraz);
    putimage(0, top + 1, obraz, COPY_PUT);
    setcolor(getbkcolor());
    line(x - 1, top + 1, x - 1, bot - 1);
    line(x, top + 1, x, bot - 1);
  }
  globalVisible = 1;
  setcolor(COLORW);
  int k = 1;
  if (rmin < 0) {
    putpixel(x - 1, iyp[1], COLORW);
    putpixel(x, iyp[1], COLORW);
    k = 2;
  }
  for (; k <= iyp[0]; ++k) putpixel(x, iyp[k], COLORW);
  plotSlots(x, x - 2, ivisible, ilast, v);
}

void redrawCurve() {
  if (fileptr == nullptr) return;
  const int64_t p = ftello(fileptr);
  int visible[6] = {0, 0, 0, 0, 0, 0};
  int last[6] = {0, 0, 0, 0, 0, 0};
  bool newest[6] = {false, false, false, false, false, false};
  bool sinceStation = true;  // no station record met yet: the live plot joins these
  bool plotted = false;
  int x = ixpen();
  for (int i = 0; i < 6; ++i) ivisible[i] = 0;
  setcolor(COLORW);
  char rec[DLUG + 1];
  // At the start of a file with no line time record before the position
  // the walk ends there.
  while (stepBackRecord(rec) == 0) {
    rec[DLUG - 1] = '\0';
    const char kind = rec[0];
    if (isReadingKind(kind)) {
      ChannelValues v;
      v.compcurr = 2;
      decodeReading(rec, &v);
      plotSlots(x, x + 2, visible, last, v);  // the previous point lies to the right
      plotted = true;
      if (sinceStation) {
        // The newest point of each slot after the last station record is
        // where the live plot goes on, in whichever column it lies: the
        // readings of a station group fill different slots.
        for (int i = 0; i < 6; ++i)
          if (!newest[i] && v.filled[i] != 0 && curve[i] == 1) {
            newest[i] = true;
            ivisible[i] = visible[i];
            ilast[i] = last[i];
          }
      }
      if (kind == 'T') {
        x -= 2;
        if (x < 0) break;
      }
    } else if (kind == 'S') {
      // A new station starts new curve pieces; it takes no column of its
      // own, as on the live plot.
      for (int i = 0; i < 6; ++i) visible[i] = 0;
      sinceStation = false;  // nothing older is joined to the next reading
    } else if (kind == 'Z') {
      break;
    }
  }
  // The next recorded reading moves the redrawn plot on and joins it, as if
  // every point had been drawn live.
  globalVisible = plotted ? 1 : 0;
  fseeko(fileptr, p, SEEK_SET);
}

// The survey setup menu: reading mode, rate, component, dipole (coil
// configuration on the KV40), line name, line increment, sequence,
// direction, start station and station increment.  The same table serves
// the current setup (0), the ten presets (1..10), the new-line command of a
// logging run (-1) and its new-station command (-2).
//
// The menu works on text: every item keeps one value text per reading mode
// (Auto, Wheel, Manual) and each option item its selected index.  The
// survey globals change only when the menu is accepted (or a preset saved
// with F3); the new-line menu alone writes the new line name at once.
#include "setup/surveysetup.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "setup/settings.h"
#include "ui/editors.h"
#include "ui/menu.h"

namespace {

enum { ITEMS = 10, MODES = 3, SLOT = 11 };
enum { MODE_AUTO = 0, MODE_WHEEL = 1, MODE_MANUAL = 2 };
enum {
  ITEM_MODE = 0,
  ITEM_RATE = 1,
  ITEM_COMPONENT = 2,
  ITEM_DIPOLE = 3,
  ITEM_LINE = 4,
  ITEM_LINEINC = 5,
  ITEM_SEQUENCE = 6,
  ITEM_DIRECTION = 7,
  ITEM_START = 8,
  ITEM_STNINC = 9,
};
enum { MENU_NEWSTATION = -2, MENU_NEWLINE = -1, MENU_CURRENT = 0, LAST_PRESET = 10 };

const int FIRST_ROW = 3;  // frame row of item 0
const int LABEL_COL = 3;
const int VALUE_COL = 14;
const int MOVE_LABEL_ROW = 13;
const int OK_LABEL_ROW = 15;
const int SAVED_ROW = 12;
const int SAVED_COL = 3;
const unsigned SAVED_SHOW_MS = 750;

const char kBlankValue[] = "          ";              // a value field, 10 columns
const char kBlankLabels[] = "                     ";  // a key-label row, 21 columns from column 2
const char kBlankRow12[] = "                    ";    // the saved notice, 20 columns

const char* const kTitleCurrent[] = {" Survey Setup Menu "};
const char* const kTitleNewLine[] = {" New Line Menu "};
const char* const kTitleNewStation[] = {" New Station Menu "};
const char kSaved[] = " M E N U  S A V E D ";
const char kNotSaved[] = "  N O T  S A V E D  ";  // the preset file could not be written

const char* const kMoveLabels[] = {"\x18\x19", "Select ", "\x1B\x1A", "to Edit"};
const char* const kOkLabels[] = {"F1", "OK  ", "F2", "Cancel Menu"};
const char* const kPresetOkLabels[] = {"F1", "OK ", "F2", "Cancel ", "F3", "Save"};
const char* const kEditLabels[] = {"\x18\x19", "Accept ", "Esc", "Cancel"};

const char* const kModeNames[MODES] = {"Auto", "Wheel", "Manual"};
const char* const kRateLabels[MODES] = {"Reading/s:", "Wheel Inc:", "Samp/Rdg :"};

const char* const kComponents[] = {"Both", "Inphase", "Conduct."};
const char* const kDipoles[] = {"Vertical", "Horizontal", "Both"};
const char* const kConfigNames[] = {"Ver-10 m", "Ver-20 m", "Ver-40 m",
                                    "Hor-10 m", "Hor-20 m", "Hor-40 m"};
const char* const kConfigNumbers[] = {"1", "2", "3", "4", "5", "6"};
const char* const kNoDipole[] = {"N/A     "};
const char* const kSequences[] = {"Alternate", "One Way"};
const char* const kDirections[] = {"West", "South", "North", "East"};
const char* const kStationIncs[] = {"Negative", "Positive"};

struct OptionList {
  const char* const* text;
  int count;
};
struct Range {
  int lo, hi;
};

// What the family allows for component and dipole; [0] Auto and Wheel, [1]
// Manual.  Leaving Manual, a value outside the new limits moves to the
// family's home value (the component and dipole of its setup 0).
struct FamilySurvey {
  const char* dipoleLabel;
  OptionList dipoles[2];
  Range component[2];
  Range dipole[2];
  int componentHome, dipoleHome;
};

const OptionList kDipoleList = {kDipoles, 3};
const FamilySurvey kFamilies[] = {
    /* KV20  */ {
        "Dipole   :", {kDipoleList, kDipoleList}, {{0, 1}, {0, 1}}, {{0, 1}, {0, 2}}, 0, 0},
    /* KV50B */
    {"Dipole   :", {kDipoleList, kDipoleList}, {{0, 0}, {0, 0}}, {{0, 1}, {0, 2}}, 0, 0},
    /* KV50D */
    {"Dipole   :", {kDipoleList, kDipoleList}, {{1, 2}, {0, 2}}, {{2, 2}, {2, 2}}, 2, 2},
    /* KV50  */
    {"Dipole   :", {kDipoleList, kDipoleList}, {{1, 2}, {0, 2}}, {{0, 1}, {0, 2}}, 2, 0},
    /* KV40  */
    {"Config.  :",
     {{kConfigNames, 6}, {kConfigNumbers, 6}},
     {{2, 2}, {2, 2}},
     {{0, 5}, {0, 5}},
     2,
     0},
    /* KV70  */
    {"Dipole   :", {{kNoDipole, 1}, {kNoDipole, 1}}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, 0, 0},
    /* FLO20 */
    {"Dipole   :", {kDipoleList, kDipoleList}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, 0, 0},
};

const FamilySurvey& family() {
  const int n = static_cast<int>(sizeof kFamilies / sizeof kFamilies[0]);
  return kFamilies[mk2 >= 0 && mk2 < n ? mk2 : 0];
}

int limitSet(int mode) {
  return mode == MODE_MANUAL ? 1 : 0;
}

// Field kinds of the editor per item (-1: the item is no field).
const int kFieldKind[ITEMS] = {-1, 3, -1, -1, 0, 2, -1, -1, 1, 2};

// Items edited as text: the rate, line name, line increment and start
// station always, the station increment as a number in Manual mode.
bool isField(int item, int mode) {
  if (item == ITEM_STNINC) return mode == MODE_MANUAL;
  return item >= 0 && item < ITEMS && kFieldKind[item] >= 0;
}

bool isOption(int item, int mode) {
  return item != ITEM_MODE && !isField(item, mode);
}

OptionList options(int item, int mode) {
  switch (item) {
    case ITEM_COMPONENT:
      return {kComponents, 3};
    case ITEM_DIPOLE:
      return family().dipoles[limitSet(mode)];
    case ITEM_SEQUENCE:
      return {kSequences, 2};
    case ITEM_DIRECTION:
      return {kDirections, 4};
    case ITEM_STNINC:
      return {kStationIncs, 2};
    default:
      return {kComponents, 0};
  }
}

Range limits(int item, int mode) {
  if (item == ITEM_COMPONENT) return family().component[limitSet(mode)];
  if (item == ITEM_DIPOLE) return family().dipole[limitSet(mode)];
  return {0, options(item, mode).count - 1};
}

int clampInt(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// A value for a float global, held to the float range.
float toFloat(double v) {
  if (std::isnan(v)) return 0.0f;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

// Copies at most max characters of from (which need not be terminated
// within max) into to, terminated.
void copyText(char* to, size_t size, const char* from, size_t max) {
  size_t n = 0;
  while (n < max && n + 1 < size && from[n] != '\0') ++n;
  std::memcpy(to, from, n);
  to[n] = '\0';
}

void formatSlot(char* slot, const char* fmt, double v) {
  const int n = std::snprintf(slot, SLOT, fmt, v);  // a wider number is cut to the slot
  (void)n;
}

// The line name, as the data files hold it: up to nine characters.
const size_t LINE_NAME = sizeof surLine - 1;

void setLineName(const char* text) {
  std::memset(surLine, 0, sizeof surLine);
  copyText(surLine, sizeof surLine, text, LINE_NAME);
}

// The next line name: the value with up to 8 significant digits, no
// trailing zeros and no trailing point.  A value that cannot be written so
// within the nine characters of a line name (an exponent form, or too many
// characters) is refused.
bool nextLineName(double v, char* out, size_t size) {
  if (!std::isfinite(v)) return false;
  if (v == 0.0) v = 0.0;  // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8g", v);
  if (std::strchr(buf, 'e') != nullptr || std::strlen(buf) > LINE_NAME) return false;
  copyText(out, size, buf, LINE_NAME);
  return true;
}

// One call of the menu.
struct Menu {
  int surveynumber;
  int mode;
  int firstShown;   // first item drawn
  int first, last;  // editable items
  int current;
  const char* labels[ITEMS];
  char slot[ITEMS][MODES][SLOT];
  int index[ITEMS];               // option indexes
  char lastLine[sizeof surLine];  // new-line menu: the line name it started from
  float lastSurveyLine;
};

bool isPreset(const Menu& m) {
  return m.surveynumber >= 1 && m.surveynumber <= LAST_PRESET;
}

const char* valueText(const Menu& m, int item) {
  return item == ITEM_MODE ? kModeNames[m.mode] : m.slot[item][m.mode];
}

void showValue(const Menu& m, int item, int attr) {
  writeitem(valueText(m, item), FIRST_ROW + item, VALUE_COL, attr);
}

// The value again after its text changed (a shorter text leaves no rest).
void redrawValue(const Menu& m, int item, int attr) {
  writeitem(kBlankValue, FIRST_ROW + item, VALUE_COL, NORMAL);
  showValue(m, item, attr);
}

// Selects option idx of the item; its text goes into every mode slot in
// which the item is an option.  An index outside the list is held to it.
void setOption(Menu& m, int item, int idx) {
  int count = options(item, MODE_AUTO).count;
  if (count < 1) return;
  idx = clampInt(idx, 0, count - 1);
  m.index[item] = idx;
  for (int mode = 0; mode < MODES; ++mode) {
    if (!isOption(item, mode)) continue;
    const OptionList o = options(item, mode);
    copyText(m.slot[item][mode], SLOT, o.text[clampInt(idx, 0, o.count - 1)], SLOT - 1);
  }
}

// The text of the item's slot in the current mode into every other mode
// slot in which the item is a field.
void spreadText(Menu& m, int item) {
  for (int mode = 0; mode < MODES; ++mode)
    if (mode != m.mode && isField(item, mode))
      copyText(m.slot[item][mode], SLOT, m.slot[item][m.mode], SLOT - 1);
}

void setText(Menu& m, int item, const char* text) {
  for (int mode = 0; mode < MODES; ++mode)
    if (isField(item, mode)) copyText(m.slot[item][mode], SLOT, text, SLOT - 1);
}

// Option index of the station increment in Auto mode: the increment
// truncated toward zero, plus 1, halved in integer division (1.0 gives 1,
// -1.0 gives 0).  Values beyond the two options are held to them.
int autoStationIndex(float s) {
  if (!(s > -3.0f)) return 0;  // also NaN
  if (s >= 3.0f) return 1;
  return clampInt((static_cast<int>(s) + 1) / 2, 0, 1);
}

// The working copies from the globals.
void fill(Menu& m) {
  std::memset(m.slot, 0, sizeof m.slot);
  std::memset(m.index, 0, sizeof m.index);
  // Readings per second; a rate of no meaning shows as 0, which the editor
  // refuses and accepting leaves alone.
  if (timeInc > 0.0f && std::isfinite(timeInc))
    formatSlot(m.slot[ITEM_RATE][MODE_AUTO], "%.2f", 1.0 / timeInc);
  else
    formatSlot(m.slot[ITEM_RATE][MODE_AUTO], "%.2f", 0.0);
  formatSlot(m.slot[ITEM_RATE][MODE_WHEEL], "%.3f", wheelInc);
  std::snprintf(m.slot[ITEM_RATE][MODE_MANUAL], SLOT, "%-3d",
                clampInt(sampperread, -99999999, 999999999));
  setOption(m, ITEM_COMPONENT, component);
  setOption(m, ITEM_DIPOLE, dipole);
  setOption(m, ITEM_SEQUENCE, sequence);
  setOption(m, ITEM_DIRECTION, lineDir);
  char line[SLOT];
  copyText(line, sizeof line, surLine, LINE_NAME);
  setText(m, ITEM_LINE, line);
  char text[SLOT];
  formatSlot(text, "%.1f", lineInc);
  setText(m, ITEM_LINEINC, text);
  formatSlot(text, "%.2f", startStation);
  setText(m, ITEM_START, text);
  switch (m.mode) {
    case MODE_AUTO:
      setOption(m, ITEM_STNINC, autoStationIndex(stationInc));
      break;
    case MODE_WHEEL:
      setOption(m, ITEM_STNINC, stationInc > 0.0f ? 1 : 0);
      break;
    default:
      setOption(m, ITEM_STNINC, 0);
      break;
  }
  formatSlot(m.slot[ITEM_STNINC][MODE_MANUAL], "%.2f", stationInc);
}

void moveLabels(const Menu& m) {
  genlabel(kMoveLabels, 4, MOVE_LABEL_ROW);
  if (isPreset(m))
    genlabel(kPresetOkLabels, 6, OK_LABEL_ROW);
  else
    genlabel(kOkLabels, 4, OK_LABEL_ROW);
}

void blankLabelRows() {
  for (int row = MOVE_LABEL_ROW; row <= OK_LABEL_ROW; ++row)
    writeitem(kBlankLabels, row, 2, NORMAL);
}

void drawTitle(const Menu& m) {
  if (m.surveynumber == MENU_CURRENT) {
    gentitle(kTitleCurrent, 1, 1);
  } else if (isPreset(m)) {
    char title[24];
    std::snprintf(title, sizeof title, " Setup Menu #%d ", m.surveynumber);
    writeitem(title, 1, 5, NORMAL);
  } else if (m.surveynumber == MENU_NEWLINE) {
    gentitle(kTitleNewLine, 1, 1);
  } else {
    gentitle(kTitleNewStation, 1, 1);
  }
}

void writeStation(const char* label, int row, float value) {
  char text[SLOT];
  formatSlot(text, "%.2f", value);
  writeitem(label, row, LABEL_COL, NORMAL);
  writeitem(text, row, VALUE_COL, NORMAL);
}

// The new line: its name follows from the last one, and with an Alternate
// sequence it runs back from where the last one ended.
void startNewLine(Menu& m) {
  copyText(m.lastLine, sizeof m.lastLine, surLine, LINE_NAME);
  m.lastSurveyLine = surveyLine;
  const double value = dosAtof(m.lastLine) + lineInc;
  char name[SLOT];
  if (nextLineName(value, name, sizeof name)) {
    setLineName(name);
    surveyLine = toFloat(value);
    setText(m, ITEM_LINE, name);
  }
  writeitem("Last Line:", FIRST_ROW, LABEL_COL, NORMAL);
  writeitem(m.lastLine, FIRST_ROW, VALUE_COL, NORMAL);
  writeStation("Last Stn :", FIRST_ROW + 1, currStation);
  if (sequence != 0) return;
  setOption(m, ITEM_DIRECTION, 3 - m.index[ITEM_DIRECTION]);  // West-East, South-North
  if (m.mode == MODE_MANUAL)
    formatSlot(m.slot[ITEM_STNINC][MODE_MANUAL], "%.2f", -stationInc);
  else
    setOption(m, ITEM_STNINC, 1 - m.index[ITEM_STNINC]);
  char start[SLOT];
  formatSlot(start, "%.2f", currStation);
  setText(m, ITEM_START, start);
}

// Steps 2 to 6 of taking the menu's values into the survey globals.
void storeValues(const Menu& m) {
  // A rate that reads as 0 cannot be inverted: the interval stays.
  const double rate = dosAtof(m.slot[ITEM_RATE][MODE_AUTO]);
  if (rate > 0.0) timeInc = toFloat(1.0 / rate);
  wheelInc = toFloat(dosAtof(m.slot[ITEM_RATE][MODE_WHEEL]));
  // An average needs at least one sample; more than 100 are not kept.
  const long samples = dosAtol(m.slot[ITEM_RATE][MODE_MANUAL]);
  sampperread = static_cast<int>(samples > 100 ? 100 : samples < 1 ? 1 : samples);
  component = m.index[ITEM_COMPONENT];
  dipole = m.index[ITEM_DIPOLE];
  sequence = m.index[ITEM_SEQUENCE];
  lineDir = m.index[ITEM_DIRECTION];
  setLineName(m.slot[ITEM_LINE][m.mode]);
  lineInc = toFloat(dosAtof(m.slot[ITEM_LINEINC][m.mode]));
  startStation = toFloat(dosAtof(m.slot[ITEM_START][m.mode]));
  currStation = startStation;
  startStationTag = 0;
  if (m.mode == MODE_MANUAL) {
    stationInc = toFloat(dosAtof(m.slot[ITEM_STNINC][MODE_MANUAL]));
  } else {
    stationInc = static_cast<float>(2 * m.index[ITEM_STNINC] - 1);
    if (m.mode == MODE_WHEEL) stationInc *= wheelInc;
  }
}

void storeSetup(const Menu& m) {
  instrumentMode = m.mode;
  instrumentModeSav = m.mode;
  storeValues(m);
}

void accept(const Menu& m) {
  if (m.surveynumber == MENU_NEWSTATION) {
    currStation = toFloat(dosAtof(m.slot[ITEM_START][m.mode]));
    startStationTag = 0;
  } else if (m.surveynumber == MENU_NEWLINE) {
    storeValues(m);  // the mode stays; nothing is saved
  } else {
    storeSetup(m);
    readsurvey(0, 1);  // an accepted preset becomes the current setup
  }
}

void cancel(const Menu& m) {
  if (isPreset(m)) {
    readsurvey(0, 0);
    currStation = startStation;
    startStationTag = 0;
  } else if (m.surveynumber == MENU_NEWLINE) {
    std::memcpy(surLine, m.lastLine, sizeof surLine);
    surveyLine = m.lastSurveyLine;
  }
}

// F3 in a preset menu: the menu's values become preset n; the menu stays.
void savePreset(const Menu& m) {
  storeSetup(m);
  const bool saved = writesurvey(m.surveynumber);
  bell();
  writeitem(saved ? kSaved : kNotSaved, SAVED_ROW, SAVED_COL, REVERSE);
  delay(SAVED_SHOW_MS);
  writeitem(kBlankRow12, SAVED_ROW, SAVED_COL, NORMAL);
  writeitem(m.labels[ITEM_STNINC], SAVED_ROW, LABEL_COL, NORMAL);
  showValue(m, ITEM_STNINC, m.current == ITEM_STNINC ? REVERSE : NORMAL);
}

// Up (-1) or Down (+1) among the editable items, wrapping.
void moveTo(Menu& m, int dir) {
  showValue(m, m.current, NORMAL);
  if (dir < 0)
    m.current = m.current <= m.first ? m.last : m.current - 1;
  else
    m.current = m.current >= m.last ? m.first : m.current + 1;
  showValue(m, m.current, REVERSE);
}

// Right (+1) wraps from the highest selectable index to the lowest, Left
// (-1) from the lowest to the highest.  A stored index outside the limits
// goes to the lowest on Right and to the one below it on Left.
void stepOption(Menu& m, int dir) {
  const int item = m.current;
  const Range r = limits(item, m.mode);
  int v = m.index[item] + dir;
  if (dir > 0 && (v > r.hi || v < r.lo)) v = r.lo;
  if (dir < 0 && (v < r.lo || v > r.hi)) v = r.hi;
  setOption(m, item, v);
  redrawValue(m, item, REVERSE);
}

// Left (-1) or Right (+1) on the mode item.
void changeMode(Menu& m, int dir) {
  const int old = m.mode;
  writeitem(kBlankValue, FIRST_ROW + ITEM_MODE, VALUE_COL, NORMAL);
  m.mode = (old + dir + MODES) % MODES;
  showValue(m, ITEM_MODE, REVERSE);
  m.labels[ITEM_RATE] = kRateLabels[m.mode];
  writeitem(m.labels[ITEM_RATE], FIRST_ROW + ITEM_RATE, LABEL_COL, NORMAL);
  // The KV40 configurations are named in Auto and Wheel and numbered in
  // Manual; the index stays.
  if (std::strcmp(m.slot[ITEM_DIPOLE][old], m.slot[ITEM_DIPOLE][m.mode]) != 0)
    redrawValue(m, ITEM_DIPOLE, NORMAL);
  if (old == MODE_MANUAL && m.mode != MODE_MANUAL) {
    const FamilySurvey& f = family();
    const int items[2] = {ITEM_COMPONENT, ITEM_DIPOLE};
    const int homes[2] = {f.componentHome, f.dipoleHome};
    for (int k = 0; k < 2; ++k) {
      const Range r = limits(items[k], m.mode);
      if (m.index[items[k]] >= r.lo && m.index[items[k]] <= r.hi) continue;
      setOption(m, items[k], homes[k]);
      redrawValue(m, items[k], NORMAL);
    }
  }
  if (isField(ITEM_STNINC, old) != isField(ITEM_STNINC, m.mode))
    redrawValue(m, ITEM_STNINC, NORMAL);
  redrawValue(m, ITEM_RATE, NORMAL);
}

enum { STAY, ACCEPT, CANCEL };

// The current item is a number or text: the editor has the keyboard until
// it ends with a move, F1 or F2.
int editCurrent(Menu& m) {
  const int item = m.current;
  blankLabelRows();
  genlabel(kEditLabels, 4, MOVE_LABEL_ROW);
  genlabel(kOkLabels, 4, OK_LABEL_ROW);
  const int r = EditString(m.slot[item][m.mode], FIRST_ROW + item, VALUE_COL, m.surveynumber,
                           kFieldKind[item]);
  blankLabelRows();
  moveLabels(m);
  switch (r) {
    case EDIT_UP:
    case EDIT_DOWN:
    case EDIT_ENTER:
    case EDIT_F1:
      // Each mode keeps its own rate; the other fields are one text.
      if (item != ITEM_RATE) spreadText(m, item);
      if (r == EDIT_F1) return ACCEPT;
      if (r == EDIT_ENTER)
        showValue(m, item, REVERSE);
      else
        moveTo(m, r == EDIT_UP ? -1 : 1);
      return STAY;
    case EDIT_F2:
      return CANCEL;
    default:
      return STAY;  // Esc: the text is back as it was, the editor opens again
  }
}

enum { KEY_NONE = -1, KEY_OTHER = -2 };

// An extended key as its scan code, Esc as itself; no other character is a
// menu key.
int readMenuKey() {
  const int c = getch();
  if (c == 0) return getch();
  if (c == K_ESC) return K_ESC;
  return KEY_OTHER;
}

// The key loop; returns ACCEPT or CANCEL.
int runMenu(Menu& m) {
  for (;;) {
    const int key = kbhit() ? readMenuKey() : KEY_NONE;
    const bool field = isField(m.current, m.mode);
    switch (key) {
      case SC_UP:
        moveTo(m, -1);
        continue;
      case SC_DOWN:
        moveTo(m, 1);
        continue;
      case SC_LEFT:
      case SC_RIGHT:
        if (field) break;  // the editor opens
        if (m.current == ITEM_MODE)
          changeMode(m, key == SC_LEFT ? -1 : 1);
        else
          stepOption(m, key == SC_LEFT ? -1 : 1);
        continue;
      case SC_F1:
        return ACCEPT;
      case SC_F2:
      case K_ESC:
        return CANCEL;
      case SC_F3:
        if (isPreset(m)) savePreset(m);
        continue;
      default:
        break;
    }
    if (field) {
      const int r = editCurrent(m);
      if (r != STAY) return r;
    } else if (key == KEY_NONE) {
      waitKey(-1);
    }
  }
}

}  // namespace

void setupSurveyTable(int surveynumber) {
  if (surveynumber < MENU_NEWSTATION || surveynumber > LAST_PRESET) return;  // no such menu
  Menu m;
  std::memset(&m, 0, sizeof m);
  m.surveynumber = surveynumber;

  // 1. The setup shown: its file, or its built-in values.  The new-line and
  //    new-station menus work on the globals as a logging run left them.
  //    A damaged file is told of before the menu shows what stands for it.
  if (surveynumber >= MENU_CURRENT) {
    readsurvey(surveynumber, 0);
    tellSettingsDamage();
  }

  // 2. The mode of the setup decides labels, names and limits.
  m.mode = clampInt(instrumentModeSav, 0, MODES - 1);
  m.firstShown = surveynumber >= MENU_CURRENT ? ITEM_MODE : ITEM_LINE;
  m.first = surveynumber == MENU_NEWSTATION ? ITEM_START : m.firstShown;
  m.last = surveynumber == MENU_NEWSTATION ? ITEM_START : ITEM_STNINC;
  m.current = m.first;
  const char* const labels[ITEMS] = {
      modeLabel(),  kRateLabels[m.mode], "Component:", family().dipoleLabel, "Surv Line:",
      "Line Incr:", "Sequence :",        "Direction:", "Start Stn:",         "Stn Incr :"};
  std::memcpy(m.labels, labels, sizeof m.labels);

  // 3. The working copies.
  fill(m);

  // 4. Frame, labels, key labels.
  genmenu(m.labels, ITEMS, FIRST_ROW, LABEL_COL, -90, 1, m.firstShown + 1);
  moveLabels(m);

  // 5. Title and what the logging run's menus show above the items.
  drawTitle(m);
  if (surveynumber == MENU_NEWLINE) {
    startNewLine(m);
  } else if (surveynumber == MENU_NEWSTATION) {
    writeStation("Start Stn:", FIRST_ROW, startStation);
    writeStation("Curr. Stn:", FIRST_ROW + 1, currStation);
  }

  // 6. The values, the first editable one highlighted.
  for (int i = m.firstShown; i < ITEMS; ++i) showValue(m, i, i == m.first ? REVERSE : NORMAL);

  if (runMenu(m) == ACCEPT)
    accept(m);
  else
    cancel(m);
}

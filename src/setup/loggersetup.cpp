// The logger setup menu: the running clock with the date and time edited in
// place, and the option lists of the logger settings and graph channels.
#include "setup/loggersetup.h"

#include <cstdio>

#include "core/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "setup/paramlist.h"
#include "setup/settings.h"
#include "ui/box.h"
#include "ui/editors.h"
#include "ui/menu.h"
#include "ui/keys.h"

namespace {

enum {
  ITEM_DATE = 0,
  ITEM_TIME = 1,
  ITEM_UNITS = 2,
  ITEM_PORT = 3,
  ITEM_AUDIO = 4,
  ITEM_PAUSE = 5,
  ITEM_DISPLAY = 6,
  FIXED_ITEMS = 7,  // the items shown with the text display
  MAX_CHANNELS = 4,
  MAX_ITEMS = FIXED_ITEMS + MAX_CHANNELS,
};

const int FIRST_ROW = 2;  // frame row of item 0
const int LABEL_COL = 3;
const int VALUE_COL = 14;
const int HINT_ROW = 10;  // first of the three date/time hint rows
const int HINT_COL = 2;
const int NOTICE_ROW = 11;  // message box: frame rows 11..15
const int NOTICE_LAST_ROW = 15;

const char* const kBlankLine = "                      ";  // the frame's inside, 22 columns

const char* const kTitle[] = {" Logger Setup Menu "};
const char* const kSelectLabels[] = {"\x18\x19", "Select   ", "\x1B\x1A", "Edit"};
const char* const kOkLabels[] = {"F1", "OK ", "F2", "Cancel"};
const int SELECT_LABEL_ROW = 14;
const int OK_LABEL_ROW = 15;

const char* const kFixedLabels[FIXED_ITEMS] = {
    "Date     :", "Time     :", "Units    :", "COM Port :",
    "Audio    :", "Pause key:", "Display  :"};

const char* const kUnits[] = {"meters", "feet"};
const char* const kPorts[] = {"COM1", "COM2"};
const char* const kNoYes[] = {"No", "Yes"};
const char* const kPauseKeys[] = {"Any key", "Alt+F1", "Ctrl+F5"};
const char* const kDisplays[] = {"Text", "Graphic"};
const char* const kSeparations[] = {"None", "Ver", "Hor", "Ver&Hor"};

// The option items 2..6 and the globals they stand for.
struct OptionItem {
  const char* const* options;
  int count;
  int* global;
};
const OptionItem kOptionItems[FIXED_ITEMS - ITEM_UNITS] = {
    {kUnits, 2, &unitType},     {kPorts, 2, &portType},       {kNoYes, 2, &audioType},
    {kPauseKeys, 3, &pauseKey}, {kDisplays, 2, &displayType},
};

// The graph channel items of a family.  Each item sets one flag, or in the
// KV40 family a vertical and a horizontal flag of one coil separation.
struct Channels {
  int count;
  const char* labels[MAX_CHANNELS];
  const char* const* options;
  int optionCount;
  int* flag[MAX_CHANNELS];        // the only flag, or the vertical one
  int* horizontal[MAX_CHANNELS];  // KV40: the horizontal flag of the pair
};

const Channels kFourChannels = {4,
                                {"  Cond V :", "  Cond H :", "  Inph V :", "  Inph H :"},
                                kNoYes,
                                2,
                                {&chte, &chbl, &chthree, &chfour},
                                {nullptr, nullptr, nullptr, nullptr}};
const Channels kChannels[] = {
    /* KV20  */ kFourChannels,
    /* KV50B */ kFourChannels,
    /* KV50D */ kFourChannels,
    /* KV50  */ kFourChannels,
    /* KV40  */
    {3,
     {"  Sep 10m:", "  Sep 20m:", "  Sep 40m:", nullptr},
     kSeparations,
     4,
     {&chte, &chbl, &chthree, nullptr},
     {&chfour, &chfive, &chsix, nullptr}},
    /* KV70  */
    {2,
     {"  Quad   :", "  Inphase:", nullptr, nullptr},
     kNoYes,
     2,
     {&chte, &chthree, nullptr, nullptr},
     {}},
    /* FLO20 */
    {2,
     {"  Thick  :", "  Inphase:", nullptr, nullptr},
     kNoYes,
     2,
     {&chte, &chthree, nullptr, nullptr},
     {}},
};
const Channels kNoChannels = {0, {}, kNoYes, 2, {}, {}};

const Channels& familyChannels() {
  const int n = static_cast<int>(sizeof kChannels / sizeof kChannels[0]);
  return mk2 >= 0 && mk2 < n ? kChannels[mk2] : kNoChannels;
}

struct Hints {
  const char* line[3];
};
const Hints kDateHints = {
    {"   Format mm-dd-yyyy  ", "      Press <F1>      ", "  to accept new date  "}};
const Hints kTimeHints = {
    {"    Format hh:mm:ss   ", "     24 hour clock    ", " Press <F1> to accept "}};

// Where the program may not set the computer's clock, the logger keeps its
// own; the operator must know the computer's clock itself did not change.
const char* const kOwnClockLines[3] = {"Only logger time set", " not computer clock ",
                                       "    press any key   "};
// The time set holds only until the program ends.
const char* const kClockLostLines[3] = {"Time cannot be kept ", " for the next start ",
                                        "    press any key   "};
// A date the clock cannot hold: nothing was changed.
const char* const kDateRefusedLines[3] = {" Date not accepted  ", " years 1980 to 2099 ",
                                          "    press any key   "};
bool ownClockNoticeShown = false;

void drawKeyLabels() {
  genlabel(kSelectLabels, 4, SELECT_LABEL_ROW);
  genlabel(kOkLabels, 4, OK_LABEL_ROW);
}

// The shown items whose rows lie in first..last, drawn again after a hint
// or a message covered them.
void redrawRows(int first, int last, const ParamList& p) {
  for (int i = 0; i < p.max; ++i) {
    const int row = p.min + i;
    if (row < first || row > last) continue;
    writeitem(p.ss[i], row, p.mcol, NORMAL);
    writeitem(p.string[i], row, p.col, i == p.current ? REVERSE : NORMAL);
  }
}

void blankRows(int first, int last) {
  for (int row = first; row <= last; ++row) writeitem(kBlankLine, row, HINT_COL, NORMAL);
}

// The loop's hook: the date and the time as the menu shows them, the
// current one highlighted; the wait ends when the shown second changes.
int64_t showClock(ParamList& p) {
  dostime t;
  dosdate d;
  gettime(&t);
  getdate(&d);
  PoraString(p.string[ITEM_DATE], d, 0, 1);
  CzasString(p.string[ITEM_TIME], t, 0);
  writeitem(p.string[ITEM_DATE], p.min + ITEM_DATE, p.col,
            p.current == ITEM_DATE ? REVERSE : NORMAL);
  writeitem(p.string[ITEM_TIME], p.min + ITEM_TIME, p.col,
            p.current == ITEM_TIME ? REVERSE : NORMAL);
  int hund = t.ti_hund;
  if (hund < 0 || hund > 99) hund = 99;
  return clock_ms() + (100 - hund) * 10 + 1;
}

// After a date or time was set: tell the operator when the computer's clock
// itself was not changed (once per run), and always when the setting will
// not survive the program or was refused.
void clockNotice(int result, const ParamList& p) {
  const char* const* lines = nullptr;
  if (result == 1 && !ownClockNoticeShown) {
    ownClockNoticeShown = true;
    lines = kOwnClockLines;
  } else if (result == -2) {
    bell();
    lines = kDateRefusedLines;
  } else if (result < 0) {
    bell();
    lines = kClockLostLines;
  }
  if (lines == nullptr) return;
  messageBox(NOTICE_ROW, {lines[0], lines[1], lines[2]});
  waitAnyKey();
  blankRows(NOTICE_ROW, NOTICE_LAST_ROW);
  redrawRows(NOTICE_ROW, NOTICE_LAST_ROW, p);
  drawKeyLabels();
}

// The loop's hook for Left or Right on the date or the time: edit it in
// place and, when the operator accepts it, set the clock at once.
void editClock(ParamList& p) {
  const int item = p.current;
  const Hints& hints = item == ITEM_DATE ? kDateHints : kTimeHints;
  for (int k = 0; k < 3; ++k) writeitem(hints.line[k], HINT_ROW + k, HINT_COL, REVERSE);
  const int accepted = EditTime(p.string[item], p.min + item, p.col);
  blankRows(HINT_ROW, HINT_ROW + 2);
  redrawRows(HINT_ROW, HINT_ROW + 2, p);
  if (accepted != TIME_ACCEPTED) return;
  int result;
  if (item == ITEM_DATE) {
    dosdate d;
    getdate(&d);
    result = PoraString(p.string[item], d, 1, 1);
  } else {
    dostime t;
    gettime(&t);
    result = CzasString(p.string[item], t, 1);
  }
  clockNotice(result, p);
}

// The loop's hook after an option changed: "Text" hides the channel items
// below the display item, "Graphic" shows them again with the choices they
// had.
void showChannels(ParamList& p) {
  if (p.current != ITEM_DISPLAY) return;
  const bool show = p.currpar[ITEM_DISPLAY] == 1;
  const int count = familyChannels().count;
  const bool shown = p.max > FIXED_ITEMS;
  if (count == 0 || show == shown) return;
  if (!show) {
    blankRows(p.min + FIXED_ITEMS, p.min + FIXED_ITEMS + MAX_CHANNELS - 1);
    p.max = FIXED_ITEMS;
    return;
  }
  p.max = FIXED_ITEMS + count;
  for (int i = FIXED_ITEMS; i < p.max; ++i) {
    writeitem(p.ss[i], p.min + i, p.mcol, NORMAL);
    writeitem(p.string[i], p.min + i, p.col, NORMAL);
  }
}

}  // namespace

void resetClockNotice() {
  ownClockNoticeShown = false;
}

namespace {
// Told once per program run: a new run (or test) starts untold.
[[maybe_unused]] const bool clockNoticeRegistered = registerReset(resetClockNotice);
}  // namespace

void kv40corysuj(int aa, int* bb, int* cc) {
  // The choice index is the vertical flag plus twice the horizontal one.
  if (aa < 0 || aa > 3) return;
  *bb = aa & 1;
  *cc = (aa >> 1) & 1;
}

int scrollLoggerParam(const char* const* ss, char (*string)[VALUE_TEXT],
                      const char* const* const* string1, const int* numpar, int* currpar, int max,
                      int min, int col, int mcol) {
  ParamList p{ss, string, string1, numpar, currpar, max, min, col, mcol, 0};
  const ParamHook hook{showClock, editClock, showChannels, false};
  return scrollParam(p, hook);
}

void setupLoggerTable() {
  const Channels& ch = familyChannels();
  const int total = FIXED_ITEMS + ch.count;

  const char* labels[MAX_ITEMS] = {};
  const char* const* options[MAX_ITEMS] = {};
  int numpar[MAX_ITEMS] = {};
  int currpar[MAX_ITEMS] = {};
  char values[MAX_ITEMS][VALUE_TEXT] = {};
  const char* shown[MAX_ITEMS] = {};

  // 1. The clock as it is now.
  dostime t;
  dosdate d;
  gettime(&t);
  getdate(&d);
  PoraString(values[ITEM_DATE], d, 0, 1);
  CzasString(values[ITEM_TIME], t, 0);

  // 2. Labels of the family.
  for (int i = 0; i < FIXED_ITEMS; ++i) labels[i] = kFixedLabels[i];
  for (int k = 0; k < ch.count; ++k) labels[FIXED_ITEMS + k] = ch.labels[k];

  // 3. Labels of the items the display shows, and the key labels.
  // A damaged display value shows as the option it is clamped to, and the
  // channel items follow what is shown.
  const int max = clampIndex(displayType, 2) == 1 ? total : FIXED_ITEMS;
  genmenu(labels, max, FIRST_ROW, LABEL_COL, -90, 1, 1);
  drawKeyLabels();

  // 4. The working lists from the globals.
  numpar[ITEM_DATE] = numpar[ITEM_TIME] = -1;
  for (int i = ITEM_UNITS; i < FIXED_ITEMS; ++i) {
    const OptionItem& o = kOptionItems[i - ITEM_UNITS];
    options[i] = o.options;
    numpar[i] = o.count;
    currpar[i] = clampIndex(*o.global, o.count);
  }
  for (int k = 0; k < ch.count; ++k) {
    const int i = FIXED_ITEMS + k;
    options[i] = ch.options;
    numpar[i] = ch.optionCount;
    if (ch.horizontal[k] != nullptr)
      currpar[i] = (*ch.flag[k] != 0 ? 1 : 0) + (*ch.horizontal[k] != 0 ? 2 : 0);
    else
      currpar[i] = *ch.flag[k] != 0 ? 1 : 0;
  }
  for (int i = ITEM_UNITS; i < total; ++i)
    std::snprintf(values[i], VALUE_TEXT, "%s", options[i][clampIndex(currpar[i], numpar[i])]);
  for (int i = 0; i < total; ++i) shown[i] = values[i];

  // 5. Values with item 0 highlighted, and the title.
  genmenu(shown, max, FIRST_ROW, VALUE_COL, 0, 0, 1);
  gentitle(kTitle, 1, 1);

  // 6. Run the menu; F1 stores everything, the channel choices also with
  //    the text display.
  if (scrollLoggerParam(labels, values, options, numpar, currpar, max, FIRST_ROW, VALUE_COL,
                        LABEL_COL) != 1)
    return;
  for (int i = ITEM_UNITS; i < FIXED_ITEMS; ++i) *kOptionItems[i - ITEM_UNITS].global = currpar[i];
  for (int k = 0; k < ch.count; ++k) {
    const int v = currpar[FIXED_ITEMS + k];
    if (ch.horizontal[k] != nullptr)
      kv40corysuj(v, ch.flag[k], ch.horizontal[k]);
    else
      *ch.flag[k] = v;
  }
  inifile(1);
}

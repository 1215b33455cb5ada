// The GPS port setup menu: whether GPS input is used, its port and the line
// settings of that port.
#include "setup/gpssetup.h"

#include <cstdio>

#include "core/state.h"
#include "platform/console.h"
#include "setup/paramlist.h"
#include "setup/settings.h"
#include "ui/crt.h"
#include "ui/menu.h"

namespace {

const int ITEMS = 6;
const int FIRST_ROW = 5;  // frame row of item 0
const int LABEL_COL = 3;
const int VALUE_COL = 14;

const char* const kTitle[] = {" Set Port for GPS "};
const char* const kSelectLabels[] = {"\x18\x19", "Select   ", "\x1B\x1A", "Edit"};
const char* const kOkLabels[] = {"F1", "OK ", "F2", "Cancel"};
const char* const kTerminalLabels[] = {"F3", "Terminal"};

const char* const kStates[] = {"Disabled", "Enabled"};
const char* const kPorts[] = {"COM1", "COM2"};
const char* const kBauds[] = {"1200", "2400", "4800", "9600", "19200"};
const char* const kParities[] = {"No", "Even", "Odd"};
const char* const kDataBits[] = {"7", "8"};
const char* const kStopBits[] = {"1", "2"};

struct Item {
  const char* label;
  const char* const* options;
  int count;
  int* global;
};
const Item kItems[ITEMS] = {
    {"GPS Input:", kStates, 2, &stategps},     {"COM Port :", kPorts, 2, &portTypeGps},
    {"Baud Rate:", kBauds, 5, &baudgps},       {"Parity   :", kParities, 3, &paritygps},
    {"Data Bits:", kDataBits, 2, &databitgps}, {"Stop Bits:", kStopBits, 2, &stopbitgps},
};

}  // namespace

int scrollGpsParam(const char* const* ss, char (*string)[GPS_VALUE_TEXT],
                   const char* const* const* string1, const int* numpar, int* currpar, int max,
                   int min, int col, int mcol) {
  ParamList p{ss, string, string1, numpar, currpar, max, min, col, mcol, 0};
  const ParamHook hook{nullptr, nullptr, nullptr, true};
  return scrollParam(p, hook);
}

int gpsportsetup() {
  const char* labels[ITEMS];
  const char* const* options[ITEMS];
  int numpar[ITEMS];
  int currpar[ITEMS];
  char values[ITEMS][GPS_VALUE_TEXT];
  const char* shown[ITEMS];

  // 1. Labels on a cleared screen, no cursor, the key labels.
  CrtHideCursor();
  for (int i = 0; i < ITEMS; ++i) labels[i] = kItems[i].label;
  genmenu(labels, ITEMS, FIRST_ROW, LABEL_COL, -90, 1, 1);
  genlabel(kSelectLabels, 4, 13);
  genlabel(kOkLabels, 4, 14);
  genlabel(kTerminalLabels, 2, 15);

  // 2. The working lists from the globals; values with item 0 highlighted.
  for (int i = 0; i < ITEMS; ++i) {
    options[i] = kItems[i].options;
    numpar[i] = kItems[i].count;
    currpar[i] = clampIndex(*kItems[i].global, kItems[i].count);
    std::snprintf(values[i], GPS_VALUE_TEXT, "%s", options[i][currpar[i]]);
    shown[i] = values[i];
  }
  genmenu(shown, ITEMS, FIRST_ROW, VALUE_COL, 0, 0, 1);
  gentitle(kTitle, 1, 1);

  // 3. The menu.  4. F1 and F3 store and write the settings file; F3 asks
  //    the caller for the terminal.
  const int r = scrollGpsParam(labels, values, options, numpar, currpar, ITEMS, FIRST_ROW,
                               VALUE_COL, LABEL_COL);
  if (r == 0) return 0;
  for (int i = 0; i < ITEMS; ++i) *kItems[i].global = currpar[i];
  inifile(1);
  return r == 2 ? 1 : 0;
}

// The GPS port setup menu: whether GPS input is used, its port and the line
// settings of that port.
#include "setup/gpssetup.h"

#include <cstdio>

#include "core/state.h"
#include "platform/console.h"
#include "platform/events.h"
#include "setup/paramlist.h"
#include "setup/settings.h"
#include "ui/crt.h"
#include "ui/kv50gen.h"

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

int scrollGpsParam(const char* const* /*ss*/, char (*string)[GPS_VALUE_TEXT],
                   const char* const* const* string1, const int* numpar, int* currpar, int max,
                   int min, int col, int /*mcol*/) {
  if (max < 1) max = 1;
  int current = 0;
  for (;;) {
    if (!kbhit()) {
      waitKey(-1);
      continue;
    }
    // An extended key counts by its scan code alone, so ';' '<' '=' 'H' 'K'
    // 'M' 'P' act as F1, F2, F3, Up, Left, Right, Down.
    int c = getch();
    if (c == 0) c = getch();
    switch (c) {
      case SC_F1:
        return 1;
      case SC_F2:
        return 0;
      case SC_F3:
        return 2;
      case SC_UP:
      case SC_DOWN:
        writeitem(string[current], min + current, col, NORMAL);
        current = wrapStep(current, max, c == SC_UP);
        writeitem(string[current], min + current, col, REVERSE);
        break;
      case SC_LEFT:
      case SC_RIGHT: {
        const int n = numpar[current];
        if (n < 1 || string1[current] == nullptr) break;
        const int v = stepParam(string[current], GPS_VALUE_TEXT, string1[current], n,
                                currpar[current], c == SC_LEFT, min + current, col);
        currpar[current] = v;
        break;
      }
      default:
        break;
    }
  }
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

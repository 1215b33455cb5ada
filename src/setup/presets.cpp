// The list of the ten preset survey setups.  A chosen preset opens in the
// survey setup menu, where F3 saves it as the preset and F1 makes it the
// current setup.
#include "setup/presets.h"

#include "setup/surveysetup.h"
#include "ui/menu.h"
#include "ui/select.h"

namespace {

const int PRESETS = 10;
const int FIRST_ROW = 3;
const int ITEM_COL = 5;

const char* const kItems[PRESETS] = {
    "Survey Setup #1", "Survey Setup #2", "Survey Setup #3", "Survey Setup #4", "Survey Setup #5",
    "Survey Setup #6", "Survey Setup #7", "Survey Setup #8", "Survey Setup #9", "Survey Setup #10"};
const char* const kTitle[] = {" Preset Survey SetUps "};
const char* const kSelectLabels[] = {"\x18\x19", "Select "};
const char* const kExecuteLabels[] = {"Esc", "Cancel", "\x11\xD9", " Execute"};

}  // namespace

void presetSetup() {
  genmenu(kItems, PRESETS, FIRST_ROW, ITEM_COL, 0, 1, 1);
  genlabel(kSelectLabels, 2, 14);
  genlabel(kExecuteLabels, 4, 15);
  gentitle(kTitle, 1, 1);
  const int chosen = scrollSelect(kItems, PRESETS, FIRST_ROW, ITEM_COL);
  if (chosen >= 0 && chosen < PRESETS) setupSurveyTable(chosen + 1);
}

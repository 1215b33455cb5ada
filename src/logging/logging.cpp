#include "logging/logging.h"

#include "datafile/datafile.h"
#include "shell/kv50.h"

// not built yet: returns to the menu
void logging(int) {}

void closeRunOnExit() {
  // Until the logging run is built, what it leaves open is only written out
  // and closed; the run will end its file complete here.
  closeDataFile();
}

namespace {
[[maybe_unused]] const bool exitStepAdded = addExitStep(closeRunOnExit);
}  // namespace

#include "logging/logging.h"

#include <cstdio>

#include "core/state.h"
#include "shell/kv50.h"

// not built yet: returns to the menu
void logging(int) {}

void closeRunOnExit() {
  // Until the logging run is built, what it leaves open is only flushed and
  // closed; the run will end its file complete here.
  if (fileptr == nullptr) return;
  std::fflush(fileptr);
  std::fclose(fileptr);
  fileptr = nullptr;
}

namespace {
[[maybe_unused]] const bool exitStepAdded = addExitStep(closeRunOnExit);
}  // namespace

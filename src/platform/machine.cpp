// The one installed backend.
#include "platform/machine.h"

#include <cstdio>
#include <cstdlib>

namespace {
Machine* installed = nullptr;
}

void installMachine(Machine* m) { installed = m; }

Machine& machine() {
  if (!installed) {
    // A call into the platform layer before a backend exists is a wiring
    // fault of the program or the test; there is nothing sensible to return.
    std::fputs("fatal: platform call with no machine installed (installMachine)\n", stderr);
    std::abort();
  }
  return *installed;
}

bool machineInstalled() { return installed != nullptr; }

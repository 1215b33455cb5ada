#include "logging/logging.h"

// not built yet: returns to the menu
void logging(int) {}

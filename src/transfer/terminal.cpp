#include "transfer/terminal.h"

// not built yet: returns to the menu
void terminal() {}

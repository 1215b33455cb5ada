// TEMPORARY: the operations the menus dispatch to whose screens are not
// built yet.  Each returns straight to its menu.  Delete a function here when
// its real module lands.
#include "shell/kv50.h"
#include "shell/operations.h"
#include "shell/state.h"

// ---- logging/ ----
// not built yet: returns to the menu
void logging(int) {}

// ---- datafile/ ----
// not built yet: returns to the menu
void setfilename() {}

// ---- transfer/ ----
// not built yet: returns to the menu
int upload_files() { return 0; }
// not built yet: returns to the menu
int viewdeletefiles(int) { return 0; }
// not built yet: returns to the menu
void terminal() {}

#include "datafile/filename.h"

// not built yet: returns to the menu
void setfilename() {}

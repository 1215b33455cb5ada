// The GPS port setup menu (gpsportsetup) and its key
// loop.
#pragma once

#include "setup/paramlist.h"

// One shown value of the menu.
enum { GPS_VALUE_TEXT = PARAM_TEXT };

// The key loop.  ss: labels; string: shown value texts; string1: the option
// list of each item; numpar: option counts; currpar: option indexes; max:
// items; min: frame row of item 0; col: value column; mcol: label column.
// Returns 1 for F1, 0 for F2, 2 for F3 (the loop of paramlist.h).
int scrollGpsParam(const char* const* ss, char (*string)[GPS_VALUE_TEXT],
                   const char* const* const* string1, const int* numpar, int* currpar, int max,
                   int min, int col, int mcol);

int gpsportsetup();

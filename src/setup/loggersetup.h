// The logger setup menu (setupLoggerTable) and its
// pieces.
#pragma once

#include "setup/paramlist.h"

// One shown value of a setup menu.
enum { VALUE_TEXT = PARAM_TEXT };

// The key loop.  ss: labels; string: shown value texts; string1: the option
// list of each item (nullptr for the date and the time); numpar: option
// counts (-1 for the date and the time); currpar: option indexes; max: items
// shown; min: frame row of item 0; col: value column; mcol: label column.
// Returns 1 for F1, 0 for F2 (the loop of paramlist.h, with the clock as
// its hook).  The date and the time are set at once when
// edited; everything else changes only string and currpar.
int scrollLoggerParam(const char* const* ss, char (*string)[VALUE_TEXT],
                      const char* const* const* string1, const int* numpar, int* currpar, int max,
                      int min, int col, int mcol);

// A KV40 channel choice (0 None, 1 Ver, 2 Hor, 3 Ver&Hor) into its vertical
// (*bb) and horizontal (*cc) flags; any other aa changes nothing.
void kv40corysuj(int aa, int* bb, int* cc);

// The operator is told once per program run that only the logger's own
// clock was set; this forgets that he was told (a new run, or a test).
void resetClockNotice();

void setupLoggerTable();

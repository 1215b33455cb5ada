// Field editors (frame positions); the date and time texts they edit are
// core/clocktext.h.
#pragma once

#include "core/clocktext.h"
#include "platform/dos.h"

// Results: 0 cancelled (Esc), 1 Up, 2 Down, 3 Enter, 4 F1, 5 F2.
int EditString(char* str, int row, int col, int surveynumber, int value);
// Results: 0 cancelled (Esc), 3 Enter.
int EditStringGps(char* str, int row, int col, int surveynumber, int value, int lenstr, int poz);
// Results: 1 accepted (F1), 0 left with F2, Up or Down (text restored).
int EditTime(char* str, int row, int col);

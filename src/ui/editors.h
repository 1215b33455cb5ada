// Field editors and the date and time texts (frame positions).
#pragma once

#include "platform/dos.h"

// Results: 0 cancelled (Esc), 1 Up, 2 Down, 3 Enter, 4 F1, 5 F2.
int EditString(char* str, int row, int col, int surveynumber, int value);
// Results: 0 cancelled (Esc), 3 Enter.
int EditStringGps(char* str, int row, int col, int surveynumber, int value, int lenstr, int poz);
// Results: 1 accepted (F1), 0 left with F2, Up or Down (text restored).
int EditTime(char* str, int row, int col);

// convert 0: "hh:mm:ss" into string.  convert != 0: parse string, clamp, set
// the DOS time; returns what settime returned (0 system clock set, 1 only the
// logger's own clock, -1 not kept for the next start, -2 refused); 0 when
// convert is 0.
int CzasString(char* string, dostime czas, int convert);
// convert 0: "mm-dd-yyyy" (minus 1) or "mmddyyyy" into string.  convert != 0:
// parse the dashed layout, clamp, set the DOS date; result as CzasString.
int PoraString(char* string, dosdate pora, int convert, int minus);

// The DOS clock as date and time texts, and those texts set back into the
// clock (the Setup Logger fields, the line group's date and time).
#pragma once

#include "platform/dos.h"

// convert 0: "hh:mm:ss" into string.  convert != 0: parse string, clamp, set
// the DOS time; returns what settime returned (0 system clock set, 1 only the
// logger's own clock, -1 not kept for the next start, -2 refused); 0 when
// convert is 0.
int CzasString(char* string, dostime czas, int convert);
// convert 0: "mm-dd-yyyy" (minus 1) or "mmddyyyy" into string.  convert != 0:
// parse the dashed layout, clamp, set the DOS date; result as CzasString.
int PoraString(char* string, dosdate pora, int convert, int minus);

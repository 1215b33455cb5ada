// NMEA input from the GPS receiver during a run: the fix, satellites and
// PDOP fields of the GPS status line, and GGA sentences stored as GPS blocks
// while readings are recorded.
#pragma once

#include <cstddef>

// logg 1: GGA sentences are written to the data file; -1 and 0 only update
// the status line.  1 when a sentence was processed and nothing more is
// waiting, 0 when no byte came for more than 8 BIOS ticks.
int readgps(int logg);

// Column numcol (from 1) of sss, columns separated by delim, copied into
// result (size bytes, cut to fit, always terminated).  1 when the column
// exists, 0 when it does not (result unchanged).
int getgpscolumn(const char* sss, int numcol, char delim, char* result, size_t size = 13);

// The reader's memory at program start: heartbeat, satellites, no GSA seen.
// It lasts for the program's life, across runs (tests start each case anew).
void resetGpsReader();

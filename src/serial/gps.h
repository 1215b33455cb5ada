// NMEA input from the GPS receiver during a run: the fix, satellites and
// PDOP fields of the GPS status line, and GGA sentences stored as GPS blocks
// while readings are recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// logg 1: GGA sentences are written to the data file, at most 20 GPS
// blocks in a second of the clock; -1 and 0 only update the status line.
// Only a whole sentence (its checksum right, at most 82 bytes) is shown,
// recorded or taken as the receiver heard.  One pass takes the bytes waiting and returns when they
// are taken (a sentence not yet ended is finished by the next pass), after
// 8 BIOS ticks or 1024 bytes however they keep coming; with nothing waiting
// it waits up to 8 ticks for a byte, and then shows the time-out texts.
// 1 when a sentence was processed, else 0.
int readgps(int logg);

// The start of a run's GPS input: no sentence in hand, and the receiver's
// silence counted from now.
void startGpsInput();
// Discards what the GPS port received, and the sentence in hand with it;
// the receiver's silence counts from then.
void flushGps();
// GGA sentences not recorded in this run because of the bound: the screens
// that draw the status line show the mark while it is not 0.
long gpsDroppedInRun();
// Lines for standard error when the logger ends: the GGA sentences not
// recorded and the sentences ignored as not whole, in the program's life.
// None when all was well.
std::vector<std::string> gpsNotesAtExit();
// The acquisition loop's look at a receiver gone silent: with no whole
// sentence for a second and 8 ticks (whatever other bytes come), or the
// device lost, the time-out texts are shown
// (once, until the receiver is heard again).  Returns the clock_ms time of
// the next look, or -1 when none is needed.
int64_t watchGps(int logg);

// The GPS status line's fields, which the reader keeps up to date as the
// sentences come.  The reader draws nothing: the display installs the view
// that puts each field on the screen the run shows (display/gpsstatus.cpp),
// from a static initialiser, as a module registers its reset.  No view, no
// fields drawn.
// GPS_DROPS is the mark that GGA sentences were not recorded in this run
// (more came than a receiver sends): "!" where the count's '#' stands.
enum GpsField { GPS_FIX, GPS_BEAT, GPS_COUNT, GPS_PDOP, GPS_SATS, GPS_DROPS };
struct GpsStatusView {
  // Whether the fields of a run of this kind go to the graphic screen now
  // (its texts differ: "0 " and "N/A " where the text screen has " 0" and
  // " N/A").
  bool (*onGraph)(int logg);
  // One field's text, on the graphic screen's line or the text screen's.
  void (*field)(int which, const char* text, bool onGraph);
  // A number field whose value (key) the screen still shows may be left as
  // it is; number draws it and notes what it drew.
  bool (*unchanged)(int which, uint64_t key, bool onGraph);
  void (*number)(int which, uint64_t key, const char* text, int len, bool onGraph);
};
bool setGpsStatusView(const GpsStatusView* view);

// Column numcol (from 1) of sss, columns separated by delim, copied into
// result (size bytes, cut to fit, always terminated).  1 when the column
// exists, 0 when it does not (result unchanged).
int getgpscolumn(const char* sss, int numcol, char delim, char* result, size_t size = 13);

// The reader's memory at program start: heartbeat, satellites, no GSA seen.
// It lasts for the program's life, across runs (tests start each case anew).
void resetGpsReader();

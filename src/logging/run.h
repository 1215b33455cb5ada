// The parts of a logging run that its modules share: the screen and
// command lines, the command table, the reading chain and the file and
// information commands.
#pragma once

// The station of every reading (setStationBase, stationAfter ...).
#include "core/families.h"  // selectChannels
#include "datafile/stations.h"
#include "serial/protocol.h"

// Command codes of getLogOption.
enum {
  CMD_NONE = -1,
  CMD_NOTCONFIRMED = -99,
  CMD_END = 1,
  CMD_COMMENT = 3,
  CMD_PAUSE = 4,
  CMD_START = 5,
  CMD_NEWLINE = 6,
  CMD_NEWSTATION = 7,
  CMD_DELETE = 8,
  CMD_SCALE = 9,
  CMD_MEMORY = 10,
  CMD_BATTERY = 11,
};

int getReading(int logg);
int getLogOption(int c, int c1, int logg);
// The run's text screen (logging/screen.cpp): its command lines by the
// run's state, the whole screen, frame rows blanked, the stand-by lines and
// the pause hint of a running run.
void loggCommand(int logg);
void loggingScreen(int logg);
void blankFrameRows(int from, int to);
void standByLines();
void pauseHintLine();

// The reading path of a valid reading: decode, average, record, station
// and display.  Returns 1 when the run ended on it (disk full or a failed
// write), else 0.
int acquireReading(int logg, const Reading& reading);
// Start of a run: no average under way.
void resetAcquire();
// Samples of the Manual average taken so far (keys wait while it is not 0).
int sampleCount();

// The file and information commands (stand-by, and M and B in Monitoring).
// Return 1 when the run ended (a write failed: disk full), else 0.
int newLineCommand(int logg);
int newStationCommand(int logg);
int commentCommand(int logg);
int deleteCommand(int logg);
void memoryCommand(int logg);
void batteryCommand(int logg);
void scaleCommand(int logg);

// Discards what the instrument and (when enabled) the GPS port received.
void flushBothPorts();
// A logging run's file closed and datafile "NONE" (Monitoring has none).
void closeRunFile(int logg);
// The end of a run for a full disk or a failed write: ports and file
// closed, the box answered, survey setup 0 saved.
void outOfDiskSpace(int logg);

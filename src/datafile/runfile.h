// What the file and information commands of a run do, whatever screen
// shows them: the text screen's and the graphic screen's commands each
// draw their own boxes and share these.
#pragma once

// A comment record of text (11 characters) with the DOS time appended.
// Returns what appendRecord returned.
int writeComment(const char* text);

// A new station at currStation: its station record written, and the run's
// count starting from it (startStationTag 0, the station base set).
// Returns what writeNewStation returned.
int beginNewStation();

// The walk of the delete commands: back from the end of the file through
// the newest records, offering each reading and comment for deletion until
// the operator exits or the walk reaches the line group or station record
// the readings belong to ("No More Readings"); GPS blocks, deleted and
// header records are passed over.  A deleted reading hides the plotted
// curve's last point (globalVisible 0).  The station, the reading counter
// and the start tag then follow from the readings that remain.
struct DeletionScreen {
  void (*reading)(const char* rec, float station);  // a reading offered, of kind rec[0]
  void (*comment)(const char* rec);                 // a comment offered
  void (*noMore)();                                 // nothing more to offer; waits for a key
};
// Returns 0, or -1 when a record could not be marked deleted.
int deletionWalk(const DeletionScreen& screen);

// The Available Memory figures: kilobytes and reading records of the usable
// free space, each held at ten digits.
void memoryFigures(long long* kb, long long* readings);

// The Computer Battery figure: the battery's volts from the system where it
// tells them, else the field computer's battery byte (video BIOS, AH 2Fh
// AL 08h) as tenths of 10 V.
double batteryVolts();

// The survey data file: its 22-byte records, the writers of the header,
// line, station and GPS records, the append step with its periodic reopen,
// the deletion mark, and keeping what was written on the disk.
//
// Every record is dlug (22) bytes: 21 data bytes and a line feed.  The file
// is the one named by datafile, open in fileptr during a logging run.  It is
// written on the disk under the upper-case form of that name; datafile keeps
// the name as typed.
//
// Results: every function that writes returns 0 on success and -1 when the
// write, the periodic reopen or the sync failed (disk full, I/O error, the
// file removed under the logger), and also when no file is open.  Records
// gather in the stream's buffer and reach the system when it fills, when
// anything seeks on fileptr, and at datafileTick, the reopen and the close:
// a failure is reported by whichever of these meets it, at the latest by the
// datafileTick a second after the record was appended.  The logging run
// treats -1 from any of them like a full disk: it ends the run on its
// "  OUT OF DISK SPACE " path.  A failed write leaves no part of a record
// in the file: it is cut back to whole records.  After a failed reopen
// fileptr is nullptr.
//
// Readers of the file (the graph redraw, the delete commands) seek on
// fileptr before they read, which also puts every appended record through.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Record length, line feed included (the same as dlug).
enum { DLUG = 22 };

// ---- Writer state (private to the writer; the logging run sets gpsster as
// below and reads nothing else) ----

// Records appended since the file was opened or last reopened.
extern int iback;
// GPS block placement (Manual runs): -1 at the start of a run (set by
// openDataFile); the acquisition loop sets it to 1 after appending a reading
// record in a Manual run unless it is -1.  0 while a rolling block waits at
// gpsplace for the next reading.
extern int gpsster;
// File position of the rolling GPS block.
extern int64_t gpsplace;

// A reading record of a Manual run was appended: the next GPS block rolls
// (gpsster 1) unless the run has not started its blocks (-1).
void manualReadingRecorded();

// ---- Opening and closing ----

// The data file is held against other loggers (an exclusive lock, see
// doslock) from the moment Create File makes it until the run that records
// into it ends, so two loggers started in one folder never share a file.
// holdDataFile holds the file of this name on the disk and lets go of the
// one held before, if another; 0, or -1 with errno as doslock sets it
// (EWOULDBLOCK: another logger holds it).  releaseDataFile lets go.
int holdDataFile(const char* name);
void releaseDataFile();

// Holds the file of datafile and opens it for a logging run, emptied
// ("w+b"), and resets the writer: iback 0, gpsster -1.  Returns 0, or -1
// with fileptr nullptr when it cannot be opened or another logger holds it
// (its bytes are then left as they are).  The caller then writes
// writeHeader() and writeNewLine().
int openDataFile();
// Closes fileptr with its data on the disk; fileptr becomes nullptr; the
// hold on the file goes.  datafile is not touched (the run sets it to
// "NONE").  Returns 0, or -1 when the last data could not be written or
// synced.  Nothing open: 0.
int closeDataFile();
// Called by the logging loop on every pass: once the oldest record not yet
// on the disk is 0.7 s old, writes out the buffer and syncs the file
// (fdatasync), so a power cut costs at most about the last second.  When
// the passes come 0.2 s apart or closer, the sync takes two of them: the
// disk writes while the loop waits for the next line, and the second pass
// waits for what is left.  Nothing is done while nothing was written.
// Returns 0, or -1 when the write or the sync failed or the file was
// removed under the logger.
int datafileTick();
// Finishes a sync datafileTick began, before anything that may keep the
// loop from its next pass (a dialog, a wait for the wheel).  A failure is
// reported by the next datafileTick.
void datafileSettle();
// When the oldest record not yet on the disk falls due for its sync (a
// clock_ms time), or -1 when nothing waits for one.  A wait that may
// outlast it (the next wheel pulse, a long interval) wakes for it and calls
// datafileKeep: the loop's own pass may be far off, and a record left in
// the stream's buffer till then is lost to a crash or a kill.
int64_t datafileSyncDue();
// Syncs at once what is due; a failure is reported by the next datafileTick.
void datafileKeep();

// Usable bytes on the current disk: the free bytes minus 9900, 0 when that
// is negative.  64 bits: free space above 2 GB must not wrap.  The logging
// run ends when it is below 9900 after a reading record.
int64_t diskcheck();
// diskcheck() as the run's test after every reading record takes it: the
// system is asked at most once a second (a statfs a reading was a fifth of
// a run's system calls), and again after the data file was opened or
// reopened.  In between, the last answer.
int64_t diskcheckRecent();
// The next diskcheckRecent() asks the system.
void diskcheckExpire();

// ---- Record assembly (rec is a buffer of at least DLUG + 1 bytes; the 22
// record bytes are followed by a NUL for the callers' convenience) ----

// HHMMSShh of a DOS time, 8 digits and a NUL into out[9].
void timeStamp(char* out, const dostime* t);
// A reading record: the first dlugstring() characters of reading (byte 0
// replaced by the kind), blanks to byte 12, the time in bytes 13..20, LF.
// kind is the new value of ireading: 1 (or above 6) gives 'T', 2..6 the digit.
void makeReadingRecord(char* rec, const char* reading, int kind, const dostime* t);
// Averaged Manual readings: the means of the raw value fields, cut toward
// zero, as a sign and four digits ("+0012", "-0005") into bytes 2..6 and,
// when dlugstring() is above 7, bytes 7..11.  FLO20 keeps its own layout:
// three digits at bytes 1..3 and 5..7, so its record stays decodable.
// Means beyond the field's width are held at its largest value.
void putAveragedFields(char* rec, float avg1, float avg2);
// A comment record: 'C', up to 11 characters of text (a NUL ends it sooner;
// control codes, 0x7F included, become blanks; code page 437's 0x80..0xFF
// stay), blanks to byte 12, the time,
// LF.
void makeCommentRecord(char* rec, const char* text, const dostime* t);

// ---- Writers ----

// The append step: writes the 22 bytes of rec at the current position of
// fileptr; iback + 1, and after every 101 appended records the file is
// synced, closed, reopened "r+b" and positioned at its end (iback 0).  A
// record appended while a rolling GPS block waits (gpsster 0) ends that
// rolling block: it stays where it is, and the next block is appended and
// becomes the new rolling block (gpsster 2).
int appendRecord(const char* rec);
// Identifier record and header record.
int writeHeader();
// The line group L, B, A, Z for surLine (padded or cut to 8 characters in
// place), startStation, lineDir and stationInc, with the DOS date and time.
int writeNewLine();
// A station record for currStation with the DOS time.
int writeNewStation();
// One GPS block for the sentence sss (NUL-terminated, '$' up to but not
// including its CR LF), closed by a GPS time record of czasstamp, placed by
// the rolling-block rule of Manual runs and counted in recordgps when it
// stays.  dl is the record length and must be dlug (any other value is taken
// as dlug).  The reopen test comes after the block's last record.  A
// rolling block that replaces a longer one leaves no surplus records: the
// file ends after the new block.
int writegps(const char* sss, dostime czasstamp, int dl);

// ---- The deletion walk (the delete-reading commands) ----

// Moves fileptr to the end of the file.  Returns 0 or -1.
int seekDataEnd();
// Steps back one record from the current position: reads it into rec
// (DLUG + 1 bytes, NUL-terminated) and leaves the position at its start.
// Returns 0, or -1 at the start of the file or when it cannot be read.
int stepBackRecord(char* rec);
// Marks the record just read by stepBackRecord deleted: byte 0 becomes 'X'
// in rec and on the disk (written over itself), and the position is back at
// its start, so the walk can step back again.  Not counted in iback.
int markDeleted(char* rec);
// Reading records since the last line group or station record: the
// readings the walk can reach (the position ends at the end of the file).
int readingsSinceBase();

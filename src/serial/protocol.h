// The instrument's reading lines in a run: the receive step of every pass
// of the acquisition loop (Auto, Manual and stand-by polling by interval;
// Wheel by pulses on DSR), the evaluate step with its trigger and validity
// rules, and the supervision of the link.  It hands the run a Reading and
// the link's events and draws nothing: the run shows what they mean.
#pragma once

#include "platform/dos.h"

// A line the instrument sent, as the protocol hands it to the run.
struct Reading {
  char text[22];  // the line, at most 19 characters, NUL-terminated
  int length;     // its length, 0 when none
  dostime time;   // DOS time just before the line was taken
  bool valid;     // a valid reading: starts with "T" and has exactly the family's length
  int taken;      // manual after the trigger rule: 1 when this reading is taken
};

// What one evaluation found on the link.
enum LinkEvent {
  LINK_NONE = 0,     // no valid reading this pass
  LINK_READING = 1,  // a valid reading
  LINK_SILENT = 2,   // no valid reading for six evaluations: the link wants a reset (resetLink)
};

// Start of a run: counters, the wheel and the polling interval cleared; the
// interval of 0.1 s starts now.
void resetReceive();
// Length of the polling interval in seconds (0.1, or timeInc in a running
// Auto run); the current interval keeps its start.
void setPollInterval(float seconds);
// A Manual average takes every line as taken, whatever the trigger does,
// without the survey setup's mode being touched.
void setTakeEveryLine(bool on);
bool takeEveryLine();
// Start of a running Wheel run: pulses counted before now are dropped, and
// the pulses from now on are counted.  Off again when the run pauses.
void armWheel(bool on);
// Empties the reading text and forgets the interval's marked line (a
// start or a flush: what came before it is no reading of the run).
void clearReading();
// A line as the receive step leaves it, given without a port (the
// benchmark of the reading path feeds its lines so).
void setReceivedLine(const char* text, int length);

// True when the len characters of text make a reading of the built family:
// exactly the family's length (line end aside), a "T", the status byte (any
// value), and every value field a whole number as the decoder reads it
// (blanks before it are spaces).
bool validReading(const char* text, int len);

// One receive step (instrumentMode 0: the interval; 1: the next wheel
// pulse or a key).  With answerKeys a key ends the interval's wait at once:
// the step comes back with nothing to evaluate and the next one goes on
// with the same interval.  Polling by interval records, of an interval in
// which a valid line carried the trigger bit (the operator's marker), the
// latest such line rather than a later unmarked one; a Manual average and
// the wheel take their lines as they come.
void receiveStep(int logg, bool answerKeys);
// Evaluate the line received: the reading in *reading (valid, and taken by
// the trigger rule) and what the link did.  The protocol draws nothing: on
// LINK_SILENT the run shows its note and calls resetLink.
LinkEvent evaluateStep(Reading* reading);
// Closes and reopens the silent instrument port (resetKV60) and counts the
// reset; true when the resets are used up: the instrument is not connected
// and the run ends on NO CONNECTION.
bool resetLink(int logg);

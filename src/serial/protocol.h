// The instrument's reading lines in a run: the receive step of every pass
// of the acquisition loop (Auto, Manual and stand-by polling by interval;
// Wheel by pulses on DSR), the evaluate step with its trigger and validity
// rules, and the supervision of the link with its NO CONNECTION end.
#pragma once

#include "platform/dos.h"

// The receive state of a run.
extern char readingText[22];  // the last line received, at most 19 characters
extern int dlugrr;            // its length, 0 when none
extern int dataok;            // 1 when readingText is a valid reading
extern dostime readingTime;   // DOS time just before readingText was taken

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
// Empties the reading text.
void clearReading();

// True when the first len characters of text make a reading of the built
// family: a "T", the status byte (any value), and every value field a
// whole number as the decoder reads it.  Characters after the family's
// are not looked at.
bool validReading(const char* text, int len);

// One receive step (instrumentMode 0: the interval; 1: the next wheel
// pulse or a key).
void receiveStep(int logg);
// Evaluate the line received: 1 a valid reading (dataok 1, manual set by
// the trigger rule), 0 none this pass, -1 the instrument is not connected:
// the NO CONNECTION box has been shown and answered; the caller closes the
// ports and the file and ends the run.
int evaluateStep(int logg);

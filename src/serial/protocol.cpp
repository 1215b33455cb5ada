// The instrument's reading lines in a run.
//
// The instrument sends a line every few tens of milliseconds whether or not
// the logger wants it; a line looks like "T4-0123" + CR LF (KV40: "T", the
// status byte, one five-character value field).  Polling by interval keeps
// only a line that comes at or after the interval's end, so a reading is
// never older than the moment it was due; a wheel pulse takes the next
// complete line after the pulse.  Only a whole line, ended by its line end,
// of exactly the family's length is a reading: a longer one, or the rest of
// one cut short, must never pass for one by its first characters.
#include "serial/protocol.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/serialkit.h"
#include "serial/gps.h"
#include "serial/ports.h"

namespace {

// The line being evaluated: received by the receive step, read again by
// the evaluation while it finds no valid reading.
Reading rd;

// GetString's time-out on the instrument port: 3 BIOS ticks.
const int64_t READ_TIMEOUT_MS = 3 * 10000 / 182;
// Failed evaluations before the link is reset, resets before the run ends.
const int MAX_FAILURES = 5;
const int MAX_RESETS = 3;
// A line is never longer than this many bytes before its end; garbage
// without line ends is not followed further.
const int MAX_SKIP = 64;
// The longest a key waits for the receive step in a run (an interval may
// be many seconds long).
const int64_t KEY_WAIT_MS = 100;
// A record due for the disk wakes an interval's wait only when the loop's
// own pass, which syncs it, would come this much later.
const int64_t SYNC_WAKE_MARGIN_MS = 300;

int failures = 0;
int resets = 0;
int64_t intervalStart = 0;
float interval = 0.1f;
bool everyLine = false;
// The receive step passed the interval's end with nothing waiting, so the
// line in rd.text (or none) is what the evaluation's own read found.
bool endWasEmpty = false;
// Wheel pulses counted and not yet served, and whether the last byte taken
// from the instrument port ended a line (then the next byte starts one).
int wheelPulses = 0;
bool atLineStart = false;
// A line was cut at 19 characters or by the time-out: the bytes up to its
// end are the rest of it, not a line of their own (whatever they look like).
bool midLine = false;
// The line in rd.text came without its line end: no reading, whatever it
// says.
bool lineCut = false;
// The receive step came back for a key before its interval ended: the
// interval goes on with the next receive step and there is nothing to
// evaluate.
bool keyBreak = false;
// The latest valid line of the interval that carried the trigger bit: the
// operator's marker, kept even when later lines come before the end.
Reading marked;
bool haveMarked = false;

// The interval in milliseconds.  One from a setup file may be absurd (1e30
// s, not a number): it is held to some 30,000 years so that the clock's
// arithmetic stays whole.
double intervalMs() {
  const double ms = static_cast<double>(interval) * 1000.0;
  if (!(ms > 0)) return 0;
  return ms < 1e15 ? ms : 1e15;
}

// The interval has run out when the elapsed time reaches the interval to
// the nearest millisecond.  The float nearest 0.1 is a little above 0.1:
// compared as it stands, every interval would take 101 ms on a millisecond
// clock, and an Auto run at ten readings a second would drop one line in a
// hundred and stamp its readings ever later than the survey's rate says.
bool intervalOver(int64_t now) {
  return now - intervalStart >= std::llround(intervalMs());
}

// First millisecond at which intervalOver holds.
int64_t intervalEnd() {
  int64_t end = intervalStart + static_cast<int64_t>(intervalMs());
  while (!intervalOver(end)) ++end;
  return end;
}

bool lineEnd(int b) {
  return b == '\r' || b == '\n' || b == 0;
}

// The line being taken from the instrument port byte by byte: the line end
// left behind by the line before is passed over without a read that waits
// for the next line, so GPS bytes and the interval's end are never held up.
char partial[20];
int partialLen = 0;
int64_t partialStart = 0;
dostime partialTime;
bool partialCut = false;  // the line was finished without its line end

// Takes the bytes waiting; true when they complete a line (a line end after
// text, or 19 characters, as GetString stops).
bool takeWaiting() {
  // One look at the port for all that is waiting: every look is a read of
  // the device.
  for (int waiting = BytesInReceiveBuffer(portType); waiting > 0; --waiting) {
    const int b = GetByte(portType);
    if (b < 0) break;
    if (midLine) {
      midLine = !lineEnd(b);
      continue;
    }
    if (lineEnd(b)) {
      if (partialLen == 0) continue;  // line ends before the text
      partialCut = false;
      return true;
    }
    if (partialLen == 0) {
      gettime(&partialTime);
      partialStart = clock_ms();
    }
    partial[partialLen++] = static_cast<char>(b);
    if (partialLen >= 19) {
      midLine = partialCut = true;
      return true;
    }
  }
  return false;
}

// One line read as GetString reads it, with the rest of a line cut short
// passed over: what is waiting of such a rest first, and a read that began
// inside one gives no line.  A text that no line end ended (19 characters,
// or the time-out) is no whole line: it is given as it came, never as a
// reading.
int readLine(char* text) {
  text[0] = '\0';
  for (int waiting = midLine ? BytesInReceiveBuffer(portType) : 0; waiting > 0; --waiting) {
    const int b = GetByte(portType);
    if (b < 0) break;
    if (lineEnd(b)) {
      midLine = false;
      break;
    }
  }
  const bool inRest = midLine;
  bool ended = false;
  int n = GetLine(portType, 20, text, &ended);
  midLine = n > 0 && !ended;
  lineCut = midLine;
  if (inRest && n > 0) {
    std::memset(text, 0, 20);
    n = 0;
  }
  return n;
}

// A whole line that is a reading.
bool validLine() {
  return !lineCut && validReading(rd.text, rd.length);
}

// The line in rd is a reading with the trigger bit of its status byte set
// (FLO20 lines carry none).
bool markedLine() {
  if (mk2 == FAM_FLO20 || rd.length < 2) return false;
  return (static_cast<unsigned char>(rd.text[1]) & 0x40) != 0 && validLine();
}

// A marked line of the interval stands in for a later unmarked one at its
// end (Auto and Manual polling; a Manual average takes its lines as they
// come).
bool keepsMarkers() {
  return instrumentModeSav != 1 && !everyLine;
}

void finishLine() {
  std::memcpy(rd.text, partial, static_cast<size_t>(partialLen));
  rd.text[partialLen] = '\0';
  rd.length = partialLen;
  rd.time = partialTime;
  lineCut = partialCut;
  partialLen = 0;
}

void emptyText() {
  std::memset(rd.text, 0, sizeof rd.text);
  rd.length = 0;
  lineCut = false;
}

// The interval ends with its marked line when the line it ends with is not
// one (or there is none).
void preferMarked() {
  if (haveMarked && !markedLine()) {
    rd = marked;
    lineCut = false;
    endWasEmpty = false;
  }
  haveMarked = false;
}

// Polling by interval (stand-by, Monitoring, running Auto and Manual runs).
// The wait wakes for each line that arrives, for GPS bytes and for keys,
// never for the interval's end itself: a line that begins before the end is an
// earlier line and not the reading (unless it is still coming in at the
// end); the first line after the end is the one the evaluation would read
// itself, within the port's time-out from the end.
void receiveByInterval(int logg, bool answerKeys) {
  const int64_t end = intervalEnd();
  const int64_t entry = clock_ms();
  emptyText();
  rd.valid = false;
  gettime(&rd.time);
  endWasEmpty = false;
  keyBreak = false;
  partialLen = 0;
  int64_t keySeen = -1;
  for (;;) {
    if (stategps && BytesInReceiveBuffer(portTypeGps) > 0) readgps(logg);
    const int64_t gpsLook = stategps ? watchGps(logg) : -1;
    // A line cut short by the time-out is what GetString returns then; the
    // read of a line begun after the end started at the end.
    const bool late = partialLen > 0 && partialStart >= end && partialStart > entry;
    const int64_t lineDue = (late ? end : partialStart) + READ_TIMEOUT_MS;
    const bool whole = takeWaiting();
    if (!whole && partialLen > 0 && clock_ms() >= lineDue) midLine = partialCut = true;
    if (whole || (partialLen > 0 && clock_ms() >= lineDue)) {
      const bool afterEnd = partialStart >= end && partialStart > entry;
      finishLine();
      if (intervalOver(clock_ms())) {
        endWasEmpty = afterEnd;  // nothing was waiting at the end
        break;
      }
      if (keepsMarkers() && markedLine()) {
        marked = rd;
        haveMarked = true;
      }
      emptyText();
      continue;
    }
    const int64_t now = clock_ms();
    if (partialLen == 0 && now >= end + READ_TIMEOUT_MS) {
      endWasEmpty = true;  // and the evaluation's own read found nothing
      break;
    }
    // A key is answered within KEY_WAIT_MS of the step seeing it.  Too far
    // from the interval's end to wait, the step comes back and the interval
    // goes on; a line half in is given up then (the key's command may flush
    // the port, and its rest is no line of its own).  Nearer the end the
    // wait runs on for the interval's line; when that has not begun to
    // come by KEY_WAIT_MS, the interval ends there and the evaluation reads
    // its line after the key, as when nothing came in time.
    const bool keyWaits = answerKeys && kbhit();
    if (keyWaits && keySeen < 0) keySeen = now;
    const int64_t keyDue = keySeen + KEY_WAIT_MS;
    if (keyWaits && now >= end && now >= keyDue && partialLen == 0) break;
    if (keyWaits && end - now > KEY_WAIT_MS) {
      keyBreak = true;
      emptyText();
      if (partialLen > 0) midLine = true;
      partialLen = 0;
      return;
    }
    // With a line half in, the loop ends when it is whole or due, whatever
    // the interval: a deadline already past would have it poll till then.
    int64_t deadline = end + READ_TIMEOUT_MS;
    if (partialLen > 0 && (lineDue < deadline || deadline <= now)) deadline = lineDue;
    if (gpsLook >= 0 && gpsLook < deadline) deadline = gpsLook;
    // A long interval would hold what was recorded in the stream's buffer
    // till its end; at the usual rates the loop's own pass comes first, and
    // the wait wakes no more often for it.
    const int64_t syncDue = datafileSyncDue();
    if (syncDue >= 0 && deadline - syncDue > SYNC_WAKE_MARGIN_MS) {
      if (syncDue <= now)
        datafileKeep();
      else
        deadline = syncDue;
    }
    if (keyWaits) {
      const int64_t keyLook = end > now ? end : keyDue;
      if (keyLook > now && keyLook < deadline) deadline = keyLook;
    }
    waitEventFor(deadline, EV_SOURCE | (answerKeys && !keyWaits ? EV_KEY : 0));
  }
  if (keepsMarkers()) preferMarked();
  haveMarked = false;
  // The next interval starts where this one ended, so Auto readings keep
  // their rate; after a long dialog it starts now.
  intervalStart = entry > end ? entry : end;
}

// Takes every byte waiting on the instrument port, noting whether the last
// one ended a line.
void drainInstrument() {
  for (int waiting = BytesInReceiveBuffer(portType); waiting > 0; --waiting) {
    const int b = GetByte(portType);
    if (b < 0) break;
    atLineStart = lineEnd(b);
  }
  midLine = false;  // the bytes were not lines either way
}

// After the buffer was emptied mid-line, the rest of that line is a tail
// that would read as an invalid reading: skip to its end.
void skipToLineEnd() {
  for (int i = 0; i < MAX_SKIP; ++i) {
    const int b = GetByte(portType);
    if (b < 0 || lineEnd(b)) return;
  }
}

// A running Wheel run: a reading per pulse of the wheel, each from the next
// complete line after its pulse.
void receiveByWheel(int logg) {
  datafileSettle();  // the next pulse may be long in coming
  for (;;) {
    if (stategps && BytesInReceiveBuffer(portTypeGps) > 0) readgps(logg);
    wheelPulses += TakeDsrEdges(portType);
    if (wheelPulses > 0 || kbhit()) break;
    drainInstrument();  // lines between pulses are not readings
    // The last reading reaches the disk while the wheel stands.
    datafileKeep();
    int64_t deadline = stategps ? watchGps(logg) : -1;
    const int64_t syncDue = datafileSyncDue();
    if (syncDue >= 0 && (deadline < 0 || syncDue < deadline)) deadline = syncDue;
    waitEvent(deadline);
  }
  drainInstrument();
  emptyText();
  rd.valid = false;
  manual = 0;
  if (wheelPulses > 0 && !kbhit()) {
    --wheelPulses;
    gettime(&rd.time);
    if (!atLineStart) skipToLineEnd();
    rd.length = readLine(rd.text);
    atLineStart = !midLine;  // a line end, or the time-out
  }
}

// Trigger rule: bit 6 of the status byte (bit 7 removed) is the trigger
// button.  In a Manual run only its press counts: exactly one line per press
// is marked taken.
void triggerRule() {
  if (instrumentModeSav == 1 || rd.text[0] != 'T') return;
  if (instrumentModeSav != 2 || everyLine) {
    manual = 1;
    return;
  }
  // FLO20 lines carry no status byte: such an instrument sends its line
  // when the reading is taken, so every line is a press of its own.
  if (mk2 == FAM_FLO20) {
    manual = 1;
    return;
  }
  unsigned c = static_cast<unsigned char>(rd.text[1]);
  if (c >= 0x80) c -= 0x80;
  if ((c & 0x40) == 0)
    manual = 0;
  else
    manual = manual == 0 ? 1 : -1;
}

// A value field that is a number through its whole width, as the decoder
// reads one: blanks, an optional sign, digits and an optional fraction,
// with at least one digit.  Noise on the cable that begins with a "T" is
// no reading.
bool wholeField(const char* p, int len) {
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  if (i < len && (p[i] == '+' || p[i] == '-')) ++i;
  int digits = 0;
  while (i < len && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
  if (i < len && p[i] == '.') {
    ++i;
    while (i < len && p[i] >= '0' && p[i] <= '9') ++i, ++digits;
  }
  return digits > 0 && i == len;
}

// A valid reading: the trigger decides whether it is taken; a garbled
// line never uses up a press.
void acceptLine() {
  triggerRule();
  rd.valid = true;
  if (instrumentMode == 1) manual = 1;
  failures = 0;
  resets = 0;
}

}  // namespace

void resetReceive() {
  failures = 0;
  resets = 0;
  interval = 0.1f;
  intervalStart = clock_ms();
  everyLine = false;
  endWasEmpty = false;
  keyBreak = false;
  wheelPulses = 0;
  atLineStart = false;
  clearReading();
  rd.valid = false;
}

bool validReading(const char* text, int len) {
  // The instrument sends its readings at the family's length and no other:
  // a longer line is two lines run together, a line with noise after it or
  // a number with a digit too many, and its first characters are not what
  // the instrument meant.
  if (text == nullptr || len != dlugstring() || text[0] != 'T') return false;
  if (mk2 == FAM_FLO20) return wholeField(text + 1, 3) && wholeField(text + 5, 3);
  if (!wholeField(text + 2, 5)) return false;
  return dlugstring() < 12 || wholeField(text + 7, 5);
}

void setPollInterval(float seconds) { interval = seconds; }
void setTakeEveryLine(bool on) { everyLine = on; }
bool takeEveryLine() { return everyLine; }

void armWheel(bool on) {
  SetDsrWatch(portType, on ? 1 : 0);
  TakeDsrEdges(portType);  // pulses of the stand-by are not readings
  wheelPulses = 0;
  // The start's flush leaves the port between lines unless what comes after
  // it says otherwise: the tail of a line it cut arrives within a line's
  // time and is taken by the wait for the pulse.  Taken for a cut line, a
  // start with nothing arriving would skip the whole next line.
  atLineStart = true;
}

void clearReading() {
  emptyText();
  haveMarked = false;
  midLine = false;
}

void receiveStep(int logg, bool answerKeys) {
  if (instrumentMode == 1)
    receiveByWheel(logg);
  else
    receiveByInterval(logg, answerKeys);
}

LinkEvent evaluateStep(Reading* reading) {
  if (keyBreak) {
    // The receive step stopped for a key: nothing was due yet.
    keyBreak = false;
    rd.valid = false;
    rd.taken = 0;
    *reading = rd;
    return LINK_NONE;
  }
  bool first = true;
  for (;;) {
    if (first && endWasEmpty) {
      // The interval ended with nothing waiting: that counted as a failed
      // evaluation, and rd.text is the line read after it.
      rd.valid = false;
      ++failures;
    } else {
      if (validLine()) {
        acceptLine();
        break;
      }
      rd.valid = false;
      ++failures;
      gettime(&rd.time);
      emptyText();
      if (instrumentMode != 1) {
        rd.length = readLine(rd.text);
        // A reading's time is when its line came, not when the wait for it
        // began: the wait may last a read time-out.
        if (rd.length > 0) gettime(&rd.time);
      }
    }
    first = false;
    if (failures > MAX_FAILURES) {
      // The line read after the last failure is a line like any other.
      if (validLine()) acceptLine();
      break;
    }
  }
  endWasEmpty = false;
  rd.taken = manual;
  *reading = rd;
  if (instrumentMode == 0 && failures > MAX_FAILURES) return LINK_SILENT;
  return rd.valid ? LINK_READING : LINK_NONE;
}

bool resetLink(int logg) {
  resetKV60(1, logg);
  atLineStart = false;
  midLine = false;
  failures = 0;
  ++resets;
  return resets > MAX_RESETS;
}

void setReceivedLine(const char* text, int length) {
  clearReading();
  if (length > 19) length = 19;
  std::memcpy(rd.text, text, static_cast<size_t>(length));
  rd.length = length;
}

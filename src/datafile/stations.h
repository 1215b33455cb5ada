// The station of every reading: the one rule, kept live while a run records
// (countReading), replayed after readings are deleted (stationAfter), and
// read back from the records of a file (StationTrack).
//
// Live: a station's readings are complete when ireading has reached
// numofread; the first reading after a line or station start stays on that
// station (startStationTag is 0 then), every later one begun moves on by
// stationInc.
//
// In a file: the station of every reading as the logger gave it
// while recording.  Reading records carry no station: it follows from the
// line group (the 'B' start station and the 'A' increment) or the last
// station record, and from the 'T' records since then, each of which begins
// a station.  The logger keeps the first reading after a line or station
// start on that station and adds the increment for every later station
// (comments, deleted records and GPS blocks in between change nothing), so:
//
//   station of the k-th 'T' since the base = base + increment, added k-1 times
//
// in single precision, addition by addition, as the logger's running
// station was kept; a '2'..'6' reading stays on the station of its 'T'.
//
// Use: feed every record of the file in order, from any line record on.
//
//   StationTrack t;
//   stationReset(&t);
//   for each 22-byte record rec:
//     if (stationFeed(&t, rec)) show(t.line, t.station, t.index, rec);
//
// The file viewer and the exporter both read stations through here.
#pragma once

struct StationTrack {
  char line[9];     // line name of the last line record, 8 characters and a zero
  char direction;   // direction letter of the line's 'A' record, ' ' before one
  float base;       // station of the line's 'B' record or of the last 'S' record
  float increment;  // station increment of the line's 'A' record
  float station;    // station of the last reading fed; the base before the first
  long groups;      // 'T' records since the base: the stations begun there
  int index;        // the last reading's place in its station: 1 for 'T', 2..6
  char expect;      // kind of the next record of a line group being read, else 0
};

// A reading record's kind: 'T' begins a station, '2'..'6' are the further
// readings of a Manual station.
inline bool isReadingKind(char kind) {
  return kind == 'T' || (kind >= '2' && kind <= '6');
}

// Before the first record of a file: no line, base 0, increment 0.
void stationReset(StationTrack* t);

// One record (at least 22 bytes, kind in byte 0), in file order.  Returns 1
// when it is a reading record ('T', '2'..'6'); then t->station is its
// station and t->index its place in the station.  A line record starts a
// new line (name; base, increment and direction back to 0 and blank until
// its 'B' and 'A' records); 'B', 'A' and 'Z' count only as the three
// records right after a line record, where the logger writes them; a
// station record sets a new base.  Everything else changes nothing.
int stationFeed(StationTrack* t, const char* rec);

// The station of the groups-th station begun since a base (groups >= 1;
// 0 gives the base): the logger's sum, addition by addition.
float stationOfGroup(float base, float increment, long groups);

// The decimal number at the start of a record field of width chars
// (leading blanks, sign, digits, fraction), 0 when there is none.  Reads
// no further than width, whatever the bytes.
float recordNumber(const char* field, int width);

// ---- The live run (core/state.h: currStation, ireading, startStationTag,
// numofread, stationInc) ----

// A recorded reading counted against its station (ireading already counts
// it): the station moves on when the station's readings were complete.
void countReading();
// The station the readings since the last line group or station record
// count from, and the start tag it had: set whenever one is written, so
// deleting readings can put the station where the remaining records put it.
void setStationBase();
// The live station state after count reading records since the base.
void stationAfter(int count);
// The station the k-th of them (from 1) was taken at.  Leaves the live
// station state as after k - 1 of them.
float stationOfReading(int k);

// The decoder of the instrument's coded readings.
#pragma once

// A decoded reading: the values conv20old gives, and the six channel slots
// (the meaning of each slot by family in core/families.h) with their
// present flags.
struct ChannelValues {
  float cht = 0.0f, chb = 0.0f;
  char dip = 'V';
  int gain = 0;
  char mkr = 'N';
  int compcurr = 0;
  float slot[6] = {};
  int filled[6] = {};
};

// decodeReading: the decoder itself, returning what it decoded in *v.  On
// entry v holds what a reading leaves as it was: compcurr (set by KV50D and
// KV50 only), and dip, gain and mkr for a family outside the tables.  Every
// slot is cleared first, then filled for each slot this reading sets.  As
// conv20old below in everything else.
void decodeReading(const char* rr, ChannelValues* v);

// The values of a reading given one by one, with the slots conv20old left
// in civh and ncivh.
ChannelValues slotsInState(float cht, float chb, int gain, char mkr, char dip, int compcurr);

// conv20old: decodes one coded reading into its channel values.
//
// rr points to the coded reading: at least dlugstring() characters (12, 7
// or 8 by family), as received from the instrument or as copied from bytes
// 0.. of a reading record.  Byte 0 is never looked at.  Exactly that many
// characters are read, whatever they hold: the status byte may be any byte
// value, 0 included, and a NUL in a value field ends the field like any
// other character that is not part of a number.
//
// Outputs (any of them may be nullptr when the caller does not need it):
//   cht       first channel value, instrument scale applied; 0 when the family sets only chb
//   chb       second channel value; KV40: the coil separation in metres (10, 20, 40)
//   dip       'V' or 'H'
//   gain      the range: 1000, 300, 100, 30, 10 or 3 (times 10 for the KV50 JD variant)
//   mkr       'M' or 'N' (always 'N' while instrumentModeSav is 2: the bit is the trigger)
//   compcurr  2 conductivity, 1 inphase: set by KV50D and KV50 only, left as it was otherwise
// Also fills the channel slots civh[6] and ncivh[6] of core/state.h (every
// slot cleared first, then 1 in ncivh for each slot this reading filled),
// for whoever reads them there; the logger's own paths take the slots from
// decodeReading's value.
//
// Reads the build values mk2, type20, jd and the settings component and
// instrumentModeSav, so a stored reading decodes with today's settings.  A
// family outside 0..6 leaves cht, chb 0 and every slot empty.
void conv20old(const char* rr, float* cht, float* chb, char* dip, int* gain, char* mkr,
               int* compcurr);

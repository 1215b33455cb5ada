// The reading lines the instruments send: a 'T', a status byte (except on
// the FLO20) and one or two value fields, in the instrument's units.  The
// value sent is what the logger, decoding the line with the same family's
// factors, shows again.
#pragma once

#include <string>
#include <vector>

namespace sim {

enum class Family { KV20, KV20S, KV50B, KV50D, KV50, KV40, KV70, FLO20 };

struct FamilyInfo {
  Family family;
  const char* name;
  int length;  // characters of a reading
};
const FamilyInfo& familyInfo(Family f);

// A family name ("KV40") or a build variant's name ("KV40pro", "kv50jdp"),
// in any case.  jd is set for the KV50 JD variants, whose ranges are ten
// times the KV50's.
bool findFamily(const std::string& name, Family* f, bool* jd);
std::string familyNames();

// What the instrument's switches and the ground make of one reading.
struct InstrumentState {
  Family family = Family::KV40;
  bool jd = false;
  bool button = false;       // status bit 6: trigger pressed / marker
  char dipole = 'V';         // 'V' or 'H'
  int coils = 20;            // KV40 coil separation: 10, 20 or 40 m
  int range = 100;           // the range as the logger shows it (its gain)
  bool conductivity = true;  // KV50D, KV50: the component measured
  bool sens8 = false;        // KV50B, KV50D, KV50: the sensitivity divisor 8
  bool highBit = false;      // always set bit 7 of the status byte
  double ch1 = 0, ch2 = 0;   // the two channel values (see instrument_sim --help)
};

// The ranges the family's status byte can carry, smallest first.
std::vector<int> familyRanges(Family f, bool jd);
// Whether the family's lines carry a status byte, two value fields, a
// component, a sensitivity switch, a coil separation.
bool hasStatus(Family f);
bool hasSecondField(Family f);
bool hasComponent(Family f);
bool hasSensitivity(Family f);
bool hasCoils(Family f);

// The status byte of the state (bit 7 set when asked, or when the byte
// would otherwise be a control character, so that it can never be taken for
// a line end or a NUL).
unsigned char statusByte(const InstrumentState& s);
// The coded reading, without its line end: familyInfo(family).length
// characters.  Values beyond what a field holds are sent as the field's
// limit, as an instrument over its range does.
std::string codedReading(const InstrumentState& s);

}  // namespace sim

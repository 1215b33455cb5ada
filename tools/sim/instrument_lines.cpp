/*
 * Turns an instrument's state into the text of one reading, and answers what each family can do. A
 * table of families gives names and line lengths, and small tables pair each range with its code.
 * The status byte and the value fields are both derived from the same state, so the range code and
 * the scale factor of a line have to agree. Everything here is computed from the arguments and
 * constant tables, with no state kept between calls.
 */
#include "instrument_lines.h"

#include <cmath>
#include <cstdio>

#include "simlink.h"

namespace sim {

namespace {

// The lengths follow from the layout: "T", status and two five-character fields make 12, one such
// field makes 7, and the FLO20's "T", three, one and three characters make 8. The first entry is
// also familyInfo's fallback.
const FamilyInfo kFamilies[] = {
    {Family::KV20, "KV20", 12},   {Family::KV20S, "KV20S", 12}, {Family::KV50B, "KV50B", 12},
    {Family::KV50D, "KV50D", 12}, {Family::KV50, "KV50", 7},    {Family::KV40, "KV40", 7},
    {Family::KV70, "KV70", 12},   {Family::FLO20, "FLO20", 8},
};

// A range and the status byte's range code that selects it.
struct RangeCode {
  int range;
  int code;
};
// The families whose range code has three bits (KV20, KV70) use one code of
// each range; codes 0/6, 1/2/3/5/7 mean the same there.
const RangeCode kKv20Ranges[] = {{10, 1}, {100, 4}, {1000, 0}};
// Ordered by range, not by code: the first entry is the fallback in rangeCode, and familyRanges
// hands the order on to callers.
const RangeCode kKv40Ranges[] = {{3, 0}, {10, 2}, {30, 3}, {100, 4}, {300, 5}, {1000, 1}};
// KV50B: bit 0 the conductivity range, bit 1 the inphase range; the
// simulated instrument switches both together.
const RangeCode kKv50Ranges[] = {{100, 0}, {1000, 3}};
const RangeCode kKv50JdRanges[] = {{1000, 0}, {10000, 3}};

std::vector<RangeCode> rangeCodes(Family f, bool jd) {
  switch (f) {
    case Family::KV20:
    case Family::KV20S:
    case Family::KV70:
      return {std::begin(kKv20Ranges), std::end(kKv20Ranges)};
    case Family::KV40:
      return {std::begin(kKv40Ranges), std::end(kKv40Ranges)};
    case Family::KV50:
      // Only the KV50 looks at jd; for the other families it has no effect.
      if (jd) return {std::begin(kKv50JdRanges), std::end(kKv50JdRanges)};
      return {std::begin(kKv50Ranges), std::end(kKv50Ranges)};
    case Family::KV50B:
    case Family::KV50D:
      return {std::begin(kKv50Ranges), std::end(kKv50Ranges)};
    case Family::FLO20:
      break;
  }
  // The FLO20 has no range codes, so callers must cope with an empty list.
  return {};
}

// The range code of the state's range; the family's first range when the
// state holds none of them.
int rangeCode(const InstrumentState& s) {
  const std::vector<RangeCode> codes = rangeCodes(s.family, s.jd);
  for (const RangeCode& r : codes)
    if (r.range == s.range) return r.code;
  return codes.empty() ? 0 : codes.front().code;
}

// Meaningful only for the KV50 families, where code 3 is the upper range; on the KV40 the same
// code stands for range 30.
bool bigRange(const InstrumentState& s) {
  return rangeCode(s) == 3;
}

// A five-character field: sign and four digits, value / factor rounded.
std::string field5(double value, double factor) {
  // The factors passed in are mostly negative, so the sign flips: 25 with factor -0.1 gives -250,
  // sent as "-0250". The limit of 9999 keeps the field at five characters.
  long x = std::lround(value / factor);
  if (x > 9999) x = 9999;
  if (x < -9999) x = -9999;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%+05ld", x);
  return buf;
}

std::string field3(double value) {
  long x = std::lround(value);
  if (x > 999) x = 999;
  // The minus sign takes one of the three places, hence the lower limit of -99; -5 is sent as
  // "-05" and 7 as "007".
  if (x < -99) x = -99;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03ld", x);
  return buf;
}

}  // namespace

const FamilyInfo& familyInfo(Family f) {
  for (const FamilyInfo& i : kFamilies)
    if (i.family == f) return i;
  return kFamilies[0];
}

std::string familyNames() {
  std::string out;
  for (const FamilyInfo& i : kFamilies) out += (out.empty() ? "" : ", ") + std::string(i.name);
  return out + " (or a build variant's name: KV40pro, KV50JDa ...)";
}

bool findFamily(const std::string& name, Family* f, bool* jd) {
  std::string n = lower(name);
  *jd = false;
  // A variant's name ends in its field computer.
  for (const char* suffix : {"pro", "alg"}) {
    const std::string s(suffix);
    // The name must be longer than the suffix, so something is left to look up: "kv40pro" becomes
    // "kv40".
    if (n.size() > s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0) {
      n.erase(n.size() - s.size());
      break;
    }
  }
  // These names are not in the family table, so they are matched before it is searched.
  if (n == "kv50jd" || n == "kv50jdp" || n == "kv50jda") {
    *f = Family::KV50;
    *jd = true;
    return true;
  }
  for (const FamilyInfo& i : kFamilies)
    if (lower(i.name) == n) {
      *f = i.family;
      return true;
    }
  return false;
}

std::vector<int> familyRanges(Family f, bool jd) {
  std::vector<int> out;
  for (const RangeCode& r : rangeCodes(f, jd)) out.push_back(r.range);
  return out;
}

bool hasStatus(Family f) {
  return f != Family::FLO20;
}
// Length 12 implies two five-character fields; the FLO20 is named separately because its two
// fields are shorter.
bool hasSecondField(Family f) {
  return familyInfo(f).length == 12 || f == Family::FLO20;
}
bool hasComponent(Family f) {
  return f == Family::KV50D || f == Family::KV50;
}
bool hasSensitivity(Family f) {
  return f == Family::KV50B || f == Family::KV50D || f == Family::KV50;
}
bool hasCoils(Family f) {
  return f == Family::KV40;
}

// The low bits hold the range code and the switches are added above it. A KV40 with vertical
// dipole, 20 m coils and range 100 has only code 4, which is below 0x20 and so goes out as 0x84.
unsigned char statusByte(const InstrumentState& s) {
  int c = rangeCode(s);
  if (s.button) c |= 0x40;
  switch (s.family) {
    case Family::KV40:
      // The KV40 sets this bit for the horizontal dipole, the other families for the vertical one.
      if (s.dipole == 'H') c |= 0x20;
      if (s.coils == 10) c |= 0x10;
      if (s.coils == 40) c |= 0x18;
      break;
    case Family::KV50D:
    case Family::KV50:
      // Bit 2 is free for the component because the KV50 range codes use only bits 0 and 1. The
      // cases then fall through, each adding the switches it shares with the next.
      if (s.conductivity) c |= 0x04;
      [[fallthrough]];
    case Family::KV50B:
      if (s.sens8) c |= 0x10;
      [[fallthrough]];
    default:
      if (s.dipole == 'V') c |= 0x20;
      break;
  }
  if (s.highBit || c < 0x20) c |= 0x80;
  return static_cast<unsigned char>(c);
}

std::string codedReading(const InstrumentState& s) {
  std::string line = "T";
  if (s.family == Family::FLO20) {
    // Bytes 1-3 hundredths of the first value, byte 4 unused, 5-7 the second.
    return line + field3(s.ch1 * 100.0) + " " + field3(s.ch2);
  }
  line += static_cast<char>(statusByte(s));
  // Used only by the KV50 families: dividing the factor by 8 makes the number sent eight times as
  // large.
  const double sens = s.sens8 ? 8.0 : 1.0;
  switch (s.family) {
    case Family::KV20:
    case Family::KV20S: {
      // At range 100 a value of 25 is sent as -1000. An unlisted range gets the smallest range's
      // factor, matching the code rangeCode falls back to.
      const double g = s.range == 1000 ? -0.25 : s.range == 100 ? -0.025 : -0.0025;
      // The SH sub-model's inphase is shown divided by 3.35.
      const double sh = s.family == Family::KV20S ? 3.35 : 1.0;
      return line + field5(s.ch1, g) + field5(s.ch2 * sh, -0.0025);
    }
    case Family::KV50B: {
      const double g = (bigRange(s) ? -1.0 : -0.1) / sens;
      const double gi = (bigRange(s) ? -0.0288 : -0.00288) / sens;
      return line + field5(s.ch2, gi) + field5(s.ch1, g);  // inphase first
    }
    case Family::KV50D: {
      const double f =
          s.conductivity ? (bigRange(s) ? -1.0 : -0.1) : (bigRange(s) ? -0.0288 : -0.00288);
      return line + field5(s.ch1, f / sens) + field5(s.ch2, f / sens);
    }
    case Family::KV50: {
      double f = s.conductivity ? (bigRange(s) ? -1.0 : -0.1) : (bigRange(s) ? -0.0288 : -0.00288);
      f /= sens;
      // The JD ranges are ten times as large under the same codes, so the factor grows alike: 25
      // at range 1000 is sent as -25.
      if (s.jd) f *= 10.0;
      return line + field5(s.conductivity ? s.ch1 : s.ch2, f);
    }
    case Family::KV40: {
      int range = s.range;
      bool known = false;
      for (int r : familyRanges(s.family, false)) known = known || r == range;
      // Falls back to range 3, the one whose code the status byte then carries. At range 100 the
      // factor is -0.025, so 25 is sent as -1000.
      if (!known) range = 3;
      return line + field5(s.ch1, -range / 4000.0);
    }
    case Family::KV70: {
      const double g = s.range == 1000 ? -25.0 : s.range == 100 ? -2.5 : -0.25;
      return line + field5(s.ch1, g) + field5(s.ch2, -0.25);
    }
    case Family::FLO20:
      break;
  }
  return line;
}

}  // namespace sim

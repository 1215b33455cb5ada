// Every family's lines from the instrument simulator, read back by the
// logger's own decoder: the values, dipole, range, marker and component the
// simulator was set to are what the logger gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/state.h"
#include "datafile/decode.h"
#include "instrument_lines.h"
#include "serial/protocol.h"

namespace {

// Pairs the simulator's name for a family with the globals by which the logger's decoder
// recognises it. Both sides must describe the same instrument, or the line is read in the wrong
// layout.
struct FamilyCase {
  sim::Family family;
  int mk2, type20, jd;
};
// KV50 appears twice, without and with jd, because that flag also goes into the simulator's state
// and its list of ranges.
const FamilyCase kFamilies[] = {
    {sim::Family::KV20, 0, 0, 0},  {sim::Family::KV20S, 0, 1, 0}, {sim::Family::KV50B, 1, 0, 0},
    {sim::Family::KV50D, 2, 0, 0}, {sim::Family::KV50, 3, 0, 0},  {sim::Family::KV50, 3, 0, 1},
    {sim::Family::KV40, 4, 0, 0},  {sim::Family::KV70, 5, 0, 0},  {sim::Family::FLO20, 6, 0, 0},
};

// Within the rounding of a value field (a few counts in hundreds).
void expectNear(double got, double want, const std::string& what) {
  // Allows 2 percent of the wanted value, for example 9.12 around 456. The small constant keeps
  // the tolerance above zero when the wanted value is 0.
  EXPECT_NEAR(got, want, std::fabs(want) * 0.02 + 1e-6) << what;
}

TEST(InstrumentSimDecode, EveryFamilySwitchAndRangeDecodesAsSet) {
  // These globals are shared with the rest of the test program, so they are put back at the end.
  const int savedMk2 = mk2, savedType20 = type20, savedJd = jd, savedComp = component,
            savedMode = instrumentModeSav;
  // Pinned so that values left by another test cannot influence the decoding.
  component = 0;
  instrumentModeSav = 0;
  int lines = 0;
  for (const FamilyCase& f : kFamilies) {
    mk2 = f.mk2;
    type20 = f.type20;
    jd = f.jd;
    // FLO20 gets a single pass: its test values do not depend on the range, and its decoded gain
    // is not compared.
    const std::vector<int> ranges =
        f.family == sim::Family::FLO20 ? std::vector<int>{100} : sim::familyRanges(f.family, f.jd);
    for (int range : ranges)
      for (char dipole : {'V', 'H'})
        for (int coils : {10, 20, 40})
          for (bool cond : {true, false})
            for (bool sens8 : {false, true})
              for (bool button : {false, true}) {
                // A switch that a family lacks is held at one position, so the same instrument
                // state is not counted repeatedly. A range gives from 4 lines, with dipole and
                // button alone, up to 48 with all five switches.
                if (!sim::hasCoils(f.family) && coils != 20) continue;
                if (!sim::hasComponent(f.family) && !cond) continue;
                if (!sim::hasSensitivity(f.family) && sens8) continue;
                sim::InstrumentState s;
                s.family = f.family;
                s.jd = f.jd;
                s.range = range;
                s.dipole = dipole;
                s.coils = coils;
                s.conductivity = cond;
                s.sens8 = sens8;
                s.button = button;
                // Values of some hundreds of counts in every field.
                const double r = range;
                // Most values scale with the range so that the field stays well filled: at range
                // 100, 0.4 * r is 40. For KV50D both channels follow the component switch.
                switch (f.family) {
                  case sim::Family::KV70:
                    s.ch1 = 10 * r, s.ch2 = 123.4;
                    break;
                  case sim::Family::KV50B:
                  case sim::Family::KV50:
                    s.ch1 = 0.4 * r, s.ch2 = 0.01 * r;
                    break;
                  case sim::Family::KV50D:
                    s.ch1 = (cond ? 0.4 : 0.01) * r, s.ch2 = (cond ? 0.3 : 0.008) * r;
                    break;
                  case sim::Family::FLO20:
                    s.ch1 = 1.23, s.ch2 = 456;
                    break;
                  default:
                    s.ch1 = 0.4 * r, s.ch2 = 1.234;
                    break;
                }
                const std::string line = sim::codedReading(s);
                ++lines;
                const std::string what = std::string(sim::familyInfo(f.family).name) +
                                         (f.jd ? " JD" : "") + " range " + std::to_string(range) +
                                         " " + dipole + " coils " + std::to_string(coils) +
                                         (cond ? " cond" : " inphase") + (sens8 ? " sens8" : "") +
                                         (button ? " button" : "") + ": " + line;
                // An ASSERT, because conv20old receives only the pointer and cannot notice a line
                // of the wrong length.
                ASSERT_EQ(line.size(), static_cast<size_t>(sim::familyInfo(f.family).length))
                    << what;
                // A reading for the logger, also at the ends of the fields.
                EXPECT_TRUE(validReading(line.c_str(), static_cast<int>(line.size()))) << what;
                for (double big : {1e9, -1e9}) {
                  // Works on a copy, since s still holds the values that the decoded reading is
                  // compared with below.
                  sim::InstrumentState e = s;
                  e.ch1 = e.ch2 = big;
                  const std::string l = sim::codedReading(e);
                  EXPECT_TRUE(validReading(l.c_str(), static_cast<int>(l.size()))) << what << " " << l;
                }
                // Starting values that no check below expects, so an output the decoder leaves
                // unwritten is noticed.
                float cht = -1, chb = -1;
                char dip = '?', mkr = '?';
                int gain = -1, comp = 0;
                conv20old(line.c_str(), &cht, &chb, &dip, &gain, &mkr, &comp);
                if (f.family == sim::Family::FLO20) {
                  expectNear(cht, 1.23, what);
                  expectNear(chb, 456, what);
                  // Skips the dipole, gain and marker checks, which are not made for FLO20. The
                  // line has already been counted.
                  continue;
                }
                EXPECT_EQ(dip, dipole) << what;
                EXPECT_EQ(gain, range) << what;
                EXPECT_EQ(mkr, button ? 'M' : 'N') << what;
                if (f.family == sim::Family::KV40) {
                  expectNear(cht, s.ch1, what);
                  // For KV40 the second value is the coil setting itself, 10, 20 or 40, so it is
                  // compared exactly and s.ch2 plays no part.
                  EXPECT_EQ(chb, coils) << what;
                } else if (f.family == sim::Family::KV50) {
                  EXPECT_EQ(comp, cond ? 2 : 1) << what;
                  // The switch decides which channel is compared: at range 100, conductivity
                  // expects 40 in cht, and inphase expects 1 in chb.
                  expectNear(cond ? cht : chb, cond ? s.ch1 : s.ch2, what);
                } else {
                  if (f.family == sim::Family::KV50D) {
                    EXPECT_EQ(comp, cond ? 2 : 1) << what;
                  }
                  expectNear(cht, s.ch1, what);
                  expectNear(chb, s.ch2, what);
                }
              }
  }
  // Guards against a skip condition that drops too much. A changed range list or switch in the
  // simulator changes this number as well.
  EXPECT_EQ(lines, 224);  // every combination the families have
  mk2 = savedMk2;
  type20 = savedType20;
  jd = savedJd;
  component = savedComp;
  instrumentModeSav = savedMode;
}

}  // namespace

// The decoder of coded readings, every family, with the status bits, ranges
// and slots that catch a wrong mask or table entry.
#include "datafile/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/state.h"

namespace {

void useVariant(const char* name) {
  const Variant* v = findVariant(name);
  ASSERT_NE(v, nullptr) << name;
  applyVariant(*v);
  resetState();
}

const int UNCHANGED = 99;  // compcurr before the call

struct Case {
  const char* variant;
  int component;
  int modeSav;
  std::string reading;
  float cht, chb;
  char dip;
  int gain;
  char mkr;
  int compcurr;
  std::vector<std::pair<int, float>> slots;  // the slots filled, with their values
};

TEST(Conv20old, EveryFamily) {
  const std::vector<Case> cases = {
      // KV40: bit 5 set is horizontal, bits 4 and 3 the coil separation.
      {"KV40pro", 2, 0, "T\x34-0123", 3.075f, 10, 'H', 100, 'N', UNCHANGED, {{3, 3.075f}}},
      {"KV40pro", 2, 0, "T\x22+0040", -0.1f, 20, 'H', 10, 'N', UNCHANGED, {{4, -0.1f}}},
      {"KV40pro", 2, 0, "T\x19-1000", 250, 40, 'V', 1000, 'N', UNCHANGED, {{2, 250}}},
      {"KV40pro", 2, 0, "T\x08+1000", -0.75f, 20, 'V', 3, 'N', UNCHANGED, {{1, -0.75f}}},
      {"KV40pro", 2, 0, "T\x3D-0200", 15, 40, 'H', 300, 'N', UNCHANGED, {{5, 15}}},
      {"KV40pro", 2, 0, "T\x33-0200", 1.5f, 10, 'H', 30, 'N', UNCHANGED, {{3, 1.5f}}},
      {"KV40pro", 2, 0, "T\x76+0100", -25, 10, 'H', 1000, 'M', UNCHANGED, {{3, -25}}},
      {"KV40pro", 2, 0, "T\x17-0100", 25, 10, 'V', 1000, 'N', UNCHANGED, {{0, 25}}},
      {"KV40pro", 2, 2, "T\x76+0100", -25, 10, 'H', 1000, 'N', UNCHANGED, {{3, -25}}},
      {"KV40pro", 2, 0, "T\x34+0012", -0.3f, 10, 'H', 100, 'N', UNCHANGED, {{3, -0.3f}}},
      // A fraction and leading blanks; the field ends at the first other character.
      {"KV40pro", 2, 0, "T\x34 -4.5", 0.1125f, 10, 'H', 100, 'N', UNCHANGED, {{3, 0.1125f}}},
      {"KV40pro", 2, 0, "T\x34-12x9", 0.3f, 10, 'H', 100, 'N', UNCHANGED, {{3, 0.3f}}},
      // A NUL ends a field like any other character; a NUL status byte is a byte.
      {"KV40pro",
       2,
       0,
       std::string("T\x34-01\0"
                   "3",
                   7),
       0.025f,
       10,
       'H',
       100,
       'N',
       UNCHANGED,
       {{3, 0.025f}}},
      {"KV40pro", 2, 0, std::string("T\0-0400", 7), 0.3f, 20, 'V', 3, 'N', UNCHANGED, {{1, 0.3f}}},
      // KV20 MK2 and SH: component 0 fills both values, component 1 the inphase.
      {"KV20pro",
       0,
       0,
       "T\x64-0400-0200",
       10,
       0.5f,
       'V',
       100,
       'M',
       UNCHANGED,
       {{0, 10}, {2, 0.5f}}},
      {"KV20pro",
       0,
       2,
       "T\x64-0400-0200",
       10,
       0.5f,
       'V',
       100,
       'N',
       UNCHANGED,
       {{0, 10}, {2, 0.5f}}},
      {"KV20Spro",
       0,
       0,
       "T\x64-0400-0200",
       10,
       0.5f / 3.35f,
       'V',
       100,
       'M',
       UNCHANGED,
       {{0, 10}, {2, 0.5f / 3.35f}}},
      {"KV20pro", 1, 0, "T\x64-0400-0200", -400, 2.5f, 'V', 100, 'M', UNCHANGED, {{2, 2.5f}}},
      {"KV20Spro",
       1,
       0,
       "T\x44-0400-0200",
       -400,
       2.5f / 3.35f,
       'H',
       100,
       'M',
       UNCHANGED,
       {{3, 2.5f / 3.35f}}},
      {"KV20pro", 0, 0, "T\x12-0040+0000", 0.1f, 0, 'H', 10, 'N', UNCHANGED, {{1, 0.1f}, {3, 0}}},
      {"KV20pro", 0, 0, "T\x06-0004-0400", 1, 1, 'H', 1000, 'N', UNCHANGED, {{1, 1}, {3, 1}}},
      // KV50B: the first field is the inphase, bit 4 divides by 8, bit 2 means nothing.
      {"KV50Bpro",
       0,
       0,
       "T\x21-1000-0100",
       100,
       2.88f,
       'V',
       1000,
       'N',
       UNCHANGED,
       {{0, 100}, {2, 2.88f}}},
      {"KV50Bpro",
       0,
       0,
       "T\x16-1000-0800",
       10,
       3.6f,
       'H',
       100,
       'N',
       UNCHANGED,
       {{1, 10}, {3, 3.6f}}},
      // KV50D: both dipoles at once, bit 2 the component.
      {"KV50Dpro",
       1,
       0,
       "T\x03-0100-0050",
       2.88f,
       1.44f,
       'H',
       1000,
       'N',
       1,
       {{2, 2.88f}, {3, 1.44f}}},
      {"KV50Dpro", 1, 0, "T\x07-0100-0050", 100, 50, 'H', 1000, 'N', 2, {{0, 100}, {1, 50}}},
      {"KV50Dpro", 1, 0, "T\x34-0800-0400", 10, 5, 'V', 100, 'N', 2, {{0, 10}, {1, 5}}},
      // KV50: one value; the JD variant at ten times.
      {"KV50pro", 2, 0, "T\x27-0500", 500, 0, 'V', 1000, 'N', 2, {{0, 500}}},
      {"KV50pro", 1, 0, "T\x01-1000", 0, 2.88f, 'H', 100, 'N', 1, {{3, 2.88f}}},
      {"KV50pro", 2, 0, "T\x14-0800", 10, 0, 'H', 100, 'N', 2, {{1, 10}}},
      {"KV50JDp", 2, 0, "T\x27-0500", 5000, 0, 'V', 10000, 'N', 2, {{0, 5000}}},
      // KV70: quadrature and inphase, always slots 0 and 2.
      {"KV70pro",
       0,
       0,
       "T\x24-0400-0200",
       1000,
       50,
       'V',
       100,
       'N',
       UNCHANGED,
       {{0, 1000}, {2, 50}}},
      {"KV70pro",
       0,
       0,
       std::string("T\0-0004+0040", 12),
       100,
       -10,
       'H',
       1000,
       'N',
       UNCHANGED,
       {{0, 100}, {2, -10}}},
      // FLO20: no status byte, two three-character fields.
      {"FLO20pro", 0, 0, "T123 456", 1.23f, 456, 'V', 100, 'N', UNCHANGED, {{0, 1.23f}, {2, 456}}},
      {"FLO20pro", 0, 2, "T-12  78", -0.12f, 78, 'V', 100, 'N', UNCHANGED, {{0, -0.12f}, {2, 78}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " status " +
                 std::to_string(static_cast<unsigned char>(c.reading[1])) + " \"" +
                 c.reading.substr(2) + "\" component " + std::to_string(c.component) + " mode " +
                 std::to_string(c.modeSav));
    useVariant(c.variant);
    component = c.component;
    instrumentModeSav = c.modeSav;
    for (int i = 0; i < 6; ++i) {
      civh[i] = 77.0f;  // stale slots of an earlier reading
      ncivh[i] = 1;
    }
    float cht = 55, chb = 55;
    char dip = '?', mkr = '?';
    int gain = -1, compcurr = UNCHANGED;
    conv20old(c.reading.data(), &cht, &chb, &dip, &gain, &mkr, &compcurr);
    EXPECT_NEAR(cht, c.cht, 1e-4 * (1 + std::abs(c.cht)));
    EXPECT_NEAR(chb, c.chb, 1e-4 * (1 + std::abs(c.chb)));
    EXPECT_EQ(dip, c.dip);
    EXPECT_EQ(gain, c.gain);
    EXPECT_EQ(mkr, c.mkr);
    EXPECT_EQ(compcurr, c.compcurr);
    for (int i = 0; i < 6; ++i) {
      float want = 0;
      int filled = 0;
      for (const auto& s : c.slots)
        if (s.first == i) {
          want = s.second;
          filled = 1;
        }
      EXPECT_EQ(ncivh[i], filled) << "slot " << i;
      EXPECT_NEAR(civh[i], want, 1e-4 * (1 + std::abs(want))) << "slot " << i;
    }
  }
}

// Bit 7 of the status byte is noise from the line: every byte decodes as
// the same byte without it, 0x80 as 0x00.
TEST(Conv20old, BitSevenIsIgnoredInEveryFamily) {
  for (const char* v : {"KV20pro", "KV20Spro", "KV50Bpro", "KV50Dpro", "KV50pro", "KV50JDp",
                        "KV40pro", "KV70pro"}) {
    SCOPED_TRACE(v);
    useVariant(v);
    for (int byte = 0; byte < 0x80; ++byte) {
      float t[2], b[2], slots[2][6];
      char d[2], m[2];
      int g[2], cc[2] = {UNCHANGED, UNCHANGED}, filled[2][6];
      for (int hi = 0; hi < 2; ++hi) {
        char r[] = "T?-0123-0456";
        r[1] = static_cast<char>(byte | (hi ? 0x80 : 0));
        conv20old(r, &t[hi], &b[hi], &d[hi], &g[hi], &m[hi], &cc[hi]);
        for (int i = 0; i < 6; ++i) {
          slots[hi][i] = civh[i];
          filled[hi][i] = ncivh[i];
        }
      }
      ASSERT_EQ(t[0], t[1]) << byte;
      ASSERT_EQ(b[0], b[1]) << byte;
      ASSERT_EQ(d[0], d[1]) << byte;
      ASSERT_EQ(g[0], g[1]) << byte;
      ASSERT_EQ(m[0], m[1]) << byte;
      ASSERT_EQ(cc[0], cc[1]) << byte;
      for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(slots[0][i], slots[1][i]) << byte << " slot " << i;
        ASSERT_EQ(filled[0][i], filled[1][i]) << byte << " slot " << i;
      }
    }
  }
}

// The outputs a caller does not need may be left out.
TEST(Conv20old, OutputsMayBeLeftOut) {
  useVariant("KV40pro");
  conv20old("T\x34-0123", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(ncivh[3], 1);
  EXPECT_NEAR(civh[3], 3.075f, 1e-5);
}

}  // namespace

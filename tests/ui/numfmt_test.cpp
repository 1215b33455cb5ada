// The screens' number formatter against the C library's own text, and the
// field cache that skips a field whose inputs and cells are unchanged.
#include "ui/numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/console.h"
#include "support/logger_machine.h"

namespace {

// Holds the number formatter to the C library: the same value goes through fmtFixed or fmtInt and
// through snprintf, and the two texts must be identical. The edge test sends its values through
// expectSame, which tries each form in kForms by way of viaC and viaOurs; the random sweep and the
// integer test call both formatters directly. The last test writes a field to the console, records
// it with fieldDrawn, and then changes one input or cell at a time to see when fieldUnchanged
// stops allowing the write to be skipped.
struct Fmt {
  // A negative width means no width: viaC leaves it out of the format and viaOurs passes 0.
  int width, prec;
  bool left;
};
// Every fixed-point form the live screens use, and a few wider ones.
const Fmt kForms[] = {{9, 2, false}, {8, 2, false},  {10, 2, false}, {9, 1, false},
                      {2, 0, false}, {-1, 2, false}, {8, 2, true},   {8, 1, true},
                      {4, 1, true},  {5, 2, false},  {0, 0, false},  {7, 3, false}};

std::string viaC(double v, const Fmt& f) {
  // The longest edge value, -1.797e308 with three decimals, takes a sign, 309 digits, a point and
  // 3 digits, so NUMFMT_MAX must be at least 315 with the terminator or the reference text is cut
  // short.
  char spec[16], out[NUMFMT_MAX];
  // The format is itself printed first, with %% leaving one percent sign: {8, 2, true} becomes
  // "%-8.2f" and {9, 2, false} becomes "%9.2f".
  if (f.width < 0)
    std::snprintf(spec, sizeof spec, "%%.%df", f.prec);
  else
    std::snprintf(spec, sizeof spec, f.left ? "%%-%d.%df" : "%%%d.%df", f.width, f.prec);
  std::snprintf(out, sizeof out, spec, v);
  return out;
}

std::string viaOurs(double v, const Fmt& f) {
  char out[NUMFMT_MAX];
  const int n = fmtFixed(out, v, f.width < 0 ? 0 : f.width, f.prec, f.left);
  // The returned count must agree with the terminator. EXPECT rather than ASSERT, because ASSERT
  // cannot return from a function that yields a string.
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  return out;
}

void expectSame(double v) {
  for (const Fmt& f : kForms) {
    const std::string want = viaC(v, f);
    // A failed ASSERT leaves only this function, so the remaining forms are skipped for this value
    // but the caller goes on to the next one. The hexfloat output tells neighbouring values apart
    // that print alike in decimal.
    ASSERT_EQ(viaOurs(v, f), want)
        << "value " << std::hexfloat << v << std::defaultfloat << " (" << v << ") width " << f.width
        << " prec " << f.prec << (f.left ? " left" : "");
  }
}

TEST(NumFmt, FixedMatchesTheCLibraryOnEdgeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // Exact ties and near ties need different answers. 0.125 is exact in binary and goes to the even
  // digit, "0.12", while 0.375 gives "0.38"; 1.005 is stored slightly below its decimal and gives
  // "1.00". -0.004 must keep its sign as "-0.00".
  const double edges[] = {0.0,
                          -0.0,
                          0.004,
                          -0.004,
                          0.005,
                          -0.005,
                          0.015,
                          0.025,
                          0.125,
                          0.375,
                          2.5,
                          3.5,
                          -2.5,
                          0.5,
                          1.5,
                          0.05,
                          0.25,
                          0.45,
                          0.95,
                          9.995,
                          99.995,
                          249.825,
                          1.005,
                          2.675,
                          1.115,
                          1.125,
                          1.135,
                          9999999.995,
                          999999.995,
                          99999.995,
                          12345.675,
                          0.0049999999999999999,
                          0.9999999,
                          0.99999999999999989,
                          1e-300,
                          5e-324,
                          -5e-324,
                          16777215.0,
                          16777216.0,
                          1e15 + 0.5,
                          4503599627370495.5,
                          4503599627370497.0,
                          9007199254740993.0,
                          1.8446744073709552e19,
                          1e20,
                          -1e20,
                          1e22,
                          1e23,
                          3.4028234663852886e38,
                          -3.4028234663852886e38,
                          1e300,
                          1.7976931348623157e308,
                          -1.7976931348623157e308,
                          inf,
                          -inf,
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};
  for (double v : edges) expectSame(v);
  // Each float near the x.xx5 ties of the screens' range, as the state
  // holds them (float) and the call takes them (double).
  for (int k = -200000; k <= 200000; k += 7) {
    // For k = 4 this is about 0.045. The step of 7 shares no factor with 10, so the digit before
    // the final 5 takes all ten values.
    const float t = static_cast<float>(k) / 100.0f + 0.005f;
    // The float overload of nextafter gives the adjacent floats, one on each side of the near tie;
    // widening them to double changes nothing.
    for (float f : {std::nextafter(t, -1e9f), t, std::nextafter(t, 1e9f)}) expectSame(f);
  }
}

TEST(NumFmt, FixedMatchesTheCLibraryOnARandomSweep) {
  // The fixed seed makes a failing value come up again on the next run with the same library.
  std::mt19937_64 rng(20261225);
  std::uniform_real_distribution<float> near(-100000.0f, 100000.0f);
  std::uniform_int_distribution<uint32_t> bits;
  const Fmt screen[] = {{9, 2, false}, {8, 2, true}, {9, 1, false}, {2, 0, false}};
  char ours[NUMFMT_MAX], want[NUMFMT_MAX];
  for (int i = 0; i < 1200000; ++i) {
    // Two thirds in the readings' range, one third any float at all.
    float v;
    if (i % 3 != 2) {
      v = near(rng);
    } else {
      const uint32_t b = bits(rng);
      // Raw bits also reach NaN, the infinities and denormals, which the uniform range would
      // hardly ever produce.
      std::memcpy(&v, &b, sizeof v);
    }
    // 3 and 4 share no factor, so within 12 rounds each form gets both kinds of value: the raw-bit
    // rounds 2, 5, 8 and 11 use forms 2, 1, 0 and 3.
    const Fmt& f = screen[i % 4];
    fmtFixed(ours, v, f.width, f.prec, f.left);
    std::snprintf(want, sizeof want, f.left ? "%-*.*f" : "%*.*f", f.width, f.prec,
                  static_cast<double>(v));
    ASSERT_STREQ(ours, want) << std::hexfloat << v << " width " << f.width << " prec " << f.prec;
  }
}

TEST(NumFmt, IntegersMatchTheCLibrary) {
  // The smallest long has no positive counterpart, so a formatter that simply negates its input
  // would overflow on it.
  const long values[] = {0,
                         1,
                         -1,
                         9,
                         10,
                         99,
                         100,
                         -100,
                         12345,
                         99999,
                         100000,
                         -9999,
                         123456,
                         2147483647,
                         -2147483647 - 1,
                         std::numeric_limits<long>::max(),
                         std::numeric_limits<long>::min()};
  // Widths below the length must not cut digits: 123456 in width 4 still prints all six.
  const int widths[] = {0, 1, 2, 4, 5, 20};
  for (long v : values)
    for (int w : widths)
      for (bool left : {false, true}) {
        // With a 64-bit long the smallest value takes 20 characters, the same as the widest width,
        // so 21 bytes with the terminator are enough.
        char ours[24], want[32];
        fmtInt(ours, v, w, left);
        std::snprintf(want, sizeof want, left ? "%-*ld" : "%*ld", w, v);
        EXPECT_STREQ(ours, want) << v << " width " << w << (left ? " left" : "");
      }
}

TEST(FieldCache, SkipsOnlyWhileTheInputsAndTheCellsAreTheSame) {
  LoggerMachine m("KV40pro");
  FieldCache c;
  const uint64_t key = fieldKey(12.5f, 3);
  EXPECT_FALSE(fieldUnchanged(c, key, 5, 7, NORMAL));  // never drawn
  gotoxy(5, 7);
  textattr(NORMAL);
  cputs("12.50");
  fieldDrawn(c, key, 5, 7, NORMAL, "12.50", 5);
  // Moves the cursor away, so that finding it at column 10 (5 + 5 characters) proves
  // fieldUnchanged put it there.
  gotoxy(1, 1);
  EXPECT_TRUE(fieldUnchanged(c, key, 5, 7, NORMAL));
  EXPECT_EQ(wherex(), 10);  // where the write would have left the cursor
  EXPECT_EQ(wherey(), 7);
  EXPECT_FALSE(fieldUnchanged(c, fieldKey(12.5f, 4), 5, 7, NORMAL));   // other label
  EXPECT_FALSE(fieldUnchanged(c, fieldKey(12.51f, 3), 5, 7, NORMAL));  // other value
  EXPECT_FALSE(fieldUnchanged(c, key, 6, 7, NORMAL));                  // other place
  EXPECT_FALSE(fieldUnchanged(c, key, 5, 7, REVERSE));                 // other attribute
  // A box or a cleared screen wrote over one cell of it.
  gotoxy(7, 7);
  // Column 7 holds the point of "12.50", which now reads "12x50". Key, place and attribute still
  // match, so only a look at the cells can give false.
  cputs("x");
  EXPECT_FALSE(fieldUnchanged(c, key, 5, 7, NORMAL));
  clrscr();
  EXPECT_FALSE(fieldUnchanged(c, key, 5, 7, NORMAL));
  // A field that ends in the last column is always drawn.
  const int col = screenWidth() - 4;
  gotoxy(col, 2);
  cputs("12.50");
  // The five characters fill the last five columns and were just recorded, so only their position
  // can make the answer false.
  fieldDrawn(c, key, col, 2, NORMAL, "12.50", 5);
  EXPECT_FALSE(fieldUnchanged(c, key, col, 2, NORMAL));
}

}  // namespace

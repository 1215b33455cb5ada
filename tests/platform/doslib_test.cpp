// Numbers read out of texts as the DOS library read them: every screen that
// takes a number from a field reads it with these.
#include <gtest/gtest.h>

#include "platform/dos.h"

namespace {

TEST(DosNumbers, AtofReadsOnlyWhatTheDosLibraryRead) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"  12.5  ", 12.5}, {"-0.25", -0.25}, {"+3", 3.0},  {".5", 0.5},  {"5.", 5.0},
      {"1e3", 1000.0},    {"2E-2x", 0.02},  {"7e", 7.0},  {"7e+", 7.0}, {"12abc", 12.0},
      {"", 0.0},          {"-", 0.0},       {".", 0.0},   {"abc", 0.0}, {"inf", 0.0},
      {"nan", 0.0},       {"0x1A", 0.0},    {"\t4", 4.0}, {"1 2", 1.0}, {"--1", 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(dosAtof(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(dosAtof(nullptr), 0.0);
  // Longer than any field: read, not overrun.
  EXPECT_DOUBLE_EQ(
      dosAtof("1.00000000000000000000000000000000000000000000000000000000000000000001"), 1.0);
}

TEST(DosNumbers, AtolAndTheSixteenBitAtoi) {
  const struct {
    const char* text;
    long atol;
    int atoi;
  } cases[] = {
      {"42", 42, 42},
      {"  -7x", -7, -7},
      {"+15", 15, 15},
      {"3.9", 3, 3},
      {"", 0, 0},
      {"x1", 0, 0},
      {"32767", 32767, 32767},
      {"32768", 32768, -32768},  // the 16-bit int wraps
      {"65537", 65537, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dosAtoi(c.text), c.atoi);
    EXPECT_EQ(dosAtol(c.text), c.atol);
  }
  // Held, never overflowing, whatever the length.
  EXPECT_EQ(dosAtoi("99999999999999"), static_cast<int16_t>(99999999999999LL & 0xFFFF));
  EXPECT_GE(dosAtol("99999999999999999999999"), 1000000000L);
  EXPECT_LE(dosAtol("-99999999999999999999999"), -1000000000L);
}

}  // namespace

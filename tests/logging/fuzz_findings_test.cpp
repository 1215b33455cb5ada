// Inputs the fuzz targets found faults with, run again in the order that
// found them (the fake machine of each is new; what the program keeps
// between runs is not).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/run_fuzz.h"

namespace {

std::string input(const char* name) {
  std::ifstream f(std::string(TEST_SOURCE_DIR) + "/data/fuzz/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string runLine(const std::string& in) {
  return lineInput(reinterpret_cast<const uint8_t*>(in.data()), in.size());
}

// A KV20 run whose receive step comes in long after its interval ended with
// a line half in: the wait's deadline was the interval's end, already past,
// so the loop polled until the line was whole.
TEST(FuzzFindings, ALineHalfInLongAfterTheIntervalIsWaitedFor) {
  const std::string before = input("line-before.bin");
  const std::string late = input("line-late-partial.bin");
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(late.empty());
  EXPECT_EQ(runLine(before), "");
  EXPECT_EQ(runLine(late), "");
}

// The line target's input for a run in Auto of variant v (kFuzzVariants):
// the lines one after another, 50 ms apart.
std::string autoRun(int v, const std::vector<std::string>& lines) {
  // (the last byte, a line end, tells the flood's hole: 10 bytes)
  std::string in(1, static_cast<char>(v));
  for (const std::string& l : lines) {
    in.push_back(50);
    in.push_back(static_cast<char>(l.size() - 1));
    in += l;
  }
  return in;
}

// Readings no line on the wire said: the beginning of a longer line, of
// two run together, or the pieces either side of a full receive buffer.
// The target sends the lines and then floods them.
TEST(FuzzFindings, EveryReadingIsALineSentWhole) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"digit too many", autoRun(0, std::vector<std::string>(30, "T4-0123\r\nT4 99999\r\n"))},
      {"noise after a reading", autoRun(1, std::vector<std::string>(30, "T4-0999XYZ\r\n"))},
      {"two run together", autoRun(0, std::vector<std::string>(30, "T4-0456T4-0789\r\n"))},
      {"KV20 with more", autoRun(2, std::vector<std::string>(30, "T\x40+0123+04567\r\n"))},
      {"FLO20 with more", autoRun(7, std::vector<std::string>(30, "T123 4567\r\n"))},
      // Ten-byte lines: the buffer fills after "T4-0" of the 103rd, and
      // ten bytes on comes "222" of the next: "T4-0222" was never sent.
      {"flooded", autoRun(0, {15, "T4-0111\r\n\nT5-0222\r\n\n"})},
  };
  for (const auto& c : cases) EXPECT_EQ(runLine(c.input), "") << c.name;
}

}  // namespace

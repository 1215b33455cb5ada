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

}  // namespace

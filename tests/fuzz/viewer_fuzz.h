// The input of the viewer's fuzz target, shared with the seed writer:
//
//   byte 0        high 3 bits: the build variant (kFuzzVariants); low 5: the number of keys k
//   bytes 1..k    the keys, one byte each (kFuzzKeys, modulo its size)
//   the rest      the bytes of the data file the viewer is given
#pragma once

#include <string>

extern const char* const kFuzzVariants[8];
extern const char* const kFuzzFileName[8];  // the variant's data file name
enum { FUZZ_KEYS = 8 };

// One input from its parts (variant index, key indexes, file bytes).
std::string fuzzInput(int variant, const std::string& keys, const std::string& file);

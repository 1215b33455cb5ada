// Palette PNG files read back for the tests: size, palette, one colour
// index a pixel.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct Png {
  int width = 0, height = 0, depth = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;
};

bool readPng(const std::string& path, Png& out);

// The screen as it stands compared with a golden PNG of tests/data (index
// for index, palette too).  With LOGGER_UPDATE_GOLDEN set in the
// environment the golden file is written instead.  Returns "" when they
// agree, else what differs.
std::string compareWithGolden(const std::string& name);

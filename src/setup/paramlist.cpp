#include "setup/paramlist.h"

#include <cstdio>

#include "platform/console.h"
#include "ui/kv50gen.h"

namespace {
const char* const kBlankValue = "          ";  // a value field, 10 columns
}

int clampIndex(int v, int count) {
  if (count <= 0 || v < 0) return 0;
  return v >= count ? count - 1 : v;
}

int wrapStep(int v, int count, int back) {
  if (count <= 0) return 0;
  if (back) return v <= 0 ? count - 1 : v - 1;
  return v >= count - 1 ? 0 : v + 1;
}

int stepParam(char* dest, size_t size, const char* const* options, int count, int index, int left,
              int row, int col) {
  const int v = wrapStep(clampIndex(index, count), count, left);
  std::snprintf(dest, size, "%s", options[v]);
  writeitem(kBlankValue, row, col, NORMAL);
  writeitem(dest, row, col, REVERSE);
  return v;
}

// The rows of the 24-column menu frame as the screen tests expect them: the
// double-line edge and texts at frame columns inside it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The frame's top and bottom line between its corners.
inline const std::string H(22, '\xCD');

// A row of the frame: its 22 inner cells between the two side lines.
inline std::string side(const std::string& inside) {
  return "\xBA" + inside + "\xBA";
}

// A frame row holding each text at its frame column (2 is the first inside).
inline std::string row(const std::vector<std::pair<int, std::string>>& texts) {
  std::string inside(22, ' ');
  for (const auto& t : texts)
    inside.replace(static_cast<size_t>(t.first - 2), t.second.size(), t.second);
  return side(inside);
}

// A frame row holding a at frame column col (and b at col2, when given).
inline std::string row(int col, const std::string& a, int col2 = 0, const std::string& b = "") {
  if (col2 == 0) return row({{col, a}});
  return row({{col, a}, {col2, b}});
}

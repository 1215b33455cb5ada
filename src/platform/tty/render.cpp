/*
 * Maps DOS attribute bytes to terminal video modes and lays out message text, in three independent
 * functions that keep no state between calls.
 */
#include "platform/tty/render.h"

#include <cstdio>

namespace tty {

CellStyle cellStyle(unsigned attr) {
  unsigned fg = attr & 0x0F;
  unsigned bg = (attr >> 4) & 0x07;
  CellStyle s{};
  // The background has only three bits, so a bright foreground never equals it: 0x77 is hidden,
  // 0x78 is not.
  s.hidden = fg == bg;
  s.reverse = bg != 0 && fg < 8;
  s.bold = (fg & 0x08) != 0;
  return s;
}

std::string tooSmallMessage(int needWidth, int needHeight, int haveWidth, int haveHeight) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "Terminal too small: this logger needs %dx%d, the terminal has %dx%d",
                needWidth, needHeight, haveWidth, haveHeight);
  return buf;
}

std::vector<std::string> wrapWords(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width < 1) return lines;
  const size_t w = static_cast<size_t>(width);
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    // At width 4, "abcdefghij" gives the lines "abcd" and "efgh"; the "ij" left over can still
    // share a line with the next word.
    while (word.size() > w) {  // too long for any line: cut it
      if (!line.empty()) lines.push_back(line);
      line.clear();
      lines.push_back(word.substr(0, w));
      word.erase(0, w);
    }
    // Leading or repeated spaces give empty words, which are dropped.
    if (word.empty()) continue;
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= w) {
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace tty

#include "platform/tty/render.h"

#include <cstdio>

namespace tty {

CellStyle cellStyle(unsigned attr) {
  unsigned fg = attr & 0x0F;
  unsigned bg = (attr >> 4) & 0x07;
  CellStyle s{};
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

}  // namespace tty

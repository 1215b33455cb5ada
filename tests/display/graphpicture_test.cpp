// The graphic display as the terminal shows it: a short recording run on
// both field computers, the picture composed at the terminal sizes the
// README names (the screen's own size, twice its width, every pixel) and
// held against golden text (tests/data/picture, one terminal row a line;
// LOGGER_UPDATE_GOLDEN=1 writes them anew, to be looked at before they are
// committed).  Grid, zero line, frame, curve, labels and text rows together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "logging/logging.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/tty/cp437.h"
#include "platform/tty/picture.h"
#include "shell/program.h"
#include "support/logger_machine.h"

namespace {

void utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The picture for a terminal of cols x lines, as the terminal shows it:
// text as its glyph, dots as braille, an empty cell as a blank; trailing
// blanks dropped, as a pane capture drops them.
std::string terminalPicture(int cols, int lines) {
  const int tc = screenWidth(), tr = screenHeight();
  tty::PictureScale k;
  if (!tty::pictureScale(tc, tr, cols, lines, &k)) return "does not fit";
  std::vector<uint16_t> cells(static_cast<size_t>(tc) * tr);
  for (int r = 0; r < tr; r++)
    for (int c = 0; c < tc; c++) cells[static_cast<size_t>(r) * tc + c] = screenCell(r, c);
  const tty::PictureSource src{
      graphFramebuffer(), graphWidth(), graphHeight(), getmaxcolor(), cells.data(), tc, tr,
      &graphTextMarks()};
  std::vector<tty::PictureCell> p;
  tty::composePicture(src, k, p);
  std::string out;
  const int w = tc * k.kx;
  for (int r = 0; r < tr * k.ky; r++) {
    std::string row;
    for (int c = 0; c < w; c++) {
      const tty::PictureCell& pc = p[static_cast<size_t>(r) * w + c];
      utf8(row, pc.text ? tty::kCp437[pc.value] : pc.value ? 0x2800 + pc.value : U' ');
    }
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + "\n";
  }
  return out;
}

std::string compareWithGoldenText(const std::string& name, const std::string& now) {
  const std::string golden = std::string(TEST_SOURCE_DIR) + "/data/picture/" + name;
  if (std::getenv("LOGGER_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden, std::ios::binary) << now;
    return "";
  }
  std::ifstream in(golden, std::ios::binary);
  if (!in) return "no golden file " + golden + " (LOGGER_UPDATE_GOLDEN=1 makes it)";
  std::stringstream want;
  want << in.rdbuf();
  if (want.str() == now) return "";
  std::istringstream a(now), b(want.str());
  std::string rowNow, rowWant;
  for (int row = 0;; row++) {
    const bool moreNow = static_cast<bool>(std::getline(a, rowNow));
    const bool moreWant = static_cast<bool>(std::getline(b, rowWant));
    if (!moreNow) rowNow = "(none)";
    if (!moreWant) rowWant = "(none)";
    if (rowNow != rowWant)
      return name + ": terminal row " + std::to_string(row) + " differs\n now: " + rowNow +
             "\nwant: " + rowWant + "\nthe whole picture now:\n" + now;
  }
}

// KV40 lines of a horizontal dipole at 10 m (status 0x34, slot 3), range 4
// (-0.025 mS/m a count), every 100 ms from first: a slow wave about 50 mS/m.
void wave(LoggerMachine& m, int64_t first, int count) {
  for (int i = 0; i < count; i++) {
    const int v = 2000 + static_cast<int>(std::lround(1000 * std::sin(i / 8.0)));
    char text[24];
    std::snprintf(text, sizeof text, "T4-%04d\r\n", v);
    m.port(0).bytesAt(first + 100 * i, text);
  }
}

struct Size {
  int cols, lines;
};

class GraphPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(GraphPicture, AtEveryTerminalSize) {
  const std::string variant = GetParam();
  const bool pro = variant == "KV40pro";
  LoggerMachine m(variant.c_str());
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "WAVE.R40");
  displayType = 1;
  dipole = 3;  // the horizontal 10 m coil pair: slot 3
  rmin = -20;  // a solid zero line among the dotted grid lines
  rmax = 80;
  timeInc = 0.2f;
  instrumentMode = instrumentModeSav = 0;
  wave(m, 30, 200);
  const std::vector<Size> sizes = pro ? std::vector<Size>{{24, 16}, {48, 16}, {96, 33}}
                                      : std::vector<Size>{{40, 25}, {80, 25}, {160, 50}};
  m.keysAt(1000, {enter});
  m.pause(12000);  // some 60 readings recorded
  m.snapshot([&] {
    ASSERT_TRUE(graphicsActive());
    for (const Size& s : sizes) {
      const std::string name =
          variant + "-" + std::to_string(s.cols) + "x" + std::to_string(s.lines) + ".txt";
      const std::string d = compareWithGoldenText(name, terminalPicture(s.cols, s.lines));
      if (!d.empty()) ADD_FAILURE() << d;
    }
  });
  m.keysAt(14000, {'x'});
  m.keysAt(14500, {f5});
  m.keysAt(14700, {'y'});
  logging(-1);
  EXPECT_FALSE(graphicsActive());
}

// The dialogs over the graph at every scale: the text of a box stands in
// the box where the field computer shows it, not squeezed to its left as
// the scale widens the frame.
TEST_P(GraphPicture, BoxesAtEveryTerminalSize) {
  const std::string variant = GetParam();
  const bool pro = variant == "KV40pro";
  LoggerMachine m(variant.c_str());
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "WAVE.R40");
  displayType = 1;
  dipole = 3;
  rmin = -20;
  rmax = 80;
  timeInc = 0.2f;
  instrumentMode = instrumentModeSav = 0;
  wave(m, 30, 200);
  const std::vector<Size> sizes = pro ? std::vector<Size>{{24, 16}, {80, 30}, {100, 35}}
                                      : std::vector<Size>{{40, 25}, {100, 35}, {160, 50}};
  auto golden = [&](const char* box) {
    m.snapshot([&m, &sizes, variant, box] {
      ASSERT_TRUE(graphicsActive());
      for (const Size& s : sizes) {
        const std::string name = variant + "-" + box + "-" + std::to_string(s.cols) + "x" +
                                 std::to_string(s.lines) + ".txt";
        const std::string d = compareWithGoldenText(name, terminalPicture(s.cols, s.lines));
        if (!d.empty()) ADD_FAILURE() << d;
      }
    });
  };
  m.keysAt(1000, {enter});
  m.keysAt(5000, {'x'});  // stand by, some 20 readings on the graph
  m.keysAt(6000, {f3});
  m.keysAt(6400, {'G', 'r', 0x81, 'n', ' ', '5', 0xF8});
  m.pause(200);
  golden("comment");
  m.keysAt(7000, {enter});
  m.keysAt(8000, {f2});
  m.keysAt(8400, {'1', '2', '.', '5'});
  m.pause(200);
  golden("station");
  m.keysAt(9000, {enter});
  m.keysAt(10000, {'m'});
  m.pause(500);
  golden("memory");
  m.keysAt(14000, {f5});
  m.keysAt(14200, {'y'});
  logging(-1);
  EXPECT_FALSE(graphicsActive());
}

INSTANTIATE_TEST_SUITE_P(Both, GraphPicture, ::testing::Values("KV40pro", "KV40alg"));

}  // namespace

// Letters and signs beyond ASCII in a comment (the key layer hands them
// over as their code page 437 bytes): echoed in the box, recorded as those
// bytes, shown again by the file viewer.  Control codes are not taken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/state.h"
#include "files/viewer.h"
#include "logging/logging.h"
#include "platform/graphics.h"
#include "serial/gps.h"
#include "shell/program.h"
#include "support/logger_machine.h"

namespace {

// "Grün 5°" in code page 437, then Tab and Ctrl+A, which are no text.
const Key kTyped[] = {'G', 'r', 0x81, 'n', ' ', '5', 0xF8, '\t', 0x01};
const char kComment[] = "Gr\x81n 5\xF8    ";  // the record's 11 characters

class CommentChars : public ::testing::TestWithParam<bool> {};

TEST_P(CommentChars, RecordedAsCodePage437AndShownAgain) {
  const bool graphic = GetParam();
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "TEST.R40");
  resetGpsReader();
  instrumentMode = instrumentModeSav = 0;
  displayType = graphic ? 1 : 0;
  rmin = 0;
  rmax = 100;
  for (int i = 0; i < 60; ++i) m.port(0).bytesAt(30 + 100 * i, "T4-0100\r\n");
  m.keysAt(1000, {f3});
  for (const Key& k : kTyped) m.keysAt(1400, {k});
  m.callAt(1600, [&] {
    // The echo: the text screen's box from frame column 8, the graphic
    // dialog's from its column 8 (console cells of the graphics mode).
    const std::string echo = graphic ? m.cellText(6, 7, 7) : m.frameText(13, 8, 7);
    EXPECT_EQ(echo, std::string(kComment, 7));
  });
  m.keysAt(1800, {enter});
  m.keysAt(2600, {f5});
  m.keysAt(2800, {'y'});
  try {
    logging(-1);
  } catch (const ScriptExhausted&) {
    FAIL() << "the run was still going at " << m.now() << " ms\n" << m.dump();
  }
  const std::string file = m.readFile("TEST.R40");
  const size_t at = file.find("\nC");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(file.substr(at + 2, 11), kComment);

  // The viewer opens on the comment, the first record after the line group.
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(13, 2, 6), "Cmnt: ");
    EXPECT_EQ(m.frameText(13, 8, 11), kComment);
  });
  m.keys({f2});
  viewfile("TEST.R40");
  EXPECT_TRUE(m.scriptDone());
}

INSTANTIATE_TEST_SUITE_P(Displays, CommentChars, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Graphic" : "Text"; });

}  // namespace

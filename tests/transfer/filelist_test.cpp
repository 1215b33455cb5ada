// View Files and Delete Files on the fake machine, both field computers:
// the window, its scrolling, the confirmation, viewing from the list, and
// the list file never left behind.
#include "transfer/filelist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/console.h"
#include "platform/fake/fake_machine.h"
#include "shell/program.h"
#include "support/datafiles.h"
#include "support/frame.h"
#include "support/logger_machine.h"
#include "support/other_logger.h"

namespace {

const char* const kTargets[] = {"KV40pro", "KV40alg"};
const char* const kList = "filename.$$$";

// A list line as the window shows it.
std::string listed(const char* name, long size) {
  char s[32];
  std::snprintf(s, sizeof s, "%-12s%9ld", name, size);
  return s;
}

// The window: the list line on each frame row 3.., "*" before the selected one.
std::vector<std::string> window(const LoggerMachine& m, int rows) {
  std::vector<std::string> w;
  for (int r = 0; r < rows; ++r)
    w.push_back((m.reverse(3 + r, 2) ? "*" : "") + m.frameText(3 + r, 2, 21));
  return w;
}

TEST(FileList, ThreeFilesScreenExactlyOnlyItsKeysActAndF2LeavesNoListFile) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    int ran = 0;
    Pro4000_AutoPanOff();
    m.writeFile("A.R40", std::string(44, 'x'));
    m.writeFile("B.R40", std::string(66, 'x'));
    m.writeFile("c.r40", std::string(22, 'x'));  // any case
    m.writeFile("X.R20", "x");                   // another family's pattern
    m.writeFile("LONGNAME1.R40", "x");           // no DOS name: left out
    m.writeFile("A B.R40", "x");
    m.writeFile("X.Y.R40", "x");
    m.writeFile("T\tB.R40", "x");
    std::filesystem::create_directory(m.path("D.R40"));  // a directory is no file
    std::vector<std::string> rows(16, side(std::string(22, ' ')));
    rows[0] = "\xC9" + std::string(5, '\xCD') + " View Files " + std::string(5, '\xCD') + "\xBB";
    rows[1] = row(2, "Name             Size");
    rows[2] = row(2, listed("A.R40", 44));
    rows[3] = row(2, listed("B.R40", 66));
    rows[4] = row(2, listed("c.r40", 22));
    rows[14] = row(2, "\x18\x19Select F1View F2Exit");
    rows[15] = "\xC8" + H + "\xBC";
    auto screenIs = [&](int selected) {
      for (int r = 0; r < 16; ++r)
        EXPECT_EQ(m.frameText(r + 1, 1, 24), rows[r]) << "frame row " << r + 1;
      for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(m.frameAttrIs(3 + r, 2, 21, r == selected ? REVERSE : NORMAL)) << r;
      EXPECT_TRUE(m.frameAttrIs(15, 2, 2, REVERSE) && m.frameAttrIs(15, 11, 2, REVERSE) &&
                  m.frameAttrIs(15, 18, 2, REVERSE) && m.frameAttrIs(15, 4, 7, NORMAL));
    };
    m.snapshot([&] {
      ++ran;
      screenIs(0);
    });
    // Keys the list does not have change nothing.
    m.keys({esc, 'x', f3, left, right, f5});
    m.snapshot([&] {
      ++ran;
      screenIs(0);
      EXPECT_EQ(m.bells(), 0);
    });
    m.keys({down, down});
    m.snapshot([&] {
      ++ran;
      screenIs(2);
    });
    m.keys({down});
    m.snapshot([&] {
      ++ran;
      screenIs(2);
      EXPECT_EQ(m.bells(), 1);
      // A DOS text file: 21 characters and CR LF a line.
      EXPECT_EQ(m.readFile(kList), listed("A.R40", 44) + "\r\n" + listed("B.R40", 66) + "\r\n" +
                                       listed("c.r40", 22) + "\r\n");
    });
    m.keys({f2});
    EXPECT_EQ(viewdeletefiles(0), 1);
    EXPECT_TRUE(m.scriptDone());
    EXPECT_FALSE(m.exists(kList));
    EXPECT_EQ(ran, 4);
  }
}

TEST(FileList, FifteenFilesScrollOneLineAtTheEdges) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    int ran = 0;
    Pro4000_AutoPanOff();
    std::vector<std::string> all;
    for (int i = 1; i <= 15; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.R40", i);
      m.writeFile(name, std::string(static_cast<size_t>(i), 'x'));
      all.push_back(listed(name, i));
    }
    // Window of lines first..first+10, line sel selected (both from 1).
    auto lines = [&](int first, int sel) {
      std::vector<std::string> w;
      for (int l = first; l < first + 11; ++l) w.push_back((l == sel ? "*" : "") + all[l - 1]);
      return w;
    };
    std::vector<std::vector<std::string>> seen;
    auto look = [&] { seen.push_back(window(m, 11)); };
    m.snapshot(look);
    for (int i = 0; i < 10; ++i) m.keys({down});
    m.snapshot(look);
    m.keys({down});
    m.snapshot(look);
    for (int i = 0; i < 10; ++i) m.keys({up});
    m.snapshot(look);
    m.keys({up});
    m.snapshot(look);
    m.keys({up});
    m.snapshot([&] {
      ++ran;
      look();
      EXPECT_EQ(m.bells(), 1);
      EXPECT_EQ(m.frameText(14, 2, 22), std::string(22, ' '));
    });
    m.keys({f2});
    EXPECT_EQ(viewdeletefiles(1), 1);
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{lines(1, 1), lines(1, 11), lines(2, 12),
                                                           lines(2, 2), lines(1, 1), lines(1, 1)}));
    EXPECT_FALSE(m.exists(kList));
  }
}

TEST(FileList, DeletingTheOnlyFileEndsInTheNoFilesMessage) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    int ran = 0;
    Pro4000_AutoPanOff();
    m.writeFile("ONLY.R40", std::string(88, 'x'));
    m.keys({f1});
    m.snapshot([&] {
      ++ran;
      EXPECT_EQ(m.bells(), 1);
      EXPECT_EQ(m.frameText(1, 1, 24), "\xC9" + std::string(4, '\xCD') + " Delete Files " +
                                           std::string(4, '\xCD') + "\xBB");
      EXPECT_EQ(m.frameText(15, 2, 22), "\x18\x19SelectF1DeleteF2Exit");
      EXPECT_EQ(m.frameText(9, 3, 20), "\xC9" + std::string(18, '\xCD') + "\xBB");
      EXPECT_EQ(m.frameText(10, 3, 20), "\xBA    Delete file   \xBA");
      EXPECT_EQ(m.frameText(11, 3, 20), "\xBA   ONLY.R40       \xBA");
      EXPECT_EQ(m.frameText(12, 3, 20), "\xBA  (Y)es     (N)o  \xBA");
      EXPECT_EQ(m.frameText(13, 3, 20), "\xC8" + std::string(18, '\xCD') + "\xBC");
      EXPECT_TRUE(m.frameAttrIs(10, 4, 18, REVERSE) && m.frameAttrIs(12, 4, 18, REVERSE));
    });
    m.keys({'y'});
    m.snapshot([&] {
      ++ran;
      EXPECT_FALSE(m.exists("ONLY.R40"));
      EXPECT_EQ(m.frameText(12, 3, 20), "No data files found ");
    });
    m.keys({enter});
    EXPECT_EQ(viewdeletefiles(1), 0);
    EXPECT_TRUE(m.scriptDone());
    EXPECT_FALSE(m.exists(kList));
    EXPECT_EQ(ran, 2);
  }
}

TEST(FileList, AnythingButYesKeepsTheFileAndTheWindow) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    int ran = 0;
    Pro4000_AutoPanOff();
    for (const char* n : {"A.R40", "B.R40", "C.R40"}) m.writeFile(n, "xx");
    std::string before;
    m.snapshot([&] {
      ++ran;
      before = m.dump();
    });
    m.keys({down});
    m.snapshot([&] {
      ++ran;
      before = m.dump();
    });
    // N and Esc keep the file and the window.
    for (Key k : {Key('n'), esc}) {
      m.keys({enter, k});
      m.snapshot([&] {
        ++ran;
        EXPECT_EQ(m.dump(), before);
        EXPECT_TRUE(m.exists("B.R40"));
      });
    }
    // An extended key answers No with its first code; its scan code is then
    // the list's next key: Down moves the selection on.
    m.keys({enter, down});
    m.snapshot([&] {
      ++ran;
      EXPECT_TRUE(m.exists("B.R40"));
      EXPECT_EQ(m.frameText(9, 2, 22), std::string(22, ' '));
      EXPECT_EQ(window(m, 3), (std::vector<std::string>{listed("A.R40", 2), listed("B.R40", 2),
                                                        "*" + listed("C.R40", 2)}));
    });
    m.keys({up});
    // Yes on the middle file: a new list of two, its first row selected.
    m.keys({enter, 'Y'});
    m.snapshot([&] {
      ++ran;
      EXPECT_FALSE(m.exists("B.R40"));
      EXPECT_EQ(window(m, 3), (std::vector<std::string>{"*" + listed("A.R40", 2),
                                                        listed("C.R40", 2), std::string(21, ' ')}));
    });
    m.keys({f2});
    EXPECT_EQ(viewdeletefiles(1), 1);
    EXPECT_TRUE(m.scriptDone());
    EXPECT_EQ(ran, 6);
  }
}

// The file another logger holds (it records into it) is refused, in a box
// of the list's own shape, and stays with the list as it was; once that
// logger is gone the file can be deleted.  A file nobody holds goes.
TEST(FileList, AFileAnotherLoggerHoldsIsNotDeleted) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  m.writeFile("A.R40", "xx");
  m.writeFile("B.R40", "yyy");
  OtherLogger other;
  ASSERT_TRUE(holdElsewhere(&other, "A.R40"));
  int ran = 0;
  std::string before;
  m.snapshot([&] { before = m.dump(); });
  m.keys({enter, 'y'});
  m.snapshot([&] {
    ++ran;
    EXPECT_TRUE(m.exists("A.R40"));
    EXPECT_EQ(m.frameText(12, 3, 20), "    File in use     ");
    EXPECT_EQ(m.frameText(13, 3, 20), " by another logger  ");
    EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
    EXPECT_EQ(m.bells(), 2);  // the question's and the refusal's
  });
  m.keys({'x'});
  m.snapshot([&] {
    ++ran;
    EXPECT_EQ(m.dump(), before);
    EXPECT_EQ(m.readFile("A.R40"), "xx");
    letGo(&other);
  });
  m.keys({enter, 'y'});
  m.snapshot([&] {
    ++ran;
    EXPECT_FALSE(m.exists("A.R40"));
    EXPECT_EQ(window(m, 1), (std::vector<std::string>{"*" + listed("B.R40", 3)}));
  });
  m.keys({enter, 'y', enter});
  EXPECT_EQ(viewdeletefiles(1), 0);
  letGo(&other);
  EXPECT_FALSE(m.exists("B.R40"));
  EXPECT_TRUE(m.scriptDone());
  EXPECT_EQ(ran, 3);
}

TEST(FileList, ViewingAFileComesBackToItInTheList) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    int ran = 0;
    Pro4000_AutoPanOff();
    for (const char* n : {"A.R40", "B.R40", "C.R40"}) {
      SurveyFile f(n);
      f.reading("T4-0123");
    }
    m.keys({down, f1});
    // The name from the slot without its padding: the file opens.
    m.snapshot([&] {
      ++ran;
      EXPECT_EQ(m.frameText(3, 5, 11), "File: B.R40");
      EXPECT_EQ(m.frameText(6, 4, 14), "Stn :     0.00");
    });
    m.keys({f2});
    m.snapshot([&] {
      ++ran;
      EXPECT_EQ(m.frameText(1, 7, 12), " View Files ");
      EXPECT_TRUE(m.frameAttrIs(4, 2, 21, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(3, 2, 21, NORMAL));
    });
    m.keys({f2});
    EXPECT_EQ(viewdeletefiles(0), 1);
    EXPECT_TRUE(m.scriptDone());
    EXPECT_EQ(ran, 2);
  }
}

TEST(FileList, AListFileThatCannotBeReadLeavesNoStaleRows) {
  for (const char* target : kTargets) {
    SCOPED_TRACE(target);
    LoggerMachine m(target);
    int ran = 0;
    Pro4000_AutoPanOff();
    for (int i = 1; i <= 12; ++i) m.writeFile("F" + std::to_string(i) + ".R40", "x");
    m.snapshot([&] {
      ++ran;
      m.writeFile(kList, "");
    });  // the list goes under the window
    for (int i = 0; i < 11; ++i) m.keys({down});
    m.snapshot([&] {
      ++ran;
      for (int r = 3; r <= 10; ++r) EXPECT_EQ(m.frameText(r, 2, 22), std::string(22, ' ')) << r;
      EXPECT_EQ(m.frameText(12, 3, 20), " The file list can- ");
      EXPECT_EQ(m.frameText(13, 3, 20), "    not be read     ");
    });
    m.keys({enter});
    EXPECT_EQ(viewdeletefiles(0), 0);
    EXPECT_TRUE(m.scriptDone());
    EXPECT_FALSE(m.exists(kList));
    EXPECT_EQ(ran, 2);
  }
}

TEST(FileList, LeftByAnInterruptionItLeavesNoListFile) {
  // The end of the script stands for the signal that ends the program: it
  // comes out of the wait for a key, in the list and in the viewer.
  for (bool inViewer : {false, true}) {
    LoggerMachine m("KV40pro");
    int ran = 0;
    (void)ran;
    Pro4000_AutoPanOff();
    {
      SurveyFile f("A.R40");
      f.reading("T4-0123");
    }
    if (inViewer) m.keys({enter});
    EXPECT_THROW(viewdeletefiles(0), ScriptExhausted);
    EXPECT_FALSE(m.exists(kList));
  }
}

}  // namespace

// The Create File Menu on both field computers, the free-space check and
// the listing of the data files.
#include "datafile/filename.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "datafile/datafile.h"
#include "platform/console.h"
#include "shell/kv50.h"
#include "support/datafiles.h"
#include "support/logger_machine.h"

namespace {

const char* const TARGETS[] = {"KV40pro", "KV40alg"};

// The menu at 09:05 on 1 February, started in /data.
void start(LoggerMachine& m) {
  Pro4000_AutoPanOff();
  std::strcpy(directcurrent, "/data");
  m.setLocalTime(2027, 2, 1, 9, 5, 0);
}

std::string frameRow(const LoggerMachine& m, int row) {
  return m.frameText(row, 1, 24);
}

TEST(CreateFileMenu, ScreenAndProposalOnBothTargets) {
  for (const char* v : TARGETS) {
    SCOPED_TRACE(v);
    LoggerMachine m(v);
    start(m);
    bool seen = false, created = false;
    m.snapshot([&] {
      seen = true;
      EXPECT_EQ(frameRow(m, 1), "\xC9\xCD\xCD Create File Menu \xCD\xCD\xBB");
      EXPECT_EQ(frameRow(m, 3), "\xBA   Current Directory  \xBA");
      EXPECT_EQ(frameRow(m, 4), "\xBA        /data         \xBA");
      EXPECT_EQ(frameRow(m, 6), "\xBA  File : 020109A.R40  \xBA");
      EXPECT_EQ(frameRow(m, 10),
                "\xBA"
                "F1CreateFile F2Cancel \xBA");
      EXPECT_EQ(frameRow(m, 11), "\xBA     F3Overwrite      \xBA");
      EXPECT_TRUE(m.frameAttrIs(10, 2, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(10, 4, 11, NORMAL));
      EXPECT_TRUE(m.frameAttrIs(10, 15, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(11, 7, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(6, 4, 18, NORMAL));  // no item highlighted
      if (allegro) {
        EXPECT_EQ(m.cellText(5, 0, 8), std::string(8, ' '));
      }
    });
    m.keys({f1});
    m.snapshot([&] {
      created = true;
      EXPECT_EQ(m.frameText(7, 7, 12), "FILE CREATED");
    });
    setfilename();
    EXPECT_TRUE(m.scriptDone());
    EXPECT_TRUE(seen);
    EXPECT_TRUE(created);
    EXPECT_STREQ(datafile, "020109A.R40");
    EXPECT_TRUE(m.exists("020109A.R40"));
    EXPECT_EQ(m.readFile("020109A.R40"), "");
    EXPECT_EQ(m.bells(), 0);
  }
}

// Files with data take their letters; an empty file is free unless another
// logger holds it; the names are the same in any case.
TEST(CreateFileMenu, TheProposalSkipsFilesWithData) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    const char* proposal;
    std::vector<std::string> held = {};  // by another logger
  };
  const Case cases[] = {
      {{{"020109A.R40", "data"}}, "020109B.R40"},
      {{{"020109A.R40", ""}}, "020109A.R40"},
      {{{"020109a.r40", "data"}, {"020109B.R40", ""}}, "020109B.R40"},
      {{{"020109A.R40", "x"}, {"020109B.R40", "x"}, {"020109c.R40", "x"}}, "020109D.R40"},
      {{{"020109A.R20", "other family"}}, "020109A.R40"},
      {{{"020109A.R40", ""}}, "020109B.R40", {"020109A.R40"}},
      {{{"020109a.r40", ""}, {"020109B.R40", "x"}}, "020109C.R40", {"020109a.r40"}},
  };
  for (const Case& c : cases) {
    LoggerMachine m("KV40pro");
    start(m);
    for (const auto& f : c.files) m.writeFile(f.first, f.second);
    std::vector<std::unique_ptr<ForeignHold>> holds;
    for (const std::string& h : c.held) {
      holds.push_back(std::make_unique<ForeignHold>(m.path(h)));
      ASSERT_TRUE(holds.back()->taken());
    }
    SCOPED_TRACE(c.proposal);
    m.snapshot([&] { EXPECT_EQ(m.frameText(6, 11, 11), c.proposal); });
    m.keys({f1});
    setfilename();
    EXPECT_TRUE(m.scriptDone());
    EXPECT_STREQ(datafile, c.proposal);
    for (const auto& f : c.files)
      if (!f.second.empty()) {
        EXPECT_EQ(m.readFile(f.first), f.second) << f.first;
      }
  }
}

TEST(CreateFileMenu, AllProposalsTakenShowsErrorAndAsksForAName) {
  LoggerMachine m("KV40alg");
  start(m);
  for (char l = 'A'; l <= 'Z'; ++l) m.writeFile(std::string("020109") + l + ".R40", "data");
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(6, 11, 10), ">        <");
    EXPECT_TRUE(m.frameAttrIs(6, 11, 10, REVERSE));
    EXPECT_EQ(m.frameText(10, 3, 20), " type file name and ");
    EXPECT_EQ(m.frameText(11, 3, 20), "press <ENTER> to end");
    EXPECT_EQ(m.frameText(13, 3, 20), "  program will add  ");
    EXPECT_EQ(m.frameText(14, 3, 20), " extension name R40 ");
    EXPECT_EQ(cursorType(), _NORMALCURSOR);
    EXPECT_EQ(wherex(), 12 + colmove);
    EXPECT_EQ(wherey(), 6 + rowmove);
  });
  m.text("Z1");
  m.keys({enter, f1});
  setfilename();
  EXPECT_TRUE(m.scriptDone());
  EXPECT_STREQ(datafile, "Z1.R40");
}

// Typing: letters and digits in either case up to eight, Backspace, Enter;
// the name is kept as typed and written on the disk in upper case.
TEST(CreateFileMenu, TypingANameOnBothTargets) {
  for (const char* v : TARGETS) {
    SCOPED_TRACE(v);
    LoggerMachine m(v);
    start(m);
    m.keys({f3});
    m.keys({enter, backspace});  // nothing typed: two beeps
    m.text("line7x");
    m.keys({'-', ' ', Key(SC_UP, true), backspace});  // ignored, ignored, ignored, x gone
    m.snapshot([&] {
      EXPECT_EQ(m.bells(), 2);
      EXPECT_EQ(m.frameText(6, 11, 10), ">line7   <");
      EXPECT_TRUE(m.frameAttrIs(6, 11, 10, REVERSE));
      EXPECT_EQ(wherex(), 17 + colmove);
    });
    m.keys({enter});
    m.snapshot([&] {
      EXPECT_EQ(frameRow(m, 6), "\xBA  File : line7.R40    \xBA");
      EXPECT_TRUE(m.frameAttrIs(6, 11, 13, NORMAL));
      EXPECT_EQ(frameRow(m, 10),
                "\xBA"
                "F1CreateFile F2Cancel \xBA");
      EXPECT_EQ(frameRow(m, 11), "\xBA     F3Overwrite      \xBA");
      for (int r = 12; r <= 14; ++r) EXPECT_EQ(m.frameText(r, 2, 22), std::string(22, ' ')) << r;
      EXPECT_EQ(cursorType(), _NOCURSOR);
    });
    m.keys({f1});
    setfilename();
    EXPECT_TRUE(m.scriptDone());
    EXPECT_STREQ(datafile, "line7.R40");
    EXPECT_TRUE(m.exists("LINE7.R40"));
    EXPECT_FALSE(m.exists("line7.R40"));
  }
}

TEST(CreateFileMenu, ANinthCharacterIsRefusedWithOneBeep) {
  LoggerMachine m("KV40pro");
  start(m);
  m.keys({f3});
  m.text("ABCDEFGHI");
  m.snapshot([&] {
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(m.frameText(6, 11, 10), ">ABCDEFGH<");
  });
  m.keys({enter, f1});
  setfilename();
  EXPECT_TRUE(m.scriptDone());
  EXPECT_STREQ(datafile, "ABCDEFGH.R40");
}

TEST(CreateFileMenu, F2LeavesTheNameAsItWas) {
  for (const char* before : {"NONE", "OLD.R40"}) {
    LoggerMachine m("KV40pro");
    start(m);
    std::strcpy(datafile, before);
    m.keys({'x', esc, Key(SC_F4, true), f3, 'Q', enter, f2});
    setfilename();
    EXPECT_TRUE(m.scriptDone());
    EXPECT_STREQ(datafile, before);
    EXPECT_FALSE(m.exists("020109A.R40"));
    EXPECT_FALSE(m.exists("Q.R40"));
  }
}

// A typed name of a file with data, in whatever case, is refused and the
// file keeps its data.
TEST(CreateFileMenu, AnExistingFileIsNeverEmptied) {
  LoggerMachine m("KV40alg");
  start(m);
  m.writeFile("LINE7.R40", "recorded data");
  m.keys({f3});
  m.text("line7");
  m.keys({enter, f1});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(12, 3, 20), " File already exists");
    EXPECT_EQ(m.frameText(13, 3, 20), "   Enter new name   ");
    EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
    EXPECT_TRUE(m.frameAttrIs(12, 3, 20, REVERSE));
    EXPECT_EQ(m.frameText(11, 2, 1), "\xC9");
    EXPECT_EQ(m.bells(), 1);
  });
  m.keys({'k'});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(6, 11, 10), ">        <");
    EXPECT_EQ(m.frameText(15, 2, 22), std::string(22, ' '));
  });
  m.text("line8");
  m.keys({enter, f1});
  setfilename();
  EXPECT_TRUE(m.scriptDone());
  EXPECT_EQ(m.readFile("LINE7.R40"), "recorded data");
  EXPECT_STREQ(datafile, "line8.R40");
  EXPECT_TRUE(m.exists("LINE8.R40"));
}

// An empty file of the name in another case is taken over, and the disk
// keeps one file, in upper case.
TEST(CreateFileMenu, AnEmptyFileInAnotherCaseIsReplaced) {
  LoggerMachine m("KV40pro");
  start(m);
  m.writeFile("line7.r40", "");
  m.keys({f3});
  m.text("Line7");
  m.keys({enter, f1});
  setfilename();
  EXPECT_TRUE(m.scriptDone());
  EXPECT_STREQ(datafile, "Line7.R40");
  EXPECT_TRUE(m.exists("LINE7.R40"));
  EXPECT_FALSE(m.exists("line7.r40"));
}

// A typed name that another logger holds (its file open for a run, or just
// created by its Create File) is refused like a file with data, and its
// file is left alone.
TEST(CreateFileMenu, ANameAnotherLoggerHoldsIsRefused) {
  for (const char* v : TARGETS) {
    SCOPED_TRACE(v);
    LoggerMachine m(v);
    start(m);
    m.writeFile("LINE7.R40", "");
    ForeignHold other(m.path("LINE7.R40"));
    ASSERT_TRUE(other.taken());
    m.keys({f3});
    m.text("line7");
    m.keys({enter, f1});
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(12, 3, 20), "    File in use     ");
      EXPECT_EQ(m.frameText(13, 3, 20), "   Enter new name   ");
      EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
      EXPECT_TRUE(m.frameAttrIs(12, 3, 20, REVERSE));
      EXPECT_EQ(m.frameText(11, 2, 1), "\xC9");
      EXPECT_EQ(m.bells(), 1);
    });
    m.keys({'k'});
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(6, 11, 10), ">        <");
      EXPECT_EQ(m.frameText(15, 2, 22), std::string(22, ' '));
    });
    m.text("line8");
    m.keys({enter, f1});
    setfilename();
    EXPECT_TRUE(m.scriptDone());
    EXPECT_STREQ(datafile, "line8.R40");
    EXPECT_TRUE(m.exists("LINE8.R40"));
    EXPECT_TRUE(m.exists("LINE7.R40"));
  }
}

// The file Create File makes is held from then on, so no other logger can
// take it before the run; this logger proposes it again, as any empty file;
// another name, or the end of the run, lets it go.
TEST(CreateFileMenu, TheCreatedFileIsHeldUntilTheRunEnds) {
  LoggerMachine m("KV40pro");
  start(m);
  m.keys({f1});
  setfilename();
  EXPECT_TRUE(lockedAt(m.path("020109A.R40")));
  m.snapshot([&] { EXPECT_EQ(m.frameText(6, 11, 11), "020109A.R40"); });
  m.keys({f1});
  setfilename();
  EXPECT_TRUE(lockedAt(m.path("020109A.R40")));
  m.keys({f3});
  m.text("LINE2");
  m.keys({enter, f1});
  setfilename();
  EXPECT_STREQ(datafile, "LINE2.R40");
  EXPECT_FALSE(lockedAt(m.path("020109A.R40")));
  EXPECT_TRUE(lockedAt(m.path("LINE2.R40")));
  ASSERT_EQ(openDataFile(), 0);
  EXPECT_TRUE(lockedAt(m.path("LINE2.R40")));
  EXPECT_EQ(closeDataFile(), 0);
  EXPECT_FALSE(lockedAt(m.path("LINE2.R40")));
  EXPECT_TRUE(m.scriptDone());
}

TEST(CreateFileMenu, CannotCreateLeavesNoName) {
  LoggerMachine m("KV40pro");
  start(m);
  ASSERT_EQ(::mkdir(m.path("LINE9.R40").c_str(), 0755), 0);  // fails also as root
  std::strcpy(datafile, "OLD.R40");
  m.keys({f3});
  m.text("LINE9");
  m.keys({enter, f1});
  bool seen = false;
  m.snapshot([&] {
    seen = true;
    EXPECT_EQ(m.frameText(7, 2, 13), "CANNOT CREATE");
    EXPECT_TRUE(m.frameAttrIs(7, 2, 13, REVERSE));
  });
  const int64_t t0 = m.now();
  setfilename();
  EXPECT_TRUE(m.scriptDone());
  EXPECT_TRUE(seen);
  EXPECT_GE(m.now() - t0, 1000);
  EXPECT_STREQ(datafile, "NONE");
}

TEST(CreateFileMenu, ALongDirectoryIsNotShown) {
  LoggerMachine m("KV40pro");
  start(m);
  std::strcpy(directcurrent, "/home/operator/surveys1");  // 23 characters
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(3, 2, 22), std::string(22, ' '));
    EXPECT_EQ(m.frameText(4, 2, 22), std::string(22, ' '));
  });
  m.keys({f2});
  setfilename();
  EXPECT_TRUE(m.scriptDone());
}

TEST(DiskCheck, KeepsItsReserveAndCountsPastFourGigabytes) {
  struct Case {
    uint64_t free;
    int64_t usable;
  };
  for (const Case& c :
       {Case{19799, 9899}, Case{9900, 0}, Case{9000, 0}, Case{0, 0},
        Case{3000000000ull, 3000000000ll - 9900}, Case{5000000000000ull, 5000000000000ll - 9900}}) {
    LoggerMachine m;
    m.freeSpace = c.free;
    EXPECT_EQ(diskcheck(), c.usable) << c.free;
  }
}

TEST(CreateFilename, ListsTheMatchingFilesWithTheirSizes) {
  LoggerMachine m;
  m.writeFile("031510A.R40", std::string(44, 'x'));
  m.writeFile("031510b.r40", "");
  m.writeFile("LINE7.R40", std::string(123456, 'x'));
  m.writeFile("OTHER.R20", "x");
  EXPECT_EQ(create_filename("*.R40", 1), 3);
  EXPECT_EQ(m.readFile("filename.$$$"),
            "031510A.R40        44\r\n"
            "031510b.r40         0\r\n"
            "LINE7.R40      123456\r\n");
  EXPECT_EQ(create_filename("*.R40", 0), 3);
  EXPECT_EQ(m.readFile("filename.$$$"),
            "031510A            44\r\n"
            "031510b             0\r\n"
            "LINE7          123456\r\n");
  EXPECT_EQ(m.bells(), 0);
}

TEST(CreateFilename, NoFilesSaysSoAndKeepsTheOldList) {
  for (const char* v : TARGETS) {
    LoggerMachine m(v);
    Pro4000_AutoPanOff();
    m.writeFile("filename.$$$", "old list\r\n");
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(12, 3, 20), "No data files found ");
      EXPECT_EQ(m.frameText(13, 3, 20), "    press any key   ");
      EXPECT_EQ(m.frameText(14, 3, 20), "     to continue    ");
    });
    m.keys({Key(SC_F1, true)});
    m.snapshot([&] {
      for (int r = 11; r <= 15; ++r) EXPECT_EQ(m.frameText(r, 2, 22), std::string(22, ' ')) << r;
    });
    m.keys({'z'});  // the extended key was read whole: this one is left
    EXPECT_EQ(create_filename("*.R40", 1), 0);
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(m.readFile("filename.$$$"), "old list\r\n");
    EXPECT_EQ(getch(), 'z');
    EXPECT_TRUE(m.scriptDone());
  }
}

// A list that cannot be written says so and lists nothing: the callers
// must not offer an old list, nor leave the operator without a word.
TEST(CreateFilename, AListThatCannotBeWrittenSaysSo) {
  LoggerMachine m;
  Pro4000_AutoPanOff();
  m.writeFile("A.R40", "x");
  ASSERT_EQ(::mkdir(m.path("filename.$$$").c_str(), 0755), 0);  // no file can be made there
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(12, 3, 20), " The file list can- ");
    EXPECT_EQ(m.frameText(13, 3, 20), "  not be written    ");
    EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
    EXPECT_TRUE(m.frameAttrIs(12, 3, 20, REVERSE));
  });
  m.keys({'x'});
  m.snapshot([&] {
    for (int r = 11; r <= 15; ++r) EXPECT_EQ(m.frameText(r, 2, 22), std::string(22, ' ')) << r;
  });
  m.keys({'z'});
  EXPECT_EQ(create_filename("*.R40", 1), 0);
  EXPECT_EQ(getch(), 'z');
  EXPECT_TRUE(m.scriptDone());
}

}  // namespace

// The upload to a PC on the fake machine: a scripted PC on COM1 answers the
// logger's bytes as it hears them; the screens and the wire are checked.
#include "transfer/upload.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "support/other_logger.h"

namespace {

// The PC end of the cable as a script: it calls at 1 s, confirms, gives its
// speed, asks for trials and answers the ones it can carry, then asks for
// files at the times given, counted from the end of the list.
struct Pc {
  FakePort& port;
  LoggerMachine& m;
  char digit = '1';  // the PC's highest speed
  std::set<long> carries = {115200, 57600, 38400, 19200, 9600};
  bool confirm = true;  // answers the logger's "$" with "C"
  bool giveDigit = true;
  bool startTrials = true;                            // answers "G" with "D"
  std::function<void()> onListEnd;                    // when the "+" came
  std::vector<std::pair<int64_t, std::string>> asks;  // (ms after the "+", text)
  // Called with each byte heard after the list, and its index from 0.
  std::function<void(size_t, uint8_t)> onFileByte;

  // What was heard.
  int answers = 0;  // the logger's "$" before the speed test
  char loggerDigit = 0;
  std::string list;       // the list as it came, "+" included
  std::string afterList;  // every byte after the "+"
  int64_t listEnd = -1;

  enum { CALLING, TESTING, TRIALS, LIST, FILES } state = CALLING;
  bool inTrial = false;

  Pc(LoggerMachine& machine, int64_t callAt = 1000) : port(machine.port(0)), m(machine) {
    port.bytesAt(callAt, "$");
    port.onSent = [this](int64_t t, uint8_t b) { heard(t, b); };
  }

  void heard(int64_t t, uint8_t b) {
    switch (state) {
      case CALLING:
        if (b != '$') return;
        ++answers;
        if (confirm) port.bytesAt(t + 5, "C");
        if (giveDigit) port.bytesAt(t + 2000, std::string(1, digit));
        state = TESTING;
        return;
      case TESTING:
        if (b >= '1' && b <= '5' && !loggerDigit) {
          loggerDigit = static_cast<char>(b);
          port.bytesAt(t + 1, "$");
          index = (loggerDigit > digit ? loggerDigit : digit) - '0' - 1;
        }
        if (b != 'G') return;
        state = TRIALS;
        [[fallthrough]];
      case TRIALS:
        if (b == 'G' && !inTrial && startTrials) {
          // A trial begins: "D", and our probe while the logger listens at
          // the trial rate, when we carry it.
          inTrial = true;
          trialStart = t;
          ++index;
          port.bytesAt(t + 1, "D");
          if (carries.count(kRates[index])) port.bytesAt(t + 700, "$");
        } else if (b == 'G') {
          if (!inTrial) return;
          // "G" long after the "D": that trial failed, the next one begins
          // (a "G" sent before the logger read the "D" is no new trial).
          if (t - trialStart > 1000) {
            inTrial = false;
            heard(t, b);
          }
          return;
        } else if (b == '$') {
          if (carries.count(kRates[index]) && !hashSent) port.bytesAt(t + 1, "#");
          hashSent = true;
        } else {
          state = LIST;
          heard(t, b);
          return;
        }
        if (b == 'G') hashSent = false;
        return;
      case LIST:
        list += static_cast<char>(b);
        if (b == '+') {
          state = FILES;
          listEnd = t;
          if (onListEnd) onListEnd();
          for (const auto& a : asks) port.bytesAt(t + a.first, a.second);
        }
        return;
      case FILES:
        if (onFileByte) onFileByte(afterList.size(), b);
        afterList += static_cast<char>(b);
        return;
    }
  }
  bool hashSent = false;
  int64_t trialStart = 0;
  int index = 0;
  static constexpr long kRates[7] = {0, 115200, 57600, 38400, 19200, 9600, 0};
};

std::string listLine(const char* name, long size) {
  char line[32];
  std::snprintf(line, sizeof line, "%-12s%9ld\n", name, size);
  return line;
}

std::string bytesOf(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
  return s;
}

std::vector<long> bauds(const FakePort& p) {
  std::vector<long> v;
  for (const LineSettings& s : p.lineHistory()) v.push_back(s.baud);
  return v;
}

// The screen, all rows, for failure messages.
struct Ended {
  bool listGone, portClosed;
  long baud;
};
Ended ended(LoggerMachine& m) {
  return {!m.exists("filename.$$$"), !m.port(0).isOpen(), m.port(0).line().baud};
}

TEST(Upload, SpeedTrialsFromTheSlowerOfTheTwoDown) {
  struct Case {
    const char* what;
    char pcDigit;
    long portMax;
    std::set<long> carries;
    std::vector<long> trials;  // rates the logger tried
    long stays;
  };
  const Case cases[] = {
      // PC "3", the logger's port takes 115200: 38400 first, then slower.
      {"3, L=1, none carried", '3', 115200, {}, {38400, 19200, 9600}, 9600},
      {"3, L=1, 19200 carried", '3', 115200, {19200, 9600}, {38400, 19200}, 19200},
      // The logger's port goes to 19200 only (L = 4) and the PC says "1".
      {"1, L=4", '1', 19200, {115200, 57600, 38400, 19200, 9600}, {19200}, 19200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggerMachine m("KV40pro");
    m.writeFile("A.R40", "abc");
    m.port(0).maxBaud = c.portMax;
    Pc pc(m);
    pc.digit = c.pcDigit;
    pc.carries = c.carries;
    pc.asks = {{200, "1+"}};
    bool sawEstablished = false;
    m.pause(60000);
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(12, 3, 20), "  selection in PC   ");
      sawEstablished = true;
    });
    m.keys({esc});
    upload_files();
    EXPECT_TRUE(sawEstablished);
    EXPECT_EQ(pc.answers, 1);
    EXPECT_EQ(pc.loggerDigit, c.portMax == 115200 ? '1' : '4');
    EXPECT_EQ(pc.list, listLine("A.R40", 3) + "+");
    EXPECT_EQ(pc.afterList, "abc");
    // The rates set, in order: the open at 9600, the first the port took,
    // back to 9600, then each trial from the second on after a 9600.
    std::vector<long> want = {9600, c.portMax, 9600};
    for (size_t i = 0; i < c.trials.size(); ++i) {
      if (i > 0) want.push_back(9600);
      want.push_back(c.trials[i]);
    }
    want.push_back(9600);  // the cleanup
    EXPECT_EQ(bauds(m.port(0)), want);
    const Ended e = ended(m);
    EXPECT_TRUE(e.listGone);
    EXPECT_TRUE(e.portClosed);
    EXPECT_EQ(e.baud, 9600);
    (void)c.stays;
  }
}

TEST(Upload, SelectionsAndTheWire) {
  LoggerMachine m("KV40pro");
  m.writeFile("A.R40", bytesOf(1234, 1));
  m.writeFile("B.R40", bytesOf(250, 2));
  m.writeFile("C.R40", bytesOf(40, 3));
  Pc pc(m);
  // "2+"; "0+" and "+" bring the box back; an 8-digit number and "1-2" are
  // no numbers; "0000003+" (7 digits) is the third; a number beyond the
  // list sends nothing and says so.
  pc.asks = {{100, "2+"},    {2000, "0+"},       {2500, "+"},  {3000, "00000001+"},
             {3500, "1-2+"}, {4000, "0000003+"}, {6000, "1+"}, {9000, "4+"}};
  std::set<std::string> shownForB;
  std::string lastOfB, lastOfC;
  pc.onFileByte = [&](size_t i, uint8_t) {
    if (i < 250) shownForB.insert(m.frameText(13, 11, 12));
    if (i == 249) lastOfB = m.frameText(13, 11, 12);
    if (i == 250 + 39) lastOfC = m.frameText(13, 11, 12);
  };
  int bells = -1;
  m.pause(60000);
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(11, 3, 20), "  Waiting for file  ");
    EXPECT_EQ(m.frameText(12, 3, 20), "  selection in PC   ");
    EXPECT_EQ(m.frameText(13, 3, 20), " No file 4          ");
    EXPECT_EQ(m.frameText(14, 3, 20), "   <ESC> to exit    ");
    EXPECT_TRUE(m.frameAttrIs(11, 3, 20, REVERSE));
    EXPECT_EQ(m.frameText(10, 2, 22), "\xC9" + std::string(20, '\xCD') + "\xBB");
    bells = m.bells();
  });
  m.keys({esc});
  upload_files();

  EXPECT_EQ(pc.list,
            listLine("A.R40", 1234) + listLine("B.R40", 250) + listLine("C.R40", 40) + "+");
  // The list line of A.R40: the name, 7 spaces, 5 spaces, the 4 digits.
  EXPECT_EQ(pc.list.substr(0, 22), std::string("A.R40") + "       " + "     " + "1234\n");
  EXPECT_EQ(pc.afterList, bytesOf(250, 2) + bytesOf(40, 3) + bytesOf(1234, 1));
  // B.R40, 250 bytes: 2 bytes a percent, up to 100 and no further; C.R40,
  // 40 bytes: no bytes per percent, one percent a byte.
  EXPECT_EQ(lastOfB, "        100%");
  EXPECT_EQ(lastOfC, "        40% ");
  EXPECT_EQ(shownForB.count("        101%"), 0u);
  // A bell for the speed test and one for every selection box: the first,
  // after each file and after each refused or empty number.
  EXPECT_EQ(bells, 1 + 1 + 8);
  EXPECT_EQ(m.bells(), bells);  // Esc while waiting for a selection: no bell
  EXPECT_FALSE(m.exists("filename.$$$"));
}

// "-1+" ends the PC's session: the upload starts over, with the port at
// 9600 again and the list made afresh, and answers the next call; any
// other number not above 0 only brings the selection box back.
TEST(Upload, ThePcEndsItsSession) {
  LoggerMachine m("KV40pro");
  m.writeFile("A.R40", bytesOf(100, 1));
  Pc pc(m);
  pc.asks = {{100, "0+"}, {500, "1+"}, {3000, "-1+"}};
  pc.onListEnd = [&] {
    m.writeFile("B.R40", "new");
    pc.port.bytesAt(pc.listEnd + 30000, "$");  // the next session's call
  };
  m.pause(40000);
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(12, 3, 20), "   Waiting for PC   ");
    EXPECT_TRUE(m.port(0).isOpen());
    EXPECT_EQ(m.port(0).line().baud, 9600);
    EXPECT_NE(m.readFile("filename.$$$").find("B.R40"), std::string::npos);
  });
  m.pause(5000);
  m.keys({esc});
  upload_files();
  // The file, then the answer to the second call.
  EXPECT_EQ(pc.afterList, bytesOf(100, 1) + "$");
  EXPECT_EQ(bauds(m.port(0)).back(), 9600);
  const Ended e = ended(m);
  EXPECT_TRUE(e.listGone && e.portClosed);
}

TEST(Upload, AFileThatChangedAfterTheList) {
  struct Case {
    const char* what;
    std::function<void(LoggerMachine&)> change;
    std::string sent;
    const char* note;
  };
  const std::string a = bytesOf(300, 4);
  const Case cases[] = {
      {"gone", [](LoggerMachine& m) { std::remove(m.path("A.R40").c_str()); }, "",
       " A.R40 gone         "},
      {"shrank", [&](LoggerMachine& m) { m.writeFile("A.R40", a.substr(0, 299)); }, "",
       " A.R40 changed      "},
      {"grew: the listed size only", [&](LoggerMachine& m) { m.writeFile("A.R40", a + "more"); }, a,
       "                    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggerMachine m("KV40pro");
    m.writeFile("A.R40", a);
    Pc pc(m);
    pc.asks = {{100, "1+"}};
    pc.onListEnd = [&] { c.change(m); };
    m.pause(60000);
    m.snapshot([&] { EXPECT_EQ(m.frameText(13, 3, 20), c.note); });
    m.keys({esc});
    upload_files();
    EXPECT_EQ(pc.afterList, c.sent);
  }
}

// Files another logger holds are marked in the list with a '*' after the
// name (the line keeps its 21 characters) and refused when asked for, with
// a note in the selection box; the others go as ever.
TEST(Upload, AFileAnotherLoggerHoldsIsMarkedAndRefused) {
  LoggerMachine m("KV40pro");
  const std::string b = bytesOf(300, 5);
  m.writeFile("A.R40", "aaaa");
  m.writeFile("ABCDEFGH.R40", "cc");
  m.writeFile("B.R40", b);
  OtherLogger one, two;
  ASSERT_TRUE(holdElsewhere(&one, "A.R40"));
  ASSERT_TRUE(holdElsewhere(&two, "ABCDEFGH.R40"));
  Pc pc(m);
  pc.asks = {{100, "3+"}, {5000, "1+"}};
  m.pause(60000);
  m.snapshot([&] { EXPECT_EQ(m.frameText(13, 3, 20), " A.R40 in use       "); });
  m.keys({esc});
  upload_files();
  letGo(&one);
  letGo(&two);
  EXPECT_EQ(pc.list, listLine("A.R40*", 4) + listLine("ABCDEFGH.R40", 2).replace(12, 1, "*") +
                         listLine("B.R40", 300) + "+");
  EXPECT_EQ(pc.afterList, b);
  EXPECT_EQ(m.readFile("A.R40"), "aaaa");
}

TEST(Upload, ANameOfTwelveWithANineDigitSize) {
  // "SURVEY01.R40" and 100 000 000 bytes fill the line with no space
  // between them; the name is the first 12 characters all the same.  The
  // file (sparse here) shrinks after the list, so the logger has to find
  // it by that name to say it changed.
  LoggerMachine m("KV40pro");
  m.writeFile("SURVEY01.R40", "");
  std::filesystem::resize_file(m.path("SURVEY01.R40"), 100000000);
  Pc pc(m);
  pc.asks = {{100, "1+"}};
  pc.onListEnd = [&] { m.writeFile("SURVEY01.R40", "short"); };
  std::string note;
  m.pause(60000);
  m.snapshot([&] { note = m.frameText(13, 3, 20); });
  m.keys({esc});
  upload_files();
  EXPECT_EQ(pc.list, "SURVEY01.R40100000000\n+");
  EXPECT_EQ(note, " SURVEY01.R40 change");
  EXPECT_EQ(pc.afterList, "");
}

TEST(Upload, ANameThatReadsAsTheListEndIsNotListed) {
  // "+" ends the list on the wire: a list line starting with it would end
  // the list early for the PC and run the rest into the first file.  A DOS
  // disk holds no such name, and none is offered.
  LoggerMachine m("KV40pro");
  m.writeFile("+A.R40", "plus");
  m.writeFile("B.R40", "bee");
  Pc pc(m);
  pc.asks = {{100, "1+"}};
  m.pause(60000);
  m.keys({esc});
  upload_files();
  EXPECT_EQ(pc.list, listLine("B.R40", 3) + "+");
  EXPECT_EQ(pc.afterList, "bee");
}

TEST(Upload, WaitingForThePc) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();  // the target's geometry, as at start-up
    EXPECT_EQ(colmove, allegro ? 8 : 0);
    m.writeFile("A.R40", "x");
    m.pause(5500);
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(12, 3, 20), "   Waiting for PC   ");
      EXPECT_EQ(m.frameText(13, 3, 20), "   5 of 60 seconds  ");
      EXPECT_EQ(m.frameText(14, 3, 20), "    <Esc> to exit   ");
      EXPECT_TRUE(m.frameAttrIs(12, 3, 20, REVERSE));
      EXPECT_EQ(m.frameText(11, 2, 1), "\xC9");
      EXPECT_EQ(m.cellText(10, 1 + colmove, 1), "\xC9");  // the Allegro's 8 columns in
      EXPECT_TRUE(m.port(0).isOpen());
      EXPECT_TRUE(m.exists("filename.$$$"));
    });
    m.pause(55000);
    m.snapshot([&] { EXPECT_EQ(m.frameText(13, 3, 20), "  60 of 60 seconds  "); });
    m.pause(1000);
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(12, 3, 20), "  Can't establish   ");
      EXPECT_EQ(m.frameText(13, 3, 20), "     connection     ");
      EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
    });
    m.keys({'x'});
    const int bells = m.bells();
    upload_files();
    EXPECT_EQ(m.bells() - bells, 1);
    EXPECT_EQ(m.port(0).sent(), "");
    const Ended e = ended(m);
    EXPECT_TRUE(e.listGone && e.portClosed);
  }
}

TEST(Upload, FailureBoxes) {
  struct Case {
    const char* what;
    bool confirm, digit;
    int openErrno;
    int64_t escAt;  // -1: none
    const char* line12;
    const char* line13;
  };
  const Case cases[] = {
      {"no C within 10 s", false, false, 0, -1, "  Can't establish   ", "     connection     "},
      {"no digit within 20 s", true, false, 0, -1, "   Communication    ", "        error       "},
      {"Esc in the trials", true, true, 0, 4500, "   Communication    ", "      aborted       "},
      {"port busy", true, true, EBUSY, -1, "  Can't establish   ", " COM1: port busy    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggerMachine m("KV40pro");
    m.writeFile("A.R40", "x");
    m.port(0).openErrno = c.openErrno;
    Pc pc(m);
    pc.confirm = c.confirm;
    pc.giveDigit = c.digit;
    pc.carries = {};
    bool seen = false;
    if (c.escAt >= 0) {
      // Esc while the logger offers "G" and the PC never takes it up.
      pc.startTrials = false;
      m.keysAt(c.escAt + 3000, {esc});
    }
    m.pause(40000);
    m.snapshot([&] {
      seen = true;
      EXPECT_EQ(m.frameText(12, 3, 20), c.line12);
      EXPECT_EQ(m.frameText(13, 3, 20), c.line13);
      EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
    });
    m.keys({'x'});
    upload_files();
    EXPECT_TRUE(seen);
    const Ended e = ended(m);
    EXPECT_TRUE(e.listGone);
    EXPECT_TRUE(e.portClosed);
  }
}

TEST(Upload, EscDuringAFileStopsTheLineAtOnce) {
  LoggerMachine m("KV40pro");
  const std::string big = bytesOf(200000, 5);
  m.writeFile("BIG.R40", big);
  Pc pc(m);
  pc.asks = {{100, "1+"}};
  // The file starts some 12 s in and takes 17 s at 115200.
  const int64_t escAt = 20000;
  size_t beforeEsc = 0;
  pc.onFileByte = [&](size_t i, uint8_t) {
    if (m.now() <= escAt) beforeEsc = i + 1;
  };
  m.keysAt(escAt, {esc});
  const int bells = m.bells();
  upload_files();
  ASSERT_GT(beforeEsc, 1000u);
  ASSERT_LT(beforeEsc, big.size());
  // At 115200 a byte takes 87 us: 10 ms of line time is 115 bytes.
  EXPECT_LE(pc.afterList.size() - beforeEsc, 115u);
  EXPECT_EQ(pc.afterList, big.substr(0, pc.afterList.size()));
  // The speed test's, the selection box's, then the one of Esc.
  EXPECT_EQ(m.bells() - bells, 3);
  const Ended e = ended(m);
  EXPECT_TRUE(e.listGone);
  EXPECT_TRUE(e.portClosed);
  EXPECT_EQ(e.baud, 9600);
}

TEST(Upload, PercentagesOfAFileBeyondSixteenBits) {
  // 3 300 100 bytes: 33 001 bytes a percent, beyond a 16-bit count.
  LoggerMachine m("KV40pro");
  const size_t size = 3300100;
  m.writeFile("HUGE.R40", std::string(size, 'h'));
  Pc pc(m);
  pc.asks = {{100, "1+"}};
  std::string half, last;
  size_t got = 0;
  pc.onFileByte = [&](size_t i, uint8_t) {
    got = i + 1;
    if (i == size / 2) half = m.frameText(13, 11, 12);
    if (i == size - 1) last = m.frameText(13, 11, 12);
  };
  m.pause(400000);
  m.keys({esc});
  upload_files();
  EXPECT_EQ(got, size);
  EXPECT_EQ(half, "        50% ");
  EXPECT_EQ(last, "        100%");
}

TEST(Upload, ASignalEndsItCleanly) {
  LoggerMachine m("KV40pro");
  m.writeFile("A.R40", bytesOf(100000, 7));
  Pc pc(m);
  pc.asks = {{100, "1+"}};
  m.pause(15000);  // in the middle of the file
  m.snapshot([] { throw TerminationRequested{15}; });
  EXPECT_THROW(upload_files(), TerminationRequested);
  EXPECT_GT(pc.afterList.size(), 0u);
  const Ended e = ended(m);
  EXPECT_TRUE(e.listGone);
  EXPECT_TRUE(e.portClosed);
  EXPECT_EQ(e.baud, 9600);
}

TEST(Upload, AFileGoesAtTheFullLineRate) {
  LoggerMachine m("KV40pro");
  const std::string big = bytesOf(115200, 6);  // 10 s of line time
  m.writeFile("BIG.R40", big);
  Pc pc(m);
  pc.asks = {{100, "1+"}};
  int64_t first = -1, last = -1;
  pc.onFileByte = [&](size_t i, uint8_t) {
    if (i == 0) first = m.now();
    last = m.now();
  };
  m.pause(60000);
  m.keys({esc});
  upload_files();
  ASSERT_EQ(pc.afterList, big);
  // 115200 bytes at 11520 a second: 10 s; the line never runs dry.
  EXPECT_LE(last - first, 10000 + 10);
}

}  // namespace

// The cable's adapter pulled out while a file goes: the file is reported
// cut in the selection box, Esc leaves with the port closed and the list
// gone, and once the adapter is back the next Upload Files sends the file
// whole.
TEST(Upload, APortThatVanishesMidFile) {
  LoggerMachine m("KV40pro");
  const std::string big = bytesOf(200000, 7);
  m.writeFile("BIG.R40", big);
  {
    Pc pc(m);
    pc.asks = {{100, "1+"}};
    // The file starts some 12 s in and takes 17 s at 115200.
    m.port(0).vanishAt(20000);
    m.port(0).returnAt(25000);  // back before Esc: the dead handle stays dead
    bool seen = false;
    m.pause(30000);
    m.snapshot([&] {
      seen = true;
      EXPECT_EQ(m.frameText(11, 3, 20), "  Waiting for file  ");
      EXPECT_EQ(m.frameText(13, 3, 20), " BIG.R40 cut        ");
    });
    m.keys({esc});
    upload_files();
    EXPECT_TRUE(seen);
    ASSERT_GT(pc.afterList.size(), 1000u);
    EXPECT_LT(pc.afterList.size(), big.size());
    EXPECT_TRUE(pc.afterList == big.substr(0, pc.afterList.size())) << "the bytes that went";
    const Ended e = ended(m);
    EXPECT_TRUE(e.listGone);
    EXPECT_TRUE(e.portClosed);
  }
  Pc again(m, m.now() + 1000);
  again.asks = {{100, "1+"}};
  m.pause(60000);
  m.keys({esc});
  upload_files();
  EXPECT_EQ(again.afterList.size(), big.size());
  EXPECT_TRUE(again.afterList == big) << "the file sent again";
  EXPECT_TRUE(ended(m).portClosed);
}

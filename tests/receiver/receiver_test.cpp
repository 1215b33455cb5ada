// The PC end of the upload: its parsing, and whole sessions against a
// scripted logger on a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link.h"
#include "protocol.h"
#include "scripted_logger.h"
#include "session.h"

using namespace recv;

namespace {

TEST(ReceiverList, Lines) {
  struct Case {
    const char* line;
    bool ok;
    const char* name;
    long long size;
    bool held;
  };
  // The size cannot be found by blanks alone. ABCDEFGH.R40123456789 has none, and the expected
  // split falls after 12 characters, giving size 123456789. A fixed cut at 12 is not enough
  // either, because LONGLINUXNAME.R40 has 17 characters and must come back whole. 12345678901 does
  // not fit in 32 bits, hence the long long field.
  const Case cases[] = {
      {"A.R40               1234", true, "A.R40", 1234, false},
      {"A.R40*              1234", true, "A.R40", 1234, true},  // another logger holds it
      {"ABCDEFGH.R40*   27000000", true, "ABCDEFGH.R40", 27000000, true},
      {"031510A.R40     27000000", true, "031510A.R40", 27000000, false},
      {"ABCDEFGH.R40123456789", true, "ABCDEFGH.R40", 123456789, false},    // fields touch
      {"BIG.R40      12345678901", true, "BIG.R40", 12345678901LL, false},  // 64-bit size
      {"LONGLINUXNAME.R40         5", true, "LONGLINUXNAME.R40", 5, false},
      {"A.R40                   ", false, "", 0, false},  // no size
      {"A.R40           12x4", false, "", 0, false},
      {"\xB1\x12\x99", false, "", 0, false},  // a line at the wrong speed
      {"", false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ListedFile f;
    ASSERT_EQ(parseListLine(c.line, &f), c.ok);
    // For a refused line just the return value is checked; what parseListLine leaves in f is not
    // part of the test.
    if (!c.ok) continue;
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.held, c.held);
  }
}

TEST(ReceiverList, NamesThatMayNotBecomeFiles) {
  // Some literals are split in two because a hex escape in C++ takes in as many hex digits as
  // follow: "\x9B31" would be read as one number, not as byte 9B and the text 31. The last entries
  // are malformed UTF-8: FF, which no sequence contains, an overlong form of the dot, an encoded
  // surrogate and a three-byte character cut after two. The failure message goes through shownName
  // so that a failing case does not send raw control bytes to the terminal.
  for (const char* bad : {"",
                          ".",
                          "..",
                          "../X.R40",
                          "A/B.R40",
                          "A\\B.R40",
                          ".HIDDEN",
                          "-RF.R40",
                          "A\x01.R40",
                          "\x1B[2J.R40",
                          "A\x7F.R40",
                          "A\x9B"
                          "31m.R40",  // C1 CSI as one byte
                          "A\xC2\x9B"
                          "31m.R40",  // and as UTF-8
                          "EVIL\xE2\x80\xAE"
                          "04R.R40",            // right-to-left override
                          "A\xE2\x81\xA6.R40",  // isolate
                          "A\xE2\x80\x8F.R40",  // right-to-left mark
                          "A\xE2\x80\xA8.R40",  // line separator
                          "A\xFF.R40",
                          "A\xC0\xAE.R40",
                          "A\xED\xA0\x80.R40",
                          "A\xE2\x80"})
    EXPECT_FALSE(safeName(bad)) << shownName(bad);
  // The second byte of the U with umlaut is 9C, which as a lone byte would be a C1 control. The
  // name must pass, so the check has to decode UTF-8 and cannot simply refuse bytes from 80 to 9F.
  for (const char* good : {"A.R40", "031510A.R40", "LINE$7.R40", "M\xC3\x9CLLER.R40"})
    EXPECT_TRUE(safeName(good)) << good;
}

TEST(ReceiverList, NamesShownEscaped) {
  // A backslash in the name is itself doubled, so a name that really contains the four characters
  // \x1B cannot be mistaken for an escaped control byte. Valid printable UTF-8 passes unchanged,
  // while malformed sequences are escaped byte by byte.
  const std::pair<const char*, const char*> cases[] = {
      {"A.R40", "A.R40"},
      {"\x1B[2J.R40", "\\x1B[2J.R40"},
      {"A\x9B"
       "1m",
       "A\\x9B1m"},
      {"A\xC2\x9B"
       "1m",
       "A\\xC2\\x9B1m"},
      {"EVIL\xE2\x80\xAE"
       "04R",
       "EVIL\\xE2\\x80\\xAE04R"},
      {"M\xC3\x9CLLER", "M\xC3\x9CLLER"},
      {"A\\B", "A\\\\B"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate is no character
      {"A\xE2\x80", "A\\xE2\\x80"},         // cut short
      {"A\n", "A\\x0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownName(c.first), c.second);
}

TEST(ReceiverChoice, NumbersRangesAndAll) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<size_t> picks;
  };
  // Numbers count from 1 up to the list length, here 4. Blanks and commas both separate, a range
  // includes both its ends, and a number given twice is picked once, so "1,2,2" gives 1 and 2. A
  // range running backwards is refused, not swapped. The 20-digit number is larger than 64 bits
  // can hold and must be refused, not wrapped into a valid pick.
  const Case cases[] = {
      {"2", true, {2}},
      {" 1 3-4 ", true, {1, 3, 4}},
      {"1,2,2", true, {1, 2}},
      {"a", true, {1, 2, 3, 4}},
      {"ALL", true, {1, 2, 3, 4}},
      {"5", false, {}},
      {"0", false, {}},
      {"3-2", false, {}},
      {"x", false, {}},
      {"", false, {}},
      {"99999999999999999999", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<size_t> picks;
    std::string why;
    EXPECT_EQ(parseChoice(c.text, 4, &picks, &why), c.ok);
    if (c.ok) {
      EXPECT_EQ(picks, c.picks);
    } else {
      // A refusal has to carry a reason for the user; its wording is left open here.
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(ReceiverChoice, AllOfAnEmptyListSaysWhy) {
  std::vector<size_t> picks;
  std::string why;
  // With no files "a" would select nothing, which could pass for a valid empty choice. It must be
  // refused with its own message.
  EXPECT_FALSE(parseChoice("a", 0, &picks, &why));
  EXPECT_EQ(why, "the list has no files");
}

TEST(ReceiverProgress, LineFitsAndSays) {
  // 50000 bytes in 5 s is 10000 bytes/s, which is 9.77 KiB/s and shown as 9.8. The remaining 50000
  // bytes at that rate take 5 s, shown as 0:05. The bar has 23 cells, and half of them, 11.5, is
  // rounded down to 11 filled.
  const std::string l = progressLine("031510A.R40", 50000, 100000, 5.0, 80);
  EXPECT_LE(l.size(), 80u);
  EXPECT_NE(l.find("[###########............]"), std::string::npos) << l;
  EXPECT_NE(l.find(" 50% "), std::string::npos) << l;
  EXPECT_NE(l.find("9.8 KiB/s"), std::string::npos) << l;
  EXPECT_NE(l.find("0:05 left"), std::string::npos) << l;
  // Total and elapsed time are both zero, so the percentage, the rate and the time left have no
  // divisor. The call must still return a line, and one that fits 30 columns.
  EXPECT_LE(progressLine("A.R40", 0, 0, 0, 30).size(), 30u);
}

// Makes repeatable test data that differs by seed. Since 131 is odd, i * 131 runs through all 256
// byte values, control bytes included, before it repeats. The i >> 8 term shifts each following
// block of 256 by one, so a lost or doubled block changes the content: with seed 1, byte 0 is 7
// and byte 256 is 8.
std::string bytesOf(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}

TEST(ReceiverSession, SpeedAgreedListTakenFilesFetched) {
  struct Case {
    // Speeds travel as indexes, and a higher index is a slower speed: in the cases below 1 goes
    // with 115200, 3 with 38400 and 4 with 19200.
    int loggerIndex;
    long maxRate;
    int failTrials;
    std::vector<int> trials;
    long rate;
  };
  // The first trial is at the slower of the two ends' limits. In the last case the logger offers
  // index 1 and the receiver 3, so trial 3 comes first; it is made to fail once, and trial 4
  // settles the rate at 19200.
  const Case cases[] = {
      {1, 115200, 0, {1}, 115200},
      {4, 115200, 0, {4}, 19200},    // the logger goes only to 19200
      {1, 38400, 1, {3, 4}, 19200},  // 38400 fails: the next is 19200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // Each case gets a new logger. It is declared before the Link and the Session, so it is
    // destroyed after them and the pty's other end outlives its user.
    ScriptedLogger logger;
    logger.loggerIndex = c.loggerIndex;
    logger.failTrials = c.failTrials;
    logger.files = {{"A.R40", bytesOf(1234, 1)}, {"B.R40", ""}, {"C.R40", bytesOf(300, 3)}};
    logger.start();
    Link link;
    std::string why;
    ASSERT_TRUE(link.open(logger.slavePath(), &why)) << why;
    SessionOptions o;
    o.maxRate = c.maxRate;
    o.waitSeconds = 10;
    Session s(link, o);
    ASSERT_TRUE(s.connect(&why)) << why;
    EXPECT_EQ(s.rate(), c.rate);
    EXPECT_EQ(logger.receiverIndex, indexOfRate(c.maxRate));
    EXPECT_EQ(logger.trialIndexes, c.trials);
    ASSERT_EQ(s.files().size(), 3u);
    EXPECT_EQ(s.files()[0].name, "A.R40");
    EXPECT_EQ(s.files()[1].size, 0);
    // Fetching out of list order shows that a file is asked for by its number and not taken as the
    // next in line. Number 2 is the empty B.R40, whose fetch must succeed without a byte of
    // content.
    for (size_t n : {3u, 1u, 2u}) {
      std::string got;
      ASSERT_TRUE(s.fetch(
          n, [&](const char* d, size_t k) { return got.append(d, k), true; }, nullptr, &why))
          << why;
      // Selections count from 1 and the vector from 0, hence n - 1.
      EXPECT_EQ(got, logger.files[n - 1].bytes);
    }
    // There is no closing -1 here, unlike in the program tests, because the session is still open
    // when the list is compared.
    EXPECT_EQ(logger.selections, (std::vector<long>{3, 1, 2}));
  }
}

TEST(ReceiverSession, ShortOrMissingFileIsAFailure) {
  ScriptedLogger logger;
  // The fourth value limits how many bytes the logger really sends: 200 of the 500 listed for
  // A.R40 and none of the 2 for B.R40.
  logger.files = {{"A.R40", bytesOf(500, 1), -1, 200}, {"B.R40", "xy", -1, 0}};
  logger.start();
  Link link;
  std::string why;
  ASSERT_TRUE(link.open(logger.slavePath(), &why)) << why;
  Session s(link, SessionOptions{});
  ASSERT_TRUE(s.connect(&why)) << why;
  std::string got;
  auto sink = [&](const char* d, size_t k) { return got.append(d, k), true; };
  EXPECT_FALSE(s.fetch(1, sink, nullptr, &why));
  EXPECT_EQ(why, "A.R40: short file: 200 of 500 bytes came");
  // This runs on the same session right after a failed fetch, so a short file must leave the
  // session usable for the next request.
  EXPECT_FALSE(s.fetch(2, sink, nullptr, &why));
  EXPECT_NE(why.find("B.R40: the logger sent nothing"), std::string::npos) << why;
}

// ---- the program ----

struct Outcome {
  // The exit code, or 128 plus the signal number if the program was killed. 98 means the program
  // could not be started and 99 that its folder could not be entered; both are set in runReceiver.
  int status;
  std::string out, err;
};

// Runs the real program to its end and returns its exit status and output. Output goes to
// temporary files instead of pipes, so the parent can simply wait first and read afterwards; with
// pipes a child that filled one would block while the parent waited for it. As neither output is a
// terminal, the program is seen here in its non-interactive form.
Outcome runReceiver(const std::vector<std::string>& args, const std::string& dir = "") {
  char outName[] = "/tmp/kvrecv-out.XXXXXX";
  char errName[] = "/tmp/kvrecv-err.XXXXXX";
  const int out = mkstemp(outName), err = mkstemp(errName);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    // Standard input must not be the terminal the tests were started from: one case in
    // CommandLineErrors expects the refusal that follows from this, and a question would otherwise
    // wait for someone to type.
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(99);
    std::vector<char*> argv;
    std::string prog = KVRECV_PATH;
    argv.push_back(prog.data());
    // execv takes pointers to non-const characters and args is const, so the copy supplies
    // writable strings. It must stay in scope until execv, since argv just points into it.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    // Reached when execv has failed. _exit leaves without running the exit handlers or flushing
    // the stdio buffers that the child inherited from the test process.
    _exit(98);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // Opens the file anew by name. The descriptors out and err share their file offset with the
  // child, so after its writes they stand at the end and reading from them would give nothing.
  auto slurp = [](const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(outName), slurp(errName)};
  close(out);
  close(err);
  unlink(outName);
  unlink(errName);
  return r;
}

// mkdtemp writes the chosen name over the X characters, so it needs a writable array and not a
// string literal. The caller has to remove the folder.
std::string tempDir() {
  char name[] = "/tmp/kvrecv-dir.XXXXXX";
  return mkdtemp(name);
}

// A missing file reads as an empty string, just like an empty one. Tests that need to know a file
// is absent ask access() or look at the folder instead.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The temporary files of transfers left in dir.
std::vector<std::string> partFiles(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    // The size test comes first because n.size() - 5 would wrap round for a shorter name and make
    // compare throw. For ".A.R40.part", 11 characters long, the comparison starts at 6.
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0) v.push_back(n);
  }
  return v;
}

TEST(ReceiverProgram, CommandLineErrors) {
  // A --dir that is a plain file: one of the test's own, never /dev/null
  // (a fault there, as root, would hit the machine's null device).
  const std::string dir = tempDir();
  const std::string plain = dir + "/plain";
  // The stream is a temporary that is destroyed at the end of this statement, so the text is
  // written and the file closed before the program runs.
  std::ofstream(plain) << "not a folder\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 2 stands for a command line that cannot be used as given, 1 for a port or folder that
  // fails. The last two cases name /dev/null as the port, yet expect the complaint about the
  // folder, so the folder has to be checked before the port.
  const Case cases[] = {
      {{}, 2, "kvrecv: no PORT given"},
      {{"--frob", "/dev/null"}, 2, "kvrecv: unknown option --frob"},
      {{"--max-speed", "4800", "/dev/null"}, 2, "is not 115200, 57600, 38400, 19200 or 9600"},
      {{"--all", "--list", "/dev/null"}, 2, "exclude each other"},
      {{"/dev/null"}, 2, "standard input is not a terminal"},
      {{"--all", "/nonexistent/ttyUSB9"}, 1, "/nonexistent/ttyUSB9: no such port"},
      {{"--all", "/dev/null"}, 1, "/dev/null: not a serial port"},
      {{"--all", "--dir", plain, "/dev/null"}, 1, plain + ": not a folder"},
      {{"--all", "--dir", plain + "/sub", "/dev/null"}, 1, plain + "/sub: cannot make the folder"},
  };
  for (const Case& c : cases) {
    const Outcome r = runReceiver(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // rmdir removes just empty folders, so the plain file has to go first.
  unlink(plain.c_str());
  rmdir(dir.c_str());
  const Outcome help = runReceiver({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match at the very start alone, so this is a test for a prefix.
  EXPECT_EQ(help.out.rfind("Usage: kvrecv [OPTION]... PORT\n", 0), 0u);
  EXPECT_NE(help.out.find("--max-speed RATE"), std::string::npos);
  EXPECT_TRUE(help.err.empty());
}

TEST(ReceiverProgram, BusyPortAndSilentLogger) {
  ScriptedLogger logger;
  logger.silent = true;
  logger.start();
  {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. The flock belongs to
    // this opening of the device; the program opens the port itself, gets a separate one and meets
    // the lock.
    const int holder = open(logger.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const Outcome r = runReceiver({"--all", logger.slavePath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": port busy"), std::string::npos) << r.err;
    // Closing releases the lock. The child that inherited this descriptor has already been waited
    // for, so no copy is left to keep the port busy for the next run.
    close(holder);
  }
  const Outcome r = runReceiver({"--all", "--wait", "1", logger.slavePath()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kvrecv: no answer from the logger within 1 s"), std::string::npos) << r.err;
  // After a session the logger waits for the next selection and no longer
  // answers a call: the message says what to do on the field computer.
  EXPECT_NE(r.err.find("press Esc there, then choose Upload Files again"), std::string::npos)
      << r.err;
}

TEST(ReceiverProgram, AllFilesIntoAFolderNeverOverwriting) {
  // The three blocks share this folder and build on each other: the second needs the B.R40 that
  // the first one fetched.
  const std::string dir = tempDir();
  {
    ScriptedLogger logger;
    logger.files = {{"A.R40", bytesOf(2000, 1)}, {"B.R40", bytesOf(10, 2)}};
    logger.start();
    // A folder that is not there yet is made, with its parents.
    const std::string into = dir + "/new/2026-12";
    const Outcome r = runReceiver({"--all", "--dir", into, logger.slavePath()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(into + "/A.R40"), logger.files[0].bytes);
    EXPECT_EQ(readAll(into + "/B.R40"), logger.files[1].bytes);
    // Both files move up into dir, where the next block looks for them.
    EXPECT_EQ(std::rename((into + "/A.R40").c_str(), (dir + "/A.R40").c_str()), 0);
    EXPECT_EQ(std::rename((into + "/B.R40").c_str(), (dir + "/B.R40").c_str()), 0);
    // Not a terminal: plain lines, no bar.
    EXPECT_NE(r.out.find("A.R40: fetching 2000 bytes\nA.R40: 2000 bytes in "), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
  {
    // B.R40 is here already: nothing is fetched, nothing replaced.
    ScriptedLogger logger;
    logger.files = {{"A.R40", "new"}, {"B.R40", "new"}};
    // With A.R40 gone, B.R40 is the one name in conflict. A.R40 comes first in the list, so if it
    // is still absent after the run, the conflict was found before anything was fetched.
    unlink((dir + "/A.R40").c_str());
    logger.start();
    const Outcome r = runReceiver({"--all", "--dir", dir, logger.slavePath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/B.R40 already exists (use --overwrite or --skip-existing)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readAll(dir + "/B.R40"), bytesOf(10, 2));
    EXPECT_FALSE(access((dir + "/A.R40").c_str(), F_OK) == 0);
    // No file asked for; the session ended on the logger all the same.
    logger.finish();
    EXPECT_EQ(logger.selections, std::vector<long>{-1});
  }
  {
    // --file, and a short file leaves neither the file nor its part behind.
    ScriptedLogger logger;
    logger.files = {{"A.R40", bytesOf(900, 1), -1, 100}, {"C.R40", "ccc"}};
    logger.start();
    const Outcome r =
        runReceiver({"--file", "c.r40", "--file", "A.R40", "--dir", dir, logger.slavePath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("A.R40: short file: 100 of 900 bytes came"), std::string::npos) << r.err;
    EXPECT_EQ(readAll(dir + "/C.R40"), "ccc");
    EXPECT_FALSE(access((dir + "/A.R40").c_str(), F_OK) == 0);
    EXPECT_EQ(partFiles(dir), std::vector<std::string>{});
    logger.finish();
    // The files are fetched in the order of the --file options, C.R40 being number 2, and not in
    // list order. c.r40 found it although the case differs. The closing -1 arrives even though the
    // last file failed.
    EXPECT_EQ(logger.selections, (std::vector<long>{2, 1, -1}));
  }
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// On a terminal: the list, the question, the choice typed, a progress bar
// redrawn in place.
TEST(ReceiverProgram, InteractiveOnATerminal) {
  const std::string dir = tempDir();
  ScriptedLogger logger;
  logger.files = {{"A.R40", bytesOf(100, 1)}, {"B.R40", bytesOf(30000, 2)}};
  logger.start();
  int master = -1;
  // The child gets the pty as its standard input, output and error, so the program finds a
  // terminal and asks its question. What it prints on either stream arrives mixed together at
  // master.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string prog = KVRECV_PATH, d = "--dir", port = logger.slavePath();
    char* argv[] = {prog.data(), d.data(), const_cast<char*>(dir.c_str()), port.data(), nullptr};
    execv(prog.c_str(), argv);
    _exit(98);
  }
  std::string out;
  // Collects output until the wanted text appears. It searches everything received so far, so text
  // that came during an earlier call counts at once. Each round waits at most 50 ms, hence 20
  // rounds per second: 400 for a limit of 20 s.
  auto readUntil = [&](const std::string& want, int seconds) {
    for (int i = 0; i < seconds * 20 && out.find(want) == std::string::npos; ++i) {
      pollfd pf{master, POLLIN, 0};
      if (poll(&pf, 1, 50) > 0) {
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        // Once the child has exited, read on the master can fail instead of returning data; such a
        // result adds nothing and the loop runs on to its limit.
        if (n > 0) out.append(buf, static_cast<size_t>(n));
      }
    }
    return out.find(want) != std::string::npos;
  };
  ASSERT_TRUE(readUntil("Fetch which files?", 20)) << out;
  EXPECT_NE(out.find("   1  A.R40                 100 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("   2  B.R40               30000 bytes"), std::string::npos) << out;
  ASSERT_EQ(write(master, "2\n", 2), 2);
  // Besides checking the summary, this keeps emptying the pty while the file comes in. Waiting for
  // the child straight away could block both sides once the terminal's buffer was full of progress
  // output.
  EXPECT_TRUE(readUntil("1 file, 30000 bytes in", 20)) << out;
  int st = 0;
  waitpid(pid, &st, 0);
  // The master stays open until the child has ended, as closing it earlier would hang up the
  // child's terminal.
  close(master);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
  EXPECT_NE(out.find("\rB.R40        ["), std::string::npos) << out;
  // 30000 bytes divided by 1024 is 29.297, shown as 29.3 KiB.
  EXPECT_NE(out.find("] 100% 29.3 KiB/29.3 KiB"), std::string::npos) << out;
  EXPECT_EQ(readAll(dir + "/B.R40"), logger.files[1].bytes);
  EXPECT_NE(access((dir + "/A.R40").c_str(), F_OK), 0);
  logger.finish();
  EXPECT_EQ(logger.selections, (std::vector<long>{2, -1}));
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// Names from the other end of the cable reach the terminal escaped, and a
// name that is no plain file name here is never fetched.
TEST(ReceiverProgram, HostileNamesShownEscapedAndNotFetched) {
  const std::string dir = tempDir();
  const std::vector<ScriptedFile> files = {{"A.R40", "a"},
                                           {"\x1B[2J.R40", "b"},
                                           {"B\x9B"
                                            "31m.R40",
                                            "c"},
                                           {"EVIL\xE2\x80\xAE"
                                            "04R.R40",
                                            "d"},
                                           {"../UP.R40", "e"},
                                           {"..", "f"}};
  // Looks for the bytes that would act on a terminal: ESC, the one-byte CSI, and the right-to-left
  // override as UTF-8. Their escaped forms are plain ASCII and do not match.
  auto raw = [](const std::string& text) {
    return text.find('\x1B') != std::string::npos || text.find('\x9B') != std::string::npos ||
           text.find("\xE2\x80\xAE") != std::string::npos;
  };
  {
    ScriptedLogger logger;
    logger.files = files;
    logger.start();
    const Outcome r = runReceiver({"--list", logger.slavePath()});
    // Listing refuses nothing: an unacceptable name is shown and marked, and the status stays 0.
    // Fetching with --all, further down, fails on the same list.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(raw(r.out)) << shownName(r.out);
    EXPECT_NE(r.out.find("   1  A.R40                   1 bytes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   2  \\x1B[2J.R40             1 bytes  (not a safe file name here)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   4  EVIL\\xE2\\x80\\xAE04R.R40            1 bytes  (not a safe"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   6  ..                      1 bytes  (not a safe"), std::string::npos)
        << r.out;
    // --list ends the session too: the logger is not left waiting.
    logger.finish();
    EXPECT_EQ(logger.selections, std::vector<long>{-1});
  }
  {
    ScriptedLogger logger;
    logger.files = files;
    logger.start();
    const Outcome r = runReceiver({"--all", "--dir", dir, logger.slavePath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not safe here: \\x1B[2J.R40"), std::string::npos) << r.err;
    EXPECT_FALSE(raw(r.err + r.out)) << shownName(r.err + r.out);
    // Even the harmless A.R40 is not there: one unacceptable name stops the whole --all before the
    // first file.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    logger.finish();
    // The empty folder alone would not show that ../UP.R40 was left out, since it would land
    // beside dir. A lone -1 shows that no file was asked for at all.
    EXPECT_EQ(logger.selections, std::vector<long>{-1});
  }
  std::filesystem::remove_all(dir);
}

// Links planted in the folder are never written through: the part file is
// a fresh one, and a link at a file's own name is a name already taken,
// with --overwrite as well.
TEST(ReceiverProgram, PlantedLinksNeverWrittenThrough) {
  const std::string dir = tempDir(), outside = tempDir();
  const std::string victim = outside + "/victim";
  std::ofstream(victim) << "keep";
  // The planted link has the obvious name for a part file of A.R40. A program that opened that
  // name for writing would follow the link and destroy the victim's "keep".
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/.A.R40.part").c_str()), 0);
  {
    ScriptedLogger logger;
    logger.files = {{"A.R40", bytesOf(3000, 1)}};
    logger.start();
    const Outcome r = runReceiver({"--all", "--dir", dir, logger.slavePath()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(dir + "/A.R40"), logger.files[0].bytes);
    EXPECT_EQ(readAll(victim), "keep");
    EXPECT_EQ(partFiles(dir), std::vector<std::string>{".A.R40.part"});  // the planted one
  }
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/B.R40").c_str()), 0);
  // This link leads nowhere, so an existence check that follows links would call the name free,
  // and opening it for writing could create dir/nowhere. The name has to count as taken because of
  // the link itself.
  ASSERT_EQ(symlink("nowhere", (dir + "/C.R40").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"--file", "B.R40"}, "/B.R40 already exists (use --overwrite or --skip-existing)"},
      {{"--file", "C.R40"}, "/C.R40 already exists (use --overwrite or --skip-existing)"},
      {{"--file", "b.r40", "--overwrite"}, "/B.R40 already exists and is not a plain file"},
      {{"--all", "--overwrite"}, "/B.R40 already exists and is not a plain file"},
  };
  for (const Case& c : cases) {
    ScriptedLogger logger;
    logger.files = {{"B.R40", "new"}, {"C.R40", "new"}};
    logger.start();
    std::vector<std::string> args = c.args;
    for (const char* a : {"--dir", dir.c_str(), logger.slavePath().c_str()}) args.push_back(a);
    const Outcome r = runReceiver(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(readAll(victim), "keep");
    struct stat st;
    // lstat looks at the link and not at its target, which shows that the link is still in place
    // and was not replaced by a fetched file.
    EXPECT_TRUE(lstat((dir + "/B.R40").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(lstat((dir + "/C.R40").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere"));
    EXPECT_EQ(partFiles(dir), std::vector<std::string>{".A.R40.part"});
  }
  {
    // A file named on the command line that is here already: the logger is
    // not even called.
    ScriptedLogger logger;
    // The A.R40 fetched by the first block is still in dir. If the program did call, this logger
    // would not answer and the run would end on a timeout after 30 s, not on the message expected
    // here.
    logger.silent = true;
    logger.start();
    const Outcome r =
        runReceiver({"--file", "A.R40", "--wait", "30", "--dir", dir, logger.slavePath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/A.R40 already exists"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("calling the logger"), std::string::npos) << r.out;
  }
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(outside);
}

// A peer that goes on past the listed size does not hold the receiver: the
// file is not kept, and the message says why.
TEST(ReceiverProgram, APeerSendingPastTheListedSize) {
  const std::string dir = tempDir();
  ScriptedLogger logger;
  // The last value makes the logger keep sending after the 1000 bytes it listed.
  logger.files = {{"A.R40", bytesOf(1000, 1), -1, -1, true}};
  logger.start();
  const Outcome r = runReceiver({"--all", "--dir", dir, logger.slavePath()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("A.R40: the logger sent more than the 1000 bytes listed"), std::string::npos)
      << r.err;
  // is_empty counts hidden names too, so a part file left behind would also fail the test.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// A name the logger lists twice is one file here: fetched once, the first.
TEST(ReceiverProgram, ANameListedTwiceIsFetchedOnce) {
  // The second A.R40 could go wrong in two ways: without --overwrite it could collide with the
  // copy just fetched, and with it "two" could replace "one". Both runs must end alike.
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "--overwrite" : "");
    const std::string dir = tempDir();
    ScriptedLogger logger;
    logger.files = {{"A.R40", "one"}, {"B.R40", "b"}, {"A.R40", "two"}};
    logger.start();
    std::vector<std::string> args = {"--all", "--dir", dir, logger.slavePath()};
    if (overwrite) args.insert(args.begin(), "--overwrite");
    const Outcome r = runReceiver(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAll(dir + "/A.R40"), "one");
    EXPECT_NE(r.out.find("A.R40: listed twice, fetched once\n"), std::string::npos) << r.out;
    // The total counts what was fetched: 3 bytes of "one" and 1 of "b". The second A.R40, number 3
    // in the list, adds nothing and is missing from the selections below.
    EXPECT_NE(r.out.find("2 files, 4 bytes in"), std::string::npos) << r.out;
    logger.finish();
    EXPECT_EQ(logger.selections, (std::vector<long>{1, 2, -1}));
    std::filesystem::remove_all(dir);
  }
}

}  // namespace

// The real machine on a pseudo-terminal of the test's own: what the
// terminal receives, which keys come back, how signals and crashes leave
// the terminal.  Each case runs TtyMachine in a child process whose
// controlling terminal is the pty; the test plays the terminal emulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/tty/tty_machine.h"
#include "platform/tty/tty_system.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 24x16 screen with the Pro4000 menu frame's corners and a reverse cell.
struct TestScreen {
  std::vector<uint16_t> cells = std::vector<uint16_t>(24 * 16, 0x0720);
  TestScreen() {
    cells[0] = 0x07C9;               // top left corner
    cells[23] = 0x07BB;
    cells[15 * 24] = 0x07C8;
    cells[15 * 24 + 23] = 0x07BC;    // the terminal's last cell
    cells[4 * 24 + 4] = 0x7000 | 'M';  // reverse
  }
  ScreenView view() const { return ScreenView{cells.data(), 24, 16, 1, 1, 0}; }
};

class PtyChild {
 public:
  // Runs body in a child whose terminal is a new pty of cols x rows.  The
  // child reports through report(); its exit status is body's result.
  PtyChild(const char* term, int cols, int rows, std::function<int(PtyChild&)> body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::abort();
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      ::close(pipeFds[0]);
      reportFd_ = pipeFds[1];
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);  // the crash case must leave no core file
      setenv("TERM", term, 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      // As started from a terminal's shell: a test run in the background
      // inherits SIGINT and SIGQUIT ignored, which the machine keeps so.
      signal(SIGINT, SIG_DFL);
      signal(SIGQUIT, SIG_DFL);
      signal(SIGTSTP, SIG_DFL);
      _exit(body(*this));
    }
    ::close(pipeFds[1]);
    reportFd_ = pipeFds[0];
  }
  ~PtyChild() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(reportFd_);
  }

  // ---- child side ----
  void report(const std::string& s) {
    std::string line = s + "\n";
    ssize_t r = ::write(reportFd_, line.data(), line.size());
    (void)r;
  }

  // ---- parent side ----
  void type(const std::string& bytes) {
    ssize_t r = ::write(master_, bytes.data(), bytes.size());
    ASSERT_EQ(r, static_cast<ssize_t>(bytes.size()));
  }
  // Pumps both the terminal output and the report pipe until the report
  // holds want (or the child exits, or 5 s pass).
  bool awaitReport(const std::string& want) { return pumpUntil([&] { return reports_.find(want) != std::string::npos; }); }
  bool awaitOutput(const std::string& want) { return pumpUntil([&] { return output_.find(want) != std::string::npos; }); }
  // Waits for the child's exit; false when it does not exit within 5 s.
  bool awaitExit() {
    pumpUntil([&] { return reaped(); });
    // What the child wrote just before it ended can still be in the pty
    // when it is reaped: take it all, or the last bytes go missing.
    if (exited_) drainAfterExit();
    return exited_;
  }
  // Collects terminal output for ms milliseconds.
  void drainFor(int ms) { pumpUntil([] { return false; }, ms); }
  void resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the child
  }
  // The pty's modes as the child left them (the master sees the slave's).
  termios modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  pid_t pid() const { return pid_; }
  int status() const { return status_; }
  const std::string& output() const { return output_; }
  const std::string& reports() const { return reports_; }
  void clearOutput() { output_.clear(); }

 private:
  bool reaped() {
    if (exited_) return true;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }
  void drainAfterExit() {
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {reportFd_, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) return;
      bool got = false;
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<size_t>(n)), got = true;
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::read(reportFd_, buf, sizeof buf);
        if (n > 0) reports_.append(buf, static_cast<size_t>(n)), got = true;
      }
      if (!got) return;
    }
  }
  bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (Clock::now() > end) return false;
      pollfd fds[2] = {{master_, POLLIN, 0}, {reportFd_, POLLIN, 0}};
      poll(fds, 2, 20);
      char buf[4096];
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<size_t>(n));
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::read(reportFd_, buf, sizeof buf);
        if (n > 0) reports_.append(buf, static_cast<size_t>(n));
      }
      if (reaped() && !(fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN)) return done();
    }
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int reportFd_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string output_;
  std::string reports_;
};

// Child body: show the test screen, then collect DOS codes until `count`
// arrive or two seconds pass, and report them as "keys: 0 59 ...".
int collectKeys(PtyChild& c, size_t count) {
  tty::TtyMachine m;
  TestScreen s;
  m.present(s.view());
  c.report("ready");
  std::vector<int> q;
  int64_t deadline = m.monotonicMs() + 2000;
  while (q.size() < count && m.monotonicMs() < deadline) {
    m.wait(deadline, EV_KEY);
    m.pollKeys(q);
  }
  std::string line = "keys:";
  for (int k : q) line += " " + std::to_string(k);
  c.report(line);
  return 0;
}

// Blocks until the parent types a key: the child's way of waiting for its cue.
void waitForKey(tty::TtyMachine& m) {
  std::vector<int> q;
  while (q.empty()) {
    m.wait(-1, EV_KEY);
    m.pollKeys(q);
  }
}

struct TermCase {
  const char* term;
  const char* f1;  // what this terminal's F1 key sends
};

}  // namespace

TEST(TtyMachinePty, KeysDecodeInEachTerminalType) {
  // The cursor keys come in application mode (keypad on), the pause keys
  // in xterm's forms whatever TERM says.
  const TermCase terms[] = {
      {"xterm-256color", "\x1bOP"}, {"tmux-256color", "\x1bOP"}, {"screen", "\x1bOP"}, {"linux", "\x1b[[A"}};
  for (const TermCase& t : terms) {
    PtyChild c(t.term, 80, 30, [](PtyChild& self) { return collectKeys(self, 18); });
    ASSERT_TRUE(c.awaitReport("ready\n")) << t.term << c.reports();
    c.type(std::string(t.f1) + "\x1bOA\x1b[B\x1b[3~\x1b[1;3P\x1b[15;5~\x13\x11\rx\x7f");
    c.type("\x1b");  // Esc last and alone: it must come through at once
    ASSERT_TRUE(c.awaitReport("keys:")) << t.term;
    c.awaitReport("\n");
    EXPECT_NE(c.reports().find("keys: 0 59 0 72 0 80 0 83 0 104 0 98 19 17 13 120 8 27\n"), std::string::npos)
        << t.term << ": " << c.reports();
    ASSERT_TRUE(c.awaitExit());
    EXPECT_TRUE(WIFEXITED(c.status()) && WEXITSTATUS(c.status()) == 0) << t.term;
  }
}

TEST(TtyMachinePty, CharactersBeyondAsciiArriveAsTheirCodePage437Bytes) {
  // A UTF-8 terminal: u with diaeresis and the degree sign, an emoji refused.
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) { return collectKeys(self, 4); });
  ASSERT_TRUE(c.awaitReport("ready\n")) << c.reports();
  c.clearOutput();
  c.type("G\xc3\xbc\xf0\x9f\x98\x80\xc2\xb0x");
  ASSERT_TRUE(c.awaitReport("keys:"));
  c.awaitReport("\n");
  EXPECT_NE(c.reports().find("keys: 71 129 248 120\n"), std::string::npos) << c.reports();
  EXPECT_NE(c.output().find('\a'), std::string::npos) << "no bell for the emoji";
  ASSERT_TRUE(c.awaitExit());
  EXPECT_TRUE(WIFEXITED(c.status()) && WEXITSTATUS(c.status()) == 0);
}

TEST(TtyMachinePty, TerminalsThatCannotDrawTheScreenAreRefused) {
  struct Case {
    const char* term;
    const char* why;
  };
  for (const Case& t : {Case{"dumb", "cannot use the terminal type \"dumb\": it cannot position the cursor"},
                        Case{"no-such-terminal", "cannot use the terminal type \"no-such-terminal\""}}) {
    PtyChild c(t.term, 80, 30, [](PtyChild& self) {
      try {
        tty::TtyMachine m;
        self.report("taken");
      } catch (const std::runtime_error& e) {
        self.report(std::string("refused: ") + e.what());
      }
      return 0;
    });
    ASSERT_TRUE(c.awaitReport("\n")) << t.term;
    EXPECT_EQ(c.reports(), std::string("refused: ") + t.why + "\n") << t.term;
    ASSERT_TRUE(c.awaitExit());
    EXPECT_TRUE(c.modes().c_lflag & ICANON) << t.term;
    EXPECT_TRUE(c.modes().c_lflag & ECHO) << t.term;
  }
}

TEST(TtyMachinePty, LoneEscArrivesQuickly) {
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
    tty::TtyMachine m;
    self.report("ready");
    std::vector<int> q;
    m.wait(-1, EV_KEY);
    int64_t t0 = tty::monotonicNowMs();
    while (q.empty()) {
      m.pollKeys(q);
      if (q.empty()) m.wait(-1, EV_KEY);
    }
    self.report("esc " + std::to_string(q[0]) + " after " + std::to_string(tty::monotonicNowMs() - t0));
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("ready\n"));
  auto t0 = Clock::now();
  c.type("\x1b");
  ASSERT_TRUE(c.awaitReport("esc 27"));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_LT(ms, 400) << "a lone Esc waited for a sequence that never came";
}

TEST(TtyMachinePty, DrawsCp437ReverseAndTheLastCell) {
  PtyChild c("xterm-256color", 24, 16, [](PtyChild& self) {
    tty::TtyMachine m;
    TestScreen s;
    m.present(s.view());
    self.report("drawn");
    waitForKey(m);
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("drawn\n"));
  ASSERT_TRUE(c.awaitOutput("\xe2\x95\x9d"));  // ╝ in the terminal's last cell
  const std::string& out = c.output();
  EXPECT_NE(out.find("\xe2\x95\x94"), std::string::npos);  // ╔
  EXPECT_NE(out.find("\xe2\x95\x97"), std::string::npos);  // ╗
  EXPECT_NE(out.find("7mM"), std::string::npos) << "reverse cell not in SGR 7: " << testing::PrintToString(out);
  c.type("q");
  ASSERT_TRUE(c.awaitExit());
}

TEST(TtyMachinePty, RedrawsOnlyWhenSomethingChanged) {
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
    tty::TtyMachine m;
    TestScreen s;
    m.present(s.view());
    self.report("first");
    waitForKey(m);
    for (int i = 0; i < 50; ++i) m.present(s.view());  // nothing changed
    self.report("same");
    waitForKey(m);
    s.cells[5 * 24 + 5] = 0x0700 | 'Z';
    m.present(s.view());
    self.report("changed");
    waitForKey(m);
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("first\n"));
  c.awaitOutput("\xe2\x95\x9d");
  c.clearOutput();
  c.type("a");
  ASSERT_TRUE(c.awaitReport("same\n"));
  c.drainFor(100);
  EXPECT_EQ(c.output(), "") << "present() wrote although nothing changed";
  c.type("b");
  ASSERT_TRUE(c.awaitReport("changed\n"));
  EXPECT_TRUE(c.awaitOutput("Z"));
  c.type("c");
  ASSERT_TRUE(c.awaitExit());
}

TEST(TtyMachinePty, TooSmallTerminalShowsAMessageUntilItGrows) {
  PtyChild c("xterm-256color", 20, 10, [](PtyChild& self) {
    tty::TtyMachine m;
    TestScreen s;
    m.present(s.view());
    self.report("drawn");
    std::vector<int> q;
    while (q.empty()) {
      m.present(s.view());
      m.wait(-1, EV_KEY);
      m.pollKeys(q);
    }
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("drawn\n"));
  // 20 columns: the message is broken into lines at spaces.
  ASSERT_TRUE(c.awaitOutput("20x10")) << testing::PrintToString(c.output());
  EXPECT_NE(c.output().find("Terminal too small:"), std::string::npos);
  EXPECT_NE(c.output().find("24x16, the terminal"), std::string::npos);
  EXPECT_EQ(c.output().find("\xe2\x95\x94"), std::string::npos) << "a clipped frame was drawn";
  c.clearOutput();
  c.resize(80, 30);
  EXPECT_TRUE(c.awaitOutput("\xe2\x95\x9d")) << "no redraw after the terminal grew";
  c.type("q");
  ASSERT_TRUE(c.awaitExit());
}

// An input source that makes the terminal larger when the wait asks for its
// descriptor: after the wait has looked for keys, just before it blocks.
struct ResizeBeforePoll : EventSource {
  mutable bool done = false;
  int pollFd() const override {
    if (!done) {
      done = true;
      winsize ws{};
      ws.ws_col = 80;
      ws.ws_row = 30;
      ioctl(STDIN_FILENO, TIOCSWINSZ, &ws);  // SIGWINCH to ourselves, handled right here
    }
    return -1;
  }
  bool pump() override { return false; }
  bool ready() const override { return false; }
};

TEST(TtyMachinePty, ResizeJustBeforeTheWaitBlocksStillRedraws) {
  PtyChild c("xterm-256color", 20, 10, [](PtyChild& self) {
    tty::TtyMachine m;
    TestScreen s;
    m.present(s.view());
    self.report("small");
    ResizeBeforePoll source;
    SourceRegistration reg(m, source);
    m.wait(-1, EV_KEY | EV_SOURCE);  // no key will come: only the resize can end it
    std::vector<int> q;
    m.pollKeys(q);
    self.report("woke");
    while (q.empty()) {
      m.wait(-1, EV_KEY);
      m.pollKeys(q);
    }
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("small\n"));
  ASSERT_TRUE(c.awaitReport("woke\n")) << "the wait slept through the resize";
  EXPECT_TRUE(c.awaitOutput("\xe2\x95\x9d")) << "no redraw after the terminal grew";
  c.type("q");
  ASSERT_TRUE(c.awaitExit());
}

TEST(TtyMachinePty, StopSignalsThrowOutOfTheWaitAndRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
      try {
        tty::TtyMachine m;
        self.report("ready");
        m.wait(-1, EV_KEY);
        m.wait(-1, EV_KEY);
        self.report("no throw");
      } catch (const TerminationRequested& t) {
        self.report("stopped " + std::to_string(t.signal));
      }
      return 0;
    });
    ASSERT_TRUE(c.awaitReport("ready\n"));
    termios inside = c.modes();
    EXPECT_FALSE(inside.c_lflag & ICANON);
    EXPECT_FALSE(inside.c_lflag & ECHO);
    kill(c.pid(), sig);
    ASSERT_TRUE(c.awaitReport("stopped " + std::to_string(sig))) << sig << ": " << c.reports();
    ASSERT_TRUE(c.awaitExit());
    termios after = c.modes();
    EXPECT_TRUE(after.c_lflag & ICANON) << sig;
    EXPECT_TRUE(after.c_lflag & ECHO) << sig;
  }
}

TEST(TtyMachinePty, SuspendGivesTheTerminalBackAndRedrawsOnReturn) {
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
    tty::TtyMachine m;
    TestScreen s;
    m.present(s.view());
    self.report("drawn");
    waitForKey(m);
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("drawn\n"));
  ASSERT_TRUE(c.awaitOutput("\xe2\x95\x9d"));
  c.clearOutput();
  kill(c.pid(), SIGTSTP);
  // The shell's cursor first (a SIGCONT sent before the handler ran would
  // cancel the stop request)...
  ASSERT_TRUE(c.awaitOutput("\x1b[?25h")) << "the cursor was not given back";
  kill(c.pid(), SIGCONT);  // in case it did stop (a process group with a shell to come back to)
  // ...then, back, the whole screen again: the terminal may have shown
  // anything meanwhile.
  ASSERT_TRUE(c.awaitOutput("\xe2\x95\x9d")) << "no redraw after the suspend: " << testing::PrintToString(c.output());
  const std::string& out = c.output();
  const size_t shell = out.find("\x1b[?25h"), clear = out.rfind("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  EXPECT_LT(shell, clear);
  EXPECT_LT(clear, out.rfind("\xe2\x95\x9d"));
  c.type("q");
  ASSERT_TRUE(c.awaitExit());
}

TEST(TtyMachinePty, CrashRestoresTheTerminalAndStillKills) {
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
    tty::TtyMachine m;
    self.report("ready");
    waitForKey(m);
    raise(SIGSEGV);
    self.report("survived");
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("ready\n"));
  EXPECT_FALSE(c.modes().c_lflag & ICANON);
  c.clearOutput();
  c.type("x");
  ASSERT_TRUE(c.awaitExit());
  EXPECT_TRUE(WIFSIGNALED(c.status()) && WTERMSIG(c.status()) == SIGSEGV) << c.status();
  EXPECT_EQ(c.reports().find("survived"), std::string::npos);
  termios after = c.modes();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_NE(c.output().find("\x1b[?1049l"), std::string::npos) << "alternate screen not left";
  EXPECT_NE(c.output().find("\x1b[?25h"), std::string::npos) << "cursor not shown again";
}

TEST(TtyMachinePty, WritePastAFileSizeLimitFailsInsteadOfKilling) {
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
    char dir[] = "/tmp/ttyfsize-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/DATA.R40";
    rlimit small{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
    {
      tty::TtyMachine m;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::vector<char> block(4096, 'x');
      const ssize_t upTo = ::write(fd, block.data(), block.size());  // up to the limit
      const ssize_t past = ::write(fd, block.data(), 1);             // one byte past it
      const int err = errno;
      ::close(fd);
      self.report("wrote " + std::to_string(upTo) + " then " + std::to_string(past) +
                  (past < 0 && err == EFBIG ? " EFBIG" : ""));
    }
    std::remove(path.c_str());
    rmdir(dir);
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("\n"));
  EXPECT_EQ(c.reports(), "wrote 4096 then -1 EFBIG\n");
  ASSERT_TRUE(c.awaitExit());
  EXPECT_TRUE(WIFEXITED(c.status()) && WEXITSTATUS(c.status()) == 0) << c.status();
  EXPECT_TRUE(c.modes().c_lflag & ICANON);
}

TEST(TtyMachinePty, WaitHonoursItsDeadlineWithoutSpinning) {
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
    tty::TtyMachine m;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    int64_t t0 = m.monotonicMs();
    int64_t deadline = t0 + 300;
    int waits = 0;
    while (m.monotonicMs() < deadline) {
      m.wait(deadline, EV_KEY);
      ++waits;
    }
    getrusage(RUSAGE_SELF, &after);
    long cpuUs = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000000L +
                 (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
                 (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000000L +
                 (after.ru_stime.tv_usec - before.ru_stime.tv_usec);
    self.report("elapsed " + std::to_string(m.monotonicMs() - t0) + " waits " + std::to_string(waits) +
                " cpu " + std::to_string(cpuUs));
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("cpu"));
  c.awaitReport("\n");
  long elapsed = 0, waits = 0, cpu = 0;
  ASSERT_EQ(std::sscanf(c.reports().c_str(), "elapsed %ld waits %ld cpu %ld", &elapsed, &waits, &cpu), 3)
      << c.reports();
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 1000);
  EXPECT_LE(waits, 3) << "the wait returned early over and over";
  EXPECT_LT(cpu, 50000) << "CPU time while waiting";
  ASSERT_TRUE(c.awaitExit());
}

TEST(TtyMachinePty, ReadOnlyClockIsNeverSet) {
  // Run as root, the only thing between a test and the machine's clock.
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
    setenv("LOGGER_CLOCK_READONLY", "1", 1);
    tty::TtyMachine m;
    int64_t before = m.wallMicros();
    int r = m.setWallMicros(before - 86400LL * 1000000 * 365);  // a year back
    int64_t after = m.wallMicros();
    self.report("result " + std::to_string(r) + " moved " + std::to_string(after - before < 0 ? 1 : 0));
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("moved"));
  c.awaitReport("\n");
  EXPECT_NE(c.reports().find("result " + std::to_string(EPERM) + " moved 0"), std::string::npos) << c.reports();
  ASSERT_TRUE(c.awaitExit());
}

namespace {

// While a run holds the machine awake, the suspend key is a key like any
// other: a recording must not stop with the terminal's job control, and the
// devices' simulators in the same process group must not stop either.
// Ctrl+C still asks the program to stop; afterwards Ctrl+Z suspends again.
TEST(TtyMachinePty, TheSuspendKeyIsAKeyWhileARunHoldsTheMachine) {
  PtyChild c("xterm-256color", 80, 30, [](PtyChild& self) {
    try {
      tty::TtyMachine m;
      m.holdSleep(true);
      self.report("held");
      std::vector<int> q;
      const int64_t deadline = m.monotonicMs() + 3000;
      while (q.size() < 2 && m.monotonicMs() < deadline) {
        m.wait(deadline, EV_KEY);
        m.pollKeys(q);
      }
      std::string line = "keys:";
      for (int k : q) line += " " + std::to_string(k);
      self.report(line);
      m.holdSleep(false);
      self.report("released");
      waitForKey(m);
      m.holdSleep(true);
      self.report("held again");
      waitForKey(m);
    } catch (const TerminationRequested& t) {
      self.report("stopped " + std::to_string(t.signal));
    }
    return 0;
  });
  ASSERT_TRUE(c.awaitReport("held\n"));
  const cc_t suspendKey = c.modes().c_cc[VSUSP];
  EXPECT_EQ(suspendKey, _POSIX_VDISABLE);
  c.type("\x1a" "x");
  EXPECT_TRUE(c.awaitReport("keys: 26 120\n")) << c.reports();
  ASSERT_TRUE(c.awaitReport("released\n"));
  EXPECT_EQ(c.modes().c_cc[VSUSP], 0x1a);
  c.type("y");
  ASSERT_TRUE(c.awaitReport("held again\n"));
  EXPECT_EQ(c.modes().c_cc[VSUSP], _POSIX_VDISABLE);
  c.type("\x03");
  EXPECT_TRUE(c.awaitReport("stopped " + std::to_string(SIGINT))) << c.reports();
  ASSERT_TRUE(c.awaitExit());
}

}  // namespace

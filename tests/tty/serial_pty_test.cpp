// The serial kit on the real machine's devices: pseudo-terminals in place
// of the instrument.  Each case runs in a child process whose terminal is a
// pty of its own, so the real backend's wait (poll) is the one used.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/comports.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/machine.h"
#include "platform/serialkit.h"
#include "platform/tty/tty_machine.h"

namespace {

int failures = 0;
#define CHECK(cond)                                                                 \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                                   \
    }                                                                               \
  } while (0)

// Runs body in a child with the real machine on a terminal of its own;
// the child's exit status is the number of failed checks.
int inTerminal(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int tm = -1, ts = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 30;
    if (openpty(&tm, &ts, nullptr, nullptr, &ws) != 0) _exit(100);
    // Nobody looks at this screen; its output must not fill up and block.
    std::thread([tm] {
      char buf[4096];
      while (::read(tm, buf, sizeof buf) > 0) {
      }
    }).detach();
    dup2(ts, STDIN_FILENO);
    dup2(ts, STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    {
      tty::TtyMachine m;
      installMachine(&m);
      body();
      closeAllPorts();
      installMachine(nullptr);
    }
    _exit(failures > 99 ? 99 : failures);
  }
  int status = 0;
  for (int i = 0; i < 3000; ++i) {  // 30 s at most
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return 300;
}

// An instrument on a pty: the master is its end, the slave's path the port.
struct Instrument {
  int master = -1;
  std::string path;
  Instrument() {
    int slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    path = name;
    // Raw at once, or what the master writes first is echoed back to it.
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    ::close(slave);
  }
  void send(const std::string& s) const {
    ssize_t r = ::write(master, s.data(), s.size());
    (void)r;
  }
  void unplug() {
    ::close(master);
    master = -1;
  }
  ~Instrument() {
    if (master >= 0) ::close(master);
  }
};

void openInstrumentPort(int port) {
  InitializePort(port, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0);
  SetPortCharacteristics(port, 7, 0, 3, 0, 0);
  CdrvSetTimerResolution(port, 1);
  SetTimeout(port, 3);
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string getString(int port) {
  char buf[20];
  GetString(port, 20, buf);
  return buf;
}

TEST(SerialPty, APtyTakenAwayIsAnInstrumentThatDoesNotAnswerAndIsFoundAgain) {
  const int failed = inTerminal([] {
    Instrument inst;
    setComPortPath(0, inst.path);
    openInstrumentPort(0);
    CHECK(std::string(portErrorReason(0)).empty());
    inst.send("T\x40+0123+0456\r\n");
    CHECK(getString(0) == "T\x40+0123+0456");
    inst.unplug();
    // Every read now waits out its time-out and finds nothing;
    // the hang-up that poll() reports for ever costs no CPU.
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    int calls = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(1000)) {
      CHECK(getString(0).empty());
      calls++;
    }
    CHECK(portLost(0));
    CHECK(calls <= 8);  // 165 ms each
    const double cpu = cpuSeconds() - cpu0;
    if (cpu > 0.5) std::fprintf(stderr, "CPU %.2f s in 1 s of silence\n", cpu);
    CHECK(cpu < 0.5);
    // The reset of a lost link opens the device the path names now.
    Instrument again;
    setComPortPath(0, again.path);
    openInstrumentPort(0);
    CHECK(!portLost(0));
    again.send("T\x40+0999+0001\r\n");
    CHECK(getString(0) == "T\x40+0999+0001");
    CHECK(std::string(portErrorsAtExit()).find("device lost") != std::string::npos);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

TEST(SerialPty, ASecondOpenerOfAHeldPortIsRefusedAsBusy) {
  const int failed = inTerminal([] {
    Instrument inst;
    // Another program holds it the way serial terminals do.
    const int other = ::open(inst.path.c_str(), O_RDWR | O_NOCTTY);
    CHECK(other >= 0);
    CHECK(flock(other, LOCK_EX | LOCK_NB) == 0);
    setComPortPath(0, inst.path);
    CHECK(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0) == KIT_OPEN_FAILED);
    CHECK(std::string(portErrorReason(0)) == " COM1: port busy");
    ::close(other);
    CHECK(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0) == KIT_OK);
    // And the logger's own second port on the same device.
    setComPortPath(1, inst.path);
    CHECK(InitializePort(1, 0, 0x2F8, 3, 0, 0, 1024, 128, 0) == KIT_OPEN_FAILED);
    CHECK(std::string(portErrorReason(1)) == " COM2: port busy");
    // A device that is not there, and a file that is no port.
    setComPortPath(2, "/dev/ttyNOSUCH9");
    CHECK(InitializePort(2, 0, 0x3E8, 5, 0, 0, 1024, 128, 0) == KIT_OPEN_FAILED);
    CHECK(std::string(portErrorReason(2)) == " COM3: no device");
    setComPortPath(3, "/dev/null");
    CHECK(InitializePort(3, 0, 0x2E8, 7, 0, 0, 1024, 128, 0) == KIT_OPEN_FAILED);
    CHECK(std::string(portErrorReason(3)) == " COM4: not a port");
    const std::string lines = portErrorsAtExit();
    CHECK(lines.find("COM3 (/dev/ttyNOSUCH9): No such file or directory") != std::string::npos);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

// A pty's terminal outlives the logger's descriptor while the instrument
// end stays open, and so would the exclusive mode: a user without the
// privilege root has would find the port "busy" at the next run's open.
TEST(SerialPty, AClosedPortIsNoLongerExclusive) {
  const int failed = inTerminal([] {
    Instrument inst;
    setComPortPath(0, inst.path);
    openInstrumentPort(0);
    int excl = 0;
    const int look = ::open(inst.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);  // root passes
    CHECK(look >= 0);
    CHECK(ioctl(look, TIOCGEXCL, &excl) == 0 && excl == 1);
    ::close(look);
    UnInitializePort(0);
    const int after = ::open(inst.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    CHECK(after >= 0);
    excl = 1;
    CHECK(ioctl(after, TIOCGEXCL, &excl) == 0 && excl == 0);
    ::close(after);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

// No group gives a user another user's pty: the hint about the serial
// ports' group is only for a device that group may open.
TEST(SerialPty, APermissionHintNamesTheGroupOnlyWhereTheGroupMayOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to open as another user";
  const int failed = inTerminal([] {
    Instrument inst;  // root's, rw for root alone
    chmod(inst.path.c_str(), 0600);
    const pid_t pid = fork();
    if (pid == 0) {
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
      setComPortPath(0, inst.path);
      if (InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0) != KIT_OPEN_FAILED) _exit(11);
      if (std::string(portErrorReason(0)) != " COM1: no permission") _exit(12);
      const std::string lines = portErrorsAtExit();
      std::fprintf(stderr, "%s", lines.c_str());
      if (lines.find("group") != std::string::npos) _exit(13);
      if (lines.find("another user") == std::string::npos) _exit(14);
      _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

TEST(SerialPty, LineSettingsReadBackRawWithoutFlowControl) {
  const int failed = inTerminal([] {
    Instrument inst;
    const int watch = ::open(inst.path.c_str(), O_RDWR | O_NOCTTY);
    setComPortPath(1, inst.path);
    CHECK(InitializePort(1, 0, 0x2F8, 3, 0, 0, 1024, 128, 0) == KIT_OK);
    CHECK(SetPortCharacteristics(1, 4 + 4, PARITY_EVEN, 3, 1, 4) == KIT_OK);
    termios t{};
    CHECK(tcgetattr(watch, &t) == 0);
    CHECK(cfgetospeed(&t) == B19200);
    CHECK(cfgetispeed(&t) == B19200);
    CHECK((t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0);
    CHECK((t.c_iflag & (IXON | IXOFF | ICRNL | INLCR)) == 0);
    CHECK((t.c_oflag & OPOST) == 0);
    CHECK((t.c_cflag & CLOCAL) != 0);
    CHECK((t.c_cflag & CRTSCTS) == 0);
    CHECK((t.c_cflag & CSTOPB) != 0);
    CHECK(SetBaud(1, 11) == KIT_OK);
    CHECK(tcgetattr(watch, &t) == 0);
    CHECK(cfgetospeed(&t) == B115200);
    CHECK((t.c_cflag & CSTOPB) != 0);  // the rest of the line stays
    // No modem lines on a pty.
    CHECK(IsDsr(1) == 0);
    SetDsrWatch(1, 1);
    CHECK(TakeDsrEdges(1) == 0);
    SetDsrWatch(1, 0);
    // Bytes out reach the other end unchanged, CR LF included.
    CHECK(PutString(1, "$PASHS,NME\r\n") == 0);
    std::string got;
    fcntl(inst.master, F_SETFL, O_NONBLOCK);
    for (int i = 0; i < 200 && got.size() < 12; ++i) {
      delay(5);
      char buf[32];
      const ssize_t n = ::read(inst.master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    CHECK(got == "$PASHS,NME\r\n");
    CHECK(BytesInTransmitBuffer(1) == 0);
    ::close(watch);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

// More than the pty and the transmit ring hold at once: the kit's ring
// drains into the device as the other end reads (the wait wakes on write
// readiness and when the device queue should have drained), a ring's worth
// of bytes in a write.
TEST(SerialPty, ASendLargerThanEveryBufferGoesOutWholeAsTheOtherEndReads) {
  const int failed = inTerminal([] {
    Instrument inst;
    setComPortPath(0, inst.path);
    openInstrumentPort(0);
    SetTimeout(0, 18);
    const int master = inst.master;
    std::string got;
    std::thread reader([master, &got] {
      char buf[512];
      while (got.size() < 60000) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        usleep(200);  // a slower reader than the writer
      }
    });
    int refused = 0;
    for (int i = 0; i < 60000; ++i)
      if (PutByte(0, 'a' + i % 26) != 0) refused++;
    // The last bytes put wait in the ring for the next look at the port:
    // a sender waits for its bytes to leave, as the upload does.
    while (BytesInTransmitBuffer(0) > 0) delay(1);
    reader.join();
    CHECK(refused == 0);
    CHECK(got.size() == 60000);
    bool inOrder = got.size() == 60000;
    for (size_t i = 0; inOrder && i < got.size(); ++i)
      inOrder = got[i] == static_cast<char>('a' + i % 26);
    CHECK(inOrder);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

// The real backend's wait honours a source's own wake-up time: with no
// descriptor and no deadline, only the wake-up can end this wait.
TEST(SerialPty, TheRealWaitHonoursWakeUpsAndDropsAHungUpDescriptor) {
  const int failed = inTerminal([] {
    struct Ticker : EventSource {
      int64_t next = 0;
      int pumps = 0;
      bool pump() override {
        if (machine().monotonicMs() < next) return false;
        pumps++;
        next = machine().monotonicMs() + 5;
        return pumps >= 3;
      }
      bool ready() const override { return false; }
      int64_t wakeAt() const override { return next; }
    } ticker;
    {
      SourceRegistration reg(machine(), ticker);
      machine().wait(-1, EV_SOURCE);
      CHECK(ticker.pumps >= 3);
    }
    // The finer, relative wake-up (an output queue draining) likewise.
    struct Fine : EventSource {
      int pumps = 0;
      bool pump() override { return ++pumps >= 3; }
      bool ready() const override { return false; }
      int64_t wakeInUs() const override { return 100; }
    } fine;
    {
      SourceRegistration reg(machine(), fine);
      machine().wait(-1, EV_SOURCE);
      CHECK(fine.pumps >= 3);
    }
    // A descriptor that hangs up, from a source that does not notice: the
    // wait puts it in error and polls it no more.
    struct Deaf : EventSource {
      int fd = -1;
      int pumps = 0;
      int pollFd() const override { return fd; }
      bool pump() override {
        pumps++;
        return false;
      }
      bool ready() const override { return false; }
    } deaf;
    Instrument inst;
    deaf.fd = ::open(inst.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    CHECK(deaf.fd >= 0);
    inst.unplug();
    SourceRegistration reg(machine(), deaf);
    const int64_t end = machine().monotonicMs() + 300;
    while (machine().monotonicMs() < end) machine().wait(end, EV_KEY);
    CHECK(deaf.error() == SOURCE_HANGUP);
    CHECK(deaf.errorErrno() == EIO);
    CHECK(deaf.pumps <= 3);
    ::close(deaf.fd);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

// The device simulators as the logger meets them: through the kit, on the
// ptys they create.  Their lines arrive whole, raw, and as the logger's
// GetString and GetByte take them.
#if defined(INSTRUMENT_SIM) && defined(GPS_SIM)
// Starts a simulator beside this process; its pty's path, or "".
std::string startSim(const char* program, std::vector<std::string> args, pid_t* pid) {
  int out[2];
  if (pipe(out) != 0) return "";
  *pid = fork();
  if (*pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  ::close(out[1]);
  std::string path;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') path += c;
  ::close(out[0]);
  return path;
}

TEST(SerialPty, TheSimulatorsLinesComeThroughTheKit) {
  const int failed = inTerminal([] {
    const std::string me = std::to_string(getpid());
    pid_t inst = 0, gps = 0;
    const std::string instPath = startSim(
        INSTRUMENT_SIM, {"--rate", "20", "--exit-with", me, "-e", "dipole H; coils 10; fixed 3.075"}, &inst);
    const std::string gpsPath = startSim(GPS_SIM, {"--exit-with", me}, &gps);
    CHECK(!instPath.empty() && !gpsPath.empty());
    setComPortPath(0, instPath);
    openInstrumentPort(0);
    CHECK(std::string(portErrorReason(0)).empty());
    // The simulator sends once it sees the port opened.
    std::string line;
    for (int i = 0; i < 30 && line != "T4-0123"; ++i) line = getString(0);
    CHECK(line == "T4-0123");
    CHECK(getString(0) == "T4-0123");
    // The GPS receiver at 9600 8N1, byte by byte as the NMEA reader takes
    // them: a whole GGA sentence with its CR LF.
    setComPortPath(1, gpsPath);
    CHECK(InitializePort(1, 0, 0x2F8, 3, 0, 0, 1024, 128, 0) == KIT_OK);
    SetPortCharacteristics(1, 7, PARITY_NONE, 3, 0, 0);
    SetTimeout(1, 30);
    std::string text;
    for (int i = 0; i < 4000 && text.find("\r\n", text.find("$GPGGA")) == std::string::npos; ++i) {
      const int b = GetByte(1);
      if (b < 0) continue;
      text += static_cast<char>(b);
    }
    const size_t at = text.find("$GPGGA");
    CHECK(at != std::string::npos);
    if (at != std::string::npos) {
      const std::string gga = text.substr(at, text.find("\r\n", at) - at);
      unsigned sum = 0;
      for (size_t i = 1; i < gga.size() && gga[i] != '*'; ++i) sum ^= static_cast<unsigned char>(gga[i]);
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", sum);
      CHECK(gga.size() > 3 && gga.substr(gga.size() - 3) == std::string("*") + hex);
    }
    UnInitializePort(0);
    UnInitializePort(1);
    kill(inst, SIGTERM);
    kill(gps, SIGTERM);
    int status = 0;
    CHECK(waitpid(inst, &status, 0) == inst && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CHECK(waitpid(gps, &status, 0) == gps && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}
#endif

}  // namespace

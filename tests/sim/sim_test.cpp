// The device simulators, run as the logger meets them: on a pty of their
// own, whose path they print.  The instrument's lines must be what the
// decoder's examples decode, the GPS sentences must carry correct checksums
// and the columns the logger reads, and both must stop when told or when
// they are left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "instrument_lines.h"
#include "nmea.h"

namespace {

using Clock = std::chrono::steady_clock;

// A simulator started with its stdout on a pipe; the first line is its path.
struct Sim {
  pid_t pid = -1;
  int out = -1;
  std::string path;
  int slave = -1;

  ~Sim() {
    if (slave >= 0) close(slave);
    if (out >= 0) close(out);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Reads one line (with its line end) from fd; "" after the deadline.
std::string readLine(int fd, Clock::time_point deadline) {
  std::string line;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) return "";
    line += c;
    if (c == '\n') return line;
  }
}

Clock::time_point in(double seconds) {
  return Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
}

// Starts the simulator with the arguments and, unless told not to, opens
// its pty as the logger would.
void start(Sim& s, const char* program, std::vector<std::string> args, bool open_slave = true) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  s.pid = fork();
  ASSERT_GE(s.pid, 0);
  if (s.pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  s.out = pipefd[0];
  s.path = readLine(s.out, in(10));
  ASSERT_FALSE(s.path.empty()) << program << " printed no path";
  s.path.pop_back();
  EXPECT_EQ(s.path.rfind("/dev/pts/", 0), 0u) << s.path;
  if (open_slave) {
    s.slave = open(s.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(s.slave, 0) << s.path << ": " << std::strerror(errno);
  }
}

// The exit status, or -1 when the process has not ended within the time.
int waitExit(Sim& s, double seconds) {
  const auto deadline = in(seconds);
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
      s.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string bytes(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F ? "%c" : "<%02X>", c);
    out += buf;
  }
  return out;
}

// ---- the instrument ----

// The decoder's own examples, turned round: the switches and values that
// decode as the example says must give the example's characters.  Bit 7 is
// set where the status byte would be a control character; the decoder
// removes it before looking.
struct Example {
  const char* what;
  std::vector<std::string> args;
  std::string line;
};
const Example kExamples[] = {
    {"KV40 status 34h -0123: H, 10 m, range 100, 3.075",
     {"--family", "KV40", "-e", "dipole H; coils 10; range 100; fixed 3.075"},
     "T\x34-0123"},
    {"KV40 status 22h +0040: H, 20 m, range 10, -0.1",
     {"--family", "KV40", "-e", "dipole H; coils 20; range 10; fixed -0.1"},
     "T\x22+0040"},
    {"KV40 status 19h -1000: V, 40 m, range 1000, 250",
     {"--family", "KV40pro", "-e", "dipole V; coils 40; range 1000; fixed 250"},
     "T\x99-1000"},
    {"KV20 status 64h -0400 -0200: marker, V, range 100, 10.0 and 0.5",
     {"--family", "kv20alg", "-e", "trigger down; dipole V; range 100; fixed 10 0.5"},
     "T\x64-0400-0200"},
    {"KV50D status 03h -0100 -0050: H, inphase, range 1000, 2.88 and 1.44",
     {"--family", "KV50D", "-e", "dipole H; component inphase; range 1000; fixed 2.88 1.44"},
     "T\x83-0100-0050"},
    {"KV50D status 07h: the same fields as conductivity 100 and 50",
     {"--family", "KV50D", "-e", "dipole H; component cond; range 1000; fixed 100 50"},
     "T\x87-0100-0050"},
    {"FLO20 T123 456: 1.23 and 456", {"--family", "FLO20", "-e", "fixed 1.23 456"}, "T123 456"},
};

TEST(InstrumentSim, LinesOnThePtyAreTheDecoderExamples) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(e.what);
    Sim s;
    std::vector<std::string> args = e.args;
    args.insert(args.end(), {"--rate", "50", "--no-keys"});
    start(s, INSTRUMENT_SIM, args);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bytes(readLine(s.slave, in(5))), bytes(e.line + "\r\n"));
  }
}

TEST(InstrumentSim, LineEndsAsAsked) {
  for (const char* eol : {"cr", "lf"}) {
    Sim s;
    start(s, INSTRUMENT_SIM,
          {"--eol", eol, "--rate", "50", "-e", "dipole H; coils 10; fixed 3.075"});
    if (HasFatalFailure()) return;
    std::string got;
    char buf[64];
    const auto deadline = in(5);
    while (got.size() < 16 && Clock::now() < deadline) {
      pollfd p{s.slave, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        ssize_t n = read(s.slave, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
    }
    const std::string line = std::string("T4-0123") + (eol[0] == 'c' ? "\r" : "\n");
    EXPECT_EQ(bytes(got.substr(0, 16)), bytes(line + line)) << eol;
  }
}

// The status byte without bit 7, and the value fields read as the decoder
// reads them.
struct Decoded {
  bool ok = false;
  int status = 0;
  long x1 = 0, x2 = 0;
};
Decoded decode(const std::string& line, size_t n) {
  Decoded d;
  if (line.size() != n + 2 || line[0] != 'T' || line.compare(n, 2, "\r\n") != 0) return d;
  d.status = static_cast<unsigned char>(line[1]) & 0x7F;
  auto field = [&](size_t at, long* v) {
    const std::string f = line.substr(at, 5);
    if ((f[0] != '+' && f[0] != '-') || f.find_first_not_of("0123456789", 1) != std::string::npos)
      return false;
    *v = std::strtol(f.c_str(), nullptr, 10);
    return true;
  };
  d.ok = field(2, &d.x1) && (n == 7 || field(7, &d.x2));
  return d;
}

TEST(InstrumentSim, ProfileDriftsWithTheSwitchesInTheStatusByte) {
  struct Case {
    const char* family;
    size_t n;
    const char* commands;
    int status;  // bits 5 to 0 as the switches give them
  } cases[] = {
      {"KV40", 7, "dipole V; coils 40; range 30", 0x18 | 3},
      {"KV40", 7, "dipole H; coils 10; range 300", 0x20 | 0x10 | 5},
      {"KV70", 12, "dipole V; range 100", 0x20 | 4},
      {"KV50", 7, "dipole H; component inphase; sens 8; range 100", 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + ": " + c.commands);
    Sim s;
    start(s, INSTRUMENT_SIM,
          {"--family", c.family, "--rate", "50", "--seed", "7", "-e", c.commands});
    if (HasFatalFailure()) return;
    std::vector<long> values;
    for (int i = 0; i < 40; ++i) {
      const std::string line = readLine(s.slave, in(5));
      const Decoded d = decode(line, c.n);
      ASSERT_TRUE(d.ok) << bytes(line);
      EXPECT_EQ(d.status, c.status) << bytes(line);
      values.push_back(d.x1);
    }
    // A profile: it moves, and from one reading to the next only a little.
    long lo = values[0], hi = values[0], step = 0;
    for (size_t i = 1; i < values.size(); ++i) {
      lo = std::min(lo, values[i]);
      hi = std::max(hi, values[i]);
      step = std::max(step, std::labs(values[i] - values[i - 1]));
    }
    EXPECT_LT(lo, hi) << "the values never change";
    EXPECT_LT(step, std::labs(values[0]) / 3 + 2) << "a jump, not a drift";
    EXPECT_LT(hi, 0) << "positive readings are sent as negative fields";
  }
}

// Reads lines until pred says stop or the deadline passes; returns them.
template <class Pred>
std::vector<std::string> readUntil(int fd, double seconds, Pred stop) {
  std::vector<std::string> lines;
  const auto deadline = in(seconds);
  while (Clock::now() < deadline) {
    std::string l = readLine(fd, deadline);
    if (l.empty()) break;
    lines.push_back(l);
    if (stop(lines)) break;
  }
  return lines;
}

TEST(InstrumentSim, TriggerPressSetsBit6WhileHeldAndGarbageIsInvalid) {
  Sim s;
  start(s, INSTRUMENT_SIM,
        {"--rate", "50", "-e",
         "wait reader; wait 0.2; trigger 0.3; wait 0.6; garbage 3; wait 0.3; marker"});
  if (HasFatalFailure()) return;
  // kinds: '.' button up, 'B' button down, 'x' invalid
  std::string kinds;
  auto stop = [&](const std::vector<std::string>& lines) {
    const Decoded d = decode(lines.back(), 7);
    kinds += !d.ok ? 'x' : (d.status & 0x40) ? 'B' : '.';
    return kinds.find("xxx") != std::string::npos && kinds.rfind('B') > kinds.find("xxx") &&
           kinds.back() == '.';
  };
  readUntil(s.slave, 10, stop);
  // up, a press of several lines, up; three garbled lines; a one-line marker.
  const size_t press = kinds.find('B'), release = kinds.find('.', press);
  ASSERT_NE(press, std::string::npos) << kinds;
  EXPECT_GT(press, 0u) << kinds;
  EXPECT_GE(release - press, 3u) << kinds;
  const size_t garbage = kinds.find('x');
  EXPECT_EQ(kinds.find('B', release), kinds.rfind('B')) << "one marker line: " << kinds;
  EXPECT_EQ(kinds.substr(garbage, 4), "xxx.") << kinds;
  EXPECT_LT(release, garbage) << kinds;
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'x'), 3) << kinds;
}

TEST(InstrumentSim, StopsOnSigtermOnItsPeersEndAndWhenThePtyIsClosed) {
  {
    SCOPED_TRACE("SIGTERM, nobody listening");
    Sim s;
    start(s, INSTRUMENT_SIM, {}, false);
    if (HasFatalFailure()) return;
    kill(s.pid, SIGTERM);
    EXPECT_EQ(waitExit(s, 5), 0);
  }
  {
    SCOPED_TRACE("--exit-on-close");
    Sim s;
    start(s, INSTRUMENT_SIM, {"--exit-on-close", "--rate", "50"});
    if (HasFatalFailure()) return;
    EXPECT_FALSE(readLine(s.slave, in(5)).empty());
    EXPECT_EQ(waitExit(s, 0.3), -1) << "ended while the pty was open";
    close(s.slave);
    s.slave = -1;
    EXPECT_EQ(waitExit(s, 5), 0);
  }
  {
    SCOPED_TRACE("--exit-with a process that ends");
    pid_t peer = fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
      pause();
      _exit(0);
    }
    Sim s;
    start(s, INSTRUMENT_SIM, {"--exit-with", std::to_string(peer)});
    if (HasFatalFailure()) return;
    EXPECT_FALSE(readLine(s.slave, in(5)).empty());
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    EXPECT_EQ(waitExit(s, 5), 0);
  }
}

TEST(InstrumentSim, SendsOnAGivenDeviceAndEndsWhenItGoes) {
  // The device here is the slave of a pty of the test's own: the sim opens
  // it as it would a serial port, and its master plays the logger's side.
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  Sim s;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  s.pid = fork();
  ASSERT_GE(s.pid, 0);
  if (s.pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(master);
    execl(INSTRUMENT_SIM, INSTRUMENT_SIM, "--device", name, "--rate", "50", "--no-keys", "-e",
          "dipole H; coils 10; fixed 3.075", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  s.out = pipefd[0];
  EXPECT_EQ(readLine(s.out, in(10)), std::string(name) + "\n");
  // The sim makes the line raw: no echo comes back, no CR turns into LF.
  std::string line;
  for (int i = 0; i < 5 && line != "T4-0123\r\n"; ++i) line = readLine(master, in(5));
  EXPECT_EQ(bytes(line), "T4-0123<0D><0A>");
  close(master);  // the device goes away under the sim
  EXPECT_EQ(waitExit(s, 5), 0);
}

// ---- the GPS receiver ----

std::vector<std::string> columns(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == ',')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// "$...*hh\r\n" with the right checksum; the text between '$' and '*'.
bool checkedBody(const std::string& s, std::string* body) {
  const size_t star = s.rfind('*');
  if (s.size() < 6 || s[0] != '$' || star == std::string::npos || star + 5 != s.size() ||
      s.compare(star + 3, 2, "\r\n") != 0)
    return false;
  *body = s.substr(1, star - 1);
  return s.substr(star + 1, 2) == sim::nmeaChecksum(*body);
}

TEST(GpsSim, ChecksumOfTheKnownSentence) {
  EXPECT_EQ(sim::nmeaChecksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
            "47");
}

TEST(GpsSim, GgaAndGsaEverySecondWithWhatTheLoggerReads) {
  struct Case {
    const char* commands;
    const char* quality;  // GGA column 7
    const char* sats;     // column 8
    const char* fixType;  // GSA column 3
    const char* pdop;     // GSA column 16
  } cases[] = {
      {"sats 8; pdop 1.8", "1", "08", "3", "1.8"},
      {"fix dgps; sats 5; pdop 2.5", "2", "05", "3", "2.5"},
      {"fix off; sats 2", "0", "02", "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    Sim s;
    start(s, GPS_SIM, {"-e", c.commands});
    if (HasFatalFailure()) return;
    std::vector<std::string> gga;
    for (int i = 0; i < 4; ++i) {
      const std::string line = readLine(s.slave, in(5));
      std::string body;
      ASSERT_TRUE(checkedBody(line, &body)) << bytes(line);
      const std::vector<std::string> col = columns(body);
      // GGA and GSA take turns, one pair a second.
      if (i % 2 == 0) {
        ASSERT_EQ(col[0], "GPGGA");
        ASSERT_EQ(col.size(), 15u);
        EXPECT_EQ(col[6], c.quality);
        EXPECT_EQ(col[7], c.sats);
        gga.push_back(body);
      } else {
        ASSERT_EQ(col[0], "GPGSA");
        ASSERT_EQ(col.size(), 18u);
        EXPECT_EQ(col[2], c.fixType);
        EXPECT_EQ(col[15], c.pdop);
      }
    }
    const std::vector<std::string> a = columns(gga[0]), b = columns(gga[1]);
    EXPECT_NE(a[1], b[1]) << "the time stands still";
    if (c.quality[0] != '0')
      EXPECT_NE(a[2] + a[4], b[2] + b[4]) << "the receiver does not move";
    else
      EXPECT_EQ(a[2], "") << "a position without a fix";
  }
}

TEST(GpsSim, BadChecksumWhenAskedAndStopOnSigterm) {
  Sim s;
  start(s, GPS_SIM, {"-e", "wait reader; wait 1.2; bad 1"});
  if (HasFatalFailure()) return;
  // Good sentences, one with a wrong checksum, good ones again.
  std::string kinds, body;
  readUntil(s.slave, 10, [&](const std::vector<std::string>& lines) {
    kinds += checkedBody(lines.back(), &body) ? '.' : 'x';
    return kinds.size() >= 6 && kinds.find('x') != std::string::npos && kinds.back() == '.';
  });
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'x'), 1) << kinds;
  EXPECT_EQ(kinds.front(), '.') << kinds;
  kill(s.pid, SIGTERM);
  EXPECT_EQ(waitExit(s, 5), 0);
}

}  // namespace

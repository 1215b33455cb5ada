// The serial kit on ports that are not a local tty, against real servers
// on loopback: Debian's ser2net in front of a pty, a small RFC 2217 server
// of the test's own (modem-line reports at once), a raw TCP peer, and gpsd
// reading the GPS simulator.  Every server is started here on a free port
// and stopped at the end of its case (and with the process that started it).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/comports.h"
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

// The real machine in a child on a pty of its own; the exit status is the
// number of failed checks.  A thread of the test's own (a server) starts in
// parentAfterFork: a thread running at the fork could hold a lock the child
// then waits on for ever.
int inTerminal(const std::function<void()>& body,
               const std::function<void()>& parentAfterFork = {}) {
  const pid_t pid = fork();
  if (pid > 0 && parentAfterFork) parentAfterFork();
  if (pid == 0) {
    int tm = -1, ts = -1;
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 30;
    if (openpty(&tm, &ts, nullptr, nullptr, &ws) != 0) _exit(100);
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
  for (int i = 0; i < 6000; ++i) {  // 60 s at most
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return 300;
}

bool haveProgram(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    const std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string tempDir() {
  char t[] = "/tmp/netports.XXXXXX";
  return mkdtemp(t) ? t : "/tmp";
}

// A port on loopback nobody listens on now.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool listening(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// A server program in the foreground, its output in a log; stopped (and
// waited for) with the object, and by the kernel should its starter die.
struct Server {
  pid_t pid = -1;
  int port = 0;
  Server() = default;
  Server(const std::vector<std::string>& argv, const std::string& log, int port) {
    start(argv, log, port);
  }
  void start(const std::vector<std::string>& argv, const std::string& log, int tcpPort) {
    port = tcpPort;
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int null = ::open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      std::vector<char*> a;
      for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      execvp(a[0], a.data());
      _exit(127);
    }
    for (int i = 0; i < 200 && !listening(port); ++i) usleep(25000);
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int st = 0;
    for (int i = 0; i < 200; ++i) {
      const pid_t r = waitpid(pid, &st, WNOHANG);
      // Started by the process this one was forked from: its parent reaps
      // it; gone is when nobody listens any more.
      if (r == pid || (r < 0 && !listening(port))) {
        pid = -1;
        return;
      }
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    pid = -1;
  }
  ~Server() { stop(); }
};

// A pty standing for the device behind the server; the slave stays open
// here too, so its settings can be read and the master never hangs up.
struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    path = name;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  void send(const std::string& s) const {
    ssize_t r = ::write(master, s.data(), s.size());
    (void)r;
  }
  // What arrives within ms.
  std::string receive(int ms) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    while (std::chrono::steady_clock::now() < end) {
      char b[256];
      const ssize_t n = ::read(master, b, sizeof b);
      if (n > 0)
        got.append(b, static_cast<size_t>(n));
      else
        usleep(5000);
    }
    return got;
  }
  speed_t speed() const {
    termios t{};
    tcgetattr(slave, &t);
    return cfgetospeed(&t);
  }
};

// Whatever is still running with dir on its command line (a server the
// child restarted, should the child have died before stopping it).
void stopStartedIn(const std::string& dir) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline");
    std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (cmd.find(dir) != std::string::npos) kill(pid, SIGKILL);
  }
  closedir(proc);
}

std::string ser2netConfig(const std::string& dir, int port, const std::string& device) {
  const std::string path = dir + "/ser2net.yaml";
  std::ofstream f(path);
  f << "%YAML 1.1\n---\n"
    << "connection: &port1\n"
    << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
    << "  connector: serialdev," << device << ",9600n81,local\n"
    << "  options:\n"
    << "    kickolduser: true\n";
  return path;
}

std::vector<std::string> ser2netArgs(const std::string& dir, const std::string& config) {
  return {"ser2net", "-n", "-u", "-c", config, "-P", dir + "/ser2net.pid"};
}

std::string fileText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void openPort(int port) {
  InitializePort(port, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0);
  SetPortCharacteristics(port, 7, PARITY_NONE, 3, 0, 0);
  SetTimeout(port, 9);  // half a second
}

std::string getString(int port) {
  char buf[128];
  GetString(port, sizeof buf, buf);
  return buf;
}

template <class F>
bool within(int ms, F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(10000);
  }
  return true;
}

TEST(NetSerial, Ser2netCarriesBytesBothWaysSetsTheLineAndComesBackAfterARestart) {
  if (!haveProgram("ser2net")) GTEST_SKIP() << "ser2net is not installed";
  const std::string dir = tempDir();
  Pty dev;
  const int tcp = freePort();
  const std::string config = ser2netConfig(dir, tcp, dev.path);
  Server server(ser2netArgs(dir, config), dir + "/ser2net.log", tcp);
  const std::string trace = dir + "/trace";
  setenv("LOGGER_NET_TRACE", trace.c_str(), 1);
  const auto traced = [&](const char* what) {
    return fileText(trace).find(what) != std::string::npos;
  };
  const int failed = inTerminal([&] {
    setComPortPath(0, "rfc2217://127.0.0.1:" + std::to_string(tcp));
    openPort(0);
    CHECK(std::string(portErrorReason(0)).empty());
    // Readings, a 255 among them, come through undoubled.
    // ser2net opens its device when the client comes: wait for its answer.
    CHECK(within(2000, [&] {
      GetByte(0);
      return traced("recv SB 44 104");
    }));
    dev.send("T\x40+0123+0456\xFF\r\n");
    CHECK(getString(0) == "T\x40+0123+0456\xFF");
    // And commands go out, a 255 in them once.
    CHECK(PutString(0, "S\xFF\r") == KIT_OK);
    CHECK(dev.receive(300) == "S\xFF\r");
    // A rate change reaches the device behind the server.
    CHECK(SetBaud(0, 9) == KIT_OK);  // 38400
    CHECK(within(2000, [&] {
      GetByte(0);
      return dev.speed() == B38400;
    }));
    // A purge: what came before it is gone, what comes after is read.
    dev.send("stale\r\n");
    CHECK(within(1000, [&] { return BytesInReceiveBuffer(0) >= 7; }));
    CHECK(FlushReceiveBuffer(0) == KIT_OK);
    // The purge is done at the server when it says so.
    CHECK(within(2000, [&] {
      GetByte(0);
      return traced("recv SB 44 112 1");
    }));
    dev.send("T\x40+0777+0000\r\n");
    CHECK(getString(0) == "T\x40+0777+0000");

    // The server goes: the port is lost, as an unplugged one, and a reset
    // of the link finds no server ("link lost" on the screen).
    server.stop();
    CHECK(within(2000, [] {
      GetByte(0);
      return portLost(0);
    }));
    CHECK(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0) == KIT_OPEN_FAILED);
    CHECK(std::string(portErrorReason(0)) == " COM1: link lost");
    // Back: the next reset connects again and the line is set anew.
    server.start(ser2netArgs(dir, config), dir + "/ser2net.log", tcp);
    UnInitializePort(0);
    openPort(0);
    CHECK(std::string(portErrorReason(0)).empty());
    CHECK(!portLost(0));
    CHECK(within(2000, [&] {
      GetByte(0);
      return dev.speed() == B9600;
    }));
    dev.send("T\x40+0999+0001\r\n");
    CHECK(getString(0) == "T\x40+0999+0001");
    server.stop();  // the child's own
  });
  stopStartedIn(dir);
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
  // ser2net's answers to the COM port option (the whole negotiation shows
  // when one is missing).
  const std::string t = fileText(trace);
  EXPECT_NE(t.find("recv DO 44"), std::string::npos) << t;
  EXPECT_NE(t.find("recv SB 44 101 0 0 150 0"), std::string::npos) << t;  // 38400 taken
  EXPECT_NE(t.find("recv SB 44 112 1"), std::string::npos) << t;          // the purge taken
  unsetenv("LOGGER_NET_TRACE");
}

// An RFC 2217 server of the test's own: it records what the client sends,
// agrees to everything, and reports DSR changes when told to.
struct OwnServer {
  int listenFd = -1, client = -1, port = 0;
  std::thread th;
  std::mutex mu;
  std::string got;
  std::atomic<bool> stop{false};
  OwnServer() {
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd, 2);
    socklen_t len = sizeof a;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    th = std::thread([this] {
      client = ::accept(listenFd, nullptr, nullptr);
      const uint8_t hello[] = {255, 253, 44, 255, 251, 0, 255, 251, 3};  // DO COM-PORT, WILL ...
      ::send(client, hello, sizeof hello, MSG_NOSIGNAL);
      char b[512];
      for (;;) {
        const ssize_t n = ::recv(client, b, sizeof b, 0);
        if (n <= 0) break;
        std::lock_guard<std::mutex> l(mu);
        got.append(b, static_cast<size_t>(n));
      }
    });
  }
  ~OwnServer() {
    if (client >= 0) ::shutdown(client, SHUT_RDWR);
    ::shutdown(listenFd, SHUT_RDWR);
    if (th.joinable()) th.join();
    ::close(listenFd);
    if (client >= 0) ::close(client);
  }
  void send(const std::string& s) {
    within(2000, [this] { return client >= 0; });
    ::send(client, s.data(), s.size(), MSG_NOSIGNAL);
  }
  void modemState(uint8_t v) { send(std::string("\xFF\xFA\x2C\x6B", 4) + char(v) + "\xFF\xF0"); }
  bool saw(const std::string& bytes) {
    return within(1000, [&] {
      std::lock_guard<std::mutex> l(mu);
      return got.find(bytes) != std::string::npos;
    });
  }
};

std::string sb(std::initializer_list<int> body) {
  std::string s = "\xFF\xFA\x2C";
  for (int b : body) s += static_cast<char>(b);
  return s + "\xFF\xF0";
}

TEST(NetSerial, TheComPortOptionCarriesTheLineSettingsAndCountsWheelPulses) {
  const int failed = inTerminal([&] {
    OwnServer server;
    setComPortPath(0, "rfc2217://127.0.0.1:" + std::to_string(server.port));
    CHECK(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0) == KIT_OK);
    // 19200 7E2: the kit's codes to the option's values.
    CHECK(SetPortCharacteristics(0, 8, PARITY_EVEN, 2, 1, 0) == KIT_OK);
    GetByte(0);  // the server's agreement is read in a wait
    CHECK(server.saw(sb({1, 0, 0, 0x4B, 0x00}) + sb({2, 7}) + sb({3, 3}) + sb({4, 2})));
    // Opened as a local port is: no flow control, DTR and RTS up; DSR asked for.
    CHECK(server.saw(sb({5, 1}) + sb({5, 8}) + sb({5, 11})));
    CHECK(server.saw(sb({11, 0x22})));
    CHECK(FlushReceiveBuffer(0) == KIT_OK);
    CHECK(server.saw(sb({12, 1})));
    // 255 in data is doubled on the wire, and undoubled coming back.
    CHECK(PutString(0,
                    "a\xFF"
                    "b") == KIT_OK);
    CHECK(
        server.saw("a\xFF\xFF"
                   "b"));
    server.send("T\xFF\xFF+1\r\n");
    CHECK(getString(0) == "T\xFF+1");

    // The wheel: every rising edge of DSR counts once, including a pulse
    // that began and ended between two reports (only its change bit).
    CHECK(IsDsr(0) == 0);
    SetDsrWatch(0, 1);
    server.modemState(0x22);  // up
    server.modemState(0x02);  // down
    server.modemState(0x22);  // up
    server.modemState(0x02);  // down
    server.modemState(0x02);  // a whole pulse between reports
    int edges = 0;
    CHECK(within(1000, [&] {
      GetByte(0);
      edges += TakeDsrEdges(0);
      return edges >= 3;
    }));
    GetByte(0);
    edges += TakeDsrEdges(0);
    CHECK(edges == 3);
    server.modemState(0x22);
    CHECK(within(1000, [&] {
      GetByte(0);
      return IsDsr(0) == 1;
    }));
    SetDsrWatch(0, 0);
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

TEST(NetSerial, ARawTcpStreamIsBytesOnlyAndSaysOnceThatLineSettingsDoNotApply) {
  const int failed = inTerminal([&] {
    OwnServer peer;  // its telnet greeting is data to a raw port
    // By name: the look-up, and every address of it tried in turn.
    setComPortPath(1, "tcp://localhost:" + std::to_string(peer.port));
    openPort(1);
    CHECK(SetBaud(1, 8) == KIT_OK);
    std::string greeting;
    for (int i = 0; i < 9; ++i) greeting += static_cast<char>(GetByte(1));
    CHECK(greeting == std::string("\xFF\xFD\x2C\xFF\xFB\x00\xFF\xFB\x03", 9));
    CHECK(PutString(1, "x\xFFy") == KIT_OK);
    CHECK(peer.saw("x\xFFy"));
    CHECK(!peer.saw(std::string("\xFF\xFA", 2)));
    CHECK(IsDsr(1) == 0);
    const std::string lines = portErrorsAtExit();
    const std::string note = "line settings do not apply";
    const size_t at = lines.find(note);
    CHECK(at != std::string::npos);
    CHECK(lines.find(note, at + 1) == std::string::npos);
    // Nobody there: refused at once, not after a time-out.
    const int closed = freePort();
    setComPortPath(2, "tcp://127.0.0.1:" + std::to_string(closed));
    const auto t0 = std::chrono::steady_clock::now();
    CHECK(InitializePort(2, 0, 0x3E8, 5, 0, 0, 1024, 128, 0) == KIT_OPEN_FAILED);
    CHECK(std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500));
    CHECK(std::string(portErrorReason(2)) == " COM3: refused");
    setComPortPath(3, "tcp://no-such-host.invalid:1");
    CHECK(InitializePort(3, 0, 0x2E8, 7, 0, 0, 1024, 128, 0) == KIT_OPEN_FAILED);
    CHECK(std::string(portErrorReason(3)) == " COM4: unknown host");
  });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

// gpsd reading the GPS simulator's pty: the sentences as the receiver sent
// them, the JSON of the watch left out; gpsd stopped is a lost port.
TEST(NetSerial, GpsdGivesTheReceiversSentencesAndIsFoundAgainAfterARestart) {
  if (!haveProgram("gpsd")) GTEST_SKIP() << "gpsd is not installed";
  const std::string dir = tempDir();
  // The simulator prints its pty's path.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t sim = fork();
  if (sim == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    execl(GPS_SIM, GPS_SIM, "--no-keys", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  char path[256] = {};
  FILE* f = fdopen(out[0], "r");
  ASSERT_NE(fgets(path, sizeof path, f), nullptr);
  path[std::strcspn(path, "\r\n")] = '\0';
  const int tcp = freePort();
  // No hunting for the receiver's rate and framing, no probing writes: a
  // pty takes any rate, and the simulator sends 9600 8N1.
  const std::vector<std::string> args = {"gpsd", "-N",
                                         "-n",   "-b",
                                         "-s",   "9600",
                                         "-f",   "8N1",
                                         "-S",   std::to_string(tcp),
                                         "-F",   dir + "/gpsd.sock",
                                         path};
  Server gpsd(args, dir + "/gpsd.log", tcp);
  const int failed = inTerminal([&] {
    setComPortPath(1, "gpsd://127.0.0.1:" + std::to_string(tcp));
    openPort(1);
    CHECK(std::string(portErrorReason(1)).empty());
    std::string gga;
    CHECK(within(10000, [&] {
      const std::string s = getString(1);
      CHECK(s.empty() || s[0] == '$');
      if (s.rfind("$GPGGA,", 0) == 0) gga = s;
      return !gga.empty();
    }));
    CHECK(gga.size() > 10 && gga[gga.size() - 3] == '*');  // checksum and all
    PutString(1, "$PCMD*00\r\n");                          // goes nowhere, said at exit
    CHECK(std::string(portErrorsAtExit()).find("need a direct port") != std::string::npos);
    gpsd.stop();
    CHECK(within(3000, [] {
      GetByte(1);
      return portLost(1);
    }));
    gpsd.start(args, dir + "/gpsd.log", tcp);
    UnInitializePort(1);
    openPort(1);
    CHECK(!portLost(1));
    CHECK(within(10000, [] { return getString(1).rfind("$GP", 0) == 0; }));
    // This one is the child's, and gpsd gives up the signal at its
    // starter's death when it drops its privileges.
    gpsd.stop();
  });
  gpsd.stop();
  stopStartedIn(dir);
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  fclose(f);
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

}  // namespace

namespace {

// A server that misbehaves, on a thread: it greets as an RFC 2217 server,
// may send some lines, then sends its storm for as long as the client
// takes it, and counts what the client sends back (or reads nothing).
enum Storm { NOP_FLOOD, DO_UNKNOWN, DO_DONT_UNANSWERED, RANDOM_BYTES, LINES_THEN_IAC, NEVER_READS };

struct StormServer {
  int listenFd = -1, port = 0;
  std::atomic<int> client{-1};
  std::thread th;
  std::mutex mu;
  std::string got;
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};

  Storm kind_;
  explicit StormServer(Storm kind) : kind_(kind) {
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd, 2);
    socklen_t len = sizeof a;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // Connections wait in the listen queue until then.
  void start() {
    th = std::thread([this] { serve(kind_); });
  }
  ~StormServer() {
    stop = true;
    ::shutdown(listenFd, SHUT_RDWR);
    if (client >= 0) ::shutdown(client, SHUT_RDWR);
    th.join();
    ::close(listenFd);
    if (client >= 0) ::close(client);
  }

  static std::string chunk(Storm kind, unsigned* seed) {
    std::string s;
    switch (kind) {
      case NOP_FLOOD:
      case LINES_THEN_IAC:
        for (int i = 0; i < 1024; ++i) s += "\xFF\xF1";
        break;
      case DO_UNKNOWN:  // terminal type, window size, ... again and again
        for (int i = 0; i < 512; ++i) s += std::string("\xFF\xFD", 2) + char(24 + i % 8);
        break;
      case DO_DONT_UNANSWERED:  // an option this end never offered
        for (int i = 0; i < 512; ++i) s += (i % 2 ? "\xFF\xFE\x27" : "\xFF\xFD\x27");
        break;
      case NEVER_READS:  // real changes of state, each owed an answer
        for (int i = 0; i < 512; ++i) s += std::string(i % 2 ? "\xFF\xFD" : "\xFF\xFE", 2) + '\0';
        break;
      case RANDOM_BYTES:
        for (int i = 0; i < 2048; ++i) s += static_cast<char>(rand_r(seed) >> 7);
        break;
    }
    return s;
  }

  void serve(Storm kind) {
    if (kind == NEVER_READS) {
      // Its receive buffer small, so that what it leaves unread piles up
      // at the client soon.
      const int small = 4096;
      setsockopt(listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    const int c = ::accept(listenFd, nullptr, nullptr);
    if (c < 0) return;
    client = c;
    const std::string hello("\xFF\xFD\x2C\xFF\xFB\x00\xFF\xFB\x03", 9);
    ::send(c, hello.data(), hello.size(), MSG_NOSIGNAL);
    if (kind == LINES_THEN_IAC)
      for (int i = 0; i < 5; ++i) {
        const std::string line = "T\x40+012" + std::to_string(i) + "+0456\r\n";
        ::send(c, line.data(), line.size(), MSG_NOSIGNAL);
      }
    unsigned seed = 7;
    std::string pending;
    while (!stop) {
      // Big chunks keep the client's socket full: every read of it is whole.
      while (pending.size() < 65536) pending += chunk(kind, &seed);
      pollfd p{c, static_cast<short>(POLLOUT | (kind == NEVER_READS ? 0 : POLLIN)), 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (p.revents & (POLLHUP | POLLERR)) break;
      if (p.revents & POLLIN) {
        char b[4096];
        const ssize_t n = ::recv(c, b, sizeof b, MSG_DONTWAIT);
        if (n == 0) break;
        if (n > 0) {
          std::lock_guard<std::mutex> l(mu);
          got.append(b, static_cast<size_t>(n));
        }
      }
      if (p.revents & POLLOUT) {
        const ssize_t n = ::send(c, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) {
          pending.erase(0, static_cast<size_t>(n));
          sent += n;
        }
      }
    }
  }
  size_t count(const std::string& bytes) {
    std::lock_guard<std::mutex> l(mu);
    size_t n = 0;
    for (size_t at = got.find(bytes); at != std::string::npos; at = got.find(bytes, at + 1)) n++;
    return n;
  }
};

}  // namespace

// Whatever a server sends, the kit's calls come back with their time-out,
// lines sent before a storm are read, and a request the logger refused is
// refused once however often it comes.  (A call that does not come back
// shows as the child killed.)
TEST(NetSerial, AStormOfTelnetCommandsNeitherHoldsTheKitNorIsAnsweredForEver) {
  struct Case {
    Storm kind;
    const char* name;
    std::string refusal;  // the one answer the storm may have, or ""
  };
  const Case cases[] = {
      {NOP_FLOOD, "IAC NOP", ""},
      {DO_UNKNOWN, "DO unknown", std::string("\xFF\xFC\x18", 3)},
      {DO_DONT_UNANSWERED, "DO/DONT never answered", std::string("\xFF\xFC\x27", 3)},
      {RANDOM_BYTES, "random bytes", ""},
      {LINES_THEN_IAC, "lines then IAC", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StormServer server(c.kind);
    std::string refusals;
    const int failed = inTerminal([&] {
      setComPortPath(0, "rfc2217://127.0.0.1:" + std::to_string(server.port));
      CHECK(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0) == KIT_OK);
      SetTimeout(0, 9);
      if (c.kind == LINES_THEN_IAC)
        for (int i = 0; i < 5; ++i) CHECK(getString(0) == "T\x40+012" + std::to_string(i) + "+0456");
      // A second of the storm, each call ending at its time-out at the
      // latest; the port stays up.
      for (int i = 0; i < 2; ++i) getString(0);
      CHECK(!portLost(0));
      CHECK(FlushReceiveBuffer(0) == KIT_OK);
      CHECK(GetByte(0) < 256);
      UnInitializePort(0);
    }, [&] { server.start(); });
    EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
    EXPECT_GT(server.sent.load(), 30000) << "the storm was not taken";
    if (!c.refusal.empty()) {
      EXPECT_EQ(server.count(c.refusal), 1u);
    }
  }
}

// A server that asks and asks and never reads the answers fills the
// socket and then the device's bounded queue: the link is dropped as lost,
// and the operator is told why.
TEST(NetSerial, AServerThatNeverReadsIsALostLinkWithItsReason) {
  StormServer server(NEVER_READS);
  const int failed = inTerminal([&] {
    setComPortPath(0, "rfc2217://127.0.0.1:" + std::to_string(server.port));
    CHECK(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0) == KIT_OK);
    SetTimeout(0, 2);
    CHECK(within(20000, [] {
      GetByte(0);
      return portLost(0);
    }));
    CHECK(std::string(portErrorsAtExit()).find("does not read") != std::string::npos);
  }, [&] { server.start(); });
  EXPECT_EQ(failed, 0) << "checks failed in the child (see above)";
}

/*
 * Runs a simulated device on a pseudo-terminal or a serial port, from setup to shutdown. runDevice
 * is the frame: a pass asks stopReason whether to end, lets the script and the device act, hands
 * over the received bytes, then waits in waitEvents for input, a signal or the next due time.
 * stopReason also refreshes link.readerPresent through checkLink, and sending, receiving and the
 * choice of fds to wait on go by that value. Stop signals are held back by installStopSignals and
 * let through only during the wait, so they do not cut a pass short.
 */
#include "simlink.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rawline.h"

namespace sim {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// ---- the link ----

namespace {

void makeRaw(termios& t, const LineSettings& ls) {
  makeRawLine(t, ls.baud, ls.dataBits, ls.parity, ls.stopBits);
}

short revents(int fd) {
  pollfd p{fd, POLLIN | POLLOUT, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  return p.revents;
}

// True means that the link still stands, not that all was sent: what the system would not take
// stays in pending for the next call. A short write removes just the bytes that went out, so the
// rest follows without a gap or a repeat.
bool flushPending(Link& link) {
  while (!link.pending.empty()) {
    ssize_t n = write(link.fd, link.pending.data(), link.pending.size());
    if (n > 0) {
      link.pending.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // EIO: the device has gone
  }
  return true;
}

}  // namespace

bool validBaud(int baud) {
  return lineSpeed(baud) != B0;
}

bool parseFormat(const std::string& text, LineSettings* out) {
  if (text.size() != 3) return false;
  const char bits = text[0], parity = static_cast<char>(std::toupper(text[1])), stop = text[2];
  if ((bits != '7' && bits != '8') || (stop != '1' && stop != '2')) return false;
  if (parity != 'N' && parity != 'E' && parity != 'O') return false;
  // All three characters are checked before the first assignment, so a refused text leaves *out as
  // it was. "7e1" gives 7, 'E' and 1.
  out->dataBits = bits - '0';
  out->parity = parity;
  out->stopBits = stop - '0';
  return true;
}

bool openLink(Link& link, const std::string& device, const LineSettings& ls, std::string* err) {
  termios t{};
  if (device.empty()) {
    // The slave is created raw: a new slave in cooked mode would echo the
    // first lines back to us before the reader had set it up.
    int master = -1, slave = -1;
    char name[128];
    makeRaw(t, ls);
    if (openpty(&master, &slave, name, &t, nullptr) != 0) {
      *err = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    // Only the reader holds the slave open, so that the master's hang-up
    // tells whether anyone listens.  The settings stay with the pty.
    close(slave);
    // Without O_NONBLOCK a full pty would stop the whole loop in write, and receiveBytes would
    // hang in its last read instead of getting EAGAIN.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    link.fd = master;
    link.isPty = true;
    link.path = name;
    link.readerPresent = false;
    return true;
  }
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = device + ": " + std::strerror(errno);
    if (errno == EACCES) *err += " (is the user in the dialout group?)";
    return false;
  }
  if (tcgetattr(fd, &t) != 0) {
    *err = device + ": not a serial device (" + std::strerror(errno) + ")";
    close(fd);
    return false;
  }
  makeRaw(t, ls);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *err = device + ": cannot set the line (" + std::strerror(errno) + ")";
    close(fd);
    return false;
  }
  link.fd = fd;
  link.isPty = false;
  link.path = device;
  link.readerPresent = true;
  return true;
}

void closeLink(Link& link) {
  if (link.fd >= 0) close(link.fd);
  link.fd = -1;
}

// Compares the state now with readerPresent and reports a change once: the next call finds them
// equal and answers none, so a caller that ignores readerLeft is not told again.
LinkEvent checkLink(Link& link) {
  if (link.fd < 0) return LinkEvent::lost;
  const short r = revents(link.fd);
  if (!link.isPty) return (r & (POLLHUP | POLLERR | POLLNVAL)) ? LinkEvent::lost : LinkEvent::none;
  // The master of a pty hangs up while no one holds the slave open.
  const bool present = !(r & POLLHUP);
  if (present == link.readerPresent) return LinkEvent::none;
  link.readerPresent = present;
  if (present) {
    link.readerSeen = true;
    return LinkEvent::readerCame;
  }
  // What the reader that left did not read would greet the next one as
  // stale lines; it waits in the slave's input queue, which only the slave
  // side can flush.
  link.pending.clear();
  const int slave = open(link.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave >= 0) {
    // The slave is closed again at once: if we kept it open, the master would see no hang-up and
    // take us for a reader.
    tcflush(slave, TCIFLUSH);
    close(slave);
  }
  return LinkEvent::readerLeft;
}

bool sendBytes(Link& link, const std::string& bytes) {
  if (!link.readerPresent) {
    ++link.dropped;
    return true;
  }
  if (!flushPending(link)) return false;
  // A link that cannot take a whole line more keeps what it has: the lines
  // in between are lost, as on a receiver that does not read.
  if (link.pending.size() > 256) {
    ++link.dropped;
    return true;
  }
  // The limit is tested before the line is added, so a line is queued whole or not at all, and
  // pending may pass 256 by one line: with 256 bytes waiting a line still goes in, with 257 it is
  // dropped.
  link.pending += bytes;
  return flushPending(link);
}

bool receiveBytes(Link& link, std::string* out) {
  char buf[512];
  // Reads until nothing is waiting, since one buffer may not hold it all. Bytes read before a loss
  // are already in *out, which is added to and not cleared.
  for (;;) {
    ssize_t n = read(link.fd, buf, sizeof buf);
    if (n > 0) {
      out->append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // A pty's master reads EIO while nobody holds the slave: not a loss.
    if (link.isPty) return true;
    return false;
  }
}

bool setModemLine(Link& link, int line, bool on, std::string* err) {
  if (ioctl(link.fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  if (link.isPty || errno == ENOTTY || errno == EINVAL)
    *err = "this device has no modem lines (a pseudo-terminal has none)";
  else
    *err = std::string("cannot set the modem line: ") + std::strerror(errno);
  return false;
}

// ---- stopping ----

namespace {
volatile sig_atomic_t gStop = 0;
sigset_t gOpenMask;  // the mask inside waitEvents: stop signals let through
void onStop(int) {
  gStop = 1;
}
}  // namespace

void installStopSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    // Started with SIGINT or SIGHUP ignored (beside a program that owns the
    // keyboard, or under nohup): they stay ignored, as background jobs keep them.
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (s != SIGTERM && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sigaction(s, &sa, nullptr);
    sigaddset(&block, s);
  }
  // A reader that vanished must not kill us in a write.
  signal(SIGPIPE, SIG_IGN);
  // gOpenMask takes the mask from before the block, and the three signals are then removed from
  // it, so they get through in ppoll even when we were started with them blocked.
  sigprocmask(SIG_BLOCK, &block, &gOpenMask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&gOpenMask, s);
}

bool stopRequested() {
  return gStop != 0;
}

bool startPidWatch(PidWatch& w, pid_t pid, std::string* err) {
  // Signal 0 sends nothing and only tests whether the process exists. EPERM means that it does,
  // under another user, so just ESRCH refuses. Zero and negative numbers would address process
  // groups.
  if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
    *err = "no process " + std::to_string(pid);
    return false;
  }
  w.pid = pid;
#ifdef SYS_pidfd_open
  w.fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  return true;
}

bool pidGone(const PidWatch& w) {
  if (w.pid <= 0) return false;
  if (w.fd >= 0) return revents(w.fd) & POLLIN;
  return kill(w.pid, 0) != 0 && errno == ESRCH;
}

void waitEvents(std::vector<pollfd>& fds, double timeoutSec) {
  // The stop signals are blocked here, so gStop cannot change between this test and ppoll. ppoll
  // swaps in gOpenMask and starts to wait in one step; with a separate unblock a signal could land
  // just before the wait and leave it sleeping its full time.
  if (gStop) return;
  if (timeoutSec < 0) timeoutSec = 0;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(timeoutSec);
  ts.tv_nsec = static_cast<long>((timeoutSec - static_cast<double>(ts.tv_sec)) * 1e9);
  for (pollfd& p : fds) p.revents = 0;
  ppoll(fds.data(), fds.size(), &ts, &gOpenMask);
}

// ---- keyboard ----

bool startKeyboard(Keyboard& k) {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &k.saved) != 0) return false;
  termios t = k.saved;
  t.c_lflag &= ~(ICANON | ECHO);  // ISIG stays: Ctrl-C stops us as SIGINT
  // With both at 0 a read returns at once when no key waits, and readKey gives -1. runDevice reads
  // keys until that -1, so a blocking read would hang the loop there.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return false;
  k.on = true;
  return true;
}

void stopKeyboard(Keyboard& k) {
  if (k.on) tcsetattr(STDIN_FILENO, TCSANOW, &k.saved);
  k.on = false;
}

int readKey() {
  unsigned char c;
  ssize_t n = read(STDIN_FILENO, &c, 1);
  return n == 1 ? c : -1;
}

// ---- commands ----

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gathers characters in part and splits it into words at each separator; empty commands are left
// out. A ';' inside a comment ends nothing: "wait 2; on # x; y" with "quit" on the next line gives
// three commands, wait 2, on and quit.
std::vector<Command> parseCommands(const std::string& text) {
  std::vector<Command> out;
  std::string part;
  auto flush = [&] {
    std::istringstream words(part);
    Command c;
    std::string w;
    while (words >> w) c.push_back(w);
    if (!c.empty()) out.push_back(c);
    part.clear();
  };
  bool comment = false;
  for (char ch : text) {
    if (ch == '\n' || ch == ';') {
      if (ch == '\n') comment = false;
      if (!comment) flush();
      continue;
    }
    if (ch == '#') {
      flush();
      comment = true;
    }
    if (!comment) part += ch;
  }
  flush();
  return out;
}

bool readFileText(const std::string& path, std::string* out, std::string* err) {
  std::ifstream f(path);
  if (!f) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

bool toNumber(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The number must reach to the end of the text: "1.5" passes, "1.5x" does not, nor do "inf" and
  // "nan". *out is written only on success.
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool waitsForReader(const Command& c) {
  return c.size() == 2 && lower(c[0]) == "wait" && lower(c[1]) == "reader";
}

bool toSwitch(const std::string& s, bool* out) {
  const std::string l = lower(s);
  if (l == "on" || l == "1" || l == "yes" || l == "down") {
    *out = true;
  } else if (l == "off" || l == "0" || l == "no" || l == "up") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

namespace {
const char* programName = "sim";
}  // namespace

void setProgramName(const char* name) {
  // Keeps the pointer, not a copy, so the text must live as long as say is used.
  programName = name;
}

void say(const char* fmt, ...) {
  std::fprintf(stderr, "%s: ", programName);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
}

void runScript(Script& script, bool reader, double t, const std::function<bool()>& stopped,
               const std::function<bool(const Command&)>& run) {
  // The conditions are read again after each command, so a run that moves resumeAt past t, or asks
  // to quit, holds back the commands after it.
  while (!script.done() && script.resumeAt <= t && !stopped()) {
    const Command& c = script.commands[script.next];
    if (waitsForReader(c)) {
      if (!reader) return;  // checked again on the next pass
      ++script.next;
      continue;
    }
    // Moves on before the command runs, so one that is not understood is reported once and not
    // tried again.
    ++script.next;
    if (!run(c)) {
      std::string text;
      for (const std::string& w : c) text += (text.empty() ? "" : " ") + w;
      say("not understood: %s", text.c_str());
    }
  }
}

// The order decides which reason is given when several hold. The event from checkLink is used up
// here: without exitOnClose, a reader that left just leaves readerPresent false, and the loop goes
// on.
const char* stopReason(const PidWatch& watch, Link& link, bool exitOnClose) {
  if (stopRequested()) return "stopped";
  if (pidGone(watch)) return "the process it ran beside has ended";
  const LinkEvent ev = checkLink(link);
  if (ev == LinkEvent::lost) return "the device is gone";
  if (ev == LinkEvent::readerLeft && exitOnClose) return "the other end was closed";
  return nullptr;
}

// ---- the runner ----

int commonOption(int argc, char** argv, int* i, RunOptions* o) {
  const std::string a = argv[*i];
  auto value = [&](std::string* v) {
    if (*i + 1 >= argc) {
      say("%s needs a value", a.c_str());
      return false;
    }
    *v = argv[++*i];
    return true;
  };
  std::string v;
  double x = 0;
  if (a == "--device") return value(&o->device) ? 1 : -1;
  if (a == "--baud") {
    if (!value(&v) || !toNumber(v, &x) || !validBaud(static_cast<int>(x))) return -1;
    o->line.baud = static_cast<int>(x);
    return 1;
  }
  if (a == "--script") {
    std::string text, err;
    if (!value(&v)) return -1;
    if (!readFileText(v, &text, &err)) {
      say("%s", err.c_str());
      return -1;
    }
    // Added to the list, not replacing it, so several --script and -e options run in the order
    // given.
    for (const Command& c : parseCommands(text)) o->commands.push_back(c);
    return 1;
  }
  if (a == "-e") {
    if (!value(&v)) return -1;
    for (const Command& c : parseCommands(v)) o->commands.push_back(c);
    return 1;
  }
  if (a == "--exit-with") {
    if (!value(&v) || !toNumber(v, &x)) return -1;
    o->exitWith = static_cast<pid_t>(x);
    return 1;
  }
  if (a == "--exit-on-close") {
    o->exitOnClose = true;
    return 1;
  }
  if (a == "--no-keys") {
    o->keys = false;
    return 1;
  }
  if (a == "--verbose") {
    o->verbose = true;
    return 1;
  }
  return 0;
}

int runDevice(const RunOptions& o, Device& d) {
  installStopSignals();
  PidWatch watch;
  std::string err;
  if (o.exitWith != 0 && !startPidWatch(watch, o.exitWith, &err)) {
    say("--exit-with: %s", err.c_str());
    return 1;
  }
  Link link;
  if (!openLink(link, o.device, o.line, &err)) {
    say("%s", err.c_str());
    return 1;
  }
  std::printf("%s\n", link.path.c_str());
  // Output into a pipe is buffered, so without the flush a script that reads the path would be
  // kept waiting.
  std::fflush(stdout);

  Keyboard kb;
  if (o.keys && startKeyboard(kb)) say("%s; keys: ? for help, q to quit", d.state().c_str());

  Script script;
  script.commands = o.commands;
  std::string received;
  const char* why = "stopped";
  for (;;) {
    const double t = now();
    if (const char* reason = stopReason(watch, link, o.exitOnClose)) {
      why = reason;
      break;
    }
    d.script(script, link.readerPresent, t);
    if (d.quit()) break;
    double wake = d.step(link, t, &why);
    if (wake < 0) break;
    if (link.readerPresent && !receiveBytes(link, &received)) {
      why = "the device is gone";
      break;
    }
    d.received(received);

    if (!script.done()) wake = std::min(wake, script.resumeAt);
    // A pty nobody holds open hangs up for as long as that lasts, so poll
    // cannot wait for a reader to come: look again every 100 ms.
    if (!link.readerPresent) wake = std::min(wake, t + 0.1);
    // Without a pidfd nothing wakes the wait when the watched process ends, so the loop wakes
    // within 250 ms to ask again.
    if (watch.pid != 0 && watch.fd < 0) wake = std::min(wake, t + 0.25);
    std::vector<pollfd> fds;
    fds.push_back({kb.on ? STDIN_FILENO : -1, POLLIN, 0});
    // Left out while no reader is there, as its lasting hang-up would end each wait at once. What
    // this fd and the next report is not looked at: they only end the wait, and the next pass
    // finds out why.
    fds.push_back({link.readerPresent ? link.fd : -1, POLLIN, 0});
    fds.push_back({watch.fd, POLLIN, 0});
    // The time this pass has taken is deducted; a wake already past gives a wait of 0.
    waitEvents(fds, wake - now());
    if (kb.on && (fds[0].revents & (POLLHUP | POLLERR))) kb.on = false;  // the terminal went
    if (kb.on && (fds[0].revents & POLLIN)) {
      int k;
      while ((k = readKey()) >= 0) d.key(k, now());
    }
  }
  // The device gets the link while it is still open, and the terminal is restored before the last
  // message.
  d.finish(link);
  stopKeyboard(kb);
  closeLink(link);
  if (!d.quit()) say("%s", why);
  return 0;
}

}  // namespace sim

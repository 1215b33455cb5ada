// Network serial ports: RFC 2217, raw TCP, gpsd.
//
// RFC 2217 is telnet (RFC 854) in BINARY with SUPPRESS-GO-AHEAD and the
// COM-PORT-OPTION: the line settings travel as sub-negotiations in the byte
// stream, and the server reports the modem lines (DSR, for the survey
// wheel) as NOTIFY-MODEMSTATE.  Data bytes 255 are doubled both ways.  The
// commands of the COM port option go out once the server agreed to it (DO
// COM-PORT-OPTION); until then they wait, the line settings as the latest.
// What a server that misbehaves can make the logger take, hold, answer
// and queue is bounded by the stream's rules (port_stream.h); this is the
// socket under them.
//
// gpsd owns the receiver and serves its sentences to any number of
// programs; its watch in NMEA mode (libgps) gives them here as a receiver
// on a port would send them, "$...*hh" CR LF, and the JSON reports of the
// watch are left out.  Nothing written reaches the receiver.
#include "platform/tty/net_serial.h"

#include <fcntl.h>
#include <gps.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/platform_internal.h"
#include "platform/serialdev.h"
#include "platform/tty/port_stream.h"

namespace tty {

namespace {

struct NetAddress {
  std::string scheme, host, port;
};

// scheme://host:port, host a name, an IPv4 address or [an IPv6 address].
bool parsePath(const char* path, NetAddress* a, std::string* why) {
  const char* sep = path ? std::strstr(path, "://") : nullptr;
  if (sep == nullptr) {
    *why = "not a network port";
    return false;
  }
  a->scheme.assign(path, static_cast<size_t>(sep - path));
  if (a->scheme != "rfc2217" && a->scheme != "tcp" && a->scheme != "gpsd") {
    *why = "unknown kind of port '" + a->scheme + "' (rfc2217, tcp or gpsd)";
    return false;
  }
  std::string rest = sep + 3;
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      *why = "an IPv6 address needs its closing ]";
      return false;
    }
    a->host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        *why = "junk after the address";
        return false;
      }
      portText = rest.substr(close + 2);
    }
  } else {
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
      a->host = rest.substr(0, colon);
      portText = rest.substr(colon + 1);
      if (portText.empty()) {
        *why = "no port number after ':'";
        return false;
      }
    } else {
      a->host = rest;
    }
  }
  if (a->host.empty()) {
    *why = "no host";
    return false;
  }
  if (portText.empty()) {
    if (a->scheme != "gpsd") {
      *why = "no port number (" + a->scheme + "://HOST:PORT)";
      return false;
    }
    portText = DEFAULT_GPSD_PORT;
  }
  char* end = nullptr;
  const long n = std::strtol(portText.c_str(), &end, 10);
  if (end == portText.c_str() || *end != '\0' || n < 1 || n > 65535) {
    *why = "bad port number '" + portText + "'";
    return false;
  }
  a->port = std::to_string(n);
  return true;
}

// Wakes the events wait when a connection under way is made or refused.
class Connecting : public EventSource {
 public:
  explicit Connecting(int fd) : fd_(fd) {}
  int pollFd() const override { return fd_; }
  bool wantsWrite() const override { return true; }
  bool pump() override {
    if (done_ || !seen_) return false;
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
    done_ = true;
    result_ = e;
    return true;
  }
  bool ready() const override { return false; }
  void polled(bool readable, bool writable) override { seen_ = seen_ || readable || writable; }
  bool done() const { return done_; }
  int result() const { return result_; }

 private:
  int fd_;
  bool done_ = false, seen_ = false;
  int result_ = ETIMEDOUT;
};

// A name being looked up (getaddrinfo_a): the resolver's thread says it is
// done through a pipe the events wait polls.  A look-up that outlives the
// time-out and cannot be cancelled keeps its job (the thread still uses it).
struct Lookup {
  gaicb req{};
  addrinfo hints{};
  std::string host, port;
  int pipe[2] = {-1, -1};
  ~Lookup() {
    if (req.ar_result) freeaddrinfo(req.ar_result);
    if (pipe[0] >= 0) ::close(pipe[0]);
    if (pipe[1] >= 0) ::close(pipe[1]);
  }
};

void lookupDone(sigval v) {
  const Lookup* l = static_cast<const Lookup*>(v.sival_ptr);
  const ssize_t r = ::write(l->pipe[1], "d", 1);
  (void)r;
}

class LookupWait : public EventSource {
 public:
  explicit LookupWait(int fd) : fd_(fd) {}
  int pollFd() const override { return fd_; }
  bool pump() override {
    char b[8];
    if (::read(fd_, b, sizeof b) <= 0) return false;
    told_ = true;
    return true;
  }
  bool ready() const override { return false; }
  bool told() const { return told_; }

 private:
  int fd_;
  bool told_ = false;
};

// The addresses of a.host within the deadline, waiting in the events wait:
// the list (the Lookup owns it), or null with *err.
Lookup* resolve(const NetAddress& a, int64_t deadline, int* err) {
  auto* l = new Lookup;
  l->host = a.host;
  l->port = a.port;
  l->hints.ai_family = AF_UNSPEC;
  l->hints.ai_socktype = SOCK_STREAM;
  l->hints.ai_flags = AI_NUMERICSERV;
  l->req.ar_name = l->host.c_str();
  l->req.ar_service = l->port.c_str();
  l->req.ar_request = &l->hints;
  *err = EADDRNOTAVAIL;
  if (pipe2(l->pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    *err = errno;
    delete l;
    return nullptr;
  }
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD;
  ev.sigev_notify_function = lookupDone;
  ev.sigev_value.sival_ptr = l;
  gaicb* list[1] = {&l->req};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, &ev) != 0) {
    delete l;
    return nullptr;
  }
  // Until the thread has told: only then is it done with the job.
  LookupWait w(l->pipe[0]);
  {
    SourceRegistration reg(machine(), w);
    waitUntil([&w] { return w.told(); }, deadline);
  }
  if (!w.told()) {
    *err = ETIMEDOUT;
    // Cancelled before it ran, nobody writes to the pipe: the job can go.
    if (gai_cancel(&l->req) == EAI_CANCELED) delete l;
    return nullptr;
  }
  const int r = gai_error(&l->req);
  if (r != 0 || l->req.ar_result == nullptr) {
    delete l;
    return nullptr;
  }
  return l;
}

// A TCP connection to the address within kConnectMs, the name looked up
// and the connection made in the events wait: the descriptor,
// non-blocking, or -1 with *err.
int connectTo(const NetAddress& a, int* err) {
  const int64_t deadline = machine().monotonicMs() + kConnectMs;
  Lookup* lookup = resolve(a, deadline, err);
  if (lookup == nullptr) return -1;
  addrinfo* list = lookup->req.ar_result;
  int fd = -1;
  *err = ECONNREFUSED;
  for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    const int s =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
      *err = errno;
      continue;
    }
    int e = 0;
    if (::connect(s, ai->ai_addr, ai->ai_addrlen) != 0) {
      e = errno;
      if (e == EINPROGRESS) {
        Connecting c(s);
        try {
          SourceRegistration reg(machine(), c);
          waitUntil([&c] { return c.done(); }, deadline);
        } catch (...) {
          ::close(s);
          delete lookup;
          throw;
        }
        e = c.done() ? c.result() : ETIMEDOUT;
      }
    }
    if (e == 0) {
      fd = s;
    } else {
      *err = e;
      ::close(s);
      if (machine().monotonicMs() >= deadline) break;
    }
  }
  delete lookup;
  if (fd >= 0) {
    const int one = 1;
    // Readings are short lines: each goes at once, not with the next.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // A serial line drains a few kilobytes a second: a buffer of megabytes
    // (the system's default grows to that) would only hide for minutes a
    // server that does not read.
    const int sendBuffer = 65536;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  }
  return fd;
}

std::string portName(int port) {
  return "COM" + std::to_string(port + 1);
}

// A byte stream over TCP, raw or with telnet and the COM port option; the
// stream's rules (what is taken, what is answered, the bounds) are
// PortStream's, the socket is this.
class NetSerial : public SerialDevice {
 public:
  NetSerial(int port, int fd, bool telnet, std::string path)
      : port_(port), fd_(fd), stream_(telnet), path_(std::move(path)) {
    sendOut();
  }
  ~NetSerial() override {
    // What was queued last gets a moment to go, as on a tty.
    for (int i = 0; i < 20 && !stream_.out().empty() && sockErr_ == 0; ++i) {
      sendOut();
      if (!stream_.out().empty()) usleep(5000);
    }
    ::close(fd_);
  }

  // Not polled while this window's input is used: the wait sleeps until
  // wakeAt instead of finding the socket readable at once, again and again.
  int fd() const override {
    return stream_.throttledUntil(machine().monotonicMs()) >= 0 ? -1 : fd_;
  }
  int64_t wakeAt() const override { return stream_.throttledUntil(machine().monotonicMs()); }

  int read(uint8_t* buf, int max, int* err) override {
    sendOut();
    fill(static_cast<size_t>(max));
    const size_t k = stream_.take(buf, static_cast<size_t>(max));
    if (k > 0) return static_cast<int>(k);
    if (eof_ || sockErr_ != 0) {
      *err = sockErr_ != 0 ? sockErr_ : ECONNRESET;
      return -1;
    }
    return 0;
  }

  int write(const uint8_t* buf, int n, int* err) override {
    if (stream_.out().size() >= PortStream::kMaxData) sendOut();
    if (sockErr_ != 0) {
      *err = sockErr_;
      return -1;
    }
    const size_t took = stream_.queueData(buf, static_cast<size_t>(n));
    if (took == 0) return 0;
    lastWriteMs_ = machine().monotonicMs();
    sendOut();
    if (sockErr_ != 0) {
      *err = sockErr_;
      return -1;
    }
    return static_cast<int>(took);
  }

  int outQueue() override {
    int q = 0;
    if (ioctl(fd_, SIOCOUTQ, &q) != 0) q = 0;
    unacked_ = q;
    return static_cast<int>(stream_.out().size()) + q;
  }

  int setLine(const LineSettings& s) override {
    if (!stream_.telnet()) {
      notePortForExit(portName(port_) + " (" + path_ +
                      "): a raw TCP stream: line settings do not apply");
      return 0;
    }
    stream_.setLine(s);
    sendOut();
    return 0;
  }

  void flushInput() override {
    stream_.purge(PortStream::PURGE_RECEIVE);
    sendOut();
    // What already arrived is dropped; telnet commands in it still count.
    fill(SIZE_MAX);
    stream_.dropHeld();
  }
  void flushOutput() override {
    stream_.purge(PortStream::PURGE_TRANSMIT);
    sendOut();
  }

  // Modem lines only through the COM port option.
  int dsr() override {
    return stream_.telnet() && !stream_.comPortRefused() ? (stream_.dsr() ? 1 : 0) : -1;
  }
  DsrWatchKind startDsrWatch() override {
    if (dsr() < 0) return DSR_WATCH_NONE;
    stream_.watchDsr(true);
    return DSR_WATCH_NOTIFY;
  }
  void stopDsrWatch() override { stream_.watchDsr(false); }
  int takeDsrEdges() override { return stream_.takeEdges(); }

  // Bytes queued here go when the socket takes them; bytes in the socket
  // not yet acknowledged drain by themselves.  Looked at again only while
  // output is on its way (a peer that stopped reading must not keep an
  // idle logger awake).
  int64_t wakeInUs() const override {
    if (lastWriteMs_ < 0 || machine().monotonicMs() - lastWriteMs_ > 10000) return -1;
    if (!stream_.out().empty()) return 2000;
    return unacked_ > 0 ? 1000 : -1;
  }

 private:
  // Receives until max data bytes wait, the socket has nothing more or
  // the stream has taken its window's share.
  void fill(size_t max) {
    uint8_t raw[2048];
    while (!eof_ && sockErr_ == 0) {
      size_t want = stream_.room(machine().monotonicMs(), max);
      if (want == 0) break;
      if (want > sizeof raw) want = sizeof raw;
      const ssize_t n = ::recv(fd_, raw, want, MSG_DONTWAIT);
      if (n > 0) {
        stream_.received(raw, static_cast<size_t>(n));
        if (stream_.takeRefusal())
          notePortForExit(portName(port_) + " (" + path_ +
                          "): the server refused the COM port option: line settings and "
                          "modem lines do not apply");
        sendOut();  // answers to the server's requests
        if (static_cast<size_t>(n) < want) break;
        continue;
      }
      if (n == 0) {
        eof_ = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) sockErr_ = errno;
      break;
    }
  }

  void sendOut() {
    std::string& out = stream_.out();
    while (!out.empty() && sockErr_ == 0) {
      const ssize_t w = ::send(fd_, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) {
        out.erase(0, static_cast<size_t>(w));
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sockErr_ = errno;
      break;
    }
    if (sockErr_ == 0 && stream_.overrun()) {
      // The socket's own buffer and ours are full of what the server was
      // sent: it does not read, and nothing it asks can be answered.
      sockErr_ = ECONNABORTED;
      notePortForExit(portName(port_) + " (" + path_ +
                      "): the server does not read what it is sent: the link was dropped");
      machine().showNote(portName(port_) + ": the server does not read: link dropped");
    }
  }

  int port_;
  int fd_;
  PortStream stream_;
  std::string path_;
  bool eof_ = false;
  int sockErr_ = 0;
  int unacked_ = 0;
  int64_t lastWriteMs_ = -1;
};

// The sentences of gpsd's NMEA watch.
class GpsdSerial : public SerialDevice {
 public:
  GpsdSerial(int port, std::string path) : port_(port), path_(std::move(path)) {}
  ~GpsdSerial() override {
    if (open_) gps_close(&gps_);
  }
  // 0, or the errno of a failed connection.
  int open(const NetAddress& a) {
    if (gps_open(a.host.c_str(), a.port.c_str(), &gps_) != 0) return errno ? errno : ECONNREFUSED;
    open_ = true;
    if (gps_stream(&gps_, WATCH_ENABLE | WATCH_NMEA, nullptr) != 0) return errno ? errno : EIO;
    const int fl = fcntl(gps_.gps_fd, F_GETFL);
    if (fl >= 0) fcntl(gps_.gps_fd, F_SETFL, fl | O_NONBLOCK);
    return 0;
  }

  int fd() const override { return open_ ? static_cast<int>(gps_.gps_fd) : -1; }

  int read(uint8_t* buf, int max, int* err) override {
    // Every whole line that has come; libgps keeps the rest of a line.
    while (!lost_ && data_.size() - dataAt_ < static_cast<size_t>(max)) {
      char line[4097];  // gpsd sends no longer line
      line[0] = '\0';
      errno = 0;
      const int r = gps_read(&gps_, line, sizeof line);
      if (r < 0) {
        lost_ = true;
        break;
      }
      if (r == 0 && line[0] == '\0') break;
      size_t len = std::strlen(line);
      while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) --len;
      if (len > 0 && (line[0] == '$' || line[0] == '!')) {
        data_.append(line, len);
        data_.append("\r\n");
      }
      if (!gps_waiting(&gps_, 0)) break;
    }
    const size_t left = data_.size() - dataAt_;
    const size_t k = left < static_cast<size_t>(max) ? left : static_cast<size_t>(max);
    if (k > 0) {
      std::memcpy(buf, data_.data() + dataAt_, k);
      dataAt_ += k;
      // What was taken goes, or a receiver that never lets the reader
      // catch up would grow the buffer by all it ever sent.
      if (dataAt_ == data_.size()) {
        data_.clear(), dataAt_ = 0;
      } else if (dataAt_ >= kCompactAt) {
        data_.erase(0, dataAt_), dataAt_ = 0;
      }
      return static_cast<int>(k);
    }
    if (lost_) {
      *err = ECONNRESET;
      return -1;
    }
    return 0;
  }

  // The receiver is gpsd's: commands for it are not sent.
  int write(const uint8_t*, int n, int*) override {
    notePortForExit(portName(port_) + " (" + path_ +
                    "): commands to the GPS receiver need a direct port; gpsd does not pass them");
    return n;
  }
  int outQueue() override { return 0; }
  int setLine(const LineSettings&) override { return 0; }  // gpsd sets the receiver's line
  void flushInput() override {
    data_.clear();
    dataAt_ = 0;
  }
  void flushOutput() override {}
  int dsr() override { return -1; }

 private:
  int port_;
  std::string path_;
  gps_data_t gps_{};
  bool open_ = false;
  bool lost_ = false;
  std::string data_;
  size_t dataAt_ = 0;
  static constexpr size_t kCompactAt = 8192;
};

}  // namespace

bool isNetPath(const char* path) {
  return path != nullptr && std::strstr(path, "://") != nullptr;
}

std::string netPathProblem(const char* path) {
  NetAddress a;
  std::string why;
  return parsePath(path, &a, &why) ? std::string() : why;
}

SerialDevice* openNetSerial(int port, const char* path, int* sysErrno) {
  NetAddress a;
  std::string why;
  if (!parsePath(path, &a, &why)) {
    *sysErrno = EINVAL;
    return nullptr;
  }
  int err = 0;
  const int fd = connectTo(a, &err);
  if (fd < 0) {
    *sysErrno = err;
    return nullptr;
  }
  if (a.scheme != "gpsd") return new NetSerial(port, fd, a.scheme == "rfc2217", path);
  // libgps makes its own connection; this one said, within the time-out,
  // that gpsd is there, so libgps's (which has no time-out) is quick.
  ::close(fd);
  auto* dev = new GpsdSerial(port, path);
  const int e = dev->open(a);
  if (e != 0) {
    delete dev;
    *sysErrno = e;
    return nullptr;
  }
  return dev;
}

}  // namespace tty

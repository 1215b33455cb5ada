// The serial communications kit over the machine's serial devices.
//
// Each open port is an event source of the events wait: every wait moves
// what the device received into the port's receive ring and what the ring
// of the transmit side holds out to the device, so the rings fill and drain
// as the old kit's did under interrupt.  A read that has to wait blocks in
// the events wait until its time-out, counted in BIOS ticks from the call.
//
// A device with a descriptor costs a system call at every look, and the
// logger looks at its ports several times a pass.  So it is read when the
// wait's poll() said it has input, or when nobody has looked for a couple
// of milliseconds; written when the ring holds bytes and the device did not
// refuse the last ones (then again once poll() says it takes more); its
// output queue counted (TIOCOUTQ) when the kit is asked for it, after a
// write and while that queue was last seen draining.  Bytes put one by one
// collect in the ring and go to the device in one write: when the ring is
// full, at the next look at the port (every wait, every other call of the
// kit on it) and at its close.
#include "platform/serialkit.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/comports.h"
#include "platform/machine.h"
#include "platform/platform_internal.h"
#include "platform/serialdev.h"

const long kSpeedTable[SPEED_CODES] = {110,  150,  300,   600,   1200,  2400,
                                       4800, 9600, 19200, 38400, 57600, 115200};

namespace {

constexpr int kPorts = COM_PORT_COUNT;
// How often the wheel's DSR level is sampled where the device cannot count
// edges itself: a pulse is some 10 ms at walking pace.
constexpr int64_t kDsrSampleMs = 3;
// A device with a descriptor that poll() did not report readable is read
// again after this long: a kit call sees what arrived up to this long ago,
// and what came since ends the next wait at once.  Every loop waits between
// its looks, so a look the wait did not announce finds nothing but after a
// long pause (a slow disk sync): it was a read in vain a few times a second.
constexpr int64_t kLookAgainMs = 100;
// At most this many reads of 512 bytes a look (the ring holds 1024).
constexpr int kReadsPerLook = 16;

bool isLineEnd(uint8_t b) {
  return b == '\r' || b == '\n' || b == 0;
}

// A fixed-size ring; a byte for a full ring is dropped, as the old kit's
// receive interrupt dropped it.
class Ring {
 public:
  void reset(size_t capacity) {
    buf_.assign(capacity, 0);
    head_ = count_ = 0;
  }
  size_t size() const { return count_; }
  size_t capacity() const { return buf_.size(); }
  size_t room() const { return buf_.size() - count_; }
  bool empty() const { return count_ == 0; }
  bool push(uint8_t b) {
    if (count_ == buf_.size()) return false;
    buf_[(head_ + count_) % buf_.size()] = b;
    count_++;
    return true;
  }
  uint8_t front() const { return buf_[head_]; }
  uint8_t pop() {
    const uint8_t b = buf_[head_];
    head_ = (head_ + 1) % buf_.size();
    count_--;
    return b;
  }
  // The bytes from the front that lie in one piece of the buffer.
  size_t contiguous() const { return count_ < buf_.size() - head_ ? count_ : buf_.size() - head_; }
  const uint8_t* data() const { return buf_.data() + head_; }
  void drop(size_t n) {
    head_ = (head_ + n) % buf_.size();
    count_ -= n;
  }
  void clear() { head_ = count_ = 0; }
  // Takes back the bytes after the last line end (all of them when there
  // is none): the beginning of a line that is losing its rest.  Returns how
  // many went.
  size_t dropOpenLine() {
    size_t n = 0;
    while (count_ > 0 && !isLineEnd(buf_[(head_ + count_ - 1) % buf_.size()])) {
      count_--;
      n++;
    }
    return n;
  }

 private:
  std::vector<uint8_t> buf_;
  size_t head_ = 0, count_ = 0;
};

int64_t nowMs() {
  return machine().monotonicMs();
}

// BIOS ticks (18.2 a second) to milliseconds, rounded up: a time-out never
// ends before its last tick.
int64_t ticksToMs(int ticks) {
  if (ticks <= 0) return 0;
  return (static_cast<int64_t>(ticks) * 10000 + 181) / 182;
}

// A port whose device went away and has not opened since: a network port
// that will not connect again has lost its link, whatever the system says.
bool linkDropped[COM_PORT_COUNT] = {};

bool networkErrno(int err) {
  switch (err) {
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EADDRNOTAVAIL:
    case EPIPE:
      return true;
    default:
      return false;
  }
}

// The short reason shown on the screen, at most 20 characters.
std::string shortReason(int port, int err) {
  const char* what = "cannot open";
  if (linkDropped[port] && networkErrno(err)) err = ECONNRESET;
  switch (err) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
      what = "link lost";
      break;
    case ECONNREFUSED:
      what = "refused";
      break;
    case ETIMEDOUT:
      what = "no answer";
      break;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
      what = "no route";
      break;
    case EADDRNOTAVAIL:
      what = "unknown host";
      break;
    case EACCES:
    case EPERM:
      what = "no permission";
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:  // a /dev/ttyS node with no UART behind it
      what = "no device";
      break;
    case EBUSY:
    case EWOULDBLOCK:
      what = "port busy";
      break;
    case ENOTTY:
    case EINVAL:
      what = "not a port";
      break;
    default:
      break;
  }
  char text[32];
  std::snprintf(text, sizeof text, " COM%d: %s", port + 1, what);
  text[20] = '\0';
  return text;
}

class Port : public EventSource {
 public:
  Port(int num, size_t rxSize, size_t txSize) : num_(num) {
    rx_.reset(rxSize);
    tx_.reset(txSize);
  }
  ~Port() override { closeDevice(); }

  // Opens the device; false (with the errno kept) when it does not open.
  bool openDevice() {
    closeDevice();
    clearError();
    lost_ = false;
    int err = 0;
    SerialDevice* d = machine().openSerial(num_, comPortPath(num_), &err);
    if (d == nullptr) {
      openErrno_ = err ? err : ENODEV;
      return false;
    }
    dev_.reset(d);
    openErrno_ = 0;
    cheap_ = d->fd() < 0;
    readable_ = true;
    full_ = false;
    lastOutQueue_ = 0;
    reg_ = SourceRegistration(machine(), *this);
    if (haveLine_) dev_->setLine(line_);
    return true;
  }
  void closeDevice() {
    stopWatch();
    reg_.release();
    dev_.reset();
  }

  int num() const { return num_; }
  SerialDevice* dev() const { return dev_ && !lost_ ? dev_.get() : nullptr; }
  bool lost() const { return lost_; }
  int openErrno() const { return openErrno_; }
  int lostErrno() const { return lostErrno_; }

  // ---- EventSource ----
  int pollFd() const override { return dev() ? dev_->fd() : -1; }
  bool wantsWrite() const override { return dev() && !tx_.empty(); }
  bool ready() const override { return !rx_.empty(); }
  // The fine wake-up is for a queue on its way out; one seen empty (or
  // never asked about) wakes nothing.
  int64_t wakeInUs() const override { return dev() && lastOutQueue_ > 0 ? dev_->wakeInUs() : -1; }
  void polled(bool readable, bool writable) override {
    readable_ = readable;
    if (writable) full_ = false;
    lastLookMs_ = nowMs();
  }
  int64_t wakeAt() const override {
    if (!dev()) return -1;
    int64_t at = dev_->wakeAt();
    if (watch_ == DSR_WATCH_POLL && (at < 0 || nextSample_ < at)) at = nextSample_;
    return at;
  }
  bool pump() override { return pumpPort(false); }

  // One look at the device; askQueue counts its output queue whatever was
  // seen of it before (BytesInTransmitBuffer).
  bool pumpPort(bool askQueue) {
    SerialDevice* d = dev();
    if (!d) return false;
    bool moved = false;
    int err = 0;
    const int64_t now = nowMs();
    const bool stale = cheap_ || now - lastLookMs_ >= kLookAgainMs;
    // Everything the device holds: what does not fit is dropped.
    if (readable_ || stale) {
      uint8_t buf[512];
      // A bounded share a look: a device that never runs dry (a flood)
      // must not hold the loop from its keys; what is left stays readable
      // for the next look.
      for (int reads = 0; reads < kReadsPerLook; ++reads) {
        const int n = d->read(buf, sizeof buf, &err);
        if (n < 0) {
          loseDevice(err);
          return true;
        }
        if (n > 0) moved = true;
        for (int i = 0; i < n; ++i) receive(buf[i]);
        if (n < static_cast<int>(sizeof buf)) break;
      }
      readable_ = false;
      lastLookMs_ = now;
    }
    // As much of the transmit ring as the device takes.
    bool wrote = false;
    if (!tx_.empty() && (!full_ || stale)) {
      const int w = pumpOut(&wrote);
      if (w < 0) {
        loseDevice(-w);
        return true;
      }
      moved |= wrote;
    }
    if (askQueue || wrote || lastOutQueue_ > 0) {
      const int q = d->outQueue();
      if (q != lastOutQueue_) {
        lastOutQueue_ = q;
        moved = true;
      }
    }
    // The wheel.
    if (watch_ == DSR_WATCH_POLL) {
      if (now >= nextSample_) {
        const int level = d->dsr() == 1 ? 1 : 0;
        if (level && !lastLevel_) {
          edges_++;
          moved = true;
        }
        lastLevel_ = level;
        nextSample_ = now + kDsrSampleMs;
      }
    } else if (watch_ == DSR_WATCH_NOTIFY) {
      const int e = d->takeDsrEdges();
      if (e > 0) {
        edges_ += e;
        moved = true;
      }
    }
    return moved;
  }

  // The transmit ring into the device, as far as it takes it: 0, or minus
  // the errno of a failed write (the caller loses the device).  *wrote
  // when any byte went.
  int pumpOut(bool* wrote) {
    SerialDevice* d = dev();
    if (!d) return 0;
    while (!tx_.empty()) {
      int err = 0;
      const int offered = static_cast<int>(tx_.contiguous());
      const int n = d->write(tx_.data(), offered, &err);
      if (n < 0) return -(err ? err : EIO);
      if (n > 0) {
        tx_.drop(static_cast<size_t>(n));
        *wrote = true;
      }
      if (n < offered) {
        // Its queue is full: poll() says when it takes more.
        full_ = !cheap_;
        break;
      }
    }
    return 0;
  }
  // Before the line changes or the port closes: what the ring holds goes to
  // the device under the settings it was put under.
  void sendQueued() {
    bool wrote = false;
    const int w = tx_.empty() ? 0 : pumpOut(&wrote);
    if (w < 0) loseDevice(-w);
  }

  // ---- kit operations ----
  // A received byte into the ring.  A byte that does not fit leaves a hole
  // in its line, and a line with a hole must never reach a reader as a line
  // (the pieces either side of it would make a reading of values nobody
  // sent): the line's beginning is taken back out of the ring and
  // everything up to its end is dropped too.  Readers see whole lines only,
  // and fewer of them.  Lines are taken again from a line's start once a
  // quarter of the ring is free: a reader that keeps falling behind loses
  // whole runs of lines, not every other line's beginning.
  void receive(uint8_t b) {
    if (discarding_) {
      if (!atLineEnd_ || rx_.room() < rx_.capacity() / 4) {
        overflow_++;
        atLineEnd_ = isLineEnd(b);
        return;
      }
      discarding_ = false;
    }
    if (rx_.push(b)) return;
    overflow_ += 1 + static_cast<long>(rx_.dropOpenLine());
    overflows_++;
    discarding_ = true;
    atLineEnd_ = isLineEnd(b);
  }
  // Emptied by a flush: what comes next starts afresh.
  void clearReceived() {
    rx_.clear();
    discarding_ = false;
  }
  Ring& rx() { return rx_; }
  Ring& tx() { return tx_; }
  int64_t timeoutMs() const { return ticksToMs(timeoutTicks_); }
  void setTimeoutTicks(int t) { timeoutTicks_ = t < 0 ? 0 : t; }
  long overflow() const { return overflow_; }
  long overflows() const { return overflows_; }
  int setLine(const LineSettings& s) {
    sendQueued();
    if (SerialDevice* d = dev()) {
      const int err = d->setLine(s);
      if (err != 0) return err;
    }
    line_ = s;
    haveLine_ = true;
    return 0;
  }
  const LineSettings& line() const { return line_; }
  // The device's output queue as the last count saw it.
  int outQueue() const { return dev() ? lastOutQueue_ : 0; }
  void flushInput() {
    SerialDevice* d = dev();
    if (!d) return;
    d->flushInput();
    // Emptied just now: no read needed to know it.
    if (!cheap_) {
      readable_ = false;
      lastLookMs_ = nowMs();
    }
  }
  void flushOutput() {
    tx_.clear();
    full_ = false;
    if (SerialDevice* d = dev()) d->flushOutput();
  }

  void startWatch() {
    watchWanted_ = true;
    stopWatch();
    edges_ = 0;
    SerialDevice* d = dev();
    if (!d) return;
    watch_ = d->startDsrWatch();
    if (watch_ == DSR_WATCH_POLL) {
      lastLevel_ = d->dsr() == 1 ? 1 : 0;
      nextSample_ = nowMs() + kDsrSampleMs;
    } else if (watch_ == DSR_WATCH_NOTIFY) {
      if (EventSource* w = d->dsrWakeSource()) wakeReg_ = SourceRegistration(machine(), *w);
    }
  }
  void stopWatch() {
    wakeReg_.release();
    if (watch_ != DSR_WATCH_NONE && dev_) dev_->stopDsrWatch();
    watch_ = DSR_WATCH_NONE;
  }
  // The watch asked for, whether or not the device could give it (a lost
  // device stops it; a pty has none).
  bool watchWanted() const { return watchWanted_; }
  void endWatch() {
    watchWanted_ = false;
    stopWatch();
  }
  int takeEdges() {
    pump();
    const int e = edges_;
    edges_ = 0;
    return e;
  }

 protected:
  void onFail() override {
    // The wait saw the descriptor hang up before a read did.
    if (!lost_) loseDevice(errorErrno());
  }

 private:
  void loseDevice(int err) {
    lost_ = true;
    linkDropped[num_] = true;
    lostErrno_ = err ? err : EIO;
    fail(lostErrno_ == EIO ? SOURCE_HANGUP : SOURCE_IO_ERROR, lostErrno_);
    stopWatch();
  }

  int num_;
  std::unique_ptr<SerialDevice> dev_;
  SourceRegistration reg_;
  SourceRegistration wakeReg_;
  Ring rx_, tx_;
  int timeoutTicks_ = KIT_DEFAULT_TIMEOUT_TICKS;
  LineSettings line_;
  bool haveLine_ = false;
  bool lost_ = false;
  int openErrno_ = 0;
  int lostErrno_ = 0;
  long overflow_ = 0;        // bytes lost to a full receive ring, with their lines
  long overflows_ = 0;       // times it was full
  bool discarding_ = false;  // the rest of a line that lost bytes is dropped
  bool atLineEnd_ = false;   // and the last byte dropped ended a line
  int lastOutQueue_ = 0;   // the device's output queue when last counted
  bool cheap_ = false;     // no descriptor (the fake machine): looking is free
  bool readable_ = true;   // poll() said input waits, not yet read
  bool full_ = false;      // the device refused bytes; poll() has not said it takes more
  int64_t lastLookMs_ = 0; // the last poll() or read of the descriptor
  DsrWatchKind watch_ = DSR_WATCH_NONE;
  bool watchWanted_ = false;
  int edges_ = 0;
  int lastLevel_ = 0;
  int64_t nextSample_ = 0;
};

std::unique_ptr<Port> ports[kPorts];
std::string reasons[kPorts];
// Receive overflows of every port since the program started, whatever
// opened and closed it: bytes lost and how often.
long lostTotal[kPorts] = {};
long overflowsTotal[kPorts] = {};

// A port going away adds its overflows to the program's.
void addOverflows(int port) {
  if (Port* p = ports[port].get()) {
    lostTotal[port] += p->overflow();
    overflowsTotal[port] += p->overflows();
  }
}
std::vector<std::string> exitLines;
std::string exitText;

Port* find(int port) {
  if (port < 0 || port >= kPorts) return nullptr;
  return ports[port].get();
}

void noteForExit(const std::string& line) {
  for (const std::string& l : exitLines)
    if (l == line) return;
  exitLines.push_back(line);
}

// What would let the user open a device refused for want of permission.
// The serial ports' group (dialout on most systems) opens a port the group
// may read and write; a device only its owner may open (another user's
// pty) no group membership gives.  A device that cannot be looked at gets
// the usual advice.
std::string permissionHint(const char* path) {
  std::string groupName = "dialout";
  struct stat st {};
  if (::stat(path, &st) == 0) {
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
      const passwd* owner = getpwuid(st.st_uid);
      return std::string("; the device belongs to another user") +
             (owner ? std::string(" (") + owner->pw_name + ")" : std::string());
    }
    if (const struct group* g = getgrgid(st.st_gid)) groupName = g->gr_name;
  }
  return "; add the user to the " + groupName + " group (sudo usermod -aG " + groupName +
         " $USER) and log in again";
}

void noteOpenFailure(int port, int err) {
  std::string line = std::string("COM") + std::to_string(port + 1) + " (" + comPortPath(port) +
                     "): " + std::strerror(err);
  if (err == EACCES || err == EPERM)
    line += permissionHint(comPortPath(port));
  else if (err == EBUSY || err == EWOULDBLOCK)
    line += ": another program has it open";
  noteForExit(line);
}

}  // namespace

int InitializePort(int port, int, unsigned, int, int, int, unsigned rxSize, unsigned txSize, int) {
  if (port < 0 || port >= kPorts) return KIT_BAD_PORT;
  if (rxSize == 0 || txSize == 0) return KIT_BAD_ARGUMENT;
  if (Port* p = find(port)) {
    if (p->dev() != nullptr) return KIT_ALREADY_OPEN;
    // Failed before, or its device went: try it again, as a fresh port.
    if (p->lost())
      noteForExit(std::string("COM") + std::to_string(port + 1) + " (" + comPortPath(port) +
                  "): device lost: " + std::strerror(p->lostErrno()));
    addOverflows(port);
    ports[port].reset();
  }
  ports[port] = std::make_unique<Port>(port, rxSize, txSize);
  Port* p = ports[port].get();
  if (!p->openDevice()) {
    reasons[port] = shortReason(port, p->openErrno());
    noteOpenFailure(port, p->openErrno());
    return KIT_OPEN_FAILED;
  }
  reasons[port].clear();
  linkDropped[port] = false;
  return KIT_OK;
}

int SetPortCharacteristics(int port, int speed, int parity, int dataBits, int stopBits, int) {
  Port* p = find(port);
  if (!p) return KIT_NOT_OPEN;
  if (speed < 0 || speed >= SPEED_CODES || parity < 0 || parity > 2 || dataBits < 0 ||
      dataBits > 3 || stopBits < 0 || stopBits > 1)
    return KIT_BAD_ARGUMENT;
  LineSettings s;
  s.baud = kSpeedTable[speed];
  s.parity = parity;
  s.dataBits = dataBits + 5;
  s.stopBits = stopBits + 1;
  if (p->lost()) return KIT_LOST;
  return p->setLine(s) == 0 ? KIT_OK : KIT_REFUSED;
}

int UnInitializePort(int port) {
  if (!find(port)) return KIT_NOT_OPEN;
  if (ports[port]->lost())
    noteForExit(std::string("COM") + std::to_string(port + 1) + " (" + comPortPath(port) +
                "): device lost: " + std::strerror(ports[port]->lostErrno()));
  ports[port]->sendQueued();
  addOverflows(port);
  ports[port].reset();
  return KIT_OK;
}

int CdrvSetTimerResolution(int port, int) {
  return find(port) ? KIT_OK : KIT_NOT_OPEN;
}

int SetTimeout(int port, int ticks) {
  Port* p = find(port);
  if (!p) return KIT_NOT_OPEN;
  p->setTimeoutTicks(ticks);
  return KIT_OK;
}

int BytesInReceiveBuffer(int port) {
  Port* p = find(port);
  if (!p) return 0;
  p->pump();
  return static_cast<int>(p->rx().size());
}

int FlushReceiveBuffer(int port) {
  Port* p = find(port);
  if (!p) return KIT_NOT_OPEN;
  p->flushInput();
  p->pump();  // whatever the device still held
  p->clearReceived();
  return KIT_OK;
}

int GetString(int port, int max, char* buf) {
  return GetLine(port, max, buf, nullptr);
}

int GetLine(int port, int max, char* buf, bool* ended) {
  if (ended != nullptr) *ended = false;
  if (buf == nullptr || max <= 0) return 0;
  buf[0] = '\0';
  Port* p = find(port);
  if (!p || max == 1) return 0;
  const int64_t deadline = nowMs() + p->timeoutMs();
  Ring& rx = p->rx();
  int n = 0;
  for (;;) {
    if (rx.empty()) p->pump();
    while (!rx.empty()) {
      const uint8_t c = rx.pop();
      const bool end = c == '\r' || c == '\n' || c == 0;
      if (end && n == 0) continue;  // line ends and NULs before the text
      if (end) {
        buf[n] = '\0';
        if (ended != nullptr) *ended = true;
        return n;
      }
      buf[n++] = static_cast<char>(c);
      if (n >= max - 1) {
        buf[n] = '\0';
        return n;
      }
    }
    if (nowMs() >= deadline) break;
    waitUntil([p] { return p->ready(); }, deadline);
  }
  buf[n] = '\0';
  return n;
}

int GetByte(int port) {
  Port* p = find(port);
  if (!p) return -1;
  // A byte already received is taken without a look at the clock.
  if (!p->rx().empty()) return p->rx().pop();
  const int64_t deadline = nowMs() + p->timeoutMs();
  for (;;) {
    if (p->rx().empty()) p->pump();
    if (!p->rx().empty()) return p->rx().pop();
    if (nowMs() >= deadline) return -1;
    waitUntil([p] { return p->ready(); }, deadline);
  }
}

int IsDsr(int port) {
  Port* p = find(port);
  SerialDevice* d = p ? p->dev() : nullptr;
  return d && d->dsr() == 1 ? 1 : 0;
}

int PutByte(int port, int byte) {
  Port* p = find(port);
  if (!p) return -1;
  Ring& tx = p->tx();
  if (tx.room() == 0) {
    p->pump();
    // A full ring gets the port's time-out to drain before the byte is
    // refused, so a caller that repeats a refused byte does not spin.
    if (tx.room() == 0 && p->dev())
      waitUntil([p] { return p->tx().room() > 0 || !p->dev(); }, nowMs() + p->timeoutMs());
    if (tx.room() == 0) return -1;
  }
  // It goes with the next look at the port: a sender of many bytes makes
  // one write of them, not one each.
  tx.push(static_cast<uint8_t>(byte));
  return 0;
}

int PutString(int port, const char* text) {
  Port* p = find(port);
  if (!p) return KIT_NOT_OPEN;
  if (portLost(port)) return KIT_LOST;
  int result = KIT_OK;
  for (const char* s = text; s && *s; ++s)
    if (PutByte(port, static_cast<unsigned char>(*s)) != 0) result = KIT_REFUSED;
  p->pump();  // a command goes out at once, in one piece
  return result;
}

int SetBaud(int port, int speedCode) {
  Port* p = find(port);
  if (!p) return KIT_NOT_OPEN;
  if (speedCode < 0 || speedCode >= SPEED_CODES) return KIT_BAD_ARGUMENT;
  if (p->lost()) return KIT_LOST;
  LineSettings s = p->line();
  s.baud = kSpeedTable[speedCode];
  return p->setLine(s) == 0 ? KIT_OK : KIT_REFUSED;
}

int BytesInTransmitBuffer(int port) {
  Port* p = find(port);
  if (!p) return 0;
  p->pumpPort(true);
  return static_cast<int>(p->tx().size()) + p->outQueue();
}

int FlushTransmitBuffer(int port) {
  Port* p = find(port);
  if (!p) return KIT_NOT_OPEN;
  p->flushOutput();
  return KIT_OK;
}

const char* portErrorReason(int port) {
  if (port < 0 || port >= kPorts) return "";
  return reasons[port].c_str();
}

bool portLost(int port) {
  Port* p = find(port);
  return p && p->lost();
}

void SetDsrWatch(int port, int on) {
  Port* p = find(port);
  if (!p) return;
  if (on)
    p->startWatch();
  else
    p->endWatch();
}

int DsrWatchOn(int port) {
  Port* p = find(port);
  return p && p->watchWanted() ? 1 : 0;
}

int TakeDsrEdges(int port) {
  Port* p = find(port);
  return p ? p->takeEdges() : 0;
}

long receiveOverflow(int port) {
  Port* p = find(port);
  return p ? p->overflow() : 0;
}

void closeAllPorts() {
  for (int i = 0; i < kPorts; ++i)
    if (ports[i]) UnInitializePort(i);
}

const char* portErrorsAtExit() {
  exitText.clear();
  for (const std::string& l : exitLines) exitText += l + "\n";
  for (int i = 0; i < kPorts; ++i) {
    long lost = lostTotal[i], times = overflowsTotal[i];
    if (Port* p = find(i)) {
      lost += p->overflow();
      times += p->overflows();
    }
    if (times == 0) continue;
    exitText += "COM" + std::to_string(i + 1) + " (" + comPortPath(i) +
                "): the receive buffer was full " + std::to_string(times) +
                (times == 1 ? " time: " : " times: ") + std::to_string(lost) +
                " bytes dropped with the lines they belonged to\n";
  }
  return exitText.c_str();
}

void notePortForExit(const std::string& line) {
  noteForExit(line);
}

void resetSerialKit() {
  for (auto& p : ports) p.reset();
  for (bool& d : linkDropped) d = false;
  for (long& n : lostTotal) n = 0;
  for (long& n : overflowsTotal) n = 0;
  for (auto& r : reasons) r.clear();
  exitLines.clear();
  exitText.clear();
}

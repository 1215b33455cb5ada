// The fake machine's serial devices: scripted arrivals, DSR levels and
// presence at virtual times, a transmit side paced at the line rate.
#include <cerrno>
#include <cstring>

#include "platform/fake/fake_machine.h"

namespace {

int64_t bitsPerByte(const LineSettings& s) {
  // The extra 1 is the start bit. With 8 data bits, no parity and 1 stop bit a byte takes 1 + 8 +
  // 0 + 1 = 10 bit times.
  return 1 + s.dataBits + (s.parity != 0 ? 1 : 0) + s.stopBits;
}

}  // namespace

// ---- the script ----

void FakePort::bytesAt(int64_t atMs, const std::string& bytes) {
  if (!bytes.empty()) arrivals_.emplace(atMs < 0 ? 0 : atMs, bytes);
}

void FakePort::lineEvery(int64_t firstMs, int64_t everyMs, int count, const std::string& bytes) {
  // A step of at least 1 ms keeps the repeats at distinct, rising times.
  if (everyMs < 1) everyMs = 1;
  for (int i = 0; i < count; ++i) bytesAt(firstMs + everyMs * i, bytes);
}

void FakePort::dsrAt(int64_t atMs, bool high) {
  dsr_[atMs < 0 ? 0 : atMs] = high;
}

void FakePort::pulseAt(int64_t atMs, int64_t widthMs) {
  dsrAt(atMs, true);
  // The low must fall on a later key than the high, or it would overwrite it in dsr_ and the pulse
  // would vanish.
  dsrAt(atMs + (widthMs < 1 ? 1 : widthMs), false);
}

void FakePort::vanishAt(int64_t atMs) {
  presence_[atMs < 0 ? 0 : atMs] = false;
}
void FakePort::returnAt(int64_t atMs) {
  presence_[atMs < 0 ? 0 : atMs] = true;
}

std::string FakePort::takeSent() {
  std::string s;
  s.swap(sent_);
  return s;
}

int64_t FakePort::now() const {
  // Reads mono_ directly, since monotonicMs() would count as an idle poll towards BusyLoop.
  return machine_ ? machine_->mono_ : 0;
}

bool FakePort::presentAt(int64_t t) const {
  // The last event at or before t decides. With a vanish at 5000 and a return at 9000, the device
  // is there at 4999, gone from 5000 to 8999 and back at 9000.
  auto it = presence_.upper_bound(t);
  if (it == presence_.begin()) return true;
  return std::prev(it)->second;
}

bool FakePort::present() const {
  return presentAt(now());
}

int FakePort::levelAt(int64_t t) const {
  if (!modemLines) return 0;
  auto it = dsr_.upper_bound(t);
  if (it == dsr_.begin()) return 0;
  return std::prev(it)->second ? 1 : 0;
}

int FakePort::dsrLevel() const {
  return levelAt(now());
}

int FakePort::risingEdges(int64_t after, int64_t upTo) const {
  int n = 0;
  int level = levelAt(after);
  for (auto it = dsr_.upper_bound(after); it != dsr_.end() && it->first <= upTo; ++it) {
    // Only a change from low to high counts, so scripting high twice in a row gives one edge.
    if (it->second && !level) n++;
    level = it->second ? 1 : 0;
  }
  return n;
}

void FakePort::settle() {
  const int64_t nowUs = now() * 1000;
  while (!outgoing_.empty() && outgoing_.front().first <= nowUs) {
    const auto [atUs, byte] = outgoing_.front();
    // The byte is off the queue and in sent_ before onSent runs, so the hook sees both up to date.
    outgoing_.pop_front();
    sent_.push_back(static_cast<char>(byte));
    if (onSent) onSent((atUs + 999) / 1000, byte);
  }
}

int FakePort::outQueue() const {
  const int64_t nowUs = now() * 1000;
  int n = 0;
  for (const auto& o : outgoing_)
    if (o.first > nowUs) n++;
  return n;
}

// ---- the device the kit opens ----

class FakeSerialDevice : public SerialDevice {
 public:
  FakeSerialDevice(FakePort& p) : port_(p), openedAt_(p.now()), watchFrom_(p.now()) {
    // Only the destructor takes this back, so openSerial answers EBUSY until the device is
    // deleted.
    port_.openHandles_++;
    // Nothing of what went by before the port was open is heard.
    port_.arrivals_.erase(port_.arrivals_.begin(), port_.arrivals_.lower_bound(openedAt_));
  }
  ~FakeSerialDevice() override {
    port_.openHandles_--;
    // What was queued still leaves, at its own times, as a real port's
    // close lets its output drain.
    while (!port_.outgoing_.empty()) {
      const auto [atUs, byte] = port_.outgoing_.front();
      port_.outgoing_.pop_front();
      port_.sent_.push_back(static_cast<char>(byte));
      if (port_.onSent) port_.onSent((atUs + 999) / 1000, byte);
    }
  }

  // Gone once the device vanished after this handle was opened.
  bool dead() const {
    // Looks for a vanish since opening, not at the present state, so a later returnAt does not
    // revive this handle.
    for (auto it = port_.presence_.upper_bound(openedAt_);
         it != port_.presence_.end() && it->first <= port_.now(); ++it)
      if (!it->second) return true;
    return false;
  }

  int read(uint8_t* buf, int max, int* err) override {
    port_.settle();
    if (dead()) {
      *err = EIO;
      return -1;
    }
    int n = 0;
    const int64_t t = port_.now();
    while (n < max && !port_.arrivals_.empty() && port_.arrivals_.begin()->first <= t) {
      std::string& s = port_.arrivals_.begin()->second;
      const int take = static_cast<int>(s.size()) < max - n ? static_cast<int>(s.size()) : max - n;
      std::memcpy(buf + n, s.data(), static_cast<size_t>(take));
      n += take;
      // A chunk that does not fit keeps its tail for the next read: "ABCDEF" with max 4 gives
      // "ABCD" and leaves "EF".
      if (take == static_cast<int>(s.size()))
        port_.arrivals_.erase(port_.arrivals_.begin());
      else
        s.erase(0, static_cast<size_t>(take));
    }
    return n;
  }

  int write(const uint8_t* buf, int n, int* err) override {
    port_.settle();
    if (dead()) {
      *err = EIO;
      return -1;
    }
    const int room = port_.outCapacity - port_.outQueue();
    // A full queue shortens the write, down to 0 bytes; that is not an error.
    const int take = n < room ? n : (room > 0 ? room : 0);
    const int64_t byteUs = bitsPerByte(port_.line_) * 1000000 / port_.line_.baud;
    int64_t at = port_.lastDepartureUs_;
    // An idle line starts from now, a busy one after its last queued byte. At 9600 baud and 10
    // bits a byte takes 1041 us, so three bytes written at time 0 leave at 1041, 2082 and 3123 us.
    if (at < port_.now() * 1000) at = port_.now() * 1000;
    for (int i = 0; i < take; ++i) {
      at += byteUs;
      port_.outgoing_.emplace_back(at, buf[i]);
    }
    port_.lastDepartureUs_ = at;
    if (take > 0) port_.writes_++;
    return take;
  }

  int outQueue() override {
    port_.settle();
    return port_.outQueue();
  }

  int setLine(const LineSettings& s) override {
    // A refused rate leaves the previous settings in force and out of the history.
    if (s.baud > port_.maxBaud || s.baud <= 0) return EINVAL;
    port_.line_ = s;
    port_.lineHistory_.push_back(s);
    return 0;
  }

  void flushInput() override {
    const int64_t t = port_.now();
    port_.arrivals_.erase(port_.arrivals_.begin(), port_.arrivals_.upper_bound(t));
  }
  void flushOutput() override {
    const int64_t nowUs = port_.now() * 1000;
    // Departure times rise through the queue, so popping from the back stops at the first byte
    // that has already left; settle() still delivers that one.
    while (!port_.outgoing_.empty() && port_.outgoing_.back().first > nowUs)
      port_.outgoing_.pop_back();
    port_.lastDepartureUs_ = port_.outgoing_.empty() ? 0 : port_.outgoing_.back().first;
  }

  int dsr() override {
    if (!port_.modemLines) return -1;
    return port_.levelAt(port_.now());
  }

  DsrWatchKind startDsrWatch() override {
    if (!port_.modemLines) return DSR_WATCH_NONE;
    // When the port does not count edges this stays false: takeDsrEdges then returns 0 and wakeAt
    // offers no DSR changes.
    watching_ = port_.countsEdges;
    watchFrom_ = port_.now();
    return port_.countsEdges ? DSR_WATCH_NOTIFY : DSR_WATCH_POLL;
  }
  void stopDsrWatch() override { watching_ = false; }
  int takeDsrEdges() override {
    if (!watching_) return 0;
    const int64_t t = port_.now();
    const int n = port_.risingEdges(watchFrom_, t);
    // Each call covers the time after the last one up to now, so no edge is counted twice.
    watchFrom_ = t;
    return n;
  }

  int64_t wakeAt() const override {
    int64_t at = -1;
    auto consider = [&at](int64_t t) {
      if (t >= 0 && (at < 0 || t < at)) at = t;
    };
    if (!port_.arrivals_.empty()) consider(port_.arrivals_.begin()->first);
    // Rounded up, as in settle(): a byte leaving at 1041 us wakes the wait at 2 ms, whereas at 1
    // ms it would not be due yet.
    if (!port_.outgoing_.empty()) consider((port_.outgoing_.front().first + 999) / 1000);
    // The moment the device goes, so the loss is seen when it happens.
    for (auto it = port_.presence_.upper_bound(openedAt_); it != port_.presence_.end(); ++it)
      if (!it->second) {
        if (it->first > port_.now() || !dead()) consider(it->first);
        break;
      }
    if (watching_) {
      // Either change of level wakes the wait, and it stays due until takeDsrEdges moves
      // watchFrom_ past it.
      auto it = port_.dsr_.upper_bound(watchFrom_);
      if (it != port_.dsr_.end()) consider(it->first);
    }
    return at;
  }

 private:
  FakePort& port_;
  int64_t openedAt_;
  int64_t watchFrom_;
  bool watching_ = false;
};

FakePort& FakeMachine::port(int n) {
  if (n < 0 || n > 3) n = 0;
  return ports_[n];
}

SerialDevice* FakeMachine::openSerial(int port, const char* path, int* sysErrno) {
  if (port < 0 || port > 3) {
    *sysErrno = ENODEV;
    return nullptr;
  }
  FakePort& p = ports_[port];
  p.machine_ = this;
  // Absence is checked first, so a vanished device gives ENOENT whatever openErrno holds.
  if (!p.present()) {
    *sysErrno = ENOENT;
    return nullptr;
  }
  if (p.openErrno != 0) {
    *sysErrno = p.openErrno;
    return nullptr;
  }
  if (p.openHandles_ > 0) {  // held by another opener, as flock would say
    *sysErrno = EBUSY;
    return nullptr;
  }
  p.path_ = path ? path : "";
  p.opens_++;
  p.line_ = LineSettings{};
  return new FakeSerialDevice(p);
}

// The fake machine: the console's own cell buffer read back by tests,
// scripted keys, a virtual clock that jumps to the next event, a temp
// directory as the disk.
#include "platform/fake/fake_machine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/console.h"
#include "platform/events.h"
#include "platform/graphics.h"
#include "platform/platform_internal.h"

const Key up(72, true), down(80, true), left(75, true), right(77, true);
const Key f1(59, true), f2(60, true), f3(61, true), f4(62, true), f5(63, true);
const Key del(83, true), altF1(0x68, true), ctrlF5(0x62, true);
const Key enter(13), esc(27), backspace(8);

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// A program that has waited this long with nothing left in the script is
// idling on a timer and would never return.
constexpr int64_t kIdleLimitMs = 3600LL * 1000;

int64_t localMicros(int year, int mon, int day, int hour, int min, int sec, int hund) {
  const int64_t days = daysFromCivil(year, mon, day);
  return ((days * 24 + hour) * 60 + min) * 60 * kMicrosPerSecond + sec * kMicrosPerSecond +
         static_cast<int64_t>(hund) * 10000;
}

}  // namespace

FakeMachine::FakeMachine(int width, int height) {
  resetGraphics();
  setScreenSize(width, height);
  resetClockState();
  resetBiosState();
  resetSerialKit();
  for (FakePort& p : ports_) p.machine_ = this;

  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) oldCwd_ = cwd;
  char tmpl[] = "/tmp/fakemachine-XXXXXX";
  if (!mkdtemp(tmpl))
    throw std::system_error(errno, std::generic_category(), "FakeMachine: mkdtemp");
  dir_ = tmpl;
  char stateTmpl[] = "/tmp/fakestate-XXXXXX";
  if (!mkdtemp(stateTmpl))
    throw std::system_error(errno, std::generic_category(), "FakeMachine: mkdtemp");
  state_ = stateTmpl;
  if (chdir(dir_.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "FakeMachine: chdir");

  setLocalTime(2026, 12, 22, 10, 0, 0);
  installMachine(this);
}

FakeMachine::~FakeMachine() {
  // The ports die with the machine they were opened on, as at the end of a
  // run; then nothing may still be registered.
  closeAllPorts();
  if (registeredSources() != 0) {
    std::fprintf(stderr,
                 "FakeMachine: %zu event source(s) still registered when the machine went away "
                 "(a SourceRegistration outlived its test)\n",
                 registeredSources());
    std::abort();
  }
  if (machineInstalled() && &machine() == this) installMachine(nullptr);
  if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) {
    // Nowhere better to go; the temp dir is removed all the same.
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  std::filesystem::remove_all(state_, ec);
}

// ---- script ----

void FakeMachine::keys(std::initializer_list<Key> ks) {
  for (const Key& k : ks) {
    script_.push_back(Step{Step::KEY, k, -1, nullptr, 0});
  }
}

void FakeMachine::keysAt(int64_t atMs, std::initializer_list<Key> ks) {
  for (const Key& k : ks) {
    script_.push_back(Step{Step::KEY, k, atMs < 0 ? 0 : atMs, nullptr, 0});
  }
}

void FakeMachine::text(const char* s) {
  for (; s && *s; s++) {
    script_.push_back(Step{Step::KEY, Key(static_cast<unsigned char>(*s)), -1, nullptr, 0});
  }
}

void FakeMachine::snapshot(std::function<void()> fn) {
  script_.push_back(Step{Step::SNAPSHOT, Key(0), -1, std::move(fn), 0});
}

void FakeMachine::callAt(int64_t atMs, std::function<void()> fn) {
  script_.push_back(Step{Step::CALL, Key(0), atMs < 0 ? 0 : atMs, std::move(fn), 0});
}

void FakeMachine::pause(int64_t ms) {
  script_.push_back(Step{Step::PAUSE, Key(0), -1, nullptr, ms < 0 ? 0 : ms});
}

bool FakeMachine::scriptDone() const {
  return script_.empty() && pendingKeys_.empty();
}

// ---- screen ----

char FakeMachine::cellChar(int row, int col) const {
  return static_cast<char>(screenCell(row, col) & 0xFF);
}

int FakeMachine::cellAttr(int row, int col) const {
  return screenCell(row, col) >> 8;
}

std::string FakeMachine::cellText(int row, int col, int len) const {
  std::string s;
  for (int c = col; c < col + len; c++)
    if (row >= 0 && row < screenHeight() && c >= 0 && c < screenWidth())
      s.push_back(cellChar(row, c));
  return s;
}

std::string FakeMachine::screenRow(int row) const {
  return cellText(row, 0, screenWidth());
}

std::string FakeMachine::dump() const {
  std::string s;
  for (int r = 0; r < screenHeight(); r++) {
    s += screenRow(r);
    s += '\n';
  }
  return s;
}

unsigned FakeMachine::pixel(int x, int y) const { return graphPixel(x, y); }

std::string FakeMachine::pixelDump(int x0, int y0, int x1, int y1) const {
  std::string s;
  for (int y = y0; y <= y1; y++) {
    for (int x = x0; x <= x1; x++) {
      const unsigned v = graphPixel(x, y);
      s += v ? static_cast<char>('0' + v) : '.';
    }
    s += '\n';
  }
  return s;
}

// ---- clock ----

void FakeMachine::setLocalTime(int year, int mon, int day, int hour, int min, int sec, int hund) {
  // The fake's local time is UTC, so the local reading is the wall clock.
  wallBase_ = localMicros(year, mon, day, hour, min, sec, hund) - mono_ * 1000;
}

int64_t FakeMachine::monotonicMs() {
  noteIdlePoll("clock_ms");
  return mono_;
}

int64_t FakeMachine::wallMicros() {
  noteIdlePoll("gettime");
  return wallBase_ + mono_ * 1000;
}

int FakeMachine::localOffsetSeconds(int64_t) {
  return 0;
}

int FakeMachine::setWallMicros(int64_t wallMicros) {
  setClockCalls_++;
  if (!allowSetClock) return EPERM;
  wallBase_ = wallMicros - mono_ * 1000;
  return 0;
}

// ---- disk, battery, sound ----

std::string FakeMachine::readFile(const std::string& name) const {
  std::string bytes;
  FILE* f = std::fopen(path(name).c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

void FakeMachine::writeFile(const std::string& name, const std::string& bytes) const {
  FILE* f = std::fopen(path(name).c_str(), "wb");
  if (!f) throw std::system_error(errno, std::generic_category(), "FakeMachine::writeFile " + name);
  const size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
  const bool ok = std::fclose(f) == 0 && n == bytes.size();
  if (!ok) throw std::runtime_error("FakeMachine::writeFile: short write " + name);
}

bool FakeMachine::exists(const std::string& name) const {
  return access(path(name).c_str(), F_OK) == 0;
}

uint64_t FakeMachine::freeBytes(const char*) {
  return freeSpace;
}
uint64_t FakeMachine::totalBytes(const char*) {
  return totalSpace;
}
std::optional<double> FakeMachine::batteryVolts() {
  return battery;
}
void FakeMachine::bell() {
  bells_++;
}

void FakeMachine::tone(unsigned hz) {
  if (hz) tones.push_back(hz);
}

void FakeMachine::present(const ScreenView&) {
  presents_++;
}

// ---- keys and time ----

void FakeMachine::noteIdlePoll(const char* where) {
  if (mono_ != lastPollMono_) {
    lastPollMono_ = mono_;
    idlePolls_ = 0;
    return;
  }
  if (++idlePolls_ > busyLimit) {
    idlePolls_ = 0;
    throw BusyLoop{std::string(where) + ": " + std::to_string(busyLimit) + " polls at " +
                   std::to_string(mono_) + " ms with no time passing"};
  }
}

void FakeMachine::pollKeys(std::vector<int>& queue) {
  noteIdlePoll("kbhit");
  queue.insert(queue.end(), pendingKeys_.begin(), pendingKeys_.end());
  pendingKeys_.clear();
}

// Delivers the key at the front of the script when its time has come; keys
// scripted for one absolute time all arrive together.
bool FakeMachine::deliverDue(std::vector<int>* queue) {
  std::vector<int>& q = queue ? *queue : pendingKeys_;
  if (script_.empty() || script_.front().kind != Step::KEY || script_.front().atMs > mono_)
    return false;
  const int64_t at = script_.front().atMs;
  bool first = true;
  while (!script_.empty() && script_.front().kind == Step::KEY &&
         (first || script_.front().atMs == at)) {
    const Key k = script_.front().key;
    if (k.ext) q.push_back(0);
    q.push_back(k.code);
    script_.pop_front();
    first = false;
  }
  lastStepMono_ = mono_;
  return true;
}

bool FakeMachine::wait(int64_t deadlineMs, unsigned wakeOn) {
  noteIdlePoll("wait");
  if (!pendingKeys_.empty()) return false;
  bool traffic = false;
  const bool onSource = (wakeOn & EV_SOURCE) != 0;
  for (;;) {
    // The screen as the operator sees it while the program waits.
    while (!script_.empty() && (script_.front().kind == Step::SNAPSHOT ||
                                (script_.front().kind == Step::CALL &&
                                 script_.front().atMs <= mono_))) {
      std::function<void()> fn = std::move(script_.front().fn);
      script_.pop_front();
      lastStepMono_ = mono_;
      if (fn) fn();
    }

    // The next scripted moment.  A key or pause without a time of its own
    // takes it when the program first waits for it, so short waits in a row
    // do not keep pushing it away.
    int64_t next = -1;
    auto consider = [&next](int64_t t) {
      if (t >= 0 && (next < 0 || t < next)) next = t;
    };
    if (!script_.empty()) {
      Step& s = script_.front();
      if (s.atMs < 0) s.atMs = mono_ + (s.kind == Step::KEY ? gapMs : s.pauseMs);
      consider(s.atMs < mono_ ? mono_ : s.atMs);
    }
    for (EventSource* src : sources()) {
      const int64_t a = src->error() == SOURCE_OK ? src->wakeAt() : -1;
      if (a >= 0) consider(a < mono_ ? mono_ : a);
    }
    // Nothing scripted can end a wait for keys alone with no deadline.
    if (script_.empty() && deadlineMs < 0 && !onSource) throw ScriptExhausted{};
    if (next < 0 && deadlineMs < 0) throw ScriptExhausted{};
    consider(deadlineMs);
    if (script_.empty() && next - lastStepMono_ > kIdleLimitMs) throw ScriptExhausted{};
    if (next > virtualLimitMs) throw ScriptExhausted{};
    if (next > mono_) mono_ = next;

    // Every source due is pumped, whatever this wait is for.
    bool happened = false;
    bool stillDue = false;
    const std::vector<EventSource*> list = sources();  // a pump may close a port
    for (EventSource* src : list) {
      if (!isRegistered(src) || src->error() != SOURCE_OK) continue;
      const int64_t a = src->wakeAt();
      if (a >= 0 && a <= mono_) {
        if (src->pump()) happened = true;
        const int64_t after = src->wakeAt();
        if (src->error() == SOURCE_OK && after >= 0 && after <= mono_) stillDue = true;
      }
    }
    if (happened) {
      traffic = true;
      lastStepMono_ = mono_;  // source traffic is activity, not idling
    }
    if (stillDue) noteIdlePoll("source wake-up");  // a source that never moves on
    if (!script_.empty() && script_.front().kind == Step::PAUSE && script_.front().atMs <= mono_) {
      script_.pop_front();
      lastStepMono_ = mono_;
      if (happened && onSource) return traffic;
      continue;  // what follows the pause may be due now too
    }
    if (deliverDue(nullptr)) return traffic;
    if (happened && onSource) return traffic;
    if (deadlineMs >= 0 && mono_ >= deadlineMs) return traffic;
  }
}

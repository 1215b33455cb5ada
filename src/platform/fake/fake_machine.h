// The fake machine for tests.
//
//   FakeMachine m(24, 16);             // a console of 24 x 16 cells
//   m.keys({down, enter, 'x', esc});   // scripted keys, each when the program next waits
//   m.snapshot([&] { ... });           // runs when the program waits for the key after
//   EXPECT_EQ(m.cellText(11, 2, 20), "  Create Data File  ");
//
// Time is virtual: a wait jumps the clock to the next scripted event or to
// the wait's deadline.  A program that polls many times while no virtual time
// passes fails the test as a busy loop (BusyLoop is thrown).  A program that
// waits for a key when the script has run out throws ScriptExhausted, so a
// test never hangs.
//
// The disk is a fresh temp directory, made the current directory for the
// life of the FakeMachine and removed afterwards.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

struct BusyLoop {
  std::string where;
};
struct ScriptExhausted {};

// One scripted key.  A plain character converts implicitly ('x', 13, 27);
// extended keys are the constants below.
struct Key {
  int code;                // character code, or scan code when ext
  bool ext = false;        // sent as 0 then code
  Key(int c) : code(c) {}  // NOLINT: implicit on purpose, 'x' reads well
  Key(int c, bool e) : code(c), ext(e) {}
};
extern const Key up, down, left, right, f1, f2, f3, f4, f5, del, altF1, ctrlF5;
extern const Key enter, esc, backspace;

class FakeMachine : public Machine {
 public:
  // A console of width x height cells; installs itself.
  explicit FakeMachine(int width = 24, int height = 16);
  ~FakeMachine() override;
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  // ---- script ----
  // Keys delivered one per wait: each arrives when the program next waits
  // (virtual time moves on by gapMs first, default 50 ms, like a typist).
  void keys(std::initializer_list<Key> ks);
  void keysAt(int64_t atMs, std::initializer_list<Key> ks);  // all at a time
  void text(const char* s);                                  // plain characters
  // Runs fn when the program next waits with no key due, i.e. the screen as
  // the operator sees it before the next scripted key.
  void snapshot(std::function<void()> fn);
  // Lets virtual time run: the next key comes ms later than it otherwise would.
  void pause(int64_t ms);
  bool scriptDone() const;
  int64_t gapMs = 50;

  // ---- screen (reads the console cell buffer) ----
  // Screen cell, 0-based row and column, no frame shift.
  char cellChar(int row, int col) const;
  int cellAttr(int row, int col) const;
  std::string cellText(int row, int col, int len) const;
  std::string screenRow(int row) const;  // the whole row, CP437 bytes
  std::string dump() const;              // every row, one per line, for messages
  int presents() const { return presents_; }

  // ---- clock ----
  int64_t now() const { return mono_; }  // virtual ms since the machine started
  // Wall clock: local time the machine starts at (default 2026-12-22 10:00:00).
  void setLocalTime(int year, int mon, int day, int hour, int min, int sec, int hund = 0);
  bool allowSetClock = false;  // settime may set the "system" clock
  int setClockCalls() const { return setClockCalls_; }

  // ---- disk, battery, sound ----
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string readFile(const std::string& name) const;  // "" when missing
  void writeFile(const std::string& name, const std::string& bytes) const;
  bool exists(const std::string& name) const;
  uint64_t freeSpace = 100ull * 1024 * 1024 * 1024;  // settable figure
  uint64_t totalSpace = 200ull * 1024 * 1024 * 1024;
  std::optional<double> battery = 7.2;
  int bells() const { return bells_; }
  std::vector<unsigned> tones;  // every tone switched on, in order
  bool sleepHeld = false;       // the machine is kept from suspending itself

  // Busy-loop limit: polls in a row with no virtual time passing.
  int busyLimit = 20000;

  // ---- Machine ----
  int64_t monotonicMs() override;
  int64_t wallMicros() override;
  int localOffsetSeconds(int64_t wallMicros) override;
  int setWallMicros(int64_t wallMicros) override;
  void present(const ScreenView& screen) override;
  void pollKeys(std::vector<int>& queue) override;
  void wait(int64_t deadlineMs, const std::vector<EventSource*>& sources) override;
  void bell() override;
  void tone(unsigned hz) override;
  void holdSleep(bool hold) override { sleepHeld = hold; }
  uint64_t freeBytes(const char* path) override;
  uint64_t totalBytes(const char* path) override;
  std::optional<double> batteryVolts() override;

 private:
  struct Step {
    enum Kind { KEY, SNAPSHOT, PAUSE } kind;
    Key key{0};
    int64_t atMs = -1;  // absolute time, or -1: when the program next waits
    std::function<void()> fn;
    int64_t pauseMs = 0;
  };
  void noteIdlePoll(const char* where);
  bool deliverDue(std::vector<int>* queue);

  std::deque<Step> script_;
  std::vector<int> pendingKeys_;  // delivered to the keyboard queue on pollKeys
  int64_t mono_ = 0;
  int64_t wallBase_ = 0;  // wall micros at mono 0
  int64_t lastPollMono_ = -1;
  int64_t lastStepMono_ = 0;  // when the script last moved on (idle limit)
  int idlePolls_ = 0;
  int presents_ = 0;
  int bells_ = 0;
  int setClockCalls_ = 0;
  std::string dir_;
  std::string oldCwd_;
};

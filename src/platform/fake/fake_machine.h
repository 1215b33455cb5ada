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
// A program that waits with nothing left in the script for over an hour of
// virtual time is idling for ever and throws ScriptExhausted too; traffic of
// an event source (a port's scripted bytes) is activity, so a two-hour run
// of an instrument sending every 200 ms with no keys is a valid test.
//
// Serial ports: m.port(0) .. m.port(3) are the devices behind COM1..COM4
// (FakePort below): bytes and DSR levels at virtual times, a device that
// vanishes and comes back, and what the program sent.  Ports still open
// when the machine goes are closed with it; an event source still
// registered then is a fault of the test and aborts with a message.
//
// The disk is a fresh temp directory, made the current directory for the
// life of the FakeMachine and removed afterwards.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/serialdev.h"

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


class FakeMachine;

// The device behind one COM port of the fake machine (m.port(0) is COM1):
// what the instrument, GPS receiver or PC at the other end does, scripted
// at virtual times, and what the logger sent.  The serial kit opens it when
// the program calls InitializePort on that port.
//
//   LoggerMachine m("KV40pro");
//   m.port(0).lineEvery(100, 200, 50, "T\x40+0123+0456\r\n");  // 50 readings
//   m.port(0).pulseAt(1050, 5);        // a wheel pulse, DSR high for 5 ms
//   m.port(0).vanishAt(5000);          // the USB adapter is pulled out
//   m.port(0).returnAt(9000);          // and plugged in again
//   ... run the program ...
//   EXPECT_EQ(m.port(1).sent(), "$PASHS,ABC\r\n");
//
// Arrivals: bytes scripted for a time reach the kit's receive buffer at the
// first wait at or after that time (every wait pumps every port), so a
// program that does not read for a while sees them pile up and overflow
// its 1024-byte buffer as the old kit's did.  Bytes whose time comes while
// the port is closed are lost, as on a line nobody listens to.
//
// Sending: the device takes up to outCapacity bytes (the kernel's queue of
// a real tty) and sends them at the line rate of the settings last
// programmed (start, data, parity and stop bits per byte), each byte
// leaving at a virtual time rounded up to the whole millisecond; until then
// it counts in BytesInTransmitBuffer, as TIOCOUTQ counts it.  sent() holds
// the bytes that have left, onSent hears each one as it leaves.  Closing
// the port lets what the device took still leave (it is in sent() at once,
// onSent hears it with its own times), as a real port's output drains.
class FakePort {
 public:
  // ---- what arrives (times in virtual ms, as FakeMachine::now()) ----
  void bytesAt(int64_t atMs, const std::string& bytes);  // all at once
  // The same bytes count times: at firstMs, firstMs + everyMs, ...
  void lineEvery(int64_t firstMs, int64_t everyMs, int count, const std::string& bytes);
  // DSR levels (low until the first is scripted).
  void dsrAt(int64_t atMs, bool high);
  void pulseAt(int64_t atMs, int64_t widthMs = 5);  // high at atMs, low widthMs later
  // The device disappears (reads fail with EIO, opening finds no device)
  // and comes back (a new InitializePort opens it; the old handle stays
  // dead, as after a USB re-plug).
  void vanishAt(int64_t atMs);
  void returnAt(int64_t atMs);

  // ---- the device's own properties (set before the program opens it) ----
  int openErrno = 0;         // non-zero: opening fails so (EACCES, EBUSY, ENOENT)
  long maxBaud = 115200;     // a faster rate is refused (SetBaud, SetPortCharacteristics)
  bool modemLines = true;    // false: no DSR at all, as on a pty (IsDsr 0, no wheel)
  bool countsEdges = true;   // false: the kit must sample DSR itself every few ms
  int outCapacity = 4096;    // bytes the device's own output queue takes

  // ---- what the program did ----
  const std::string& sent() const { return sent_; }  // bytes gone out on the wire
  std::string takeSent();                            // sent() so far, then cleared
  // Called as each sent byte leaves, with its virtual time: a peer that
  // answers scripts its reply with bytesAt (at that time or later).
  std::function<void(int64_t atMs, uint8_t byte)> onSent;
  bool isOpen() const { return openHandles_ > 0; }
  int opens() const { return opens_; }               // successful opens so far
  const std::string& path() const { return path_; }  // device path of the last open
  const LineSettings& line() const { return line_; }  // the settings last programmed
  const std::vector<LineSettings>& lineHistory() const { return lineHistory_; }
  int writes() const { return writes_; }  // writes that handed the device bytes
  int outQueue() const;  // bytes taken but not yet sent (TIOCOUTQ)
  bool present() const;  // the device exists now (not vanished)
  int dsrLevel() const;  // the level now

 private:
  friend class FakeMachine;
  friend class FakeSerialDevice;
  int64_t now() const;
  bool presentAt(int64_t t) const;
  int levelAt(int64_t t) const;
  int risingEdges(int64_t after, int64_t upTo) const;  // in (after, upTo]
  void settle();  // moves bytes whose time has come onto the wire
  int64_t nextChange(int64_t after) const;  // the next scripted event after a time, or -1

  FakeMachine* machine_ = nullptr;
  std::multimap<int64_t, std::string> arrivals_;
  std::map<int64_t, bool> dsr_;
  std::map<int64_t, bool> presence_;  // true: returns, false: vanishes
  std::deque<std::pair<int64_t, uint8_t>> outgoing_;  // departure time in microseconds
  int64_t lastDepartureUs_ = 0;
  std::string sent_;
  std::string path_;
  LineSettings line_;
  std::vector<LineSettings> lineHistory_;
  int opens_ = 0;
  int openHandles_ = 0;
  int writes_ = 0;
};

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
  // Runs fn at a virtual time, in its place in the script: what comes after
  // it waits for it (a long run scripts its input an hour at a time).
  void callAt(int64_t atMs, std::function<void()> fn);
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
  // The graphics picture (graphics.h): a pixel's colour number, and a
  // rectangle (both corners included) as rows of '.' for 0 and the digit
  // of any other colour, one row a line, for messages.
  unsigned pixel(int x, int y) const;
  std::string pixelDump(int x0, int y0, int x1, int y1) const;
  int presents() const { return presents_; }

  // ---- clock ----
  int64_t now() const { return mono_; }  // virtual ms since the machine started
  // Wall clock: local time the machine starts at (default 2026-12-22 10:00:00).
  void setLocalTime(int year, int mon, int day, int hour, int min, int sec, int hund = 0);
  bool allowSetClock = false;  // settime may set the "system" clock
  int setClockCalls() const { return setClockCalls_; }

  // ---- serial ports ----
  // The device behind COM1..COM4 (0..3); see FakePort.
  FakePort& port(int n);

  // ---- disk, battery, sound ----
  const std::string& dir() const { return dir_; }
  // A name in the disk directory; an absolute path stays as it is.
  std::string path(const std::string& name) const {
    return !name.empty() && name[0] == '/' ? name : dir_ + "/" + name;
  }
  // The user's state folder: a temp directory of its own, apart from the
  // disk, as the real one is apart from the data files.
  std::string statePath(const std::string& name) const { return state_ + "/" + name; }
  std::string readFile(const std::string& name) const;  // "" when missing
  void writeFile(const std::string& name, const std::string& bytes) const;
  bool exists(const std::string& name) const;
  uint64_t freeSpace = 100ull * 1024 * 1024 * 1024;  // settable figure
  uint64_t totalSpace = 200ull * 1024 * 1024 * 1024;
  std::optional<double> battery = 7.2;
  int bells() const { return bells_; }
  std::vector<std::string> notes;  // every note shown to the operator
  std::vector<unsigned> tones;  // every tone switched on, in order
  bool sleepHeld = false;       // the machine is kept from suspending itself

  // Busy-loop limit: polls in a row with no virtual time passing.
  int busyLimit = 20000;
  // No test runs longer than this in virtual time (ScriptExhausted).
  int64_t virtualLimitMs = 30LL * 24 * 3600 * 1000;

  // ---- Machine ----
  int64_t monotonicMs() override;
  int64_t wallMicros() override;
  int localOffsetSeconds(int64_t wallMicros) override;
  int setWallMicros(int64_t wallMicros) override;
  void present(const ScreenView& screen) override;
  void pollKeys(std::vector<int>& queue) override;
  bool wait(int64_t deadlineMs, unsigned wakeOn) override;
  SerialDevice* openSerial(int port, const char* path, int* sysErrno) override;
  void bell() override;
  void tone(unsigned hz) override;
  void holdSleep(bool hold) override { sleepHeld = hold; }
  uint64_t freeBytes(const char* path) override;
  uint64_t totalBytes(const char* path) override;
  std::optional<double> batteryVolts() override;
  void showNote(const std::string& text) override { notes.push_back(text); }
  std::string stateDir() override { return state_; }

 private:
  struct Step {
    enum Kind { KEY, SNAPSHOT, PAUSE, CALL } kind;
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
  std::string state_;
  std::string oldCwd_;
  friend class FakePort;
  FakePort ports_[4];
};

// The machine the logger believes it runs on.
//
// Everything above src/platform talks to the console, keyboard, clock, disk
// and BIOS through the DOS-style calls of console.h, dos.h and events.h.
// Those calls are written once, here in src/platform, on top of this small
// backend interface.  Two backends exist: the real one (src/platform/tty:
// the user's terminal through ncursesw, the system clock, the disk) and the
// fake one for tests (src/platform/fake: a virtual screen, scripted keys, a
// virtual clock that jumps to the next event, a temp directory).
//
// Exactly one backend is installed at a time (installMachine).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Thrown out of a wait when the process was asked to stop (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGALRM; SIGUSR2 takes a snapshot).  The variant entry catches it, closes what is open and restores
// the terminal.
struct TerminationRequested {
  int signal;
};

class Machine;
class SerialDevice;

// Why a source stopped: a closed set, with the system's errno beside it.
enum SourceError {
  SOURCE_OK = 0,
  SOURCE_HANGUP = 1,    // the device went away: hang-up, end of file, EIO
  SOURCE_IO_ERROR = 2,  // any other failure of a read, write or ioctl
  SOURCE_BAD_FD = 3,    // the descriptor is not open (POLLNVAL, EBADF)
};

// A source of input other than the keyboard (a serial port, the wheel
// watcher of a port).  Every wait of the events wait pumps every registered
// source, whatever the caller waits for; what the caller waits for decides
// only whether the wait returns.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // File descriptor the real backend polls, or -1.  Not polled while the
  // source is in error.
  virtual int pollFd() const { return -1; }
  // True while the source has output queued for its descriptor (POLLOUT).
  virtual bool wantsWrite() const { return false; }
  // Move whatever has arrived into the source's own buffers and whatever is
  // queued out to the device, without blocking.  Called on every wait, when
  // poll() reports the descriptor, and when the clock reaches wakeAt().
  // Returns true when anything moved (bytes in or out, a line changed):
  // that is traffic, which ends a wait for EV_SOURCE.
  virtual bool pump() = 0;
  // True when the source holds data the program has not read yet.
  virtual bool ready() const = 0;
  // Monotonic time (ms, the clock_ms clock) at which the source wants to be
  // pumped even if its descriptor says nothing (a polled modem line, the
  // drain of an output queue, on the fake machine the next scripted input),
  // or -1.
  virtual int64_t wakeAt() const { return -1; }
  // A finer wake-up, relative: pump again within this many microseconds
  // (an output queue of a byte or two at 115200 bit/s drains in well under
  // a millisecond), or -1.  The real backend honours it; the fake machine's
  // virtual clock counts whole milliseconds and uses wakeAt alone.
  virtual int64_t wakeInUs() const { return -1; }
  // What poll() said of pollFd() (readable: input, a hang-up or an error
  // waits; writable: POLLOUT, when asked for), told by the real backend
  // after every poll that held the descriptor and before it pumps.  A
  // source may then leave alone a descriptor that has nothing for it
  // instead of asking it again at every pump.
  virtual void polled(bool readable, bool writable) {
    (void)readable;
    (void)writable;
  }

  // The error state.  A source sets it itself when a read fails; the wait
  // sets it when poll() reports the descriptor hung up or in error and the
  // source did not.  A source in error leaves the poll set, so a hang-up
  // that poll() would report for ever cannot make the wait spin.
  int error() const { return error_; }
  int errorErrno() const { return errno_; }
  void fail(int code, int sysErrno) {
    if (error_ != SOURCE_OK) return;  // the first cause is the one to report
    error_ = code == SOURCE_OK ? SOURCE_IO_ERROR : code;
    errno_ = sysErrno;
    onFail();
  }
  void clearError() { error_ = SOURCE_OK, errno_ = 0; }

 protected:
  // Told once when the source enters its error state.
  virtual void onFail() {}

 private:
  int error_ = SOURCE_OK;
  int errno_ = 0;
};

// A source's registration with a machine, for as long as this object
// lives.  Move-only.  The machine going first detaches it, so a source left
// behind by a test that threw is never reached through a freed machine, nor
// the machine through a freed source.
class SourceRegistration {
 public:
  SourceRegistration() = default;
  SourceRegistration(Machine& m, EventSource& s);
  ~SourceRegistration() { release(); }
  SourceRegistration(SourceRegistration&& o) noexcept;
  SourceRegistration& operator=(SourceRegistration&& o) noexcept;
  SourceRegistration(const SourceRegistration&) = delete;
  SourceRegistration& operator=(const SourceRegistration&) = delete;
  void release();
  bool active() const { return machine_ != nullptr; }

 private:
  friend class Machine;
  Machine* machine_ = nullptr;
  EventSource* source_ = nullptr;
};

// The screen as the console keeps it: DOS layout, one 16-bit word per cell,
// character (code page 437) in the low byte, attribute in the high byte.
struct ScreenView {
  const uint16_t* cells;
  int width;
  int height;
  int cursorX;     // 1-based console column
  int cursorY;     // 1-based console row
  int cursorType;  // 0 none, 1 solid, 2 normal underline
};

class Machine {
 public:
  Machine() = default;
  // Detaches every registration still held (see SourceRegistration).
  virtual ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Monotonic milliseconds since the machine started.  Never goes back.
  virtual int64_t monotonicMs() = 0;
  // Wall clock, microseconds since the Unix epoch, in local time terms as the
  // backend sees them (the DOS clock is derived from it, plus any offset the
  // operator set, see dos.h).
  virtual int64_t wallMicros() = 0;
  // Offset of local time from UTC in seconds at the given wall time.
  virtual int localOffsetSeconds(int64_t wallMicros) = 0;
  // Try to set the system clock.  Returns 0, or an errno value (EPERM ...).
  virtual int setWallMicros(int64_t wallMicros) = 0;

  // Show the console screen.  Called before every wait; cheap when nothing
  // changed.
  virtual void present(const ScreenView& screen) = 0;

  // Move pending key presses into the keyboard queue as DOS codes (an
  // extended key as 0 followed by its scan code).  Never blocks.
  virtual void pollKeys(std::vector<int>& queue) = 0;

  // Block until a key is pending, the monotonic clock reaches deadlineMs
  // (-1: no deadline) or, when wakeOn has EV_SOURCE (events.h), a source
  // is ready or had traffic.  Pumps every registered source meanwhile (see
  // EventSource).  May return early.  Returns true when a pump had traffic.
  virtual bool wait(int64_t deadlineMs, unsigned wakeOn) = 0;

  // A serial device opened on path for port 0..3 (the serial kit's
  // backend, see serialdev.h), or null with *sysErrno set (ENOENT, EACCES,
  // EBUSY ...).
  virtual SerialDevice* openSerial(int port, const char* path, int* sysErrno) = 0;

  // The registered sources, in registration order.
  const std::vector<EventSource*>& sources() const { return sources_; }
  size_t registeredSources() const { return sources_.size(); }
  // True while s is registered: a loop over a copy of sources() checks it
  // before each pump, since a pump may end another source (a port losing
  // its device stops its wheel watcher).
  bool isRegistered(const EventSource* s) const;

  // Terminal bell; tone on/off (0 Hz is off).
  virtual void bell() = 0;
  virtual void tone(unsigned hz) = 0;
  // A tone that ends by itself after ms, never holding up the caller.
  virtual void shortTone(unsigned hz, unsigned ms) {
    (void)ms;
    tone(hz);
    tone(0);
  }
  // Keep the machine from suspending itself (a survey in progress), or let
  // it again.  Where nothing can hold it, nothing happens.
  virtual void holdSleep(bool hold) { (void)hold; }

  // Free bytes on the disk that holds path.  64-bit: today's disks overflow 32.
  virtual uint64_t freeBytes(const char* path) = 0;
  virtual uint64_t totalBytes(const char* path) = 0;

  // The field computer's battery in volts, if it has one we can read.
  virtual std::optional<double> batteryVolts() = 0;

  // A short note for the operator that leaves the logger's screen alone
  // (the real terminal shows it below the screen for a few seconds, where
  // there is room).
  virtual void showNote(const std::string& text) { (void)text; }

  // The folder that holds what the logger keeps for the user rather than
  // for a survey (its own clock offset), the same whatever the current
  // directory; it need not exist yet.  "" when the user has none.
  virtual std::string stateDir() { return ""; }

 private:
  friend class SourceRegistration;
  std::vector<EventSource*> sources_;
  std::vector<SourceRegistration*> registrations_;
};

void installMachine(Machine* m);
Machine& machine();
bool machineInstalled();

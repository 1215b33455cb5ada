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
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM).  The variant entry catches it, closes what is open and restores
// the terminal.
struct TerminationRequested {
  int signal;
};

// A source of input other than the keyboard (a serial port, later a network
// port).  The events wait blocks until one of them is ready.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // File descriptor the real backend polls for input, or -1.
  virtual int pollFd() const { return -1; }
  // Move whatever has arrived into the source's own buffers (non-blocking).
  // Called by the wait after poll() reports the descriptor, and by the fake
  // backend when virtual time reaches nextArrival().
  virtual void pump() = 0;
  // True when the source holds data the program has not read yet.
  virtual bool ready() const = 0;
  // Fake backends only: the virtual time (ms) at which the next scripted
  // input arrives, or -1 when none is scripted.
  virtual int64_t nextArrival() const { return -1; }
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
  virtual ~Machine() = default;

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

  // Block until a key is pending, one of the sources is ready, or the
  // monotonic clock reaches deadlineMs (-1: no deadline).  May return early.
  virtual void wait(int64_t deadlineMs, const std::vector<EventSource*>& sources) = 0;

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
};

void installMachine(Machine* m);
Machine& machine();
bool machineInstalled();

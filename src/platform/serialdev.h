// The device under one serial port of the kit (serialkit.cpp): the small
// interface each backend implements, termios on the real machine
// (tty/serial_tty.cpp), the scripted port on the fake one.  Nothing above
// src/platform includes this.
//
// Every call is non-blocking.  Failures return -1 with the errno in *err;
// a device that went away (unplugged, hang-up, end of file) gives EIO.
#pragma once

#include <cstdint>

struct LineSettings {
  long baud = 9600;
  int dataBits = 8;  // 5..8
  int parity = 0;    // the kit's codes: 0 none, 1 odd, 2 even
  int stopBits = 1;  // 1 or 2
};

// How a device can report DSR edges to the wheel watcher.
enum DsrWatchKind {
  DSR_WATCH_NONE = 0,    // no modem lines (a pty): DSR reads 0
  DSR_WATCH_POLL = 1,    // the level only: the kit samples it every few ms
  DSR_WATCH_NOTIFY = 2,  // the device counts edges itself and wakes the wait
};

class EventSource;

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Descriptor the events wait polls for input (and output while the kit
  // has bytes queued), or -1.
  virtual int fd() const { return -1; }
  // Up to max bytes that have arrived: the count, 0 when none, -1 failed.
  virtual int read(uint8_t* buf, int max, int* err) = 0;
  // Bytes the device took (0 when its own queue is full), -1 failed.
  virtual int write(const uint8_t* buf, int n, int* err) = 0;
  // Bytes the device took but has not yet sent on the wire (TIOCOUTQ).
  // A system call on the real machine: the kit counts when asked, after it
  // wrote and while the last count was not zero.
  virtual int outQueue() = 0;
  // Programs the line: 0, or an errno (EINVAL for a rate the device cannot
  // take; the previous settings then stay).
  virtual int setLine(const LineSettings& s) = 0;
  virtual void flushInput() = 0;
  virtual void flushOutput() = 0;
  // DSR: 1 asserted, 0 not, -1 when the device has no modem lines.
  virtual int dsr() = 0;

  // The wheel watcher.  startDsrWatch says what the device can do; with
  // DSR_WATCH_NOTIFY it counts rising edges from now on until
  // stopDsrWatch, and takeDsrEdges returns them (reset to 0).
  virtual DsrWatchKind startDsrWatch() { return dsr() < 0 ? DSR_WATCH_NONE : DSR_WATCH_POLL; }
  virtual void stopDsrWatch() {}
  virtual int takeDsrEdges() { return 0; }
  // An extra event source that wakes the wait when the device counted an
  // edge (the helper thread's pipe), or null; valid while watching.
  virtual EventSource* dsrWakeSource() { return nullptr; }

  // When the device wants to be looked at again without its descriptor
  // saying so (ms on the clock_ms clock), or -1: the fake's next scripted
  // byte, line level or departure of a sent byte.
  virtual int64_t wakeAt() const { return -1; }
  // The same, relative and finer (EventSource::wakeInUs): the real
  // device's output queue draining.  The kit asks only while its last count
  // of that queue (outQueue) was not zero, and only a wait that ends on
  // traffic honours it.
  virtual int64_t wakeInUs() const { return -1; }
};

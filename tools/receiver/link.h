// The PC's serial port, on termios: raw 8N1, no flow control, held
// exclusively while the receiver runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace recv {

// Milliseconds on a monotonic clock.
int64_t nowMs();

// Set by the signal handler; every wait returns early once it is set.
extern volatile int interrupted;

class Link {
 public:
  Link() = default;
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Opens and takes the port at 9600 8N1 raw.  False with a message that
  // says why (no such port, busy, no permission, not a serial port).
  bool open(const std::string& path, std::string* why);
  // Restores the port's settings as found and lets it go.
  void close();

  // The speed; false when the device refuses it.
  bool setRate(long rate);
  // Whether the device takes the rate (tried, then set back).
  bool accepts(long rate);

  // Sends bytes; false when the port was lost.
  bool send(const void* data, size_t n);
  bool send(char c) { return send(&c, 1); }
  // Waits until everything sent has left (before a speed change).
  void drain();
  // Throws away what has arrived and not been read.
  void flushInput();

  // The next byte, or -1 when none came before deadlineMs, -2 when the port
  // was lost, -3 when the user interrupted.
  int readByte(int64_t deadlineMs);
  // Up to max bytes of what has arrived, waiting until deadlineMs for the
  // first; the count, or -1 time-out, -2 lost, -3 interrupted.
  long readSome(void* buf, size_t max, int64_t deadlineMs);

  const std::string& path() const { return path_; }

 private:
  bool fill(int64_t deadlineMs, int* why);
  int fd_ = -1;
  std::string path_;
  bool haveSaved_ = false;
  bool drained_ = false;  // nothing sent since the last drain
  unsigned char saved_[128] = {};  // struct termios as found
  unsigned char buf_[4096] = {};
  size_t head_ = 0, tail_ = 0;
};

}  // namespace recv

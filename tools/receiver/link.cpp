#include "link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rawline.h"

namespace recv {

volatile int interrupted = 0;

int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// The receiver's rates: what the logger offers, 115200 down to 9600.
bool applyRate(int fd, long rate) {
  return rate >= 9600 && setLineSpeed(fd, rate);
}

}  // namespace

Link::~Link() {
  close();
}

bool Link::open(const std::string& path, std::string* why) {
  close();
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENODEV || e == ENXIO)
      *why = path + ": no such port (is the cable or adapter plugged in?)";
    else if (e == EACCES || e == EPERM)
      *why = path + ": no permission (is the user in the dialout group?)";
    else if (e == EBUSY)
      *why = path + ": port busy (another program holds it)";
    else
      *why = path + ": " + std::strerror(e);
    return false;
  }
  // Another program holding the port (a terminal program, a second
  // receiver) would take bytes meant for us.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    *why = path + ": port busy (another program holds it)";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  termios t;
  if (tcgetattr(fd_, &t) != 0) {
    *why = path + ": not a serial port";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  static_assert(sizeof(termios) <= sizeof(saved_), "termios fits");
  std::memcpy(saved_, &t, sizeof t);
  haveSaved_ = true;
  ioctl(fd_, TIOCEXCL);
  makeRawLine(t, 9600);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) {
    *why = path + ": cannot set 9600 8N1: " + std::strerror(errno);
    close();
    return false;
  }
  tcflush(fd_, TCIOFLUSH);
  head_ = tail_ = 0;
  return true;
}

void Link::close() {
  if (fd_ < 0) return;
  // Nothing we sent may hold up the close (a serial close waits for the
  // output to drain), and the port goes back as we found it.  Output that
  // was drained is gone from a serial port already; on a pty it may still
  // wait for the other end to read it, and must not be thrown away.
  tcflush(fd_, drained_ ? TCIFLUSH : TCIOFLUSH);
  if (haveSaved_) {
    termios t;
    std::memcpy(&t, saved_, sizeof t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
  haveSaved_ = false;
}

bool Link::setRate(long rate) {
  return fd_ >= 0 && applyRate(fd_, rate);
}

bool Link::accepts(long rate) {
  if (fd_ < 0) return false;
  termios t;
  if (tcgetattr(fd_, &t) != 0) return false;
  const bool ok = applyRate(fd_, rate);
  tcsetattr(fd_, TCSANOW, &t);
  return ok;
}

bool Link::send(const void* data, size_t n) {
  drained_ = false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) {
      if (interrupted) return false;
      continue;
    }
    if (w < 0 && errno == EAGAIN) {
      pollfd pf{fd_, POLLOUT, 0};
      if (poll(&pf, 1, 1000) < 0 && errno != EINTR) return false;
      if (pf.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      if (interrupted) return false;
      continue;
    }
    return false;
  }
  return true;
}

void Link::drain() {
  if (fd_ >= 0) drained_ = tcdrain(fd_) == 0;
}

void Link::flushInput() {
  if (fd_ < 0) return;
  tcflush(fd_, TCIFLUSH);
  head_ = tail_ = 0;
}

bool Link::fill(int64_t deadlineMs, int* why) {
  for (;;) {
    if (interrupted) {
      *why = -3;
      return false;
    }
    const ssize_t r = ::read(fd_, buf_, sizeof buf_);
    if (r > 0) {
      head_ = 0;
      tail_ = static_cast<size_t>(r);
      return true;
    }
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
      // End of file, EIO: the device went away or the other end hung up.
      // A pty whose other end is not open yet reads EIO as well: wait a
      // little rather than give up at once.
      if (r < 0 && errno == EIO) {
        const int64_t left = deadlineMs - nowMs();
        if (left <= 0) {
          *why = -2;
          return false;
        }
        pollfd pf{fd_, 0, 0};
        poll(&pf, 0, static_cast<int>(left < 50 ? left : 50));
        continue;
      }
      *why = -2;
      return false;
    }
    const int64_t left = deadlineMs - nowMs();
    if (left <= 0) {
      *why = -1;
      return false;
    }
    pollfd pf{fd_, POLLIN, 0};
    const int n = poll(&pf, 1, static_cast<int>(left > 1000 ? 1000 : left));
    if (n < 0 && errno != EINTR) {
      *why = -2;
      return false;
    }
    if (n > 0 && (pf.revents & POLLNVAL)) {
      *why = -2;
      return false;
    }
    if (n > 0 && !(pf.revents & POLLIN) && (pf.revents & (POLLHUP | POLLERR))) {
      // Hung up with nothing left to read: wait out the deadline in small
      // steps in case the other end comes back (a pty reopened).
      pollfd none{-1, 0, 0};
      poll(&none, 1, static_cast<int>(left < 50 ? left : 50));
    }
  }
}

int Link::readByte(int64_t deadlineMs) {
  if (head_ == tail_) {
    int why = -1;
    if (!fill(deadlineMs, &why)) return why;
  }
  return buf_[head_++];
}

long Link::readSome(void* out, size_t max, int64_t deadlineMs) {
  if (head_ == tail_) {
    int why = -1;
    if (!fill(deadlineMs, &why)) return why;
  }
  size_t n = tail_ - head_;
  if (n > max) n = max;
  std::memcpy(out, buf_ + head_, n);
  head_ += n;
  return static_cast<long>(n);
}

}  // namespace recv

// Serial devices of the real machine: a built-in UART, a USB-serial
// adapter, a pseudo-terminal.
//
// The line is raw (no echo, no line discipline, no flow control, modem
// control lines ignored), non-blocking, and held exclusively: flock for
// every other opener that asks, TIOCEXCL for those that do not (root
// passes TIOCEXCL, not the lock), given up again at the close.
#include "platform/tty/serial_tty.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/machine.h"
#include "platform/serialdev.h"

namespace tty {

namespace {

speed_t speedConstant(long baud) {
  switch (baud) {
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return 0;
  }
}

// The signal that breaks the wheel watcher out of TIOCMIWAIT.
int watchSignal() {
  return SIGRTMIN + 3;
}
void onWatchSignal(int) {}

// Wakes the events wait from the watcher thread.
class WakePipe : public EventSource {
 public:
  WakePipe() {
    if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~WakePipe() override {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  int pollFd() const override { return fds_[0]; }
  bool pump() override {
    char buf[64];
    bool any = false;
    while (fds_[0] >= 0 && ::read(fds_[0], buf, sizeof buf) > 0) any = true;
    return any;
  }
  bool ready() const override { return false; }
  void poke() {
    if (fds_[1] >= 0) {
      ssize_t r = ::write(fds_[1], "e", 1);
      (void)r;  // a full pipe wakes the wait already
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

class TtySerial : public SerialDevice {
 public:
  explicit TtySerial(int fd) : fd_(fd) {}
  ~TtySerial() override {
    stopDsrWatch();
    // What was sent last (a command to the GPS receiver just before the
    // terminal closes) gets a moment to leave; a line that does not drain
    // must not hold up the close, which would wait for it for 30 s.
    for (int i = 0; i < 100 && outQueue() > 0; ++i) usleep(5000);
    tcflush(fd_, TCIOFLUSH);
    // The lock goes with the descriptor, the exclusive mode does not: it
    // belongs to the terminal, which a pty keeps while its other end is open,
    // so the next open (the next run, a reset) by a user without root's
    // privilege would be refused as busy.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  int fd() const override { return fd_; }

  int read(uint8_t* buf, int max, int* err) override {
    const ssize_t n = ::read(fd_, buf, static_cast<size_t>(max));
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    // With VMIN 1 and O_NONBLOCK an empty line gives EAGAIN; 0 is end of
    // file, a hang-up.
    *err = n == 0 ? EIO : errno;
    return -1;
  }

  int write(const uint8_t* buf, int n, int* err) override {
    const ssize_t w = ::write(fd_, buf, static_cast<size_t>(n));
    if (w >= 0) {
      if (w > 0) lastWriteMs_ = machine().monotonicMs();
      return static_cast<int>(w);
    }
    if (errno == EAGAIN || errno == EINTR) return 0;
    *err = errno;
    return -1;
  }

  int outQueue() override {
    int n = 0;
    if (ioctl(fd_, TIOCOUTQ, &n) != 0) return 0;
    return n;
  }

  int setLine(const LineSettings& s) override {
    const speed_t sp = speedConstant(s.baud);
    if (sp == 0 || s.dataBits < 5 || s.dataBits > 8) return EINVAL;
    termios old{};
    if (tcgetattr(fd_, &old) != 0) return errno;
    termios t = old;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    t.c_iflag |= IGNBRK;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[s.dataBits - 5] | CLOCAL | CREAD;
    if (s.parity == 1) t.c_cflag |= PARENB | PARODD;
    if (s.parity == 2) t.c_cflag |= PARENB;
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only at a hang-up
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
      const int e = errno;
      tcsetattr(fd_, TCSANOW, &old);
      return e == EINVAL ? EINVAL : e;
    }
    // A driver may take the call and keep another rate: read it back.
    termios back{};
    if (tcgetattr(fd_, &back) != 0) return errno;
    if (cfgetospeed(&back) != sp) {
      tcsetattr(fd_, TCSANOW, &old);
      return EINVAL;
    }
    baud_ = s.baud;
    bitsPerByte_ = 1 + s.dataBits + (s.parity ? 1 : 0) + s.stopBits;
    return 0;
  }

  void flushInput() override { tcflush(fd_, TCIFLUSH); }
  void flushOutput() override { tcflush(fd_, TCOFLUSH); }

  int dsr() override {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return -1;  // a pty has no modem lines
    return (bits & TIOCM_DSR) ? 1 : 0;
  }

  // Where the driver counts modem-line changes (TIOCGICOUNT: ftdi_sio,
  // 8250, cdc-acm), a helper thread blocks in TIOCMIWAIT and counts every
  // edge the driver saw; elsewhere the kit samples the level.
  DsrWatchKind startDsrWatch() override {
    stopDsrWatch();
    if (dsr() < 0) return DSR_WATCH_NONE;
    serial_icounter_struct ic{};
    if (ioctl(fd_, TIOCGICOUNT, &ic) != 0) return DSR_WATCH_POLL;
    struct sigaction sa {};
    sa.sa_handler = onWatchSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the ioctl must return EINTR
    sigaction(watchSignal(), &sa, nullptr);
    wake_ = new WakePipe;
    edges_ = 0;
    stop_ = false;
    exited_ = false;
    lastCount_ = ic.dsr;
    lastLevel_ = dsr() == 1;
    // The thread takes no signal but its own: stop requests go to the main
    // thread's wait.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    watcher_ = std::thread([this] { watch(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return DSR_WATCH_NOTIFY;
  }

  void stopDsrWatch() override {
    if (!watcher_.joinable()) return;
    stop_ = true;
    // The signal may come before the thread is back in the ioctl: repeat
    // until it has left.
    while (!exited_) {
      pthread_kill(watcher_.native_handle(), watchSignal());
      usleep(1000);
    }
    watcher_.join();
    delete wake_;
    wake_ = nullptr;
  }

  int takeDsrEdges() override { return edges_.exchange(0); }
  EventSource* dsrWakeSource() override { return wake_; }

  // An output queue drains with no descriptor event the program could wait
  // on: look again when its next byte should have left, so a sender that
  // keeps only a byte or two queued still goes at the line rate.  The kit
  // asks only while it last counted bytes in the queue (TIOCOUTQ), so this
  // costs no system call of its own.
  int64_t wakeInUs() const override {
    // Only while output is on its way: a queue that never drains (nobody
    // reading the other end of a pty) must not keep waking an idle logger.
    if (lastWriteMs_ < 0 || machine().monotonicMs() - lastWriteMs_ > 10000) return -1;
    return static_cast<int64_t>(bitsPerByte_) * 1000000 / baud_ + 1;
  }

 private:
  void watch() {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, watchSignal());
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    while (!stop_) {
      const int r = ioctl(fd_, TIOCMIWAIT, TIOCM_DSR);
      if (stop_) break;
      if (r != 0 && errno == EINTR) continue;
      if (r != 0) break;  // the device went (EIO): the port's reads see it
      serial_icounter_struct ic{};
      if (ioctl(fd_, TIOCGICOUNT, &ic) != 0) break;
      const int changes = ic.dsr - lastCount_;
      lastCount_ = ic.dsr;
      if (changes <= 0) continue;
      // Changes alternate; from low the first is a rise.
      const int rises = lastLevel_ ? changes / 2 : (changes + 1) / 2;
      if (changes % 2) lastLevel_ = !lastLevel_;
      if (rises > 0) {
        edges_ += rises;
        wake_->poke();
      }
    }
    exited_ = true;
  }

  int fd_;
  long baud_ = 9600;
  int bitsPerByte_ = 10;
  int64_t lastWriteMs_ = -1;
  std::thread watcher_;
  WakePipe* wake_ = nullptr;
  std::atomic<int> edges_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> exited_{false};
  int lastCount_ = 0;
  bool lastLevel_ = false;
};

}  // namespace

SerialDevice* openTtySerial(int, const char* path, int* sysErrno) {
  if (path == nullptr || *path == '\0') {
    *sysErrno = ENOENT;
    return nullptr;
  }
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *sysErrno = errno;
    return nullptr;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    *sysErrno = ENOTTY;
    ::close(fd);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *sysErrno = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return nullptr;
  }
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    *sysErrno = errno;
    ::close(fd);
    return nullptr;
  }
  auto* dev = new TtySerial(fd);
  LineSettings s;  // 9600 8N1 raw until the kit programs the line
  const int e = dev->setLine(s);
  if (e != 0) {
    delete dev;
    *sysErrno = e;
    return nullptr;
  }
  tcflush(fd, TCIOFLUSH);
  return dev;
}

}  // namespace tty

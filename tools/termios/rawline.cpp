// The raw serial line of the standalone tools.
#include "rawline.h"

namespace {

struct BaudCode {
  long baud;
  speed_t code;
};
const BaudCode kBauds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                           {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

}  // namespace

speed_t lineSpeed(long baud) {
  for (const BaudCode& b : kBauds)
    if (b.baud == baud) return b.code;
  return B0;
}

void makeRawLine(termios& t, long baud, int dataBits, char parity, int stopBits) {
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD | (dataBits == 7 ? CS7 : CS8);
  if (parity != 'N') t.c_cflag |= PARENB | (parity == 'O' ? PARODD : 0);
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // A reader that blocks (cat, a test) waits for a byte, not for nothing;
  // a non-blocking read with nothing there says EAGAIN, so a read of 0
  // bytes means the line hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const speed_t s = lineSpeed(baud);
  if (s != B0) {
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
  }
}

bool makeRawPty(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool setLineSpeed(int fd, long baud) {
  const speed_t s = lineSpeed(baud);
  termios t;
  if (s == B0 || tcgetattr(fd, &t) != 0) return false;
  cfsetispeed(&t, s);
  cfsetospeed(&t, s);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  termios back;
  return tcgetattr(fd, &back) == 0 && cfgetospeed(&back) == s;
}

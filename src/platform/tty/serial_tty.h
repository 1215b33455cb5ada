// Serial devices of the real machine: termios, modem lines, exclusive use.
#pragma once

class SerialDevice;

namespace tty {

// Opens path for port 0..3 raw, non-blocking and exclusively (flock and
// TIOCEXCL).  Null with *sysErrno (ENOENT, EACCES, EBUSY, ENOTTY ...) when
// it cannot.
SerialDevice* openTtySerial(int port, const char* path, int* sysErrno);

}  // namespace tty

#include "platform/tty/serial_tty.h"

#include <cerrno>

namespace tty {
SerialDevice* openTtySerial(int, const char*, int* sysErrno) {
  *sysErrno = ENODEV;
  return nullptr;
}
}  // namespace tty

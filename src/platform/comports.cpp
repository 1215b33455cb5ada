/*
 * Keeps one device path per port in a table built on first use; setting and reading check the port
 * number before indexing it.
 */
#include "platform/comports.h"

namespace {

const char* const kDefaultPaths[COM_PORT_COUNT] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};

std::string& path(int port) {
  static std::string paths[COM_PORT_COUNT] = {kDefaultPaths[0], kDefaultPaths[1], kDefaultPaths[2],
                                              kDefaultPaths[3]};
  return paths[port];
}

bool valid(int port) { return port >= 0 && port < COM_PORT_COUNT; }

}  // namespace

void setComPortPath(int port, const std::string& p) {
  if (valid(port)) path(port) = p;
}

// Use the pointer before that port's path is set or reset, which may invalidate it.
const char* comPortPath(int port) { return valid(port) ? path(port).c_str() : ""; }

void resetComPortPaths() {
  for (int i = 0; i < COM_PORT_COUNT; ++i) path(i) = kDefaultPaths[i];
}

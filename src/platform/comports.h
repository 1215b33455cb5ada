// Which device stands for each DOS serial port.
//
// The logger numbers its ports 0 = COM1 .. 3 = COM4.  On Linux each is a
// device path, /dev/ttyS0 .. /dev/ttyS3 unless the command line says
// otherwise (--com1 /dev/ttyUSB0 ...).
#pragma once

#include <string>

enum { COM_PORT_COUNT = 4 };

// port 0..3; other numbers are ignored.
void setComPortPath(int port, const std::string& path);
// The device of port 0..3, or "" for a port number outside that range.
const char* comPortPath(int port);
// Back to the defaults (tests).
void resetComPortPaths();

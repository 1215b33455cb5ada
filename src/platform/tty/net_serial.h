// Serial ports that are not a local tty: a network serial port (RFC 2217,
// telnet with the COM port option), a raw TCP byte stream, and the NMEA
// sentences of a GPS receiver shared by gpsd.
//
//   rfc2217://HOST:PORT   tcp://HOST:PORT   gpsd://HOST[:PORT] (2947)
//
// Each is a SerialDevice with a socket the events wait polls, so it is a
// source of the one wait like a tty.  A connection that drops is a device
// that went away (EIO-like loss); the next InitializePort connects again.
// Connecting waits in the events wait, never longer than kConnectMs.
#pragma once

#include <string>

class SerialDevice;

namespace tty {

enum { kConnectMs = 1500 };

// True when path names a network port (it has a scheme, "xxx://").
bool isNetPath(const char* path);
// "" when path is a network port the logger can use, else why not (for the
// command line: an unknown scheme, no host, a missing or bad port number).
std::string netPathProblem(const char* path);
// Connects to the port path names.  Null with *sysErrno (ECONNREFUSED,
// ETIMEDOUT, EHOSTUNREACH, EADDRNOTAVAIL for a host that does not resolve,
// EINVAL for a path that is no network port) when it cannot.
SerialDevice* openNetSerial(int port, const char* path, int* sysErrno);

}  // namespace tty

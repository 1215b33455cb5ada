// NMEA 0183 sentences of a simulated GPS receiver: GGA (position and fix)
// and GSA (satellites and dilution of precision).
#pragma once

#include <string>

namespace sim {

struct GpsFix {
  int quality = 1;  // 0 no fix, 1 GPS fix, 2 differential
  int satellites = 8;
  double pdop = 1.8;
  double lat = 45.5, lon = 9.2;  // degrees, north and east positive
  double altitude = 210.0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;  // UTC
};

// The checksum of a sentence: XOR of the characters between '$' and '*'
// (or the end), as two upper-case hex digits.
std::string nmeaChecksum(const std::string& body);
// "$" + body + "*" + checksum + CR LF.
std::string nmeaSentence(const std::string& body);
std::string ggaBody(const GpsFix& f);
std::string gsaBody(const GpsFix& f);

}  // namespace sim

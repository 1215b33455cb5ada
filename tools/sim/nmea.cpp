/*
 * Turns a simulated GPS fix into the bodies of two NMEA sentences, GGA and GSA. The bodies come
 * without '$', checksum and line end; nmeaSentence adds these, so the result of ggaBody or gsaBody
 * goes through it before it is sent. Nothing is kept between calls.
 */
#include "nmea.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// ddmm.mmmm (lat) or dddmm.mmmm (lon), rounded in ten-thousandths of a
// minute so that 59.99996 minutes carry into the degree.
std::string angle(double deg, int degDigits) {
  // The sign is dropped here; ggaBody gives it as N, S, E or W. 45.5 degrees make 27300000
  // ten-thousandths of a minute: 45 degrees, 30 minutes and 0 over, so "4530.0000".
  const long v = std::lround(std::fabs(deg) * 60.0 * 10000.0);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*ld%02ld.%04ld", degDigits, v / 600000, (v % 600000) / 10000,
                v % 10000);
  return buf;
}

std::string timeField(const GpsFix& f) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d.%02d", f.hour, f.minute, f.second, f.hundredths);
  return buf;
}

}  // namespace

std::string nmeaChecksum(const std::string& body) {
  unsigned x = 0;
  for (char c : body) {
    if (c == '$') continue;
    if (c == '*') break;
    // The cast keeps a char above 127 from sign-extending, so x stays below 256 and fits two
    // digits.
    x ^= static_cast<unsigned char>(c);
  }
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", x);
  return buf;
}

std::string nmeaSentence(const std::string& body) {
  return "$" + body + "*" + nmeaChecksum(body) + "\r\n";
}

std::string ggaBody(const GpsFix& f) {
  char buf[160];
  if (f.quality == 0) {
    // No fix: no position, no dilution, no height.
    std::snprintf(buf, sizeof buf, "GPGGA,%s,,,,,0,%02d,,,,,,,", timeField(f).c_str(),
                  f.satellites);
    return buf;
  }
  const double hdop = f.pdop * 0.55;
  std::snprintf(buf, sizeof buf, "GPGGA,%s,%s,%c,%s,%c,%d,%02d,%.1f,%.1f,M,47.0,M,,",
                timeField(f).c_str(), angle(f.lat, 2).c_str(), f.lat < 0 ? 'S' : 'N',
                angle(f.lon, 3).c_str(), f.lon < 0 ? 'W' : 'E', f.quality, f.satellites, hdop,
                f.altitude);
  return buf;
}

std::string gsaBody(const GpsFix& f) {
  // The satellites in use, by their numbers; a sentence has room for 12.
  static const int kPrn[] = {2, 5, 7, 9, 12, 13, 15, 17, 19, 21, 24, 26};
  std::string body = "GPGSA,A,";
  body += f.quality == 0 ? "1" : "3";
  for (int i = 0; i < 12; ++i) {
    body += ",";
    // An unused slot keeps its comma, so the fields after the twelve do not shift.
    if (f.quality != 0 && i < f.satellites) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02d", kPrn[i]);
      body += buf;
    }
  }
  if (f.quality == 0) return body + ",,,";
  char buf[48];
  std::snprintf(buf, sizeof buf, ",%.1f,%.1f,%.1f", f.pdop, f.pdop * 0.55, f.pdop * 0.8);
  return body + buf;
}

}  // namespace sim

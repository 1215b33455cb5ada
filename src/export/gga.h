// The GGA sentences of a survey file's GPS blocks, as the exporter reads them.
//
//   $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
//     1     2      3       4    5      6 7 8  9   10   11  12 13 14
//   address, UTC time, latitude ddmm.mmm, N/S, longitude dddmm.mmm, E/W,
//   fix quality, satellites, HDOP, altitude, its unit, geoid separation ...
//
// A sentence is used only when its checksum is right, it has a fix and its
// fields parse; otherwise the reason says why it was skipped.
#pragma once

#include <cstddef>

enum GgaResult {
  GGA_OK = 0,
  GGA_NOT_GGA,       // not a GGA sentence at all (or an incomplete block)
  GGA_BAD_CHECKSUM,  // no '*hh' or a sum that does not match
  GGA_NO_FIX,        // quality 0
  GGA_BAD_FIELDS,    // a field that does not parse or is out of range
  GGA_REASONS
};

struct GgaFix {
  double lat, lon;  // decimal degrees, south and west negative
  double alt;       // metres above mean sea level
  double hdop;
  long long utc;  // the receiver's UTC time of day in hundredths, -1 when absent
  int quality;    // 1 GPS, 2 DGPS, 4 RTK ...
  int sats;
  bool haveAlt, haveHdop, haveSats;
};

// text: the sentence from its '$' (n bytes, no CR LF).
GgaResult parseGga(const char* text, size_t n, GgaFix* fix);

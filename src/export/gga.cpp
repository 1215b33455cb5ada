#include "gga.h"

#include <cstring>

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A whole field as a plain decimal number: an optional sign (when allowed),
// digits, an optional fraction.  Nothing else may be in the field.
bool decimal(const char* s, size_t n, bool sign, double* out) {
  size_t i = 0;
  bool neg = false;
  if (sign && i < n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  double v = 0;
  int digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), digits++;
  if (i < n && s[i] == '.') {
    i++;
    double scale = 0.1;
    while (i < n && s[i] >= '0' && s[i] <= '9') v += (s[i++] - '0') * scale, scale /= 10, digits++;
  }
  if (digits == 0 || i != n || digits > 15) return false;
  *out = neg ? -v : v;
  return true;
}

bool integer(const char* s, size_t n, int* out) {
  if (n == 0 || n > 4) return false;
  int v = 0;
  for (size_t i = 0; i < n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// ddmm.mmm (latitude, maxDeg 90) or dddmm.mmm (longitude, 180) with its
// hemisphere letter.
bool angle(const char* s, size_t n, const char* h, size_t hn, char pos, char neg, double maxDeg,
           double* out) {
  double v;
  if (!decimal(s, n, false, &v) || hn != 1 || (h[0] != pos && h[0] != neg)) return false;
  const double deg = static_cast<double>(static_cast<long>(v / 100));
  const double min = v - deg * 100;
  if (min >= 60 || deg + min / 60 > maxDeg) return false;
  *out = (deg + min / 60) * (h[0] == neg ? -1 : 1);
  return true;
}

// hhmmss with an optional fraction, in hundredths of the day (the fraction
// cut to hundredths); -1 for anything else.
long long utcOfDay(const char* s, size_t n) {
  if (n < 6) return -1;
  for (int i = 0; i < 6; i++)
    if (s[i] < '0' || s[i] > '9') return -1;
  const int h = (s[0] - '0') * 10 + s[1] - '0', m = (s[2] - '0') * 10 + s[3] - '0',
            sec = (s[4] - '0') * 10 + s[5] - '0';
  if (h > 23 || m > 59 || sec > 60) return -1;
  int hund = 0;
  if (n > 6) {
    if (s[6] != '.') return -1;
    for (size_t i = 7; i < n; i++) {
      if (s[i] < '0' || s[i] > '9') return -1;
      if (i == 7) hund += (s[i] - '0') * 10;
      if (i == 8) hund += s[i] - '0';
    }
  }
  // A leap second is folded into the one before it.
  return ((h * 60LL + m) * 60 + (sec > 59 ? 59 : sec)) * 100 + hund;
}

}  // namespace

GgaResult parseGga(const char* text, size_t n, GgaFix* fix) {
  if (n < 7 || text[0] != '$' || std::memcmp(text + 3, "GGA,", 4) != 0) return GGA_NOT_GGA;
  // The checksum is the XOR of everything between '$' and '*'.
  const char* star = static_cast<const char*>(std::memchr(text, '*', n));
  if (!star || text + n - star != 3) return GGA_BAD_CHECKSUM;
  const int hi = hexDigit(star[1]), lo = hexDigit(star[2]);
  unsigned sum = 0;
  for (const char* p = text + 1; p < star; p++) sum ^= static_cast<unsigned char>(*p);
  if (hi < 0 || lo < 0 || sum != static_cast<unsigned>(hi * 16 + lo)) return GGA_BAD_CHECKSUM;

  // Columns 1 .. 15 between the '$' and the '*'.
  const char* col[16];
  size_t len[16];
  int cols = 0;
  const char* p = text;
  while (cols < 16) {
    const char* comma = static_cast<const char*>(std::memchr(p, ',', star - p));
    const char* end = comma ? comma : star;
    col[cols] = p;
    len[cols] = end - p;
    cols++;
    if (!comma) break;
    p = comma + 1;
  }
  if (cols < 10) return GGA_BAD_FIELDS;
  // Column k is col[k - 1].
  int quality;
  if (!integer(col[6], len[6], &quality)) return GGA_BAD_FIELDS;
  if (quality == 0) return GGA_NO_FIX;
  GgaFix f{};
  f.quality = quality;
  // A time that does not read leaves the position usable; the clock offset
  // is then taken from the other fixes.
  f.utc = utcOfDay(col[1], len[1]);
  if (!angle(col[2], len[2], col[3], len[3], 'N', 'S', 90, &f.lat)) return GGA_BAD_FIELDS;
  if (!angle(col[4], len[4], col[5], len[5], 'E', 'W', 180, &f.lon)) return GGA_BAD_FIELDS;
  if (len[7] > 0) {
    if (!integer(col[7], len[7], &f.sats)) return GGA_BAD_FIELDS;
    f.haveSats = true;
  }
  if (len[8] > 0) {
    if (!decimal(col[8], len[8], false, &f.hdop)) return GGA_BAD_FIELDS;
    f.haveHdop = true;
  }
  if (len[9] > 0) {
    // The altitude is in metres; a receiver that says otherwise is not read.
    if (!decimal(col[9], len[9], true, &f.alt)) return GGA_BAD_FIELDS;
    if (cols < 11 || len[10] != 1 || col[10][0] != 'M') return GGA_BAD_FIELDS;
    f.haveAlt = true;
  }
  *fix = f;
  return GGA_OK;
}

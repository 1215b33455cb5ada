#include "export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <set>

#include "core/families.h"
#include "core/state.h"
#include "crs.h"
#include "datafile/decode.h"
#include "datafile/stations.h"
#include "gga.h"
#include "platform/cp437.h"
#include "svg.h"

#include <geodesic.h>

namespace {

// The bytes of a record are rec[0], its kind, to rec[20]; REC - 1 is the index of the line feed.
constexpr int REC = 22;                // record length, line feed included
constexpr int64_t DAY = 8640000;       // hundredths of a second in a day
constexpr int64_t SETTLE = 200;        // fixes come this much later than their time, at most
constexpr size_t MAX_PENDING = 65536;  // readings waiting for the next fix, at most
constexpr int MAX_REPORTS = 20;        // damage lines per file before they are only counted

// ---- Family tables of the export ------------------------------------------

// Largest dipole digit of the identifier record by family.
const int kMaxDipole[7] = {2, 2, 2, 2, 5, 0, 0};
// Vertical entries first, then horizontal, each by separation. decode adds 3 for horizontal, so
// horizontal at 20 m is entry 3 + 1 = 4.
const char* const kKv40Config[6] = {"Ver-10 m", "Ver-20 m", "Ver-40 m",
                                    "Hor-10 m", "Hor-20 m", "Hor-40 m"};
// Indexed by the result of parseGga. Entry 0 is the good result, which is not counted as skipped.
const char* const kGgaReason[GGA_REASONS] = {"", "incomplete or not GGA", "bad checksum",
                                             "without a fix", "fields that do not parse"};

struct Family {
  int mk2 = -1, type20 = 0, jd = 0;
  bool gps = false;
};

// Indexed by mk2, like the other family tables here; the order must stay the same in all of them.
const char* const kFamilyWord[7] = {"KV20", "KV50B", "KV50D", "KV50", "KV40", "KV70", "FLO20"};

// The family of an identifier record (n bytes of it).  The logger's own
// identifiers first; a record with damaged bytes is known by its family
// word anywhere in it, as the file viewer knows it, and the identifier
// nearest to it byte for byte gives the sub-model and GPS.  *odd then says
// what differed.
bool identify(const char* rec, size_t n, Family* fam, std::string* odd) {
  // bestDiff starts above the 15 bytes compared, so the first variant whose word is found is taken
  // whatever its distance. Only a smaller distance replaces it; on a tie the earlier variant
  // stays.
  int best = -1, bestG = 0, bestDiff = 16;
  for (int i = 0; i < kVariantCount; i++) {
    // fileIdentifier answers for the variant applied last, so this must come before it.
    applyVariant(kVariants[i]);
    const char* word = kFamilyWord[kVariants[i].mk2];
    const size_t w = std::strlen(word);
    bool found = false;
    for (size_t at = 0; at + w <= n && !found; at++) found = std::memcmp(rec + at, word, w) == 0;
    if (!found) continue;
    for (int g = 0; g < 2; g++) {
      const char* id = fileIdentifier(g);
      int diff = 0;
      // Bytes beyond a short record count as different: ten matching bytes and no more make a
      // distance of 5.
      for (size_t b = 0; b < 15; b++) diff += b >= n || rec[b] != id[b];
      if (diff < bestDiff) best = i, bestG = g, bestDiff = diff;
    }
  }
  if (best < 0) return false;
  // The search left the state at the last variant tried. The best one is applied again, because
  // fileIdentifier is asked once more below.
  applyVariant(kVariants[best]);
  fam->mk2 = kVariants[best].mk2;
  fam->type20 = kVariants[best].type20;
  fam->jd = kVariants[best].jd;
  fam->gps = bestG == 1;
  odd->clear();
  if (bestDiff > 0) {
    const char* id = fileIdentifier(bestG);
    size_t b = 0;
    while (b < 15 && b < n && rec[b] == id[b]) b++;
    char t[160];
    const unsigned char c = b < n ? static_cast<unsigned char>(rec[b]) : 0;
    std::snprintf(t, sizeof t,
                  "damaged identifier: %d byte%s differ from \"%s\" (the first at byte %zu, "
                  "0x%02X); read as that",
                  bestDiff, bestDiff == 1 ? "" : "s", id, b, c);
    *odd = t;
  }
  return true;
}

// ---- Numbers and times ----------------------------------------------------

int64_t daysFromCivil(int y, int m, int d) {
  // The year is counted from March, so a leap day comes last in it, and years are grouped in eras
  // of 400. Day 0 is 1970-01-01: that date becomes year 1969, era 4, day 135080 of the era, and 4
  // * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097LL + static_cast<int64_t>(doe) - 719468;
}

// The reverse of daysFromCivil. An impossible date does not survive the way there and back: 30
// February 1998 returns as 2 March, which is how the line time record is checked.
void civilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

int digits2(const char* s) {
  // The second character is looked at only when the first is a digit. The result is 0 to 99, so -1
  // cannot be mistaken for a value.
  if (s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return -1;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

// HHMMSShh as hundredths of the day, or -1.
int64_t timeOfDay(const char* s) {
  // Reads exactly eight characters. "10421530" gives ((10 * 60 + 42) * 60 + 15) * 100 + 30 =
  // 3853530.
  const int h = digits2(s), m = digits2(s + 2), sec = digits2(s + 4), hu = digits2(s + 6);
  if (h < 0 || m < 0 || sec < 0 || hu < 0 || h > 23 || m > 59 || sec > 59) return -1;
  return ((h * 60LL + m) * 60 + sec) * 100 + hu;
}

// A number as the logger writes stations and increments ("%11.2f",
// "%11.3f"): blanks, a sign, digits, a fraction, then a blank or the end.
// *end is the index after the number.
bool fieldNumber(const char* rec, int from, int to, double* out, int* end) {
  // At most 15 digits are taken, which a double holds exactly as an integer. A sixteenth stays
  // unread and fails the test for a blank after the number, so an overlong number is refused, not
  // rounded. *out and *end are written only on success.
  int i = from;
  while (i < to && rec[i] == ' ') i++;
  bool neg = false;
  if (i < to && (rec[i] == '-' || rec[i] == '+')) neg = rec[i++] == '-';
  double v = 0;
  int digits = 0;
  while (i < to && rec[i] >= '0' && rec[i] <= '9' && digits < 15)
    v = v * 10 + (rec[i++] - '0'), digits++;
  if (i < to && rec[i] == '.') {
    i++;
    double scale = 0.1;
    while (i < to && rec[i] >= '0' && rec[i] <= '9' && digits < 15)
      v += (rec[i++] - '0') * scale, scale /= 10, digits++;
  }
  if (digits == 0 || (i < to && rec[i] != ' ')) return false;
  *out = neg ? -v : v;
  if (end) *end = i;
  return true;
}

// ---- Text -----------------------------------------------------------------

void appendUtf8(std::string& s, unsigned cp) {
  // Writes one to three bytes, enough for code points up to 0xFFFF. The replacement character
  // 0xFFFD becomes EF BF BD.
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Record text (line names, comments) is code page 437, the field
// computer's: printable ASCII as it is, the letters and signs from 0x80 as
// their Unicode characters, a control byte the replacement character.
// Trailing blanks go.
std::string recordText(const char* s, size_t n) {
  while (n > 0 && s[n - 1] == ' ') n--;
  std::string r;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F)
      r += static_cast<char>(c);
    else if (c >= 0x80)
      appendUtf8(r, static_cast<unsigned>(kCp437[c]));
    else
      appendUtf8(r, 0xFFFD);
  }
  return r;
}

// A file name as the system gave it: valid UTF-8 kept, other bytes replaced.
std::string nameText(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length of a sequence; 0 marks a byte that cannot start one.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Control characters are treated as invalid too, and a sequence cut off by the end of the name
    // is not read past it.
    bool ok = len > 0 && i + len <= s.size() && !(len == 1 && c < 0x20);
    for (size_t k = 1; ok && k < len; k++) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (ok) {
      r.append(s, i, len);
      i += len;
    } else {
      appendUtf8(r, 0xFFFD);
      // Only one byte is skipped after a failure, so a valid character right behind it is kept: E9
      // followed by "a" gives the replacement character and then "a".
      i++;
    }
  }
  return r;
}

std::string csvField(const std::string& s) {
  // Only fields with a comma, a quote or a line break need quoting. Inner quotes are doubled: a"b
  // becomes "a""b".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string r = "\"";
  for (char c : s) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

std::string jsonString(const std::string& s) {
  // Bytes from 0x80 up pass unchanged, so the text must already be valid UTF-8; file names and
  // record texts come through nameText and recordText for that reason.
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      r += u;
    } else {
      r += c;
    }
  }
  return r + "\"";
}

// ---- Buffered output ------------------------------------------------------

struct Out {
  // May be null for an output that is not in use. That is no error as long as no bytes are left in
  // the buffer at a flush; otherwise failed is set.
  FILE* f = nullptr;
  char buf[1 << 16];
  size_t n = 0;
  // Stays set once a write has failed. Later output is dropped without further attempts, so
  // writers need not check, and exportSurveys looks at it once at the end.
  bool failed = false;
  long long flushes = 0;

  void flush() {
    if (n && !failed && (!f || std::fwrite(buf, 1, n, f) != n)) failed = true;
    // Emptied after a failure too, so there is always room for the next put.
    n = 0;
    flushes++;
  }
  void put(const char* s, size_t k) {
    if (n + k > sizeof buf) {
      flush();
      // A text larger than the whole buffer is written directly. The flush before it keeps the
      // bytes in order.
      if (k > sizeof buf) {
        if (!failed && (!f || std::fwrite(s, 1, k, f) != k)) failed = true;
        return;
      }
    }
    std::memcpy(buf + n, s, k);
    n += k;
  }
  void put(const std::string& s) { put(s.data(), s.size()); }
  void put(const char* s) { put(s, std::strlen(s)); }
  void put(char c) {
    if (n == sizeof buf) flush();
    buf[n++] = c;
  }
  void putInt(long long v) {
    char t[24];
    const auto r = std::to_chars(t, t + sizeof t, v);
    put(t, r.ptr - t);
  }
  // The shortest text that reads back as the same float.
  void putFloat(float v) {
    char t[32];
    const auto r = std::to_chars(t, t + sizeof t, v);
    put(t, r.ptr - t);
  }
  // Fixed decimals, trailing zeros of the fraction dropped.
  void putFixed(double v, int decimals) {
    // Only 3 and 7 decimals are provided for: any value but 3 gives seven. The template needs its
    // first number to be 10 to the power of its second.
    switch (decimals) {
      case 3:
        return fixed<1000, 3>(v);
      default:
        return fixed<10000000, 7>(v);
    }
  }
  template <long long P, int D>
  void fixed(double v) {
    // Scales to an integer, rounding halves away from zero: -12.3456 with three decimals gives
    // 12346.1, cut to 12346, and is written as -12.346.
    const double scaled = std::fabs(v) * P + 0.5;
    if (!(scaled < 9e15)) {
      char t[48];
      put(t, std::snprintf(t, sizeof t, "%.*f", D, v));
      return;
    }
    const long long q = static_cast<long long>(scaled);
    char t[40];
    char* e = t + sizeof t;
    char* b = e;
    long long frac = q % P;
    long long whole = q / P;
    // A whole number gets no decimal point at all: 12.0 is written as 12.
    if (frac) {
      int d = D;
      while (frac % 10 == 0) frac /= 10, d--;
      // The digits are written backwards from the end of t. Counting d down keeps the zeros after
      // the point: 0.05 has frac 50, shortened to 5 with d = 2, which gives "5", then "0", then
      // the point.
      for (; d > 0; d--) *--b = static_cast<char>('0' + frac % 10), frac /= 10;
      *--b = '.';
    }
    // The body runs once even for zero, so a value below one still has its 0 before the point.
    do *--b = static_cast<char>('0' + whole % 10), whole /= 10;
    while (whole);
    // Without the test on q, a small negative value that rounds to nothing would come out as -0.
    if (v < 0 && q != 0) *--b = '-';
    put(b, static_cast<size_t>(e - b));
  }
  void put2(int v) {
    put(static_cast<char>('0' + v / 10));
    put(static_cast<char>('0' + v % 10));
  }
  // ISO 8601 local time with hundredths: 1998-03-15T10:42:15.30.  The date
  // part is formatted once per day.
  int64_t dateDay = INT64_MIN;
  char dateText[16];
  void putTime(int64_t t) {
    // Rounds down for times before day 0 as well: t = -1 belongs to day -1, which makes its time
    // of day 23:59:59.99 and not a negative one.
    const int64_t d = t >= 0 ? t / DAY : (t - DAY + 1) / DAY;
    // Most neighbouring rows share their day, so the calendar is worked out only when it changes.
    if (d != dateDay) {
      int y, m, dd;
      civilFromDays(d, &y, &m, &dd);
      std::snprintf(dateText, sizeof dateText, "%04d-%02d-%02dT", y % 10000, m, dd);
      dateDay = d;
    }
    put(dateText, 11);
    const int64_t tod = t - d * DAY;
    const int hu = static_cast<int>(tod % 100), sec = static_cast<int>(tod / 100 % 60),
              min = static_cast<int>(tod / 6000 % 60), h = static_cast<int>(tod / 360000);
    char s[11] = {static_cast<char>('0' + h / 10),   static_cast<char>('0' + h % 10),   ':',
                  static_cast<char>('0' + min / 10), static_cast<char>('0' + min % 10), ':',
                  static_cast<char>('0' + sec / 10), static_cast<char>('0' + sec % 10), '.',
                  static_cast<char>('0' + hu / 10),  static_cast<char>('0' + hu % 10)};
    put(s, 11);
  }
};

// ---- Positions between fixes ------------------------------------------------

constexpr double PI = 3.14159265358979323846;
constexpr double EARTH_RADIUS = 6371008.8;  // mean radius, metres

struct Vec3 {
  double x, y, z;
};

Vec3 unitVector(double lat, double lon) {
  const double la = lat * PI / 180, lo = lon * PI / 180;
  return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}

// Angle between two positions on the sphere, in radians (stable for small
// angles).
double angleBetween(const Vec3& a, const Vec3& b) {
  const Vec3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  // The length of the cross product goes with the sine and the dot product with the cosine. An arc
  // cosine of the dot product alone would lose its precision for close fixes.
  return std::atan2(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z),
                    a.x * b.x + a.y * b.y + a.z * b.z);
}

// The point the fraction f of the way from a to b (unit vectors w radians
// apart) along the great circle: a constant speed between two fixes,
// whatever their latitude, and the short way across the antimeridian or
// past a pole.  lon1, lon2: the fixes' longitudes, kept at a pole.
void greatCircle(const Vec3& a, const Vec3& b, double w, double lon1, double lon2, double f,
                 double* lat, double* lon) {
  double ka, kb;
  if (w < 1e-3) {
    // Under 6 km the chord and the arc agree to a millionth: the
    // normalised chord point is cheaper and as good.
    ka = 1 - f, kb = f;
  } else {
    // The weights are 1 and 0 at f = 0, and 0 and 1 at f = 1.
    ka = std::sin((1 - f) * w) / std::sin(w);
    kb = std::sin(f * w) / std::sin(w);
  }
  // The sum need not have length 1: both angles below come from ratios of its parts, which is what
  // lets the short distance use the plain chord.
  const Vec3 p{ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z};
  const double h = std::sqrt(p.x * p.x + p.y * p.y);
  *lat = std::atan2(p.z, h) * 180 / PI;
  // At a pole the longitude means nothing: keep that of the nearer fix.
  *lon = h < 1e-14 * std::fabs(p.z) ? (f < 0.5 ? lon1 : lon2) : std::atan2(p.y, p.x) * 180 / PI;
}

double distanceMetres(double lat1, double lon1, double lat2, double lon2) {
  // The angle times the radius; one degree comes to about 111.2 km.
  return angleBetween(unitVector(lat1, lon1), unitVector(lat2, lon2)) * EARTH_RADIUS;
}

// ---- The logger clock against UTC ---------------------------------------------

// Offsets (UTC minus the logger's clock, hundredths) of a file's fixes, in
// fixed memory: exact within ten minutes of the first, by the second
// beyond.  Quantiles walk the counts in order.
struct OffsetStats {
  // Ten minutes in hundredths. fine has one count for each hundredth within this distance of
  // center; coarse has one count per second for offsets beyond it, over half a day either way.
  static constexpr int64_t WINDOW = 60000;
  static constexpr int64_t HALF_DAY = DAY / 2;
  std::vector<uint32_t> fine, coarse;
  int64_t center = 0, lo = 0, hi = 0;
  long long count = 0;

  void clear() {
    if (count) {
      std::fill(fine.begin(), fine.end(), 0);
      std::fill(coarse.begin(), coarse.end(), 0);
    }
    count = 0;
  }
  void add(int64_t v) {
    if (fine.empty()) {
      fine.assign(2 * WINDOW + 1, 0);
      coarse.assign(DAY / 100 + 1, 0);
    }
    if (count == 0) center = lo = hi = v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    count++;
    if (v >= center - WINDOW && v <= center + WINDOW)
      fine[v - center + WINDOW]++;
    else
      // Far from the first (a clock set during the survey): by the second,
      // within half a day either way.
      coarse[static_cast<size_t>(std::clamp<int64_t>((v + HALF_DAY) / 100, 0,
                                                     static_cast<int64_t>(coarse.size()) - 1))]++;
  }
  // The value of rank k (0-based) in order.
  int64_t rank(long long k) const {
    long long seen = 0;
    const size_t mid = static_cast<size_t>((center + HALF_DAY) / 100);
    for (size_t i = 0; i < coarse.size() && i <= mid; i++) {
      if (static_cast<int64_t>(i) * 100 - HALF_DAY + 50 >= center) break;
      seen += coarse[i];
      if (seen > k) return std::max(lo, static_cast<int64_t>(i) * 100 - HALF_DAY + 50);
    }
    for (size_t i = 0; i < fine.size(); i++) {
      seen += fine[i];
      if (seen > k) return center - WINDOW + static_cast<int64_t>(i);
    }
    for (size_t i = 0; i < coarse.size(); i++) {
      if (static_cast<int64_t>(i) * 100 - HALF_DAY + 50 < center) continue;
      seen += coarse[i];
      if (seen > k) return std::min(hi, static_cast<int64_t>(i) * 100 - HALF_DAY + 50);
    }
    return hi;
  }
  int64_t quantile(double q) const { return rank(static_cast<long long>(q * (count - 1))); }
};

// A time difference folded into half a day either way.
int64_t foldDay(int64_t d) {
  d %= DAY;
  if (d > DAY / 2) d -= DAY;
  if (d <= -DAY / 2) d += DAY;
  return d;
}

std::string signedSeconds(int64_t h) {
  char t[32];
  // The sign is written separately because dividing by 100 would lose it below one second: -50
  // must read -0.50.
  std::snprintf(t, sizeof t, "%c%lld.%02lld", h < 0 ? '-' : '+',
                static_cast<long long>(std::llabs(h) / 100),
                static_cast<long long>(std::llabs(h) % 100));
  return t;
}

// ---- One reading or comment on its way out ------------------------------------

struct Fix {
  int64_t t;  // in the rows' time frame: UTC when the file's clock offset is known
  GgaFix g;
  Vec3 u;    // its position as a unit vector
  double w;  // radians from the fix before it
};

enum { POS_NONE, POS_FIX, POS_INTERPOLATED, POS_EXTRAPOLATED };
const char* const kPosition[4] = {"none", "fix", "interpolated", "extrapolated"};
enum { ROW_READING, ROW_COMMENT };

struct Row {
  // Left uninitialised: the reader sets every field a row's output reads
  // (zeroing each of millions of rows showed in the profile).
  Row() {}
  int64_t t;  // UTC when the file has fixes, else the logger's clock
  bool haveTime, haveDate, haveStation, resolved, brk;
  unsigned char kind;
  float station;
  float v[6];
  unsigned char mask;
  char dip, mkr;
  int gain, compcurr, reading;
  float sep;
  int lineSerial;
  char line[8];
  char dir;
  char comment[11];
  unsigned char commentLen;
  int pos;
  bool wantBack;  // before the first fix of a track: placed by the next two fixes
  double azi;     // heading of the track there, degrees; NaN when not known
  GgaFix g;
};

struct Channel {
  std::string plain, unit, title;
};

std::string plainUnit(const char* unit) {
  // Keeps letters and digits only, in lower case, so that the unit can be part of a column name:
  // mS/m becomes msm.
  std::string r;
  for (const char* p = unit; *p; p++)
    if (std::isalnum(static_cast<unsigned char>(*p)))
      r += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return r;
}

// ---- The output side: CSV, GeoJSON or GeoPackage rows, lines, pictures ----------

struct LineSummary {
  long long readings = 0, comments = 0, positioned = 0;
  bool haveStation = false, havePos = false;
  // walked adds up the distances between positioned readings, lat and lon being the last one's
  // position.
  double smin = 0, smax = 0, walked = 0, lat = 0, lon = 0;
};

struct Emitter {
  ExportOptions opt;
  Out out, cmt;                   // the main output; the comments' file (--comments)
  std::vector<Channel> channels;  // union of the inputs' channels
  int colOf[7][6];                // channel column of a family's slot, -1 none
  long long features = 0;
  const CrsTransform* crs = nullptr;
  std::vector<std::string> jsonChannelKeys;
  std::vector<GisField> layers[LAYERS];
  std::vector<GisValue> vals;

  // The file being written.
  std::string fileName, fileCsv, fileJson, fileBase, fileText;
  int fileMk2 = 0;
  int fileMode = 0;  // 0 Auto, 1 Wheel, 2 Manual
  bool feet = false, utc = false;

  // The line being written.
  int lineSerial = -1;
  // prefix is the finished text that all rows of the line share, so that names are not quoted
  // again for each reading.
  std::string lineName, lineDirText, prefix;
  char lastComment[11];
  // No comment is longer than 11, so 255 matches none and the first row always formats its own.
  unsigned char lastCommentLen = 255;
  std::string commentOut;
  LineSummary sum;
  std::vector<double> track;  // GeoPackage: the line's positions

  // Spools of the current line: its positions (GeoJSON line string) and
  // its points (the SVG picture).
  FILE* coords = nullptr;
  long long coordBytes = 0, coordCount = 0, coordParts = 1, lineFeatures = 0;
  double lastLon = 0, lastLat = 0;
  FILE* points = nullptr;
  long long pointCount = 0;
  int svgFailures = 0;
  bool gisFailed = false;
  std::set<std::string> pictures;  // written in this run
  FILE* err = nullptr;

  bool csv() const { return opt.format == FORMAT_CSV; }
  bool json() const { return opt.format == FORMAT_GEOJSON; }
  bool gpkg() const { return opt.format == FORMAT_GPKG; }

  // Column names and units, in the order of the CSV.
  std::vector<std::pair<std::string, std::string>> columns() const {
    std::vector<std::pair<std::string, std::string>> c = {
        {"file", ""}, {"line", ""},    {"direction", ""},    {"station", "see unit"}, {"unit", ""},
        {"kind", ""}, {"reading", ""}, {"time", "ISO 8601"}, {"time_zone", ""}};
    for (const Channel& ch : channels) c.emplace_back(ch.plain, ch.unit);
    const std::vector<std::pair<std::string, std::string>> rest = {
        {"value", "of its channel"},
        {"channel", ""},
        {"dipole", ""},
        {"marker", ""},
        {"range", ""},
        {"component", ""},
        {"comment", ""},
        {"latitude", "degrees (WGS 84)"},
        {"longitude", "degrees (WGS 84)"},
        {"altitude", "m"},
        {"fix_qual", ""},
        {"satellites", ""},
        {"hdop", ""},
        {"position", ""}};
    c.insert(c.end(), rest.begin(), rest.end());
    if (crs) {
      const std::string u = (crs->unit == "metre" ? "m" : crs->unit) + " (" + crs->code + ")";
      c.emplace_back("easting", u);
      c.emplace_back("northing", u);
      c.emplace_back("crs", "");
    }
    return c;
  }

  void csvHeader(Out& o) {
    const auto cols = columns();
    for (size_t i = 0; i < cols.size(); i++) {
      if (i) o.put(',');
      o.put(cols[i].first);
    }
    o.put("\r\n");
    if (opt.unitsRow) {
      for (size_t i = 0; i < cols.size(); i++) {
        if (i) o.put(',');
        // Units go through csvField in case they need quotes; the names are written as they are.
        o.put(csvField(cols[i].second));
      }
      o.put("\r\n");
    }
  }

  void gisLayers() {
    auto f = [](const char* n, GisType t, const std::string& title = "") {
      return GisField{n, t, title};
    };
    std::vector<GisField>& p = layers[LAYER_POINTS];
    p = {f("file", GIS_TEXT),
         f("line", GIS_TEXT),
         f("direction", GIS_TEXT),
         f("station", GIS_REAL, "station (in unit)"),
         f("unit", GIS_TEXT),
         f("reading", GIS_INT),
         f("time", GIS_DATETIME),
         f("time_zone", GIS_TEXT)};
    for (const Channel& ch : channels) p.push_back(GisField{ch.plain, GIS_REAL, ch.title});
    for (const GisField& g :
         {f("value", GIS_REAL, "value (the unit of its channel)"), f("channel", GIS_TEXT),
          f("dipole", GIS_TEXT), f("marker", GIS_TEXT), f("range", GIS_INT),
          f("component", GIS_TEXT), f("comment", GIS_TEXT),
          f("latitude", GIS_REAL, "latitude (degrees, WGS 84)"),
          f("longitude", GIS_REAL, "longitude (degrees, WGS 84)"),
          f("altitude", GIS_REAL, "altitude (m)"), f("fix_qual", GIS_INT),
          f("satellites", GIS_INT), f("hdop", GIS_REAL), f("position", GIS_TEXT)})
      p.push_back(g);
    std::vector<GisField>& c = layers[LAYER_COMMENTS];
    c = {f("file", GIS_TEXT),
         f("line", GIS_TEXT),
         f("direction", GIS_TEXT),
         f("station", GIS_REAL, "station (in unit)"),
         f("unit", GIS_TEXT),
         f("time", GIS_DATETIME),
         f("time_zone", GIS_TEXT),
         f("comment", GIS_TEXT),
         f("latitude", GIS_REAL, "latitude (degrees, WGS 84)"),
         f("longitude", GIS_REAL, "longitude (degrees, WGS 84)"),
         f("altitude", GIS_REAL, "altitude (m)"),
         f("position", GIS_TEXT)};
    if (crs) {
      const std::string u = " (" + crs->unit + ", " + crs->code + ")";
      for (GisLayer l : {LAYER_POINTS, LAYER_COMMENTS}) {
        layers[l].push_back(f("easting", GIS_REAL, "easting" + u));
        layers[l].push_back(f("northing", GIS_REAL, "northing" + u));
      }
    }
    layers[LAYER_LINES] = {f("file", GIS_TEXT),         f("line", GIS_TEXT),
                           f("direction", GIS_TEXT),    f("unit", GIS_TEXT),
                           f("readings", GIS_INT),      f("first_stn", GIS_REAL, "first station (in unit)"),
                           f("last_stn", GIS_REAL, "last station (in unit)"), f("track_m", GIS_REAL, "GPS track (m)")};
  }

  void begin() {
    if (csv()) {
      csvHeader(out);
      if (opt.comments) csvHeader(cmt);
    } else if (json()) {
      // The units ride along as a foreign member of the collection.
      out.put("{\"type\":\"FeatureCollection\",\"units\":{");
      bool first = true;
      for (const auto& c : columns()) {
        if (c.second.empty()) continue;
        out.put(first ? "" : ",");
        first = false;
        out.put(jsonString(c.first));
        out.put(':');
        out.put(jsonString(c.second));
      }
      out.put("},\"features\":[\n");
      if (opt.lines) cmt.put("{\"type\":\"FeatureCollection\",\"features\":[\n");
    } else {
      gisLayers();
      if (!opt.gis->begin(layers, crs ? crs->code : std::string())) gisFail();
    }
  }

  void gisFail() {
    // Only the first failure is told. From then on row and endLine skip the sink, and
    // exportSurveys returns 2.
    if (!gisFailed)
      std::fprintf(err, "svexport: GeoPackage: %s\n",
                   opt.gis->error.empty() ? "cannot be written" : opt.gis->error.c_str());
    gisFailed = true;
  }

  void end() {
    if (json()) out.put("\n]}\n");
    if (json() && opt.lines) cmt.put("\n]}\n");
    out.flush();
    cmt.flush();
    if (coords) std::fclose(coords);
    if (points) std::fclose(points);
    coords = points = nullptr;
  }

  void beginFile(const std::string& name, int mk2, bool inFeet, bool inUtc, int mode) {
    fileMode = mode;
    fileName = name;
    fileText = nameText(name);
    fileCsv = csvField(fileText);
    fileJson = jsonString(fileText);
    std::string base = name.substr(name.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    fileBase = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    fileMk2 = mk2;
    feet = inFeet;
    utc = inUtc;
    lineSerial = -1;
    lastCommentLen = 255;
  }

  void endFile() { endLine(); }

  void startLine(const Row& r) {
    endLine();
    lineSerial = r.lineSerial;
    lineName = r.lineSerial > 0 ? recordText(r.line, 8) : std::string();
    lineDirText = r.dir ? std::string(1, r.dir) : std::string();
    if (csv()) {
      prefix = fileCsv + ',' + csvField(lineName) + ',' + lineDirText + ',';
    } else {
      prefix = "\"file\":" + fileJson + ",\"line\":" + jsonString(lineName) + ",\"direction\":" +
               (lineDirText.empty() ? std::string("null") : jsonString(lineDirText));
    }
    coordBytes = coordCount = pointCount = 0;
    coordParts = 1;
    sum = LineSummary();
    track.clear();
  }

  void summary() {
    const std::string what = "svexport: " + fileName + " line " +
                             (lineName.empty() ? "(before the first)" : lineName) +
                             (lineDirText.empty() ? "" : " (" + lineDirText + ")");
    const char* unit = feet ? "ft" : "m";
    std::string text = what + ": " + std::to_string(sum.readings) + " reading" +
                       (sum.readings == 1 ? "" : "s") + ", " + std::to_string(sum.comments) +
                       " comment" + (sum.comments == 1 ? "" : "s");
    char t[160];
    const double span = sum.smax - sum.smin;
    if (sum.haveStation) {
      std::snprintf(t, sizeof t, ", stations %g .. %g (%g %s)", sum.smin, sum.smax, span, unit);
      text += t;
    }
    if (sum.positioned) {
      std::snprintf(t, sizeof t, ", GPS track %.1f m over %lld positioned readings", sum.walked,
                    sum.positioned);
      text += t;
    } else {
      text += ", no GPS position";
    }
    std::fprintf(err, "%s\n", text.c_str());
    if (sum.readings > 0 && sum.positioned == 0) {
      std::fprintf(err, "svexport: warning: %s: readings but no GPS position\n",
                   (fileName + " line " + lineName).c_str());
    } else if (sum.haveStation && sum.positioned > 1 && fileMode == 0) {
      // In Auto the station steps with every reading, whatever the ground
      // covered: its span is no distance to hold against the track.
      std::fprintf(err,
                   "svexport: %s line %s: Auto mode: stations count readings, the span is not "
                   "compared with the GPS track\n",
                   fileName.c_str(), lineName.c_str());
    } else if (sum.haveStation && sum.positioned > 1) {
      const double spanM = span * (feet ? 0.3048 : 1.0);
      const double ref = std::max(spanM, sum.walked);
      if (ref > 0 && std::fabs(spanM - sum.walked) > 0.2 * ref) {
        std::snprintf(t, sizeof t,
                      "%s: station span %.1f m and GPS track %.1f m differ by %.0f %%: a wrong "
                      "station increment or a stuck wheel?",
                      fileMode == 1 ? "Wheel mode" : "Manual mode", spanM, sum.walked,
                      std::fabs(spanM - sum.walked) / ref * 100);
        std::fprintf(err, "svexport: warning: %s line %s: %s\n", fileName.c_str(), lineName.c_str(),
                     t);
      }
    }
  }

  // The line string, the picture and the summary of the line just finished.
  void endLine() {
    if (lineSerial < 0) return;
    if (opt.summary && (sum.readings || sum.comments)) summary();
    if (json() && coordCount >= 2) {
      // A track across the antimeridian is cut there into the parts of a
      // MultiLineString, as RFC 7946 asks: drawn whole, it would span the
      // globe the other way.
      Out& o = opt.lines ? cmt : out;
      o.put((opt.lines ? lineFeatures++ : features++) ? ",\n" : "");
      o.put(coordParts > 1 ? "{\"type\":\"Feature\",\"geometry\":{\"type\":\"MultiLineString\","
                             "\"coordinates\":[["
                           : "{\"type\":\"Feature\",\"geometry\":{\"type\":\"LineString\","
                             "\"coordinates\":[");
      std::fflush(coords);
      std::rewind(coords);
      char b[1 << 14];
      long long left = coordBytes;
      while (left > 0) {
        const size_t k = std::fread(b, 1, std::min<long long>(left, sizeof b), coords);
        if (k == 0) {
          o.failed = true;
          break;
        }
        o.put(b, k);
        left -= static_cast<long long>(k);
      }
      o.put(coordParts > 1 ? "]]},\"properties\":{\"kind\":\"line\"," : "]},\"properties\":{\"kind\":\"line\",");
      o.put(prefix);
      o.put("}}");
    }
    if (gpkg() && !gisFailed && track.size() >= 4) {
      std::vector<GisValue>& v = vals;
      v.assign(layers[LAYER_LINES].size(), GisValue());
      text(v[0], fileText);
      text(v[1], lineName);
      if (!lineDirText.empty()) text(v[2], lineDirText);
      text(v[3], feet ? "ft" : "m");
      num(v[4], static_cast<double>(sum.readings));
      if (sum.haveStation) num(v[5], first), num(v[6], last);
      num(v[7], sum.walked);
      if (!opt.gis->addLine(v, track)) gisFail();
    }
    if (!opt.svgDir.empty() && lineSerial > 0 && pointCount > 0) {
      std::string safe;
      for (char c : lineName)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
      const std::string stem = opt.svgDir + "/" + fileBase + "-" + std::to_string(lineSerial) +
                               (safe.empty() ? "" : "-" + safe);
      // Two inputs of the same name from different folders keep both
      // pictures.
      std::string path = stem + ".svg";
      for (int n = 2; !pictures.insert(path).second; n++)
        path = stem + "~" + std::to_string(n) + ".svg";
      const std::string title = nameText(fileBase) + ", line " + lineName +
                                (lineDirText.empty() ? "" : " (" + lineDirText + ")");
      std::fflush(points);
      std::rewind(points);
      std::string why;
      if (writeLineSvg(path, &why, title, feet ? "ft" : "m", kSlotChannels[fileMk2], points,
                       pointCount) != 0) {
        std::fprintf(err, "svexport: %s: %s\n", path.c_str(), why.c_str());
        svgFailures++;
      }
    }
    lineSerial = -1;
    coordBytes = coordCount = pointCount = 0;
    if (coords) std::rewind(coords);
    if (points) std::rewind(points);
  }
  double first = 0, last = 0;  // stations of the line's first and last reading

  // A float as the double of its shortest text, the value the CSV shows.
  static double asShown(float f) {
    char t[32];
    const auto r = std::to_chars(t, t + sizeof t - 1, f);
    *r.ptr = '\0';
    return std::strtod(t, nullptr);
  }

  static void text(GisValue& v, const std::string& s) {
    v.null = false;
    v.text = s;
  }
  static void num(GisValue& v, double d) {
    v.null = false;
    v.num = d;
  }

  const std::string& comment(const Row& r) {
    // Readings repeat the last comment, so its text is formatted only when the bytes change.
    if (r.commentLen != lastCommentLen || std::memcmp(r.comment, lastComment, r.commentLen) != 0) {
      lastCommentLen = r.commentLen;
      std::memcpy(lastComment, r.comment, r.commentLen);
      const std::string t = recordText(r.comment, r.commentLen);
      commentOut = csv() ? csvField(t) : (r.commentLen ? jsonString(t) : "null");
    }
    return commentOut;
  }

  void row(const Row& r) {
    // The serial decides, not the name: two lines of the same name, one after the other, stay two
    // lines.
    if (r.lineSerial != lineSerial) startLine(r);
    bool projected = false;
    double east = 0, north = 0;
    // projected stays false when the system cannot represent the point; the row then has no
    // easting and northing.
    if (crs && r.pos != POS_NONE) projected = crs->forward(r.g.lat, r.g.lon, &east, &north);
    if (r.kind == ROW_READING) {
      sum.readings++;
      if (r.haveStation) {
        // Must come before haveStation is set, as it gives the extremes and the first station
        // their starting values.
        if (!sum.haveStation) sum.smin = sum.smax = first = r.station;
        sum.smin = std::min<double>(sum.smin, r.station);
        sum.smax = std::max<double>(sum.smax, r.station);
        sum.haveStation = true;
        last = r.station;
      }
      if (r.pos != POS_NONE) {
        // The distance is worked out only when the summary or the lines layer will show it.
        if (sum.havePos && (opt.summary || gpkg()))
          sum.walked += distanceMetres(sum.lat, sum.lon, r.g.lat, r.g.lon);
        sum.lat = r.g.lat;
        sum.lon = r.g.lon;
        sum.havePos = true;
        sum.positioned++;
        if (gpkg()) {
          track.push_back(projected ? east : r.g.lon);
          track.push_back(projected ? north : r.g.lat);
        }
      }
    } else {
      sum.comments++;
    }
    // Comments go to their own file only when one was given; otherwise they stand among the
    // readings, told apart by the kind column.
    if (csv())
      csvRow(r.kind == ROW_COMMENT && opt.comments ? cmt : out, r, projected, east, north);
    else if (json())
      jsonRow(r, projected, east, north);
    else if (!gisFailed)
      gisRow(r, projected, east, north);
    if (r.kind == ROW_READING && r.pos != POS_NONE && json()) spoolCoord(r);
    // A reading with no decoded channel has nothing to draw; a comment is kept for its text.
    if (!opt.svgDir.empty() && r.haveStation && (r.mask || r.kind == ROW_COMMENT)) spoolPoint(r);
  }

  void spoolCoord(const Row& r) {
    if (!coords && !(coords = std::tmpfile())) {
      out.failed = true;
      return;
    }
    // Formatted by the output buffer itself, then moved to the spool.
    const size_t mark = out.n;
    if (sizeof out.buf - mark < 160) out.flush();
    const size_t from = out.n;
    if (coordCount && std::fabs(r.g.lon - lastLon) > 180) {
      // Across the antimeridian: both parts end on it, at the latitude of
      // the crossing.
      const double east = lastLon > 0 ? 180 : -180;
      const double to = r.g.lon + (lastLon > 0 ? 360 : -360);
      const double f = (east - lastLon) / (to - lastLon);
      const double lat = lastLat + (r.g.lat - lastLat) * f;
      out.put(",[");
      out.putFixed(east, 7);
      out.put(',');
      out.putFixed(lat, 7);
      out.put("]],[[");
      out.putFixed(-east, 7);
      out.put(',');
      out.putFixed(lat, 7);
      out.put(']');
      coordParts++;
    }
    out.put(coordCount ? ",[" : "[");
    out.putFixed(r.g.lon, 7);
    out.put(',');
    out.putFixed(r.g.lat, 7);
    out.put(']');
    lastLon = r.g.lon;
    lastLat = r.g.lat;
    const size_t len = out.n - from;
    if (std::fwrite(out.buf + from, 1, len, coords) != len) out.failed = true;
    out.n = from;
    coordBytes += static_cast<long long>(len);
    coordCount++;
  }

  void spoolPoint(const Row& r) {
    if (!points && !(points = std::tmpfile())) {
      // Counted and not fatal: the rows are still exported without the picture.
      svgFailures++;
      return;
    }
    SvgPoint p{};
    p.station = r.station;
    if (r.kind == ROW_COMMENT) {
      p.flags = SVG_COMMENT;
      const std::string t = recordText(r.comment, r.commentLen);
      std::snprintf(p.text, sizeof p.text, "%s", t.c_str());
    } else {
      std::memcpy(p.v, r.v, sizeof p.v);
      p.mask = r.mask;
      // The FLO20 carries no marker, so its mkr is not looked at.
      if (r.mkr == 'M' && fileMk2 != FAM_FLO20) p.flags |= SVG_MARKER;
    }
    if (r.brk) p.flags |= SVG_BREAK;
    if (std::fwrite(&p, sizeof p, 1, points) != 1) svgFailures++;
    pointCount++;
  }

  struct Decoded {
    const char* dip = nullptr;  // dipole / configuration
    const char* comp = nullptr;
    bool status = false;  // marker and range are carried
  };
  // What the family's status byte carries.
  Decoded decode(const Row& r) const {
    Decoded d;
    // Comment rows carry no status, so all three parts stay empty.
    if (r.kind != ROW_READING) return d;
    d.status = fileMk2 != FAM_FLO20;
    const bool dipole = d.status && fileMk2 != FAM_KV50D && fileMk2 != FAM_KV70;
    if (dipole) {
      if (fileMk2 == FAM_KV40) {
        // The separation is compared as an exact number; anything but 10 and 20 counts as 40.
        const int sepIdx = r.sep == 10.0f ? 0 : r.sep == 20.0f ? 1 : 2;
        d.dip = kKv40Config[(r.dip == 'H' ? 3 : 0) + sepIdx];
      } else {
        d.dip = r.dip == 'V' ? "Vertical" : "Horizontal";
      }
    }
    if (fileMk2 == FAM_KV50D || fileMk2 == FAM_KV50)
      d.comp = r.compcurr == 2 ? "conductivity" : "inphase";
    return d;
  }

  void jsonText(const char* s) {
    // Writes the text without escaping. Its callers pass only fixed names from decode, which need
    // none.
    if (s) {
      out.put('"');
      out.put(s);
      out.put('"');
    } else {
      out.put("null");
    }
  }

  // The reading's own value: its first channel (the one of its
  // configuration on the KV40, conductivity where there are two), so that
  // one column grids a survey; -1 for none.
  int ownSlot(const Row& r) const {
    if (r.kind != ROW_READING) return -1;
    for (int slot = 0; slot < 6; slot++)
      if (colOf[fileMk2][slot] >= 0 && (r.mask & (1 << slot)) && std::isfinite(r.v[slot]))
        return slot;
    return -1;
  }

  void csvRow(Out& o, const Row& r, bool projected, double east, double north) {
    o.put(prefix);
    if (r.haveStation) o.putFixed(r.station, 3);
    o.put(',');
    o.put(feet ? "ft" : "m");
    o.put(r.kind == ROW_READING ? ",reading," : ",comment,");
    if (r.kind == ROW_READING) o.putInt(r.reading);
    o.put(',');
    if (r.haveTime && r.haveDate) {
      o.putTime(r.t);
      o.put(utc ? "Z,UTC" : ",local");
    } else {
      o.put(',');
    }
    int col = 0;
    for (int slot = 0; slot < 6; slot++) {
      const int c = colOf[fileMk2][slot];
      if (c < 0 || !(r.mask & (1 << slot))) continue;
      for (; col <= c; col++) o.put(',');
      o.putFloat(r.v[slot]);
    }
    for (; col < static_cast<int>(channels.size()); col++) o.put(',');
    o.put(',');
    const int own = ownSlot(r);
    if (own >= 0) {
      o.putFloat(r.v[own]);
      o.put(',');
      o.put(channels[static_cast<size_t>(colOf[fileMk2][own])].plain);
    } else {
      o.put(',');
    }
    const Decoded d = decode(r);
    o.put(',');
    if (d.dip) o.put(d.dip);
    o.put(',');
    if (d.status) o.put(r.mkr == 'M' ? 'M' : 'N');
    o.put(',');
    if (d.status) o.putInt(r.gain);
    o.put(',');
    if (d.comp) o.put(d.comp);
    o.put(',');
    o.put(comment(r));
    o.put(',');
    if (r.pos == POS_NONE) {
      o.put(",,,,,,none");
      if (crs) o.put(",,,");
      o.put("\r\n");
      return;
    }
    o.putFixed(r.g.lat, 7);
    o.put(',');
    o.putFixed(r.g.lon, 7);
    o.put(',');
    if (r.g.haveAlt) o.putFixed(r.g.alt, 3);
    o.put(',');
    o.putInt(r.g.quality);
    o.put(',');
    if (r.g.haveSats) o.putInt(r.g.sats);
    o.put(',');
    if (r.g.haveHdop) o.putFixed(r.g.hdop, 3);
    o.put(',');
    o.put(kPosition[r.pos]);
    if (crs) {
      o.put(',');
      if (projected) o.putFixed(east, 3);
      o.put(',');
      if (projected) o.putFixed(north, 3);
      o.put(',');
      if (projected) o.put(crs->code);
    }
    o.put("\r\n");
  }

  void jsonRow(const Row& r, bool projected, double east, double north) {
    // Readings without a position have no place on a map; a comment is
    // kept all the same, without a geometry.
    if (r.kind == ROW_READING && r.pos == POS_NONE) return;
    out.put(features++ ? ",\n" : "");
    if (r.pos == POS_NONE) {
      out.put("{\"type\":\"Feature\",\"geometry\":null,\"properties\":{");
    } else {
      out.put("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[");
      out.putFixed(r.g.lon, 7);
      out.put(',');
      out.putFixed(r.g.lat, 7);
      out.put("]},\"properties\":{");
    }
    out.put(r.kind == ROW_READING ? "\"kind\":\"reading\"," : "\"kind\":\"comment\",");
    out.put(prefix);
    out.put(",\"station\":");
    if (r.haveStation)
      out.putFixed(r.station, 3);
    else
      out.put("null");
    out.put(feet ? ",\"unit\":\"ft\"" : ",\"unit\":\"m\"");
    if (r.kind == ROW_READING) {
      out.put(",\"reading\":");
      out.putInt(r.reading);
    }
    out.put(",\"time\":");
    if (r.haveTime && r.haveDate) {
      out.put('"');
      out.putTime(r.t);
      out.put(utc ? "Z\",\"time_zone\":\"UTC\"" : "\",\"time_zone\":\"local\"");
    } else {
      out.put("null,\"time_zone\":null");
    }
    if (r.kind == ROW_READING) {
      int slotOf[16];
      for (size_t c = 0; c < channels.size() && c < 16; c++) slotOf[c] = -1;
      for (int sl = 0; sl < 6; sl++)
        if (colOf[fileMk2][sl] >= 0 && (r.mask & (1 << sl))) slotOf[colOf[fileMk2][sl]] = sl;
      if (jsonChannelKeys.size() != channels.size()) {
        jsonChannelKeys.clear();
        for (const Channel& ch : channels)
          jsonChannelKeys.push_back("," + jsonString(ch.plain) + ":");
      }
      for (size_t c = 0; c < channels.size(); c++) {
        out.put(jsonChannelKeys[c]);
        const int slot = c < 16 ? slotOf[c] : -1;
        if (slot >= 0 && std::isfinite(r.v[slot]))
          out.putFloat(r.v[slot]);
        else
          out.put("null");
      }
      const int own = ownSlot(r);
      out.put(",\"value\":");
      if (own >= 0) {
        out.putFloat(r.v[own]);
        out.put(",\"channel\":");
        out.put(jsonString(channels[static_cast<size_t>(colOf[fileMk2][own])].plain));
      } else {
        out.put("null,\"channel\":null");
      }
      const Decoded d = decode(r);
      out.put(",\"dipole\":");
      jsonText(d.dip);
      out.put(",\"marker\":");
      out.put(d.status ? (r.mkr == 'M' ? "\"M\"" : "\"N\"") : "null");
      out.put(",\"range\":");
      if (d.status)
        out.putInt(r.gain);
      else
        out.put("null");
      out.put(",\"component\":");
      jsonText(d.comp);
    }
    out.put(",\"comment\":");
    out.put(comment(r));
    if (r.pos != POS_NONE) {
      out.put(",\"latitude\":");
      out.putFixed(r.g.lat, 7);
      out.put(",\"longitude\":");
      out.putFixed(r.g.lon, 7);
      out.put(",\"altitude\":");
      if (r.g.haveAlt)
        out.putFixed(r.g.alt, 3);
      else
        out.put("null");
      out.put(",\"fix_qual\":");
      out.putInt(r.g.quality);
      out.put(",\"satellites\":");
      if (r.g.haveSats)
        out.putInt(r.g.sats);
      else
        out.put("null");
      out.put(",\"hdop\":");
      if (r.g.haveHdop)
        out.putFixed(r.g.hdop, 3);
      else
        out.put("null");
    }
    out.put(",\"position\":\"");
    out.put(kPosition[r.pos]);
    out.put('"');
    if (crs && projected) {
      out.put(",\"easting\":");
      out.putFixed(east, 3);
      out.put(",\"northing\":");
      out.putFixed(north, 3);
      out.put(",\"crs\":");
      out.put(jsonString(crs->code));
    }
    out.put("}}");
  }

  void gisRow(const Row& r, bool projected, double east, double north) {
    const bool reading = r.kind == ROW_READING;
    const GisLayer layer = reading ? LAYER_POINTS : LAYER_COMMENTS;
    std::vector<GisValue>& v = vals;
    v.assign(layers[layer].size(), GisValue());
    size_t i = 0;
    text(v[i++], fileText);
    text(v[i++], lineName);
    if (!lineDirText.empty()) text(v[i], lineDirText);
    i++;
    // As the CSV shows them: a float station read back as a double would
    // carry the float's noise (75.0000610351562 for 75.00006).
    if (r.haveStation) num(v[i], std::round(static_cast<double>(r.station) * 1000) / 1000);
    i++;
    text(v[i++], feet ? "ft" : "m");
    if (reading) {
      num(v[i++], r.reading);
    }
    if (r.haveTime && r.haveDate) {
      Out& o = cmt;  // a scratch buffer for the time's text
      o.n = 0;
      o.putTime(r.t);
      if (utc) o.put('Z');
      text(v[i], std::string(o.buf, o.n));
      o.n = 0;
      text(v[i + 1], utc ? "UTC" : "local");
    }
    i += 2;
    if (reading) {
      for (int slot = 0; slot < 6; slot++) {
        const int c = colOf[fileMk2][slot];
        if (c >= 0 && (r.mask & (1 << slot)) && std::isfinite(r.v[slot]))
          num(v[i + static_cast<size_t>(c)], asShown(r.v[slot]));
      }
      i += channels.size();
      const int own = ownSlot(r);
      if (own >= 0) {
        num(v[i], asShown(r.v[own]));
        text(v[i + 1], channels[static_cast<size_t>(colOf[fileMk2][own])].plain);
      }
      i += 2;
      const Decoded d = decode(r);
      if (d.dip) text(v[i], d.dip);
      i++;
      if (d.status) text(v[i], r.mkr == 'M' ? "M" : "N"), num(v[i + 1], r.gain);
      i += 2;
      if (d.comp) text(v[i], d.comp);
      i++;
    }
    const std::string c = recordText(r.comment, r.commentLen);
    if (!c.empty()) text(v[i], c);
    i++;
    // Degrees to 7 decimals (a centimetre), as the CSV has them.
    const double lat = std::round(r.g.lat * 1e7) / 1e7, lon = std::round(r.g.lon * 1e7) / 1e7;
    if (r.pos != POS_NONE) {
      num(v[i], lat);
      num(v[i + 1], lon);
      if (r.g.haveAlt) num(v[i + 2], r.g.alt);
      if (reading) {
        num(v[i + 3], r.g.quality);
        if (r.g.haveSats) num(v[i + 4], r.g.sats);
        if (r.g.haveHdop) num(v[i + 5], r.g.hdop);
      }
    }
    i += reading ? 6 : 3;
    text(v[i], kPosition[r.pos]);
    i++;
    if (crs && projected) num(v[i], east), num(v[i + 1], north);
    const bool point = r.pos != POS_NONE && (!crs || projected);
    if (!opt.gis->add(layer, v, point, crs ? east : lon, crs ? north : lat)) gisFail();
  }
};

// ---- The input side: one survey file record by record ---------------------------

struct Clock {
  bool known = false;  // the file has fixes with a UTC time
  int64_t offset = 0;  // UTC minus the logger clock, hundredths (the median)
  int64_t slack = SETTLE;
};

struct Scanner {
  Emitter& em;
  FILE* err;
  std::string name;
  int64_t maxGap;
  Clock utc;
  long long ggaSkipped[GGA_REASONS] = {};

  // Damage of this file.
  long long damaged = 0;
  // Each finding is counted, but only the first 20 are printed. c is the byte to show and -1 means
  // none, so callers convert the byte to unsigned char first.
  void damage(long long rec, const char* what, int c = -1) {
    damaged++;
    if (damaged > MAX_REPORTS) return;
    if (c >= 0 && c >= 0x20 && c < 0x7F)
      std::fprintf(err, "svexport: %s: record %lld: %s '%c'\n", name.c_str(), rec, what, c);
    else if (c >= 0)
      std::fprintf(err, "svexport: %s: record %lld: %s (byte 0x%02X)\n", name.c_str(), rec, what,
                   c);
    else
      std::fprintf(err, "svexport: %s: record %lld: %s\n", name.c_str(), rec, what);
  }

  // The line and station the logger is at, as the viewer reconstructs
  // them; haveBase and haveInc say whether their records could be read.
  StationTrack track;
  int lineSerial = 0;
  // The station of a row is known only while both are true; otherwise its field stays empty.
  bool haveBase = false, haveInc = false;
  bool breakNext = false;  // a station record since the line's last reading
  int groupStep = 0;       // 0 no group open; 1..3: expecting B, A, Z
  char comment[11];
  unsigned char commentLen = 0;

  // The file's clock: the date of the last line time record, rolled over
  // when the time of day goes back by more than half a day.
  bool haveDate = false, dateTold = false;
  int64_t day = 0, lastTod = -1, horizon = INT64_MIN;
  int64_t dateShift = 0;  // days --date moves the line time records' dates

  // GPS blocks.
  char sentence[200];
  size_t sentenceLen = 0;
  bool inBlock = false, sentenceLong = false;
  bool havePrev = false, havePrev2 = false;
  Fix prev{}, prev2{};
  // The sensor offset from the antenna.
  bool offsetSensor = false;
  geod_geodesic geod;
  long long unmoved = 0;  // positioned rows without a heading to move them by
  std::deque<Row> pending;

  Scanner(Emitter& e, FILE* errOut, const std::string& n, double gapSeconds, const Clock& c)
      : em(e),
        err(errOut),
        name(n),
        maxGap(static_cast<int64_t>(std::llround(gapSeconds * 100))),
        utc(c) {
    stationReset(&track);
    offsetSensor = e.opt.layback != 0 || e.opt.sideways != 0;
    geod_init(&geod, 6378137, 1 / 298.257223563);  // WGS 84
  }

  // The logger's clock as a time in the rows' frame.
  int64_t clock(int64_t tod) {
    // A step back of more than half a day is midnight: after 23:59:58 (8639800), 00:00:02 (200)
    // starts the next day. A small step back stays in the same day.
    if (lastTod >= 0 && tod + DAY / 2 < lastTod) day++;
    lastTod = tod;
    const int64_t t = day * DAY + tod + utc.offset;
    // Only a step back larger than the gap and the slack together counts as a clock that was set
    // back; smaller ones are normal scatter.
    if (horizon != INT64_MIN && t + maxGap + utc.slack < horizon) {
      // The clock went back (a line time record with an older date, a
      // clock set back): fixes to come are of another time, so the rows
      // waiting for one are settled now.
      for (Row& r : pending) r.resolved = true;
      horizon = t;
    }
    horizon = std::max(horizon, t);
    return t;
  }

  // ---- Positions ----

  // A row meets a fix: at the fix's own time it takes that fix; between the
  // fix before and this one, not more than --max-gap apart, it is placed
  // along the great circle by time; just outside a track it is carried on
  // along the track's last (or first) heading; anything else stays without
  // a position.
  void meet(Row& r, const Fix& f) {
    if (r.wantBack) {
      // prev is the fix after the row, f the one after that.
      r.wantBack = false;
      r.resolved = true;
      if (f.t - prev.t <= maxGap && prev.t - r.t <= reachOut(f.t - prev.t))
        along(r, prev, f, POS_EXTRAPOLATED);
      return;
    }
    if (r.t == f.t) {
      r.pos = POS_FIX;
      r.g = f.g;
      r.resolved = true;
      if (havePrev && f.t - prev.t <= maxGap) r.azi = heading(prev.g, f.g, f.g);
    } else if (havePrev && prev.t < r.t && r.t < f.t && f.t - prev.t <= maxGap) {
      along(r, prev, f, POS_INTERPOLATED);
      r.resolved = true;
    } else if (r.t < f.t) {
      r.resolved = true;
      if (!extendForward(r) && f.t - r.t <= 100) r.wantBack = true, r.resolved = false;
    }
  }

  // How far beyond a track a row may be carried: half the interval of its
  // end fixes, at most a second.
  static int64_t reachOut(int64_t interval) { return std::min<int64_t>(interval / 2, 100); }

  // Carries a row past the last fix along the heading of the last two.
  bool extendForward(Row& r) {
    if (!havePrev || !havePrev2 || r.t <= prev.t || prev.t - prev2.t > maxGap ||
        r.t - prev.t > reachOut(prev.t - prev2.t))
      return false;
    along(r, prev2, prev, POS_EXTRAPOLATED);
    return true;
  }

  // The point of the row's time on the great circle of fixes a and b (on
  // or beyond them).
  void along(Row& r, const Fix& a, const Fix& b, int how) {
    const double k = static_cast<double>(r.t - a.t) / static_cast<double>(b.t - a.t);
    r.pos = how;
    r.g = k <= 0.5 ? a.g : b.g;  // quality, satellites and HDOP of the nearer fix
    greatCircle(a.u, b.u, b.w, a.g.lon, b.g.lon, k, &r.g.lat, &r.g.lon);
    r.g.haveAlt = a.g.haveAlt && b.g.haveAlt;
    if (r.g.haveAlt) r.g.alt = a.g.alt + (b.g.alt - a.g.alt) * std::clamp(k, 0.0, 1.0);
    r.azi = heading(a.g, b.g, r.g, k);
  }

  // The heading at p of the track from a to b, on the ellipsoid; NaN
  // unless the sensor is offset from the antenna (it is not needed then)
  // or where the two fixes are one.
  // k: where p lies, 0 at a and 1 at b.
  double heading(const GgaFix& a, const GgaFix& b, const GgaFix& p, double k = 1) const {
    if (!offsetSensor) return NAN;
    double s12, azi1, azi2;
    geod_inverse(&geod, a.lat, a.lon, b.lat, b.lon, &s12, &azi1, &azi2);
    if (!(s12 > 0.01)) return NAN;
    double s, az1, az2;
    if (k > 1) {
      // Beyond b: the heading on from b, at p.
      geod_inverse(&geod, b.lat, b.lon, p.lat, p.lon, &s, &az1, &az2);
      return s > 0.01 ? az2 : azi2;
    }
    geod_inverse(&geod, p.lat, p.lon, b.lat, b.lon, &s, &az1, &az2);
    return s > 0.01 ? az1 : azi2;
  }

  void emitFront() {
    Row& r = pending.front();
    if (r.pos == POS_NONE && !r.wantBack && r.haveTime) extendForward(r);
    r.wantBack = false;
    if (offsetSensor && r.pos != POS_NONE) {
      if (std::isnan(r.azi)) {
        unmoved++;
      } else {
        // Behind and to the right of the antenna, as seen along the track.
        const double az = r.azi + std::atan2(em.opt.sideways, -em.opt.layback) * 180 / PI;
        double lat, lon;
        geod_direct(&geod, r.g.lat, r.g.lon, az, std::hypot(em.opt.layback, em.opt.sideways),
                    &lat, &lon, nullptr);
        r.g.lat = lat;
        r.g.lon = lon;
      }
    }
    em.row(r);
    pending.pop_front();
  }

  // Rows go out in file order once their position is settled: resolved,
  // or past the reach of any later fix.
  void flushReady() {
    while (!pending.empty()) {
      // Only the front is looked at: a settled row behind an open one has to wait, which keeps the
      // rows in file order.
      Row& r = pending.front();
      if (!r.resolved) {
        // No fix earlier than reach is expected any more. Once reach has passed the row and is
        // more than maxGap after the last fix, no coming fix can enclose the row closely enough.
        const int64_t reach = horizon - utc.slack;
        const bool settled = reach > r.t && (!havePrev || reach - prev.t > maxGap);
        // A queue over its limit gives up its oldest row without a position, so memory stays
        // bounded in a file whose fixes have stopped.
        if (!settled && pending.size() <= MAX_PENDING) break;
        r.resolved = true;
      }
      emitFront();
    }
  }

  void onFix(const Fix& f) {
    for (Row& r : pending)
      if (!r.resolved) meet(r, f);
    prev2 = prev;
    havePrev2 = havePrev;
    prev = f;
    havePrev = true;
  }

  void flushAll() {
    while (!pending.empty()) emitFront();
  }

  void gpsSentenceDone(const char* rec, long long k) {
    GgaFix g;
    GgaResult res = sentenceLong ? GGA_NOT_GGA : parseGga(sentence, sentenceLen, &g);
    const int64_t tod = timeOfDay(rec + 13);
    if (res == GGA_OK && tod < 0) {
      damage(k, "bad time stamp");
      res = GGA_BAD_FIELDS;
    }
    if (res != GGA_OK) {
      ggaSkipped[res]++;
      if (tod >= 0) clock(tod);
      return;
    }
    // The fix's own time is the receiver's, on the logger's date: the
    // logger time of its block moved by this fix's own offset.
    int64_t t = clock(tod);
    if (utc.known && g.utc >= 0) t += foldDay(g.utc - tod - utc.offset);
    Fix f{t, g, unitVector(g.lat, g.lon), 0};
    if (havePrev) f.w = angleBetween(prev.u, f.u);
    onFix(f);
  }

  // ---- Records ----

  Row& newRow(unsigned char kind, int64_t tod, long long k, bool reportTime) {
    // Built in its place in the queue: a row is copied nowhere.
    Row& r = pending.emplace_back();
    r.kind = kind;
    r.haveStation = haveBase && haveInc;
    r.station = r.haveStation ? track.station : 0.0f;
    r.t = 0;
    r.haveTime = r.haveDate = false;
    r.resolved = false;
    r.brk = false;
    r.mask = 0;
    r.pos = POS_NONE;
    r.wantBack = false;
    r.azi = NAN;
    r.reading = 0;
    r.lineSerial = lineSerial;
    std::memcpy(r.line, track.line, 8);
    r.dir = track.direction == ' ' ? 0 : track.direction;
    if (tod < 0) {
      if (reportTime) damage(k, "bad time stamp");
      r.resolved = true;
    } else {
      r.t = clock(tod);
      r.haveTime = true;
      r.haveDate = haveDate;
      if (havePrev && r.t <= prev.t) {
        // At the last fix's time exactly, or already behind it (a clock
        // estimated a little late): between the last two fixes.
        if (r.t == prev.t) {
          r.pos = POS_FIX, r.g = prev.g;
          if (havePrev2 && prev.t - prev2.t <= maxGap) r.azi = heading(prev2.g, prev.g, prev.g);
        } else if (havePrev2 && prev2.t < r.t && prev.t - prev2.t <= maxGap) {
          along(r, prev2, prev, POS_INTERPOLATED);
        }
        r.resolved = true;
      }
    }
    return r;
  }

  void readingRecord(const char* rec, long long k) {
    if (lineSerial == 0) damage(k, "reading before the first line group");
    // The row is already in the queue; the reference stays valid because nothing is added or
    // removed before the method ends.
    Row& r = newRow(ROW_READING, timeOfDay(rec + 13), k, true);
    r.reading = track.index;
    r.brk = breakNext;
    // Only the first reading after a station record carries the break.
    breakNext = false;
    ChannelValues v;
    decodeReading(rec, &v);
    for (int s = 0; s < 6; s++) {
      r.v[s] = v.slot[s];
      if (v.filled[s]) r.mask |= static_cast<unsigned char>(1 << s);
    }
    r.dip = v.dip;
    r.mkr = v.mkr;
    r.gain = v.gain;
    r.compcurr = v.compcurr;
    r.sep = v.chb;
    // The last comment goes with each following reading until another comment or a new line
    // replaces it.
    std::memcpy(r.comment, comment, commentLen);
    r.commentLen = commentLen;
  }

  void commentRecord(const char* rec, long long k) {
    // The text starts at rec[1], so the index of its last character is also its length. An empty
    // comment ends at 0.
    size_t n = 11;
    while (n > 0 && rec[n] == ' ') n--;
    std::memcpy(comment, rec + 1, n);
    commentLen = static_cast<unsigned char>(n);
    const int64_t tod = timeOfDay(rec + 13);
    // A comment whose time is unreadable is kept, without a time.
    Row& r = newRow(ROW_COMMENT, tod, k, false);
    std::memcpy(r.comment, comment, commentLen);
    r.commentLen = commentLen;
    r.dip = 'V';
    r.mkr = 'N';
  }

  void lineGroupBroken(long long k) {
    static const char* const what[] = {"", "truncated line group: no start-station record",
                                       "truncated line group: no direction record",
                                       "truncated line group: no line time record"};
    damage(k, what[groupStep]);
    groupStep = 0;
  }

  void record(const char* rec, long long k) {
    const char kind = rec[0];
    if (rec[REC - 1] != '\n') damage(k, "record does not end in a line feed");
    if (groupStep && kind != "?BAZ"[groupStep]) lineGroupBroken(k);
    stationFeed(&track, rec);
    if (inBlock && kind != '#' && kind != '!') {
      // A block cut short: its sentence never got its time record.
      ggaSkipped[GGA_NOT_GGA]++;
      inBlock = false;
    }
    switch (kind) {
      case 'L':
        lineSerial++;
        haveBase = haveInc = false;
        commentLen = 0;
        groupStep = 1;
        break;
      case 'B': {
        if (groupStep != 1) {
          damage(k, "record kind out of place", kind);
          break;
        }
        double base;
        haveBase = fieldNumber(rec, 1, REC - 1, &base, nullptr);
        if (!haveBase) damage(k, "bad start station");
        groupStep = 2;
        break;
      }
      case 'A': {
        if (groupStep != 2) {
          damage(k, "record kind out of place", kind);
          break;
        }
        if (!rec[1] || !std::strchr("WSNE", rec[1]))
          damage(k, "bad direction letter", static_cast<unsigned char>(rec[1]));
        double inc;
        haveInc = fieldNumber(rec, 2, REC - 1, &inc, nullptr);
        if (!haveInc) damage(k, "bad station increment");
        groupStep = 3;
        break;
      }
      case 'Z': {
        if (groupStep != 3) {
          damage(k, "record kind out of place", kind);
          break;
        }
        groupStep = 0;
        const int mon = digits2(rec + 1), dd = digits2(rec + 3);
        int year = 0;
        bool ok = mon >= 1 && mon <= 12 && dd >= 1;
        for (int i = 5; i < 9 && ok; i++) ok = rec[i] >= '0' && rec[i] <= '9';
        if (ok) {
          year =
              (rec[5] - '0') * 1000 + (rec[6] - '0') * 100 + (rec[7] - '0') * 10 + (rec[8] - '0');
          int y2, m2, d2;
          civilFromDays(daysFromCivil(year, mon, dd), &y2, &m2, &d2);
          ok = m2 == mon && d2 == dd;
        }
        // "HH:MM:SS.hh", the hundredths space-padded.
        char t[8] = {
            rec[10], rec[11], rec[13], rec[14], rec[16], rec[17], rec[19] == ' ' ? '0' : rec[19],
            rec[20]};
        const int64_t tod = rec[12] == ':' && rec[15] == ':' && rec[18] == '.' ? timeOfDay(t) : -1;
        if (!ok || tod < 0) {
          damage(k, "bad date or time in the line time record");
          haveDate = false;
          break;
        }
        haveDate = true;
        day = daysFromCivil(year, mon, dd);
        if (!dateTold) {
          // GGA carries no date: a wrong one could not be seen afterwards.
          dateTold = true;
          if (em.opt.haveDate) dateShift = em.opt.dateShiftFrom - day;
          int y, m, d, y0, m0, d0;
          civilFromDays(day + dateShift, &y, &m, &d);
          civilFromDays(day, &y0, &m0, &d0);
          char was[40] = "";
          if (dateShift) std::snprintf(was, sizeof was, ", not %04d-%02d-%02d as recorded", y0, m0, d0);
          std::fprintf(err, "svexport: %s: the logger's date %04d-%02d-%02d (%s%s; GGA sentences carry no date)\n",
                       name.c_str(), y, m, d, em.opt.haveDate ? "--date" : "as recorded", was);
        }
        day += dateShift;
        lastTod = -1;
        clock(tod);
        break;
      }
      case 'S': {
        int end = 0;
        double s;
        breakNext = true;
        if (!fieldNumber(rec, 1, REC - 1, &s, &end)) {
          damage(k, "bad station number");
          haveBase = false;
        } else {
          haveBase = true;
          // A station wider than its field pushes the time to the right
          // and cuts it: then it is not known.
          if (end + 1 + 8 <= REC - 1) {
            const int64_t tod = timeOfDay(rec + end + 1);
            if (tod >= 0) clock(tod);
          }
        }
        break;
      }
      case 'T':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
        readingRecord(rec, k);
        break;
      case 'C':
        commentRecord(rec, k);
        break;
      case '@':
        if (inBlock) ggaSkipped[GGA_NOT_GGA]++;
        inBlock = true;
        sentenceLen = 0;
        sentenceLong = false;
        [[fallthrough]];
      case '#':
        if (!inBlock) {
          inBlock = true;
          sentenceLen = 0;
          sentenceLong = false;
        }
        if (sentenceLen + 20 > sizeof sentence)
          sentenceLong = true;
        else
          std::memcpy(sentence + sentenceLen, rec + 1, 20), sentenceLen += 20;
        break;
      case '!':
        if (inBlock) {
          while (sentenceLen > 0 && sentence[sentenceLen - 1] == ' ') sentenceLen--;
          gpsSentenceDone(rec, k);
          inBlock = false;
        }
        break;
      case 'X':  // deleted in place
      case '*':  // passed over, like GPS records
        break;
      case 'H':
        damage(k, "record kind out of place", kind);
        break;
      default:
        damage(k, "unknown record kind", static_cast<unsigned char>(kind));
        break;
    }
    flushReady();
  }
};

struct Input {
  std::string path;
  Family fam;
  bool identified = false;
  std::string why;  // when not
  std::string odd;  // what was odd in a record 0 that was still known
  Clock clock;
  bool haveFirstFix = false;
  double firstLat = 0, firstLon = 0;
  double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;  // of every fix
};

// Opens a survey file for reading; only a regular file is read, as a FIFO
// or a device would block the export or never end.
FILE* openSurvey(const std::string& path, std::string* why) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  // Asks about the opened file and not the path, so the answer holds for what is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "is a folder"
                               : "not a regular file (a FIFO, device or socket is not read)";
    close(fd);
    return nullptr;
  }
  // The flag was needed only for the open; reading goes on in the normal blocking way.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    *why = std::string("cannot open: ") + std::strerror(errno);
    // Only after a failure: otherwise the stream owns the descriptor and fclose closes it.
    close(fd);
  }
  return f;
}

// The identifier record of a file, read ahead so the channel columns of
// every input are known before the first row.
void probe(Input& in) {
  FILE* f = openSurvey(in.path, &in.why);
  if (!f) return;
  char rec[REC];
  const size_t n = std::fread(rec, 1, REC, f);
  std::fclose(f);
  // A record shorter than 22 bytes is still tried, because identify counts the missing bytes as
  // differences.
  if (n == 0) {
    in.why = "empty file";
  } else if (!identify(rec, std::min<size_t>(n, REC - 1), &in.fam, &in.odd)) {
    in.why = "not a survey data file (unknown identifier in record 0)";
  } else {
    in.identified = true;
  }
}

std::string clockText(int64_t h) {
  const int64_t a = std::llabs(h);
  char t[64];
  std::snprintf(t, sizeof t, "%lld:%02lld:%02lld.%02lld", static_cast<long long>(a / 360000),
                static_cast<long long>(a / 6000 % 60), static_cast<long long>(a / 100 % 60),
                static_cast<long long>(a % 100));
  return t;
}

// The offset of the logger's clock from UTC, from every fix of the file:
// the GPS time record of a block holds the logger's time when the sentence
// arrived, its GGA sentence the receiver's time of the fix.  A sentence
// leaves the receiver some time after its fix (the receiver's delay, given
// as --gps-latency) and waits a little more for the logger, never less:
// the earliest arrivals tell the clock, not the median.  Read ahead, so the
// first row is already in UTC.
void readClock(Input& in, OffsetStats& stats, const ExportOptions& opt, FILE* err) {
  std::string why;
  FILE* f = openSurvey(in.path, &why);
  if (!f) return;  // told when it is read
  stats.clear();
  const int64_t latency = std::llround(opt.gpsLatency * 100);
  std::vector<char> buf(REC * 4096);
  char sentence[200];
  size_t len = 0;
  bool inBlock = false, tooLong = false;
  long long k = 0;
  int64_t first = 0;
  size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), f)) >= REC) {
    for (size_t at = 0; at + REC <= got; at += REC, k++) {
      const char* rec = buf.data() + at;
      if (k < 2) continue;
      const char kind = rec[0];
      if (kind == '@' || (kind == '#' && !inBlock)) {
        inBlock = true;
        len = 0;
        tooLong = false;
      }
      if (kind == '@' || kind == '#') {
        if (len + 20 > sizeof sentence)
          tooLong = true;
        else
          std::memcpy(sentence + len, rec + 1, 20), len += 20;
      } else if (kind == '!' && inBlock) {
        inBlock = false;
        while (len > 0 && sentence[len - 1] == ' ') len--;
        GgaFix g;
        const int64_t tod = timeOfDay(rec + 13);
        if (tooLong || tod < 0 || parseGga(sentence, len, &g) != GGA_OK) continue;
        if (!in.haveFirstFix) {
          in.haveFirstFix = true, in.firstLat = in.minLat = in.maxLat = g.lat;
          in.firstLon = in.minLon = in.maxLon = g.lon;
        }
        in.minLat = std::min(in.minLat, g.lat), in.maxLat = std::max(in.maxLat, g.lat);
        in.minLon = std::min(in.minLon, g.lon), in.maxLon = std::max(in.maxLon, g.lon);
        if (g.utc < 0) continue;
        // Each one near the first, so that a file over midnight counts alike.
        const int64_t v = g.utc - tod + latency;
        if (stats.count == 0) first = foldDay(v);
        stats.add(first + foldDay(v - first));
      } else {
        inBlock = false;
      }
    }
    // Records are whole in every full buffer; a short read ends the file.
    if (got < buf.size()) break;
  }
  std::fclose(f);
  if (stats.count == 0 && !opt.haveUtcOffset) {
    std::fprintf(err, "svexport: %s: no GPS fix with a time: times are the logger's local clock\n",
                 in.path.c_str());
    return;
  }
  // The earliest arrivals: a tenth of the fixes may have come earlier than
  // the clock allows (a time record written before its sentence was whole).
  const int64_t seen = stats.count ? stats.quantile(0.9) : 0;
  int64_t offset = seen;
  const char* how = "from the earliest GPS arrivals";
  if (opt.haveUtcOffset) {
    offset = -std::llround(opt.utcOffset * 360000);
    how = "as given (--utc-offset)";
  } else {
    // The time of day alone cannot tell UTC+13 from UTC-11: the zone the
    // fixes lie in can.  Offsets from -14 h to +12 h.
    const double solar = -in.firstLon / 15 * 360000;
    while (offset - solar > DAY / 2) offset -= DAY;
    while (offset - solar < -DAY / 2) offset += DAY;
    if (offset > 12 * 360000) offset -= DAY;
    if (offset < -14 * 360000) offset += DAY;
    if (opt.clockRight) {
      offset = (offset >= 0 ? offset + 45000 : offset - 45000) / 90000 * 90000;
      how = "to the quarter hour (--clock-right)";
    }
  }
  in.clock.known = true;
  in.clock.offset = offset;
  const int64_t spread = stats.count ? stats.hi - stats.lo : 0;
  in.clock.slack = SETTLE + latency + spread;
  if (in.clock.slack > 3600 * 100) in.clock.slack = 3600 * 100;
  std::string text = "svexport: " + in.path + ": logger clock " +
                     (offset == 0 ? std::string("on UTC")
                                  : clockText(offset) + (offset > 0 ? " behind UTC" : " ahead of UTC")) +
                     " (" + how;
  char t[200];
  std::snprintf(t, sizeof t, "; GPS latency %s s applied", signedSeconds(latency).c_str() + 1);
  text += t;
  if (stats.count) {
    std::snprintf(t, sizeof t, "; %lld fix%s, arrivals spread over %s s, 90 %% within %s s",
                  stats.count, stats.count == 1 ? "" : "es",
                  signedSeconds(stats.hi - stats.lo).c_str() + 1,
                  signedSeconds(stats.quantile(0.95) - stats.quantile(0.05)).c_str() + 1);
    text += t;
    // With the clock known, the fixes tell how late they came: the
    // receiver's delay that --gps-latency should say.
    if (opt.haveUtcOffset || opt.clockRight) {
      const int64_t late = foldDay(offset - seen) + latency;
      std::snprintf(t, sizeof t, "; the earliest sentences came %s s after their fix", signedSeconds(late).c_str());
      text += t;
    }
  }
  std::fprintf(err, "%s): times are in UTC\n", text.c_str());
}

}  // namespace

int exportSurveys(const std::vector<std::string>& files, const ExportOptions& options, FILE* out,
                  FILE* err) {
  std::vector<Input> inputs(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    inputs[i].path = files[i];
    probe(inputs[i]);
  }
  OffsetStats stats;
  const Input* firstFix = nullptr;
  for (Input& in : inputs) {
    if (!in.identified) continue;
    readClock(in, stats, options, err);
    if (!firstFix && in.haveFirstFix) firstFix = &in;
  }

  auto em = std::make_unique<Emitter>();
  em->opt = options;
  em->out.f = out;
  em->cmt.f = options.comments ? options.comments : options.lines;
  em->err = err;
  // The projected system of each input: one for all, or with --crs utm
  // the zone of each file's first fix (a GeoPackage layer has one system:
  // there the zone of the first file's).
  std::vector<std::unique_ptr<CrsTransform>> transforms;
  std::vector<CrsTransform*> crsOf(inputs.size(), nullptr);
  auto transform = [&](const std::string& code) -> CrsTransform* {
    for (auto& t : transforms)
      if (t->code == code) return t.get();
    auto t = std::make_unique<CrsTransform>();
    std::string why;
    if (!t->open(code, &why)) {
      std::fprintf(err, "svexport: --crs %s: %s\n", code.c_str(), why.c_str());
      return nullptr;
    }
    transforms.push_back(std::move(t));
    return transforms.back().get();
  };
  if (options.crs == "utm") {
    for (size_t i = 0; i < inputs.size(); i++) {
      const Input& in = inputs[i];
      if (!in.haveFirstFix) continue;
      const std::string code =
          options.format == FORMAT_GPKG && firstFix ? utmCode(firstFix->firstLat, firstFix->firstLon)
                                                    : utmCode(in.firstLat, in.firstLon);
      if (!(crsOf[i] = transform(code))) return 2;
      std::fprintf(err, "svexport: --crs utm: %s: %s (%s), %s\n", in.path.c_str(), code.c_str(),
                   crsOf[i]->name.c_str(),
                   &in == firstFix || options.format != FORMAT_GPKG
                       ? "the zone of its first fix"
                       : "the zone of the first file's first fix (one system for the GeoPackage)");
    }
    if (!firstFix)
      std::fprintf(err,
                   "svexport: --crs utm: no GPS fix to choose a zone by: no easting and "
                   "northing\n");
  } else if (!options.crs.empty()) {
    CrsTransform* t = transform(options.crs);
    if (!t) return 2;
    for (auto& c : crsOf) c = t;
  }
  for (size_t i = 0; i < inputs.size(); i++) {
    const Input& in = inputs[i];
    const CrsTransform* t = crsOf[i];
    if (!t || !in.haveFirstFix) continue;
    if (!t->inArea(in.minLat, in.minLon) || !t->inArea(in.maxLat, in.maxLon) ||
        !t->inArea(in.minLat, in.maxLon) || !t->inArea(in.maxLat, in.minLon))
      std::fprintf(err,
                   "svexport: warning: %s: its fixes (latitude %.4f .. %.4f, longitude %.4f .. "
                   "%.4f) lie outside the area of use of %s (%s: latitude %g .. %g, longitude %g "
                   ".. %g): its easting and northing are not to be trusted\n",
                   in.path.c_str(), in.minLat, in.maxLat, in.minLon, in.maxLon, t->code.c_str(),
                   t->areaName.c_str(), t->south, t->north, t->west, t->east);
  }
  for (CrsTransform* t : crsOf)
    if (t && !em->crs) em->crs = t;
  for (auto& row : em->colOf)
    for (int& c : row) c = -1;
  for (const Input& in : inputs) {
    if (!in.identified) continue;
    for (int s = 0; s < 6; s++) {
      const SvgChannel& ch = kSlotChannels[in.fam.mk2][s];
      if (!ch.name) continue;
      std::string plain = kSlotPlain[in.fam.mk2][s];
      auto same = [&](const Channel& c) { return c.plain == plain; };
      auto it = std::find_if(em->channels.begin(), em->channels.end(), same);
      // The same name in another unit is another column.
      if (it != em->channels.end() && it->unit != ch.unit) {
        plain += "_" + plainUnit(ch.unit);
        it = std::find_if(em->channels.begin(), em->channels.end(), same);
      }
      if (it == em->channels.end())
        it = em->channels.insert(
            it, Channel{plain, ch.unit, std::string(ch.name) + " (" + ch.unit + ")"});
      em->colOf[in.fam.mk2][s] = static_cast<int>(it - em->channels.begin());
    }
  }
  em->begin();

  long long ggaSkipped[GGA_REASONS] = {};
  std::vector<std::string> notWhole;
  std::vector<char> buf(REC * 4096);
  for (Input& in : inputs) {
    if (!in.identified) {
      std::fprintf(err, "svexport: %s: %s\n", in.path.c_str(), in.why.c_str());
      notWhole.push_back(in.path + " (" + in.why + ")");
      continue;
    }
    std::string why;
    FILE* f = openSurvey(in.path, &why);
    if (!f) {
      std::fprintf(err, "svexport: %s: %s\n", in.path.c_str(), why.c_str());
      notWhole.push_back(in.path + " (" + why + ")");
      continue;
    }
    const size_t index = static_cast<size_t>(&in - inputs.data());
    if (crsOf[index]) em->crs = crsOf[index];
    Scanner sc(*em, err, in.path, options.maxGap, in.clock);
    // The decoder reads the family and the settings from the program-wide
    // state: give it the file's own, so each file decodes as it was logged.
    resetState();
    mk2 = in.fam.mk2;
    type20 = in.fam.type20;
    jd = in.fam.jd;
    long long k = 0;
    size_t have = 0;
    bool readError = false;
    bool eof = false;
    while (!eof) {
      const size_t got = std::fread(buf.data() + have, 1, buf.size() - have, f);
      if (got == 0) {
        if (std::ferror(f)) readError = true;
        eof = true;
      }
      have += got;
      size_t at = 0;
      for (; have - at >= REC; at += REC, k++) {
        const char* rec = buf.data() + at;
        if (k == 0) {
          if (!in.odd.empty()) sc.damage(0, in.odd.c_str());
          // Identifier record: unit, dipole, mode and component digits.
          const int d[4] = {rec[15] - '0', rec[16] - '0', rec[17] - '0', rec[18] - '0'};
          const int limit[4] = {9, kMaxDipole[in.fam.mk2], 2, 2};
          static const char* const what[4] = {
              "unit digit is not a digit", "dipole digit beyond the table",
              "mode digit beyond the table", "component digit beyond the table"};
          for (int i = 0; i < 4; i++)
            if (d[i] < 0 || d[i] > limit[i])
              sc.damage(0, what[i], static_cast<unsigned char>(rec[15 + i]));
          em->beginFile(in.path, in.fam.mk2, d[0] > 0 && d[0] <= 9, in.clock.known, d[2]);
          component = d[3] >= 0 && d[3] <= 2 ? d[3] : 0;
          instrumentModeSav = instrumentMode = d[2] >= 0 && d[2] <= 2 ? d[2] : 0;
          dipole = d[1] >= 0 && d[1] <= kMaxDipole[in.fam.mk2] ? d[1] : 0;
          if (rec[REC - 1] != '\n') sc.damage(0, "record does not end in a line feed");
          continue;
        }
        if (k == 1) {
          if (rec[0] != 'H') {
            sc.damage(1, "no header record: record kind out of place",
                      static_cast<unsigned char>(rec[0]));
            sc.record(rec, k);
          }
          continue;
        }
        sc.record(rec, k);
      }
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
    }
    if (sc.groupStep) sc.lineGroupBroken(k);
    if (sc.inBlock) sc.ggaSkipped[GGA_NOT_GGA]++;
    if (have > 0) {
      char what[64];
      std::snprintf(what, sizeof what, "the file ends in a partial record of %zu bytes", have);
      sc.damage(k, what);
    }
    if (readError) {
      sc.damaged++;
      std::fprintf(err, "svexport: %s: read error: %s\n", in.path.c_str(), std::strerror(errno));
    }
    sc.flushAll();
    em->endFile();
    if (crsOf[index] && in.haveFirstFix)
      std::fprintf(err, "svexport: %s: to %s through %s\n", in.path.c_str(),
                   crsOf[index]->code.c_str(), crsOf[index]->lastOperation().c_str());
    if (sc.offsetSensor)
      std::fprintf(err,
                   "svexport: %s: positions moved %.2f m behind and %.2f m right of the antenna, "
                   "along the track's heading on the ellipsoid%s%s\n",
                   in.path.c_str(), options.layback, options.sideways,
                   sc.unmoved ? "; not moved, without a heading: " : "",
                   sc.unmoved ? std::to_string(sc.unmoved).c_str() : "");
    std::fclose(f);
    for (int i = 0; i < GGA_REASONS; i++) ggaSkipped[i] += sc.ggaSkipped[i];
    if (sc.damaged > MAX_REPORTS)
      std::fprintf(err, "svexport: %s: %lld more damaged records not listed\n", in.path.c_str(),
                   sc.damaged - MAX_REPORTS);
    if (sc.damaged)
      notWhole.push_back(in.path + " (" + std::to_string(sc.damaged) +
                         (sc.damaged == 1 ? " damaged record)" : " damaged records)"));
  }
  em->end();

  long long skipped = 0;
  for (long long n : ggaSkipped) skipped += n;
  if (skipped) {
    std::string why;
    for (int i = 1; i < GGA_REASONS; i++)
      if (ggaSkipped[i])
        why += (why.empty() ? "" : ", ") + std::to_string(ggaSkipped[i]) + " " + kGgaReason[i];
    std::fprintf(err, "svexport: %lld GPS sentence%s skipped: %s\n", skipped,
                 skipped == 1 ? "" : "s", why.c_str());
  }
  if (em->out.failed || em->cmt.failed || em->gisFailed) return 2;
  if (!notWhole.empty()) {
    std::fprintf(err, "svexport: %zu of %zu inputs not read whole:", notWhole.size(),
                 inputs.size());
    for (const std::string& s : notWhole) std::fprintf(err, " %s;", s.c_str());
    std::fprintf(err, "\n");
    return 1;
  }
  return em->svgFailures ? 2 : 0;
}

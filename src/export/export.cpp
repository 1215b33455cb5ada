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
#include "datafile/decode.h"
#include "datafile/stations.h"
#include "gga.h"
#include "svg.h"

namespace {

constexpr int REC = 22;                // record length, line feed included
constexpr int64_t DAY = 8640000;       // hundredths of a second in a day
constexpr int64_t HALF_SECOND = 50;    // a fix this close to a reading is its position
constexpr size_t MAX_PENDING = 65536;  // readings waiting for the next fix, at most
constexpr int MAX_REPORTS = 20;        // damage lines per file before they are only counted

// ---- Family tables of the export ------------------------------------------

// Channel names and units by family (mk2) and slot, as the decoder fills
// the slots.
const SvgChannel kChannels[7][6] = {
    {{"Cond/V", "mS/m"}, {"Cond/H", "mS/m"}, {"Inph/V", "ppt"}, {"Inph/H", "ppt"}, {}, {}},
    {{"Cond/V", "mS/m"}, {"Cond/H", "mS/m"}, {"Inph/V", "ppt"}, {"Inph/H", "ppt"}, {}, {}},
    {{"Cond/V", "mS/m"}, {"Cond/H", "mS/m"}, {"Inph/V", "ppt"}, {"Inph/H", "ppt"}, {}, {}},
    {{"Cond/V", "mS/m"}, {"Cond/H", "mS/m"}, {"Inph/V", "ppt"}, {"Inph/H", "ppt"}, {}, {}},
    {{"Cond/V 10 m", "mS/m"},
     {"Cond/V 20 m", "mS/m"},
     {"Cond/V 40 m", "mS/m"},
     {"Cond/H 10 m", "mS/m"},
     {"Cond/H 20 m", "mS/m"},
     {"Cond/H 40 m", "mS/m"}},
    {{"Quad", "mV"}, {}, {"Inph", "mV"}, {}, {}, {}},
    {{"Th", "m"}, {}, {"Inph", "ppt"}, {}, {}, {}},
};
// Largest dipole digit of the identifier record by family.
const int kMaxDipole[7] = {2, 2, 2, 2, 5, 0, 0};
const char* const kKv40Config[6] = {"Ver-10 m", "Ver-20 m", "Ver-40 m",
                                    "Hor-10 m", "Hor-20 m", "Hor-40 m"};
const char* const kGgaReason[GGA_REASONS] = {"", "incomplete or not GGA", "bad checksum",
                                             "without a fix", "fields that do not parse"};

struct Family {
  int mk2 = -1, type20 = 0, jd = 0;
  bool gps = false;
};

// The family of an identifier record, from the logger's own table of
// identifiers.
bool identify(const char* rec, Family* fam) {
  for (int i = 0; i < kVariantCount; i++) {
    applyVariant(kVariants[i]);
    for (int g = 0; g < 2; g++) {
      if (std::memcmp(rec, fileIdentifier(g), 15) == 0) {
        fam->mk2 = kVariants[i].mk2;
        fam->type20 = kVariants[i].type20;
        fam->jd = kVariants[i].jd;
        fam->gps = g == 1;
        return true;
      }
    }
  }
  return false;
}

// ---- Numbers and times ----------------------------------------------------

int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097LL + static_cast<int64_t>(doe) - 719468;
}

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
  if (s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return -1;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

// HHMMSShh as hundredths of the day, or -1.
int64_t timeOfDay(const char* s) {
  const int h = digits2(s), m = digits2(s + 2), sec = digits2(s + 4), hu = digits2(s + 6);
  if (h < 0 || m < 0 || sec < 0 || hu < 0 || h > 23 || m > 59 || sec > 59) return -1;
  return ((h * 60LL + m) * 60 + sec) * 100 + hu;
}

// A number as the logger writes stations and increments ("%11.2f",
// "%11.3f"): blanks, a sign, digits, a fraction, then a blank or the end.
// *end is the index after the number.
bool fieldNumber(const char* rec, int from, int to, double* out, int* end) {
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

// Record text (line names, comments): printable ASCII as it is, any other
// byte the replacement character.  Trailing blanks go.
std::string recordText(const char* s, size_t n) {
  while (n > 0 && s[n - 1] == ' ') n--;
  std::string r;
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F)
      r += static_cast<char>(c);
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
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size() && !(len == 1 && c < 0x20);
    for (size_t k = 1; ok && k < len; k++) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
    if (ok) {
      r.append(s, i, len);
      i += len;
    } else {
      appendUtf8(r, 0xFFFD);
      i++;
    }
  }
  return r;
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string r = "\"";
  for (char c : s) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

std::string jsonString(const std::string& s) {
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
  FILE* f = nullptr;
  char buf[1 << 16];
  size_t n = 0;
  bool failed = false;
  long long flushes = 0;

  void flush() {
    if (n && !failed && std::fwrite(buf, 1, n, f) != n) failed = true;
    n = 0;
    flushes++;
  }
  void put(const char* s, size_t k) {
    if (n + k > sizeof buf) {
      flush();
      if (k > sizeof buf) {
        if (!failed && std::fwrite(s, 1, k, f) != k) failed = true;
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
    switch (decimals) {
      case 3:
        return fixed<1000, 3>(v);
      default:
        return fixed<10000000, 7>(v);
    }
  }
  template <long long P, int D>
  void fixed(double v) {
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
    if (frac) {
      int d = D;
      while (frac % 10 == 0) frac /= 10, d--;
      for (; d > 0; d--) *--b = static_cast<char>('0' + frac % 10), frac /= 10;
      *--b = '.';
    }
    do *--b = static_cast<char>('0' + whole % 10), whole /= 10;
    while (whole);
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
    const int64_t d = t >= 0 ? t / DAY : (t - DAY + 1) / DAY;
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

// ---- One reading on its way out ---------------------------------------------

struct Fix {
  int64_t t;
  GgaFix g;
  long long seq;  // numbers the fixes of a run, so their text is made once
};

enum { POS_NONE, POS_FIX, POS_INTERPOLATED };

struct Row {
  // Left uninitialised: the reader sets every field a row's output reads
  // (zeroing each of millions of rows showed in the profile).
  Row() {}
  int64_t t;
  bool haveTime, haveDate, haveStation;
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
  GgaFix g;
  long long fixSeq;  // the fix taken as it is, -1 for an interpolated position
};

// ---- The output side: CSV or GeoJSON rows, line strings, pictures -------------

struct Emitter {
  ExportOptions opt;
  Out out;
  std::vector<std::string> channelHeaders;  // union of the inputs' channels
  std::vector<std::string> channelKeys;     // the same as GeoJSON keys
  int colOf[7][6];                          // channel column of a family's slot, -1 none
  long long features = 0;
  long long fixes = 0;  // fixes numbered across the run
  long long tailSeq = -1;
  std::string tail;  // the CSV position columns of fix tailSeq

  // The file being written.
  std::string fileName, fileCsv, fileJson, fileBase;
  int fileMk2 = 0;
  bool feet = false;

  // The line being written.
  int lineSerial = -1;
  std::string lineName, lineDirText, prefix;
  char lastComment[11];
  unsigned char lastCommentLen = 255;
  std::string commentOut;

  // Spools of the current line: its positions (GeoJSON line string) and
  // its points (the SVG picture).
  FILE* coords = nullptr;
  long long coordBytes = 0, coordCount = 0;
  FILE* points = nullptr;
  long long pointCount = 0;
  int svgFailures = 0;
  std::set<std::string> pictures;  // written in this run
  FILE* err = nullptr;

  void begin() {
    if (opt.format == FORMAT_CSV) {
      out.put("file,line,direction,station,unit,reading,time");
      for (const std::string& h : channelHeaders) {
        out.put(',');
        out.put(csvField(h));
      }
      out.put(
          ",dipole,marker,range,component,comment,latitude,longitude,altitude (m),fix quality,"
          "satellites,HDOP,position\r\n");
    } else {
      out.put("{\"type\":\"FeatureCollection\",\"features\":[\n");
    }
  }

  void end() {
    if (opt.format == FORMAT_GEOJSON) out.put("\n]}\n");
    out.flush();
    if (coords) std::fclose(coords);
    if (points) std::fclose(points);
    coords = points = nullptr;
  }

  void beginFile(const std::string& name, int mk2, bool inFeet) {
    fileName = name;
    fileCsv = csvField(nameText(name));
    fileJson = jsonString(nameText(name));
    std::string base = name.substr(name.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    fileBase = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    fileMk2 = mk2;
    feet = inFeet;
    lineSerial = -1;
    lastCommentLen = 255;
  }

  void endFile() { endLine(); }

  void startLine(const Row& r) {
    endLine();
    lineSerial = r.lineSerial;
    lineName = r.lineSerial > 0 ? recordText(r.line, 8) : std::string();
    lineDirText = r.dir ? std::string(1, r.dir) : std::string();
    if (opt.format == FORMAT_CSV) {
      prefix = fileCsv + ',' + csvField(lineName) + ',' + lineDirText + ',';
    } else {
      prefix = "\"file\":" + fileJson + ",\"line\":" + jsonString(lineName) + ",\"direction\":" +
               (lineDirText.empty() ? std::string("null") : jsonString(lineDirText));
    }
    coordBytes = coordCount = pointCount = 0;
  }

  // The line string and the picture of the line just finished.
  void endLine() {
    if (lineSerial < 0) return;
    if (opt.format == FORMAT_GEOJSON && coordCount >= 2) {
      out.put(features++ ? ",\n" : "");
      out.put("{\"type\":\"Feature\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":[");
      std::fflush(coords);
      std::rewind(coords);
      char b[1 << 14];
      long long left = coordBytes;
      while (left > 0) {
        const size_t k = std::fread(b, 1, std::min<long long>(left, sizeof b), coords);
        if (k == 0) {
          out.failed = true;
          break;
        }
        out.put(b, k);
        left -= static_cast<long long>(k);
      }
      out.put("]},\"properties\":{");
      out.put(prefix);
      out.put("}}");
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
      if (writeLineSvg(path, title, feet ? "ft" : "m", kChannels[fileMk2], points, pointCount) !=
          0) {
        std::fprintf(err, "svexport: %s: %s\n", path.c_str(), std::strerror(errno));
        svgFailures++;
      }
    }
    lineSerial = -1;
    coordBytes = coordCount = pointCount = 0;
    if (coords) std::rewind(coords);
    if (points) std::rewind(points);
  }

  const std::string& comment(const Row& r) {
    if (r.commentLen != lastCommentLen || std::memcmp(r.comment, lastComment, r.commentLen) != 0) {
      lastCommentLen = r.commentLen;
      std::memcpy(lastComment, r.comment, r.commentLen);
      const std::string text = recordText(r.comment, r.commentLen);
      commentOut =
          opt.format == FORMAT_CSV ? csvField(text) : (r.commentLen ? jsonString(text) : "null");
    }
    return commentOut;
  }

  void row(const Row& r) {
    if (r.lineSerial != lineSerial) startLine(r);
    if (opt.format == FORMAT_CSV)
      csvRow(r);
    else if (r.pos != POS_NONE)
      jsonRow(r);
    if (r.pos != POS_NONE && opt.format == FORMAT_GEOJSON) spoolCoord(r);
    if (!opt.svgDir.empty() && r.haveStation && r.mask) spoolPoint(r);
  }

  void spoolCoord(const Row& r) {
    if (!coords && !(coords = std::tmpfile())) {
      out.failed = true;
      return;
    }
    // Formatted by the output buffer itself, then moved to the spool.
    const size_t mark = out.n;
    if (sizeof out.buf - mark < 64) out.flush();
    const size_t from = out.n;
    out.put(coordCount ? ",[" : "[");
    out.putFixed(r.g.lon, 7);
    out.put(',');
    out.putFixed(r.g.lat, 7);
    out.put(']');
    const size_t len = out.n - from;
    if (std::fwrite(out.buf + from, 1, len, coords) != len) out.failed = true;
    out.n = from;
    coordBytes += static_cast<long long>(len);
    coordCount++;
  }

  void spoolPoint(const Row& r) {
    if (!points && !(points = std::tmpfile())) {
      svgFailures++;
      return;
    }
    SvgPoint p{};
    p.station = r.station;
    std::memcpy(p.v, r.v, sizeof p.v);
    p.mask = r.mask;
    if (std::fwrite(&p, sizeof p, 1, points) != 1) svgFailures++;
    pointCount++;
  }

  void decoded(const Row& r, bool json) {
    // dipole / configuration, marker, range, component: what the family's
    // status byte carries.
    const bool status = fileMk2 != FAM_FLO20;
    const bool dipole = status && fileMk2 != FAM_KV50D && fileMk2 != FAM_KV70;
    const char* dip = nullptr;
    if (dipole) {
      if (fileMk2 == FAM_KV40) {
        const int sepIdx = r.sep == 10.0f ? 0 : r.sep == 20.0f ? 1 : 2;
        dip = kKv40Config[(r.dip == 'H' ? 3 : 0) + sepIdx];
      } else {
        dip = r.dip == 'V' ? "Vertical" : "Horizontal";
      }
    }
    const char* comp = nullptr;
    if (fileMk2 == FAM_KV50D || fileMk2 == FAM_KV50)
      comp = r.compcurr == 2 ? "conductivity" : "inphase";
    if (json) {
      out.put(",\"dipole\":");
      if (dip) {
        out.put('"');
        out.put(dip);
        out.put('"');
      } else {
        out.put("null");
      }
      out.put(",\"marker\":");
      out.put(status ? (r.mkr == 'M' ? "\"M\"" : "\"N\"") : "null");
      out.put(",\"range\":");
      if (status)
        out.putInt(r.gain);
      else
        out.put("null");
      out.put(",\"component\":");
      if (comp) {
        out.put('"');
        out.put(comp);
        out.put('"');
      } else {
        out.put("null");
      }
    } else {
      out.put(',');
      if (dip) out.put(dip);
      out.put(',');
      if (status) out.put(r.mkr == 'M' ? 'M' : 'N');
      out.put(',');
      if (status) out.putInt(r.gain);
      out.put(',');
      if (comp) out.put(comp);
    }
  }

  void csvRow(const Row& r) {
    out.put(prefix);
    if (r.haveStation) out.putFixed(r.station, 3);
    out.put(',');
    out.put(feet ? "ft" : "m");
    out.put(',');
    out.putInt(r.reading);
    out.put(',');
    if (r.haveTime && r.haveDate) out.putTime(r.t);
    int col = 0;
    for (int slot = 0; slot < 6; slot++) {
      const int c = colOf[fileMk2][slot];
      if (c < 0 || !(r.mask & (1 << slot))) continue;
      for (; col <= c; col++) out.put(',');
      out.putFloat(r.v[slot]);
    }
    for (; col < static_cast<int>(channelHeaders.size()); col++) out.put(',');
    decoded(r, false);
    out.put(',');
    out.put(comment(r));
    out.put(',');
    if (r.pos == POS_NONE) {
      out.put(",,,,,,\r\n");
    } else if (r.fixSeq >= 0 && r.fixSeq == tailSeq) {
      out.put(tail);
    } else {
      const size_t from = out.n;
      const long long flushes = out.flushes;
      out.putFixed(r.g.lat, 7);
      out.put(',');
      out.putFixed(r.g.lon, 7);
      out.put(',');
      if (r.g.haveAlt) out.putFixed(r.g.alt, 3);
      out.put(',');
      out.putInt(r.g.quality);
      out.put(',');
      if (r.g.haveSats) out.putInt(r.g.sats);
      out.put(',');
      if (r.g.haveHdop) out.putFixed(r.g.hdop, 3);
      out.put(r.pos == POS_FIX ? ",fix\r\n" : ",interpolated\r\n");
      // Readings at one fix share its text (unless the buffer was flushed
      // in between, when it is simply made again next time).
      if (r.fixSeq >= 0 && out.flushes == flushes) {
        tail.assign(out.buf + from, out.n - from);
        tailSeq = r.fixSeq;
      }
    }
  }

  void jsonRow(const Row& r) {
    out.put(features++ ? ",\n" : "");
    out.put("{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[");
    out.putFixed(r.g.lon, 7);
    out.put(',');
    out.putFixed(r.g.lat, 7);
    out.put("]},\"properties\":{");
    out.put(prefix);
    out.put(",\"station\":");
    if (r.haveStation)
      out.putFixed(r.station, 3);
    else
      out.put("null");
    out.put(feet ? ",\"unit\":\"ft\",\"reading\":" : ",\"unit\":\"m\",\"reading\":");
    out.putInt(r.reading);
    out.put(",\"time\":");
    if (r.haveTime && r.haveDate) {
      out.put('"');
      out.putTime(r.t);
      out.put('"');
    } else {
      out.put("null");
    }
    int slotOf[16];
    for (size_t c = 0; c < channelHeaders.size() && c < 16; c++) slotOf[c] = -1;
    for (int sl = 0; sl < 6; sl++)
      if (colOf[fileMk2][sl] >= 0 && (r.mask & (1 << sl))) slotOf[colOf[fileMk2][sl]] = sl;
    if (channelKeys.size() != channelHeaders.size()) {
      channelKeys.clear();
      for (const std::string& h : channelHeaders) channelKeys.push_back("," + jsonString(h) + ":");
    }
    for (size_t c = 0; c < channelHeaders.size(); c++) {
      out.put(channelKeys[c]);
      const int slot = c < 16 ? slotOf[c] : -1;
      if (slot >= 0 && std::isfinite(r.v[slot]))
        out.putFloat(r.v[slot]);
      else
        out.put("null");
    }
    decoded(r, true);
    out.put(",\"comment\":");
    out.put(comment(r));
    out.put(",\"latitude\":");
    out.putFixed(r.g.lat, 7);
    out.put(",\"longitude\":");
    out.putFixed(r.g.lon, 7);
    out.put(",\"altitude (m)\":");
    if (r.g.haveAlt)
      out.putFixed(r.g.alt, 3);
    else
      out.put("null");
    out.put(",\"fix quality\":");
    out.putInt(r.g.quality);
    out.put(",\"satellites\":");
    if (r.g.haveSats)
      out.putInt(r.g.sats);
    else
      out.put("null");
    out.put(",\"HDOP\":");
    if (r.g.haveHdop)
      out.putFixed(r.g.hdop, 3);
    else
      out.put("null");
    out.put(r.pos == POS_FIX ? ",\"position\":\"fix\"}}" : ",\"position\":\"interpolated\"}}");
  }
};

// ---- The input side: one survey file record by record ---------------------------

struct Scanner {
  Emitter& em;
  FILE* err;
  std::string name;
  int64_t maxGap;
  long long ggaSkipped[GGA_REASONS] = {};

  // Damage of this file.
  long long damaged = 0;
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
  bool haveBase = false, haveInc = false;
  int groupStep = 0;  // 0 no group open; 1..3: expecting B, A, Z
  char comment[11];
  unsigned char commentLen = 0;

  // The file's clock: the date of the last line time record, rolled over
  // when the time of day goes back by more than half a day.
  bool haveDate = false;
  int64_t day = 0, lastTod = -1, horizon = INT64_MIN;

  // GPS blocks.
  char sentence[200];
  size_t sentenceLen = 0;
  bool inBlock = false, sentenceLong = false;
  bool havePrev = false;
  Fix prev{};
  std::deque<Row> pending;

  Scanner(Emitter& e, FILE* errOut, const std::string& n, double gapSeconds)
      : em(e), err(errOut), name(n), maxGap(static_cast<int64_t>(std::llround(gapSeconds * 100))) {
    stationReset(&track);
  }

  int64_t clock(int64_t tod) {
    if (lastTod >= 0 && tod + DAY / 2 < lastTod) day++;
    lastTod = tod;
    const int64_t t = day * DAY + tod;
    horizon = std::max(horizon, t);
    return t;
  }

  // ---- Positions ----

  void resolve(Row& r, const Fix* next) {
    r.pos = POS_NONE;
    if (!r.haveTime) return;
    const Fix* near = nullptr;
    int64_t best = HALF_SECOND + 1;
    if (havePrev && std::llabs(r.t - prev.t) < best) near = &prev, best = std::llabs(r.t - prev.t);
    if (next && std::llabs(next->t - r.t) < best) near = next;
    if (near) {
      r.pos = POS_FIX;
      r.g = near->g;
      r.fixSeq = near->seq;
      return;
    }
    r.fixSeq = -1;
    if (havePrev && next && prev.t <= r.t && r.t <= next->t && next->t - prev.t <= maxGap &&
        next->t > prev.t) {
      const double f = static_cast<double>(r.t - prev.t) / static_cast<double>(next->t - prev.t);
      const GgaFix& a = prev.g;
      const GgaFix& b = next->g;
      r.pos = POS_INTERPOLATED;
      r.g = f <= 0.5 ? a : b;  // quality, satellites and HDOP of the nearer fix
      r.g.lat = a.lat + (b.lat - a.lat) * f;
      r.g.lon = a.lon + (b.lon - a.lon) * f;
      r.g.haveAlt = a.haveAlt && b.haveAlt;
      if (r.g.haveAlt) r.g.alt = a.alt + (b.alt - a.alt) * f;
    }
  }

  void emitFront(const Fix* next) {
    Row& r = pending.front();
    resolve(r, next);
    em.row(r);
    pending.pop_front();
  }

  // Readings no later fix can reach any more go out.
  void flushReady() {
    while (!pending.empty()) {
      const Row& r = pending.front();
      const bool settled =
          !r.haveTime || (horizon > r.t + HALF_SECOND && (!havePrev || horizon - prev.t > maxGap));
      if (!settled && pending.size() <= MAX_PENDING) break;
      emitFront(nullptr);
    }
  }

  void onFix(const Fix& f) {
    while (!pending.empty()) emitFront(&f);
    prev = f;
    havePrev = true;
  }

  void flushAll() {
    while (!pending.empty()) emitFront(nullptr);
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
    onFix(Fix{clock(tod), g, ++em.fixes});
  }

  // ---- Records ----

  void readingRecord(const char* rec, long long k) {
    if (lineSerial == 0) damage(k, "reading before the first line group");
    // Built in its place in the queue: a reading is copied nowhere.
    Row& r = pending.emplace_back();
    r.reading = track.index;
    r.haveStation = haveBase && haveInc;
    r.station = r.haveStation ? track.station : 0.0f;
    r.t = 0;
    r.haveTime = r.haveDate = false;
    r.mask = 0;
    r.pos = POS_NONE;
    r.fixSeq = -1;
    const int64_t tod = timeOfDay(rec + 13);
    if (tod < 0) {
      damage(k, "bad time stamp");
    } else {
      r.t = clock(tod);
      r.haveTime = true;
      r.haveDate = haveDate;
    }
    float cht, chb;
    char dip = 'V', mkr = 'N';
    int gain = 0, compcurr = 0;
    conv20old(rec, &cht, &chb, &dip, &gain, &mkr, &compcurr);
    for (int s = 0; s < 6; s++) {
      r.v[s] = civh[s];
      if (ncivh[s]) r.mask |= static_cast<unsigned char>(1 << s);
    }
    r.dip = dip;
    r.mkr = mkr;
    r.gain = gain;
    r.compcurr = compcurr;
    r.sep = chb;
    r.lineSerial = lineSerial;
    std::memcpy(r.line, track.line, 8);
    r.dir = track.direction == ' ' ? 0 : track.direction;
    std::memcpy(r.comment, comment, commentLen);
    r.commentLen = commentLen;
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
        lastTod = -1;
        clock(tod);
        break;
      }
      case 'S': {
        int end = 0;
        double s;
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
      case 'C': {
        size_t n = 11;
        while (n > 0 && rec[n] == ' ') n--;
        std::memcpy(comment, rec + 1, n);
        commentLen = static_cast<unsigned char>(n);
        const int64_t tod = timeOfDay(rec + 13);
        if (tod >= 0) clock(tod);
        break;
      }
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
};

// The identifier record of a file, read ahead so the channel columns of
// every input are known before the first row.
void probe(Input& in) {
  FILE* f = std::fopen(in.path.c_str(), "rb");
  if (!f) {
    in.why = std::string("cannot open: ") + std::strerror(errno);
    return;
  }
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    in.why = "is a folder";
    std::fclose(f);
    return;
  }
  char rec[REC];
  const size_t n = std::fread(rec, 1, REC, f);
  std::fclose(f);
  if (n == 0) {
    in.why = "empty file";
  } else if (n < 15 || !identify(rec, &in.fam)) {
    in.why = "not a survey data file (unknown identifier in record 0)";
  } else {
    in.identified = true;
  }
}

}  // namespace

int exportSurveys(const std::vector<std::string>& files, const ExportOptions& options, FILE* out,
                  FILE* err) {
  std::vector<Input> inputs(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    inputs[i].path = files[i];
    probe(inputs[i]);
  }

  auto em = std::make_unique<Emitter>();
  em->opt = options;
  em->out.f = out;
  em->err = err;
  for (auto& row : em->colOf)
    for (int& c : row) c = -1;
  for (const Input& in : inputs) {
    if (!in.identified) continue;
    for (int s = 0; s < 6; s++) {
      const SvgChannel& ch = kChannels[in.fam.mk2][s];
      if (!ch.name) continue;
      const std::string h = std::string(ch.name) + " (" + ch.unit + ")";
      auto it = std::find(em->channelHeaders.begin(), em->channelHeaders.end(), h);
      if (it == em->channelHeaders.end()) it = em->channelHeaders.insert(it, h);
      em->colOf[in.fam.mk2][s] = static_cast<int>(it - em->channelHeaders.begin());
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
    FILE* f = std::fopen(in.path.c_str(), "rb");
    if (!f) {
      const std::string why = std::string("cannot open: ") + std::strerror(errno);
      std::fprintf(err, "svexport: %s: %s\n", in.path.c_str(), why.c_str());
      notWhole.push_back(in.path + " (" + why + ")");
      continue;
    }
    Scanner sc(*em, err, in.path, options.maxGap);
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
          // Identifier record: unit, dipole, mode and component digits.
          const int d[4] = {rec[15] - '0', rec[16] - '0', rec[17] - '0', rec[18] - '0'};
          const int limit[4] = {9, kMaxDipole[in.fam.mk2], 2, 2};
          static const char* const what[4] = {
              "unit digit is not a digit", "dipole digit beyond the table",
              "mode digit beyond the table", "component digit beyond the table"};
          for (int i = 0; i < 4; i++)
            if (d[i] < 0 || d[i] > limit[i])
              sc.damage(0, what[i], static_cast<unsigned char>(rec[15 + i]));
          em->beginFile(in.path, in.fam.mk2, d[0] > 0 && d[0] <= 9);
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
  if (em->out.failed) return 2;
  if (!notWhole.empty()) {
    std::fprintf(err, "svexport: %zu of %zu inputs not read whole:", notWhole.size(),
                 inputs.size());
    for (const std::string& s : notWhole) std::fprintf(err, " %s;", s.c_str());
    std::fprintf(err, "\n");
    return 1;
  }
  return em->svgFailures ? 2 : 0;
}

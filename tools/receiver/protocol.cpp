/*
 * Stateless helpers that turn raw serial and keyboard text into checked values, and values back
 * into terminal text. Session uses the rate table to settle a line speed and the list parser to
 * build its file table, whose 1-based positions are the numbers the choice parser yields. Names
 * from the logger stay raw when parsed; escaping and the file name test are separate steps for the
 * caller. Parsers report bad input by returning false, and results depend on the arguments alone.
 */
#include "protocol.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace recv {

namespace {
// Ordered fastest first so that index - 1 finds the rate: index 2 is 57600. Must stay in step with
// FASTEST and SLOWEST.
const long kRates[] = {115200, 57600, 38400, 19200, 9600};

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool allDigits(const std::string& s) {
  // 18 digits stay below 2^63, so the strtoll and strtoull calls made after this check cannot
  // overflow.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}
}  // namespace

long rateOfIndex(int index) {
  return index >= FASTEST && index <= SLOWEST ? kRates[index - 1] : 0;
}

int indexOfRate(long rate) {
  for (int i = FASTEST; i <= SLOWEST; ++i)
    if (kRates[i - 1] == rate) return i;
  return 0;
}

bool parseListLine(const std::string& line, ListedFile* out) {
  // The name ends at its first space.  A name of 12 characters with a size
  // of 9 digits leaves no space at all: the fields split at 12 then.
  std::string name, sizeText;
  const size_t space = line.find(' ');
  if (space == std::string::npos) {
    // 12 name characters plus at least one digit: "ABCDEFGH.TXT123456789" gives "ABCDEFGH.TXT" and
    // 123456789.
    if (line.size() < 13) return false;
    name = line.substr(0, 12);
    sizeText = line.substr(12);
  } else {
    name = line.substr(0, space);
    sizeText = trim(line.substr(space));
  }
  // The mark goes before the name is stored. A lone "*" is kept as a name, since removing it would
  // leave nothing. held is written even when the line is then refused.
  out->held = name.size() > 1 && name.back() == '*';
  if (out->held) name.pop_back();
  if (name.empty() || !allDigits(sizeText)) return false;
  out->name = name;
  out->size = std::strtoll(sizeText.c_str(), nullptr, 10);
  return true;
}

namespace {
// The length of the UTF-8 sequence at s[i] and its code point, or 0 when
// the bytes there are no well-formed sequence (overlong, a surrogate,
// beyond U+10FFFF, cut short).
size_t utf8At(const std::string& s, size_t i, unsigned* cp) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t n;
  // These limits apply to the second byte only; later ones take the full 80..BF. Narrowing them
  // rejects overlong forms (E0 80), surrogates (ED A0) and values past U+10FFFF (F4 90).
  unsigned lo = 0x80, hi = 0xBF;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    n = 2, *cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, *cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, *cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise index past the end on a sequence cut short.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
    *cp = (*cp << 6) | (c & 0x3F);
  }
  return n;
}

// Characters a terminal acts on or that change how the text around them
// reads: controls, and the marks that reorder or break a line.
bool hidden(unsigned cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}
}  // namespace

std::string shownName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    unsigned cp = 0;
    const size_t n = utf8At(name, i, &cp);
    if (n > 0 && !hidden(cp)) {
      // Doubled so that a backslash in the name cannot be mistaken for the start of an escape made
      // below.
      if (cp == '\\') out += '\\';
      out.append(name, i, n);
      i += n;
      continue;
    }
    // A hidden character is escaped whole: U+202E becomes \xE2\x80\xAE. A malformed sequence costs
    // one byte, so decoding resumes at the next and a valid character there still shows.
    for (size_t k = 0; k < (n > 0 ? n : 1); ++k) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[i + k]));
      out += hex;
    }
    i += n > 0 ? n : 1;
  }
  return out;
}

bool safeName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name[0] == '.' || name[0] == '-') return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  // Equality means nothing needed escaping, so this one comparison rejects control characters,
  // direction marks and malformed UTF-8.
  return shownName(name) == name;
}

bool parseChoice(const std::string& text, size_t count, std::vector<size_t>* picks,
                 std::string* why) {
  picks->clear();
  std::string t = trim(text);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "a" || t == "all") {
    // Positions count from 1, as Session::fetch expects.
    for (size_t i = 1; i <= count; ++i) picks->push_back(i);
    if (count == 0) *why = "the list has no files";
    return count > 0;
  }
  for (char& c : t)
    if (c == ',') c = ' ';
  size_t pos = 0;
  while (pos < t.size()) {
    while (pos < t.size() && t[pos] == ' ') ++pos;
    if (pos >= t.size()) break;
    size_t stop = t.find(' ', pos);
    if (stop == std::string::npos) stop = t.size();
    const std::string word = t.substr(pos, stop - pos);
    pos = stop;
    const size_t dash = word.find('-');
    const std::string a = word.substr(0, dash);
    // A single number becomes a range of one. "3-" and "-3" leave one side empty and "1-2-3"
    // leaves "2-3" on the right; allDigits refuses all three.
    const std::string b = dash == std::string::npos ? a : word.substr(dash + 1);
    if (!allDigits(a) || !allDigits(b)) {
      *why = "not a number or range: " + word;
      return false;
    }
    const unsigned long long from = std::strtoull(a.c_str(), nullptr, 10);
    const unsigned long long to = std::strtoull(b.c_str(), nullptr, 10);
    // Checked before the loop below, so a huge upper bound cannot make it run beyond the list. On
    // failure, picks keeps what earlier words added.
    if (from < 1 || to < from || to > count) {
      *why = "no such file number: " + word + " (the list has " + std::to_string(count) + ")";
      return false;
    }
    for (unsigned long long i = from; i <= to; ++i) {
      bool seen = false;
      // Duplicates are dropped and typed order is kept: "3 1-4" gives 3, 1, 2, 4.
      for (size_t p : *picks) seen = seen || p == i;
      if (!seen) picks->push_back(static_cast<size_t>(i));
    }
  }
  if (picks->empty()) {
    *why = "no file chosen";
    return false;
  }
  return true;
}

std::string humanBytes(double bytes) {
  char buf[32];
  if (bytes < 1024)
    std::snprintf(buf, sizeof buf, "%.0f B", bytes);
  else if (bytes < 1024.0 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024);
  else
    std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024.0 * 1024));
  return buf;
}

std::string humanSeconds(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounding before the split lets it carry: 59.6 becomes 60 and prints as "1:00", not "0:60".
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string progressLine(const std::string& name, int64_t done, int64_t total, double seconds,
                         int width) {
  // No rate in the first 0.05 s, where the quotient would be meaningless or divide by zero. A rate
  // of 0 also suppresses the time left, which divides by it.
  const double rate = seconds > 0.05 ? static_cast<double>(done) / seconds : 0;
  // An empty file counts as complete, which also avoids dividing by zero.
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  std::string tail = " " + std::to_string(percent) + "% " + humanBytes(static_cast<double>(done)) +
                     "/" + humanBytes(static_cast<double>(total));
  if (rate > 0) {
    tail += " " + humanBytes(rate) + "/s";
    if (done < total)
      tail += " " + humanSeconds(static_cast<double>(total - done) / rate) + " left";
  }
  std::string head = name.size() > 12 ? name.substr(0, 12) : name;
  // 12 name columns and a space, so the bars of successive files line up.
  head.resize(13, ' ');
  // The 2 is for the brackets. Below 5 columns the bar is left out.
  int barWidth = width - static_cast<int>(head.size() + tail.size()) - 2;
  if (barWidth > 30) barWidth = 30;
  std::string line = head;
  if (barWidth >= 5) {
    // Rounds down: 512 of 2048 bytes in 30 columns gives 7 "#" and 23 ".". done must not exceed
    // total, or the count of dots turns negative.
    const int full = total > 0 ? static_cast<int>(done * barWidth / total) : barWidth;
    line += "[" + std::string(static_cast<size_t>(full), '#') +
            std::string(static_cast<size_t>(barWidth - full), '.') + "]";
  }
  line += tail;
  if (static_cast<int>(line.size()) > width && width > 0) line.resize(static_cast<size_t>(width));
  return line;
}

}  // namespace recv

// Number conversions as the DOS compiler's C library made them.  Several
// screens read numbers out of their texts; they all read them here, so a
// text means the same number on every screen.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace {
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

double dosAtof(const char* s) {
  if (s == nullptr) return 0.0;
  while (*s == ' ' || *s == '\t') ++s;
  const char* p = s;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (isDigit(*p)) ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (isDigit(*p)) ++p, digits = true;
  }
  if (!digits) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (isDigit(*q)) {
      while (isDigit(*q)) ++q;
      p = q;
    }
  }
  // Only the part that reads as a number goes to the library, so its own
  // extensions ("inf", "nan", hexadecimal) never apply.
  char buf[64];
  size_t n = static_cast<size_t>(p - s);
  if (n >= sizeof buf) n = sizeof buf - 1;
  std::memcpy(buf, s, n);
  buf[n] = '\0';
  return std::strtod(buf, nullptr);
}

long dosAtol(const char* s) {
  if (s == nullptr) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  long v = 0;
  for (; isDigit(*s); ++s)
    if (v < 1000000000L) v = v * 10 + (*s - '0');
  return neg ? -v : v;
}

int16_t dosAtoi(const char* s) {
  if (s == nullptr) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  bool neg = false;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  uint16_t v = 0;
  while (isDigit(*s)) v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*s++ - '0'));
  if (neg) v = static_cast<uint16_t>(0u - v);
  return static_cast<int16_t>(v);
}

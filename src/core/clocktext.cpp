// The DOS clock as the date and time texts of the screens and the line
// group, and those texts set back into the clock.
#include "core/clocktext.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The number at index at of s, as the 16-bit C library's atoi read it.
int16_t parseNumber(const char* s, int at) {
  if (at > static_cast<int>(std::strlen(s))) return 0;
  return dosAtoi(s + at);
}

// Copies at most max characters of from, and the terminating zero.
void copyCut(char* to, const char* from, size_t max) {
  size_t n = std::strlen(from);
  if (n > max) n = max;
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Days of each month; February always has 29 (no leap-year test).
const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

int CzasString(char* string, dostime czas, int convert) {
  if (convert == 0) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", czas.ti_hour, czas.ti_min, czas.ti_sec);
    copyCut(string, t, 8);  // a clock record's parts have two digits each
    return 0;
  }
  czas.ti_hund = 0;
  // Each part keeps the low byte of its number, as the field computer did.
  czas.ti_hour = static_cast<unsigned char>(parseNumber(string, 0) & 0xFF);
  czas.ti_min = static_cast<unsigned char>(parseNumber(string, 3) & 0xFF);
  czas.ti_sec = static_cast<unsigned char>(parseNumber(string, 6) & 0xFF);
  if (czas.ti_hour > 23) czas.ti_hour = 0;
  if (czas.ti_min > 59) czas.ti_min = 0;
  if (czas.ti_sec > 59) czas.ti_sec = 0;
  return settime(&czas);
}

int PoraString(char* string, dosdate pora, int convert, int minus) {
  if (convert == 0) {
    const char* sep = minus == 1 ? "-" : "";
    char t[32];
    std::snprintf(t, sizeof t, "%02d%s%02d%s%d", pora.da_mon, sep, pora.da_day, sep, pora.da_year);
    copyCut(string, t, 10);  // the caller's buffer holds a date text
    return 0;
  }
  int month = parseNumber(string, 0);
  int day = parseNumber(string, 3);
  if (month < 1 || month > 12) month = 1;
  if (day < 1 || day > kMonthDays[month - 1]) day = 1;
  pora.da_mon = static_cast<signed char>(month);
  pora.da_day = static_cast<signed char>(day);
  pora.da_year = parseNumber(string, 6);  // passed on as typed
  return setdate(&pora);
}

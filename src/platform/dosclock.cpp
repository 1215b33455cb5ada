// The DOS clock: the machine's wall clock in local time, plus the offset the
// operator set where the program may not set the system clock.  The BIOS
// tick count and the millisecond clock derive from the machine's clocks.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/events.h"
#include "platform/machine.h"
#include "platform/platform_internal.h"

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;
// Offsets beyond two centuries can only come from a damaged file; they would
// also overflow the microsecond arithmetic.
constexpr int64_t kMaxOffsetSeconds = 200LL * 366 * kSecondsPerDay;

int64_t offsetSeconds = 0;

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

}  // namespace

// Days since 1970-01-01 of a proleptic Gregorian date.  Months outside 1..12
// roll into the neighbouring years and any day count is simply added, so no
// input can index a table or trap.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  const int64_t m0 = m - 1;
  y += floorDiv(m0, 12);
  m = m0 - floorDiv(m0, 12) * 12 + 1;
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

namespace {

void civilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// The system clock as local time, without the logger's offset.
int64_t systemLocalMicros() {
  Machine& m = machine();
  const int64_t w = m.wallMicros();
  return w + static_cast<int64_t>(m.localOffsetSeconds(w)) * kMicrosPerSecond;
}

// Local microseconds since 1970 the DOS clock shows right now.
int64_t dosLocalMicros() { return systemLocalMicros() + offsetSeconds * kMicrosPerSecond; }

// Wall-clock micros (UTC) for a wanted local time, under the local offset
// in force at that moment.
int64_t wallForLocal(int64_t localMicros) {
  Machine& m = machine();
  int64_t w = localMicros - static_cast<int64_t>(m.localOffsetSeconds(localMicros)) * kMicrosPerSecond;
  return localMicros - static_cast<int64_t>(m.localOffsetSeconds(w)) * kMicrosPerSecond;
}

// The offset is the user's, not the survey's: one file in the user's state
// folder, so runs started in different folders keep one time and stamp
// their data files alike.
std::string offsetPath() {
  const std::string dir = machine().stateDir();
  return dir.empty() ? std::string() : dir + "/" CLOCK_OFFSET_FILE;
}

// The state folder and the folders above it that are missing, for the
// user alone.
bool makeStateDir() {
  const std::string dir = machine().stateDir();
  if (dir.empty()) return false;
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int saveOffset() {
  if (!makeStateDir()) return -1;
  FILE* f = std::fopen(offsetPath().c_str(), "wb");
  if (!f) return -1;
  const bool wrote = std::fprintf(f, "%lld\r\n", static_cast<long long>(offsetSeconds)) > 0;
  const bool closed = std::fclose(f) == 0;
  return wrote && closed ? 0 : -1;
}

// Make the DOS clock show wantedLocal: the system clock when we may set it,
// else the logger's own offset, kept on disk for the next start.
int setDosClock(int64_t wantedLocal) {
  const int64_t diff = wantedLocal - systemLocalMicros();
  // Whole seconds, rounded up: the hundredths keep running from the system
  // clock, and the second the operator set is the one shown at once.
  const int64_t off = -floorDiv(-diff, kMicrosPerSecond);
  if (off > kMaxOffsetSeconds || off < -kMaxOffsetSeconds) return -2;
  if (machine().setWallMicros(wallForLocal(wantedLocal)) == 0) {
    offsetSeconds = 0;
    // A stale offset file would shift the clock again at the next start.
    const std::string name = offsetPath();
    if (!name.empty() && std::remove(name.c_str()) != 0 && errno != ENOENT && saveOffset() != 0)
      return -1;
    return 0;
  }
  offsetSeconds = off;
  return saveOffset() == 0 ? 1 : -1;
}

}  // namespace

void resetClockState() { offsetSeconds = 0; }

int64_t clockOffsetSeconds() { return offsetSeconds; }

void gettime(dostime* t) {
  const int64_t us = dosLocalMicros();
  const int64_t inDay = us - floorDiv(us, kMicrosPerDay) * kMicrosPerDay;
  const int64_t sec = inDay / kMicrosPerSecond;
  t->ti_hour = static_cast<unsigned char>(sec / 3600);
  t->ti_min = static_cast<unsigned char>(sec / 60 % 60);
  t->ti_sec = static_cast<unsigned char>(sec % 60);
  t->ti_hund = static_cast<unsigned char>(inDay % kMicrosPerSecond / 10000);
}

void getdate(dosdate* d) {
  int64_t y;
  int m, day;
  civilFromDays(floorDiv(dosLocalMicros(), kMicrosPerDay), &y, &m, &day);
  d->da_year = static_cast<int16_t>(y);
  d->da_mon = static_cast<signed char>(m);
  d->da_day = static_cast<signed char>(day);
}

int settime(const dostime* t) {
  const int64_t now = dosLocalMicros();
  const int64_t midnight = floorDiv(now, kMicrosPerDay) * kMicrosPerDay;
  const int64_t tod = ((static_cast<int64_t>(t->ti_hour) * 60 + t->ti_min) * 60 + t->ti_sec) * kMicrosPerSecond +
                      static_cast<int64_t>(t->ti_hund) * 10000;
  return setDosClock(midnight + tod);
}

int setdate(const dosdate* d) {
  // The years a DOS clock can hold; any other date is refused, as DOS did.
  if (d->da_year < 1980 || d->da_year > 2099) return -2;
  const int64_t now = dosLocalMicros();
  const int64_t tod = now - floorDiv(now, kMicrosPerDay) * kMicrosPerDay;
  const int64_t day = daysFromCivil(d->da_year, d->da_mon, d->da_day);
  return setDosClock(day * kMicrosPerDay + tod);
}

void loadClockOffset() {
  offsetSeconds = 0;
  const std::string name = offsetPath();
  if (name.empty()) return;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return;
  char line[64] = {0};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(line, &end, 10);
  if (end == line || errno == ERANGE) return;
  while (*end == '\r' || *end == '\n' || *end == ' ' || *end == '\t') end++;
  if (*end != '\0') return;  // trailing rubbish: not a file we wrote
  if (v > kMaxOffsetSeconds || v < -kMaxOffsetSeconds) return;
  offsetSeconds = v;
}

// ---- BIOS ticks ----

long biostime(int cmd, long newtime) {
  // Setting the tick count (cmd 1) is not needed by the logger; the count
  // always follows the DOS clock.
  (void)cmd;
  (void)newtime;
  const int64_t us = dosLocalMicros();
  const int64_t inDay = us - floorDiv(us, kMicrosPerDay) * kMicrosPerDay;
  // Ticks vs microseconds: 1573040 ticks per 86400 s, counted from midnight.
  return static_cast<long>(inDay * BIOS_TICKS_PER_DAY / kMicrosPerDay);
}

long biosElapsed(long since, long now) {
  if (now >= since) return now - since;
  return now + BIOS_TICKS_PER_DAY - since;  // midnight passed in between
}

// ---- Milliseconds ----

int64_t clock_ms() { return machine().monotonicMs(); }

void delay(unsigned ms) {
  const int64_t deadline = clock_ms() + ms;
  // Keys typed during the delay stay queued for the caller.
  while (clock_ms() < deadline) waitEventFor(deadline, 0);
}

#include "platform/tty/tty_system.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/timex.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tty {

int64_t monotonicNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t realtimeMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int localOffsetAt(int64_t wallMicros) {
  int64_t secs = wallMicros / 1000000;
  if (wallMicros % 1000000 < 0) --secs;  // floor, for times before 1970
  // The clock is read many times a reading, nearly always in the same
  // second: the zone's rules are looked up once a second, and again when
  // tzset() took another zone.
  struct Answer {
    int64_t secs;
    long zone;
    int daylight;
    const char* names[2];
    int offset;
  };
  static Answer last{INT64_MIN, 0, 0, {nullptr, nullptr}, 0};
  if (secs == last.secs && last.zone == timezone && last.daylight == daylight && last.names[0] == tzname[0] &&
      last.names[1] == tzname[1])
    return last.offset;
  time_t t = static_cast<time_t>(secs);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  last = Answer{secs, timezone, daylight, {tzname[0], tzname[1]}, static_cast<int>(local.tm_gmtoff)};
  return last.offset;
}

bool clockKeptByTimeDaemon() {
  // A time daemon (NTP and the like) that keeps the kernel clock
  // synchronised would undo a change within minutes: treat that clock as
  // one the logger may not set.  Reading the status changes nothing.
  timex tx{};
  const int state = adjtimex(&tx);
  return state != -1 && state != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
}

int setRealtimeMicros(int64_t wallMicros) {
  if (clockKeptByTimeDaemon()) return EBUSY;
  timespec ts{};
  int64_t secs = wallMicros / 1000000;
  int64_t micros = wallMicros % 1000000;
  if (micros < 0) {
    micros += 1000000;
    --secs;
  }
  ts.tv_sec = static_cast<time_t>(secs);
  ts.tv_nsec = static_cast<long>(micros * 1000);
  if (clock_settime(CLOCK_REALTIME, &ts) != 0) return errno ? errno : EPERM;
  return 0;
}

std::string userStateDir() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* pw = getpwuid(getuid());
      home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return "";
    base = std::string(home) + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" LOGGER_STATE_FOLDER;
}

uint64_t diskFreeBytes(const char* path) {
  struct statvfs v {};
  if (statvfs(path, &v) != 0) return 0;
  return static_cast<uint64_t>(v.f_bavail) * static_cast<uint64_t>(v.f_frsize);
}

uint64_t diskTotalBytes(const char* path) {
  struct statvfs v {};
  if (statvfs(path, &v) != 0) return 0;
  return static_cast<uint64_t>(v.f_blocks) * static_cast<uint64_t>(v.f_frsize);
}

namespace {

// First line of a small sysfs attribute, trailing white space removed.
bool readAttribute(const std::string& path, std::string* value) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char buf[64];
  bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  std::fclose(f);
  if (!ok) return false;
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  *value = s;
  return true;
}

}  // namespace

std::optional<double> batteryVoltsUnder(const std::string& sysfsRoot) {
  DIR* d = opendir(sysfsRoot.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());  // BAT0 before BAT1, whatever readdir says
  for (const std::string& name : names) {
    std::string dir = sysfsRoot + "/" + name;
    std::string type, volts;
    if (!readAttribute(dir + "/type", &type) || type != "Battery") continue;
    if (!readAttribute(dir + "/voltage_now", &volts)) continue;
    char* end = nullptr;
    errno = 0;
    long long microvolts = std::strtoll(volts.c_str(), &end, 10);
    if (errno != 0 || end == volts.c_str() || *end != '\0' || microvolts < 0) continue;
    return static_cast<double>(microvolts) / 1e6;
  }
  return std::nullopt;
}

}  // namespace tty

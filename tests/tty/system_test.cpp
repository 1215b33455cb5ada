// The terminal-free parts of the real machine: battery, local time, disk,
// and the COM port map.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/comports.h"
#include "platform/tty/tty_system.h"

namespace {

// Checks the machine calls against facts that each test sets up itself or can read from the
// running system. Battery readings come from a throwaway directory tree that SysfsDir fills, and
// zone offsets from a TZ value swapped in by Zone for one scope. The real-time and disk cases
// depend on the host, so they mostly assert bounds. Port paths and environment variables outlive a
// test, so they are reset or put back by the test that changes them.
class SysfsDir {
 public:
  SysfsDir() {
    char tmpl[] = "/tmp/tty_sysfs_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    root_ = mkdtemp(tmpl);
  }
  ~SysfsDir() { std::system(("rm -rf '" + root_ + "'").c_str()); }
  // A null microvolts leaves voltage_now out, giving a supply that has a type but no reading.
  void supply(const std::string& name, const char* type, const char* microvolts) {
    std::string dir = root_ + "/" + name;
    mkdir(dir.c_str(), 0755);
    write(dir + "/type", type);
    if (microvolts) write(dir + "/voltage_now", microvolts);
  }
  const std::string& root() const { return root_; }

 private:
  // ASSERT_NE needs a void function and returns from this one only; supply() carries on after a
  // failure.
  static void write(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  std::string root_;
};

// TZ for the life of a scope.
class Zone {
 public:
  explicit Zone(const char* tz) {
    const char* old = std::getenv("TZ");
    // Tells an unset TZ from an empty one, so the destructor can restore either exactly.
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ now; changing the variable alone need not do so.
    tzset();
  }
  ~Zone() {
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

}  // namespace

TEST(Battery, FirstBatteryWithAVoltage) {
  SysfsDir d;
  EXPECT_FALSE(tty::batteryVoltsUnder(d.root()).has_value());  // a desktop: no supplies
  d.supply("AC", "Mains\n", "5000000\n");
  EXPECT_FALSE(tty::batteryVoltsUnder(d.root()).has_value());  // mains is no battery
  d.supply("BAT0", "Battery\n", nullptr);                      // no voltage reported
  d.supply("BAT1", "Battery\n", "garbage\n");
  EXPECT_FALSE(tty::batteryVoltsUnder(d.root()).has_value());
  // Both new batteries are readable, so BAT2 must win over BAT3: 12345678 microvolts / 1000000 =
  // 12.345678 V.
  d.supply("BAT2", "Battery\n", "12345678\n");
  d.supply("BAT3", "Battery\n", "3700000\n");
  auto v = tty::batteryVoltsUnder(d.root());
  ASSERT_TRUE(v.has_value());
  EXPECT_DOUBLE_EQ(*v, 12.345678);
  EXPECT_FALSE(tty::batteryVoltsUnder(d.root() + "/missing").has_value());
}

TEST(Clock, LocalOffsetFollowsTheZoneRules) {
  const int64_t winter = 1704067200LL * 1000000;  // 2024-01-01 00:00 UTC
  const int64_t summer = 1719792000LL * 1000000;  // 2024-07-01 00:00 UTC
  {
    Zone z("UTC0");
    EXPECT_EQ(tty::localOffsetAt(winter), 0);
  }
  {
    // POSIX zone strings count hours west of Greenwich as positive, so EST5 means an offset of -5
    // h; summer time adds one hour.
    Zone z("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(tty::localOffsetAt(winter), -5 * 3600);
    EXPECT_EQ(tty::localOffsetAt(summer), -4 * 3600);
  }
  {
    Zone z("IST-5:30");
    EXPECT_EQ(tty::localOffsetAt(-1), 5 * 3600 + 1800);  // just before the epoch
  }
}

TEST(Clock, RealtimeAgreesWithTheSystem) {
  int64_t ours = tty::realtimeMicros();
  int64_t sys = static_cast<int64_t>(std::time(nullptr)) * 1000000;
  // time() drops the fraction of a second, so the two can differ by almost 1000000 even when they
  // agree.
  EXPECT_LT(std::llabs(ours - sys), 2000000);
}

TEST(Disk, FreeSpaceIn64Bits) {
  uint64_t total = tty::diskTotalBytes("/");
  uint64_t free = tty::diskFreeBytes("/");
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_EQ(tty::diskFreeBytes("/no/such/dir"), 0u);
  EXPECT_EQ(tty::diskTotalBytes("/no/such/dir"), 0u);
}

TEST(ComPorts, DefaultsOverridesAndBadNumbers) {
  resetComPortPaths();
  EXPECT_STREQ(comPortPath(0), "/dev/ttyS0");
  EXPECT_STREQ(comPortPath(3), "/dev/ttyS3");
  setComPortPath(1, "/dev/ttyUSB0");
  // Indexes 4 and -1 lie just outside the map: setting them changes nothing, and reading them
  // gives an empty string, not null.
  setComPortPath(4, "/dev/nowhere");
  setComPortPath(-1, "/dev/nowhere");
  EXPECT_STREQ(comPortPath(1), "/dev/ttyUSB0");
  EXPECT_STREQ(comPortPath(0), "/dev/ttyS0");
  EXPECT_STREQ(comPortPath(4), "");
  EXPECT_STREQ(comPortPath(-1), "");
  resetComPortPaths();
  EXPECT_STREQ(comPortPath(1), "/dev/ttyS1");
}

namespace {

// The environment as a test found it, put back afterwards.
class SavedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive this object, as a literal does.
  explicit SavedEnv(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) value_ = v;
  }
  ~SavedEnv() {
    if (had_)
      setenv(name_, value_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string value_;
};

TEST(StateDir, XdgStateHomeElseTheHomesLocalState) {
  SavedEnv xdg("XDG_STATE_HOME"), home("HOME");
  const struct {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* want;
  } cases[] = {
      {"/srv/st", "/home/op", "/srv/st/fieldlogger"},
      {"/srv/st/", "/home/op", "/srv/st/fieldlogger"},
      {nullptr, "/home/op", "/home/op/.local/state/fieldlogger"},
      {"", "/home/op", "/home/op/.local/state/fieldlogger"},
      {"relative/st", "/home/op", "/home/op/.local/state/fieldlogger"},  // ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Null and "" are separate cases, unset and set but empty; both must fall back to HOME.
    if (c.xdg)
      setenv("XDG_STATE_HOME", c.xdg, 1);
    else
      unsetenv("XDG_STATE_HOME");
    setenv("HOME", c.home, 1);
    EXPECT_EQ(tty::userStateDir(), c.want);
  }
  // No usable HOME: the password database's home, never the current folder.
  unsetenv("XDG_STATE_HOME");
  setenv("HOME", "not/absolute", 1);
  // The result depends on the account running the test, so only its form is checked: empty, or an
  // absolute path with something before the 12 characters of "/fieldlogger".
  const std::string s = tty::userStateDir();
  EXPECT_TRUE(s.empty() || (s[0] == '/' && s.size() > 12 &&
                            s.compare(s.size() - 12, 12, "/fieldlogger") == 0))
      << s;
}

}  // namespace

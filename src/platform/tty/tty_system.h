// The parts of the real machine that need no terminal: clocks, disk space,
// the battery.  TtyMachine forwards to these; tests call them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tty {

int64_t monotonicNowMs();
int64_t realtimeMicros();
// Offset of local time from UTC (the TZ rules in force) at a wall time.
int localOffsetAt(int64_t wallMicros);
// clock_settime(CLOCK_REALTIME); 0 or the errno value (EPERM unless root).
// True when a time daemon keeps the system clock synchronised.
bool clockKeptByTimeDaemon();
// Sets the system clock; EBUSY when a time daemon keeps it, else errno.
int setRealtimeMicros(int64_t wallMicros);

// Usable bytes for an ordinary user (f_bavail, not f_bfree, which counts
// root's reserve) and the size of the file system that holds path; 0 when
// path cannot be examined.
uint64_t diskFreeBytes(const char* path);
uint64_t diskTotalBytes(const char* path);

// The logger's folder in the user's state directory: $XDG_STATE_HOME, else
// ~/.local/state (the home from $HOME, else the password database), then
// "fieldlogger".  A relative XDG_STATE_HOME is ignored, as the XDG rules
// say.  "" when no home can be found.
std::string userStateDir();
#define LOGGER_STATE_FOLDER "fieldlogger"

// Voltage of the first power supply under sysfsRoot whose type is
// "Battery" and which reports voltage_now (microvolts).
std::optional<double> batteryVoltsUnder(const std::string& sysfsRoot);
inline std::optional<double> batteryVolts() { return batteryVoltsUnder("/sys/class/power_supply"); }

}  // namespace tty

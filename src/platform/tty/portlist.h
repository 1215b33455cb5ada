// The serial devices of this machine that can serve as a COM port, as
// `--list-ports` shows them: what the kernel says about each (its stable
// /dev/serial/by-id/ names, USB vendor and product) and whether this user
// may open it.
//
// The tree read is /dev and /sys below $LOGGER_DEVICE_ROOT when that is set
// (a fake tree for tests), else the machine's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tty {

struct SerialPortInfo {
  std::string device;             // "/dev/ttyUSB0"
  std::vector<std::string> byId;  // "/dev/serial/by-id/usb-..." pointing to it
  std::string kind;               // "USB serial", "built-in serial port", ...
  std::string usb;                // "0403:6001 FTDI FT232R USB UART", or ""
  bool mayOpen = false;
  std::string why;  // when not: the reason and what to do
};

std::vector<SerialPortInfo> listSerialPorts();

// The report of --list-ports, one device after another.
std::string serialPortReport(const std::vector<SerialPortInfo>& ports);

// Whether a user (uid, with the groups given) may open a device node of
// this mode, owner and group for reading and writing; when not, *why says
// so, with the hint to join the node's group (groupName) where that helps.
bool mayOpenNode(mode_t mode, uid_t owner, gid_t group, const std::string& groupName, uid_t uid,
                 const std::vector<gid_t>& groups, std::string* why);

}  // namespace tty

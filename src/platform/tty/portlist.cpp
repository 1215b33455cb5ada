// The serial devices a user can choose, from sysfs and /dev.
#include "platform/tty/portlist.h"

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace tty {

namespace {

std::string root() {
  const char* r = std::getenv("LOGGER_DEVICE_ROOT");
  std::string s = r ? r : "";
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The first line of a small sysfs file, without its line end ("" when absent).
std::string firstLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  if (!f || !std::getline(f, line)) return "";
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The path with every link resolved, or "" when it does not exist.
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool startsWith(const std::string& s, const char* head) {
  return s.compare(0, std::strlen(head), head) == 0;
}

// The ttys that stand for a serial line.  A virtual console, a pty or a
// placeholder UART (ttyS of type 0: no chip behind it) is none.
bool serialName(const std::string& sys, const std::string& name) {
  if (startsWith(name, "rfcomm")) return true;  // Bluetooth serial: virtual, but a line
  if (!exists(sys + "/" + name + "/device")) return false;
  if (startsWith(name, "ttyS")) {
    const std::string type = firstLine(sys + "/" + name + "/type");
    return !type.empty() && type != "0";
  }
  return startsWith(name, "tty");
}

const char* kindOf(const std::string& name, bool usb) {
  if (startsWith(name, "rfcomm")) return "Bluetooth serial (RFCOMM)";
  if (startsWith(name, "ttyACM")) return "USB modem-class serial (CDC ACM)";
  if (usb || startsWith(name, "ttyUSB")) return "USB serial";
  if (startsWith(name, "ttyS")) return "built-in serial port";
  return "serial port";
}

// Vendor and product of the USB device above a tty's sysfs device, read
// from the first folder upwards that has idVendor (an interface's parent).
std::string usbOf(const std::string& sysRoot, const std::string& ttyDir) {
  std::string dir = resolved(ttyDir + "/device");
  const std::string top = resolved(sysRoot);
  for (int up = 0; !dir.empty() && up < 8; ++up) {
    const std::string vendor = firstLine(dir + "/idVendor");
    if (!vendor.empty()) {
      std::string text = vendor + ":" + firstLine(dir + "/idProduct");
      for (const char* f : {"/manufacturer", "/product"}) {
        const std::string v = firstLine(dir + f);
        if (!v.empty()) text += " " + v;
      }
      return text;
    }
    if (dir == top) break;
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    dir.erase(slash);
  }
  return "";
}

std::string groupNameOf(gid_t gid) {
  const group* g = getgrgid(gid);
  return g ? g->gr_name : std::to_string(gid);
}

}  // namespace

bool mayOpenNode(mode_t mode, uid_t owner, gid_t group, const std::string& groupName, uid_t uid,
                 const std::vector<gid_t>& groups, std::string* why) {
  if (uid == 0) return true;
  const mode_t rw = S_IRUSR | S_IWUSR;
  mode_t granted;
  if (uid == owner) {
    granted = mode & rw;
  } else if (std::find(groups.begin(), groups.end(), group) != groups.end()) {
    granted = (mode << 3) & rw;
  } else {
    granted = (mode << 6) & rw;
  }
  if (granted == rw) return true;
  const bool groupWould = uid != owner && ((mode << 3) & rw) == rw &&
                          std::find(groups.begin(), groups.end(), group) == groups.end();
  if (groupWould) {
    *why = "not permitted: the device is for group " + groupName +
           ", which you are not in (sudo usermod -aG " + groupName + " $USER, then log in again)";
  } else {
    *why = "not permitted: the device's permissions do not let you read and write it";
  }
  return false;
}

std::vector<SerialPortInfo> listSerialPorts() {
  const std::string r = root();
  const std::string sys = r + "/sys/class/tty";
  const std::string dev = r + "/dev";

  // The stable names, by the device they point to.
  std::map<std::string, std::vector<std::string>> byId;
  const std::string byIdDir = dev + "/serial/by-id";
  for (const std::string& n : entries(byIdDir)) {
    std::string target = resolved(byIdDir + "/" + n);
    if (target.empty()) continue;
    const std::string realRoot = r.empty() ? "" : resolved(r);
    if (!realRoot.empty() && startsWith(target, (realRoot + "/").c_str()))
      target.erase(0, realRoot.size());
    byId[target].push_back("/dev/serial/by-id/" + n);
  }

  std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  const int got = groups.empty() ? 0 : getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(got, 0)));
  groups.push_back(getegid());

  std::vector<SerialPortInfo> out;
  std::vector<std::string> names = entries(sys);
  for (const std::string& n : entries(dev)) {  // a bound rfcomm that sysfs does not show
    if (startsWith(n, "rfcomm") && std::find(names.begin(), names.end(), n) == names.end())
      names.push_back(n);
  }
  for (const std::string& n : names) {
    if (!serialName(sys, n)) continue;
    struct stat st;
    const std::string node = dev + "/" + n;
    if (stat(node.c_str(), &st) != 0) continue;  // no device node: nothing to open
    SerialPortInfo p;
    p.device = "/dev/" + n;
    auto ids = byId.find(p.device);
    if (ids != byId.end()) p.byId = ids->second;
    p.usb = usbOf(r + "/sys", sys + "/" + n);
    p.kind = kindOf(n, !p.usb.empty());
    // access() has the last word (ACLs too); the mode bits say why not.
    p.mayOpen = access(node.c_str(), R_OK | W_OK) == 0;
    const int error = errno;
    if (!p.mayOpen && mayOpenNode(st.st_mode, st.st_uid, st.st_gid, groupNameOf(st.st_gid),
                                  geteuid(), groups, &p.why))
      p.why = std::string("not permitted: ") + std::strerror(error);
    out.push_back(p);
  }
  return out;
}

std::string serialPortReport(const std::vector<SerialPortInfo>& ports) {
  if (ports.empty())
    return "No serial device found (a USB adapter plugged in shows as /dev/ttyUSB0 or\n"
           "/dev/ttyACM0; a Bluetooth serial link after rfcomm bind, as /dev/rfcomm0).\n";
  std::string out =
      "Serial devices (give one as --comN PATH, the by-id name where there is one):\n";
  for (const SerialPortInfo& p : ports) {
    out += "\n";
    if (p.byId.empty()) {
      out += "  " + p.device + "\n";
    } else {
      for (const std::string& id : p.byId) out += "  " + id + " -> " + p.device + "\n";
    }
    out += "      " + p.kind;
    if (!p.usb.empty()) out += ", USB id " + p.usb;
    out += "\n      " + (p.mayOpen ? std::string("you may open it") : p.why) + "\n";
  }
  return out;
}

}  // namespace tty

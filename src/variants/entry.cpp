// The program of one build variant.  CMake compiles this file once per
// variant with LOGGER_VARIANT naming it ("KV40pro", "KV40alg" ...); the
// variant fixes the instrument family and the target field computer.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "platform/comports.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/serialkit.h"
#include "platform/tty/net_serial.h"
#include "platform/tty/portlist.h"
#include "platform/tty/tty_machine.h"
#include "serial/gps.h"
#include "setup/settings.h"
#include "shell/program.h"

#ifndef LOGGER_VARIANT
#error "LOGGER_VARIANT must name the build variant"
#endif

namespace {

const char* const kProgram = LOGGER_VARIANT;

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: %s [--com1 PATH] [--com2 PATH] [--com3 PATH] [--com4 PATH]\n"
               "Field data logger.  Runs full screen in this terminal and keeps its settings\n"
               "and survey data files in the current directory.\n"
               "\n"
               "  --comN PATH  device that serves as serial port COMN (N = 1 to 4);\n"
               "               the defaults are /dev/ttyS0 to /dev/ttyS3.  PATH may also be\n"
               "               rfc2217://HOST:PORT (a network serial port), tcp://HOST:PORT\n"
               "               (a raw byte stream) or, for the GPS port, gpsd://HOST[:PORT]\n"
               "  --list-ports list the serial devices of this machine (their by-id names,\n"
               "               USB vendor and product, whether you may open each) and exit\n"
               "  --help       show this text and exit\n"
               "  --version    show the program's name and version and exit\n",
               kProgram);
}

// The first banner line without its padding: " KV40pro  V1.25 " -> "KV40pro V1.25".
std::string versionLine() {
  const char* b = bannerLine1();
  std::string out;
  for (const char* p = b ? b : kProgram; *p; ++p) {
    if (*p == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += *p;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// --comN PATH or --comN=PATH; returns N-1, or -1 when arg is no such option.
int comOption(const char* arg, const char** value) {
  if (std::strncmp(arg, "--com", 5) != 0 || arg[5] < '1' || arg[5] > '4') return -1;
  if (arg[6] == '\0') {
    *value = nullptr;  // the next argument
  } else if (arg[6] == '=') {
    *value = arg + 7;
  } else {
    return -1;
  }
  return arg[5] - '1';
}

}  // namespace

int main(int argc, char** argv) {
  // 1. The build variant: family and target are fixed for this program.
  const Variant* variant = findVariant(LOGGER_VARIANT);
  if (variant == nullptr) {
    std::fprintf(stderr, "%s: unknown build variant\n", kProgram);
    return 1;
  }
  applyVariant(*variant);

  // 2. The command line: only the serial port devices can be chosen.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    int port = comOption(arg, &value);
    if (port >= 0) {
      if (value == nullptr) {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "%s: %s needs a device path\n", kProgram, arg);
          usage(stderr);
          return 2;
        }
        value = argv[++i];
      }
      if (*value == '\0') {
        std::fprintf(stderr, "%s: empty device path for %.6s\n", kProgram, arg);
        return 2;
      }
      if (tty::isNetPath(value)) {
        const std::string why = tty::netPathProblem(value);
        if (!why.empty()) {
          std::fprintf(stderr, "%s: %.6s %s: %s\n", kProgram, arg, value, why.c_str());
          return 2;
        }
      }
      setComPortPath(port, value);
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      usage(stdout);
      return 0;
    } else if (std::strcmp(arg, "--list-ports") == 0) {
      std::fputs(tty::serialPortReport(tty::listSerialPorts()).c_str(), stdout);
      return 0;
    } else if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s\n", versionLine().c_str());
      return 0;
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", kProgram, arg);
      usage(stderr);
      return 2;
    }
  }

  // 3. A full-screen program: never draw into a pipe or a file.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: needs a terminal (standard input and output must be a tty)\n",
                 kProgram);
    return 1;
  }

  // 4. Every program-wide variable at its initial value.
  resetState();

  // 5. The real machine: this terminal, the system clock, the disk.
  std::unique_ptr<tty::TtyMachine> m;
  try {
    m = std::make_unique<tty::TtyMachine>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 1;
  }
  installMachine(m.get());

  // 6. The time the operator set last, where the system clock could not be set.
  loadClockOffset();

  // 7. The program.  A stop request (SIGINT, SIGTERM, SIGHUP, SIGQUIT)
  // arrives as an exception out of the wait the program was in; the
  // program's exit steps (what is open closed, survey setup 0 saved) have
  // run by the time it gets here.
  int stopSignal = 0;
  std::string failure;
  try {
    loggerMain();
  } catch (const TerminationRequested& t) {
    stopSignal = t.signal;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // A run cut short by a signal keeps what it recorded: the data file is
  // synced to the disk as it is closed (the exit steps have closed it
  // already unless the program stopped on an internal error).
  closeDataFile();
  // Every port still open is closed, whatever way the program ended.
  closeAllPorts();

  // 8. The terminal back as it was; then what the screens could not say:
  // why a port would not open, which settings could not be written.
  installMachine(nullptr);
  m.reset();
  const char* portErrors = portErrorsAtExit();
  if (*portErrors != '\0') std::fprintf(stderr, "%s: serial ports:\n%s", kProgram, portErrors);
  for (const std::string& line : gpsNotesAtExit())
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  for (const std::string& line : settingsWriteFailures())
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  for (const std::string& line : settingsDamage())
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: stopped by an internal error: %s\n", kProgram, failure.c_str());
    return 1;
  }
  if (stopSignal) return 128 + stopSignal;
  // Settings that were not saved are a failure the shell should see too.
  return settingsWriteFailures().empty() ? 0 : 1;
}

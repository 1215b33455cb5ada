// Test equipment for the end-to-end tests: a device on a pty of its own
// that sends noise or given lines at a fixed pace.
//
//   pty_writer --every 10 --noise 10          10 random bytes every 10 ms
//   pty_writer --every 100 --line 'T4-0123' --line $'T5\x03\xf4'
//                                             the lines in turn, CR LF after each
//   pty_writer --every 20 --burst 200 --line 'T4-0111' --line 'T5-0222'
//                                             200 lines in one write every 20 ms
//
// It prints the pty's path first, and ends on SIGTERM, SIGINT or SIGHUP,
// or when --exit-with PID ends.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "simlink.h"

int main(int argc, char** argv) {
  sim::setProgramName("pty_writer");
  double every = 0.1;
  int noise = 0;
  int burst = 1;
  unsigned seed = 1;
  pid_t exitWith = 0;
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--every" && v) {
      every = std::atof(v) / 1000.0;
    } else if (a == "--noise" && v) {
      noise = std::atoi(v);
    } else if (a == "--line" && v) {
      lines.push_back(std::string(v) + "\r\n");
    } else if (a == "--burst" && v) {
      burst = std::atoi(v) > 0 ? std::atoi(v) : 1;
    } else if (a == "--seed" && v) {
      seed = static_cast<unsigned>(std::atoi(v));
    } else if (a == "--exit-with" && v) {
      exitWith = static_cast<pid_t>(std::atoi(v));
    } else {
      std::fprintf(stderr, "usage: pty_writer --every MS (--noise N | --line TEXT... [--burst N]) "
                           "[--seed N] [--exit-with PID]\n");
      return 2;
    }
    ++i;
  }
  if (!(every > 0) || (noise <= 0 && lines.empty())) {
    std::fprintf(stderr, "pty_writer: --every and --noise or --line are needed\n");
    return 2;
  }
  sim::installStopSignals();
  std::string err;
  sim::PidWatch watch;
  if (exitWith != 0 && !sim::startPidWatch(watch, exitWith, &err)) {
    sim::say("--exit-with: %s", err.c_str());
    return 1;
  }
  sim::Link link;
  if (!sim::openLink(link, "", sim::LineSettings{}, &err)) {
    sim::say("%s", err.c_str());
    return 1;
  }
  std::printf("%s\n", link.path.c_str());
  std::fflush(stdout);
  std::mt19937 rng(seed);
  size_t next = 0;
  double due = sim::now();
  std::string received;
  while (sim::stopReason(watch, link, false) == nullptr) {
    const double t = sim::now();
    if (t >= due) {
      std::string out;
      if (noise > 0) {
        for (int i = 0; i < noise; ++i) out += static_cast<char>(rng() & 0xFF);
      } else {
        for (int i = 0; i < burst; ++i) out += lines[next++ % lines.size()];
      }
      if (!sim::sendBytes(link, out)) break;
      due += every;
      if (due < t) due = t + every;
    }
    if (link.readerPresent && !sim::receiveBytes(link, &received)) break;
    received.clear();
    double wake = due;
    if (!link.readerPresent) wake = std::min(wake, t + 0.1);
    if (watch.pid != 0 && watch.fd < 0) wake = std::min(wake, t + 0.25);
    std::vector<pollfd> fds;
    fds.push_back({link.readerPresent ? link.fd : -1, POLLIN, 0});
    fds.push_back({watch.fd, POLLIN, 0});
    sim::waitEvents(fds, wake - sim::now());
  }
  sim::closeLink(link);
  return 0;
}

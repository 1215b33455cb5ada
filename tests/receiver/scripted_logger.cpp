/*
 * Plays the sending end of a file upload on a pseudo-terminal, with the receiver under test
 * opening the slave side. A thread runs one fixed sequence: the opening exchange, the swap of
 * indexes, trials at rising indexes, the file list, then files sent by number. Every step gets its
 * input through a read with a deadline, which also notices a stop request. What the receiver did
 * gathers in plain fields, so a test should read them once the thread has been joined.
 */
#include "scripted_logger.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {
int64_t msNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ScriptedLogger::ScriptedLogger() {
  char name[128];
  if (openpty(&master_, &slaveFd_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty");
  termios t;
  // Raw mode keeps the line discipline from echoing the script's bytes back to the master,
  // changing line ends or holding input until a newline.
  tcgetattr(slaveFd_, &t);
  cfmakeraw(&t);
  tcsetattr(slaveFd_, TCSANOW, &t);
  slave_ = name;
}

ScriptedLogger::~ScriptedLogger() {
  stop();
  if (master_ >= 0) close(master_);
  if (slaveFd_ >= 0) close(slaveFd_);
}

void ScriptedLogger::start() {
  thread_ = std::thread([this] { run(); });
}

void ScriptedLogger::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ScriptedLogger::finish() {
  const int64_t end = msNow() + 10000;
  while (!done && msNow() < end) usleep(10000);
  stop();
}

// Returns the byte as 0 to 255, -1 once the deadline passes and -2 after a stop. Each poll lasts
// at most 50 ms, so a stop is seen soon even under a long deadline.
int ScriptedLogger::readByte(int64_t deadlineMs) {
  for (;;) {
    if (stop_) return -2;
    const int64_t left = deadlineMs - msNow();
    if (left <= 0) return -1;
    pollfd pf{master_, POLLIN, 0};
    if (poll(&pf, 1, static_cast<int>(left > 50 ? 50 : left)) > 0 && (pf.revents & POLLIN)) {
      unsigned char c;
      if (read(master_, &c, 1) == 1) return c;
    }
  }
}

void ScriptedLogger::pause(int ms) {
  const int64_t end = msNow() + ms;
  while (!stop_ && msNow() < end) usleep(5000);
}

void ScriptedLogger::flush() {
  tcflush(master_, TCIFLUSH);
}

// A write may take only part of the string, so the rest goes out from the offset reached; when
// nothing is taken it retries after 1 ms until stopped.
void ScriptedLogger::send(const std::string& s) {
  size_t off = 0;
  while (off < s.size() && !stop_) {
    const ssize_t w = write(master_, s.data() + off, s.size() - off);
    if (w > 0)
      off += static_cast<size_t>(w);
    else
      usleep(1000);
  }
}

// Bytes as fast as the receiver takes them, until the time is up: a peer
// that goes on past the listed size.
void ScriptedLogger::floodFor(int ms) {
  const std::string chunk(1024, 'x');
  const int64_t end = msNow() + ms;
  while (!stop_ && msNow() < end) {
    pollfd pf{master_, POLLOUT, 0};
    if (poll(&pf, 1, 50) > 0 && (pf.revents & POLLOUT)) {
      if (write(master_, chunk.data(), chunk.size()) < 0) usleep(1000);
    }
  }
}

void ScriptedLogger::run() {
  auto until = [this](int want, int ms) {
    const int64_t end = msNow() + ms;
    for (;;) {
      const int c = readByte(end);
      if (c < 0 || c == want) return c;
    }
  };
  if (silent) {
    while (!stop_) pause(50);
    return;
  }
  if (until('$', 20000) != '$') return;
  send("$");
  if (until('C', 10000) != 'C') return;
  pause(300);  // trying its own speeds
  flush();
  int c;
  const int64_t end = msNow() + 20000;
  do c = readByte(end);
  while (c >= 0 && !(c >= '1' && c <= '5'));
  if (c < 0) return;
  receiverIndex = c - '0';
  const int64_t end2 = msNow() + 20000;
  // The inner loop reads out its 100 ms even after a '$', so repeated answers are consumed here.
  for (bool got = false; !got && msNow() < end2;) {
    send(std::string(1, static_cast<char>('0' + loggerIndex)));
    const int64_t next = msNow() + 100;
    while ((c = readByte(next)) >= 0)
      if (c == '$') got = true;
    if (c == -2) return;
  }
  pause(200);
  flush();
  pause(200);
  // Trials start at the higher index: 1 here and 3 from the receiver gives 3.
  int index = loggerIndex > receiverIndex ? loggerIndex : receiverIndex;
  for (;; ++index) {
    for (bool d = false; !d;) {
      send("G");
      const int64_t next = msNow() + 100;
      while ((c = readByte(next)) >= 0)
        if (c == 'D') d = true;
      if (c == -2) return;
    }
    trialIndexes.push_back(index);
    pause(150);
    flush();
    bool heard = false;
    const int64_t listen = msNow() + 600;
    while ((c = readByte(listen)) >= 0) heard = heard || c == '$';
    if (c == -2) return;
    // A trial made to fail stays unanswered. Index 5 is exempt: starting at 3 with three failures
    // asked for, 3 and 4 fail and 5 is answered.
    if (failTrials > 0 && index < 5) {
      --failTrials;
      pause(300);
      continue;
    }
    bool ok = false;
    const int64_t answer = msNow() + 2000;
    while (heard && !ok && msNow() < answer) {
      send("$");
      const int64_t next = msNow() + 100;
      while ((c = readByte(next)) >= 0) ok = ok || c == '#';
      if (c == -2) return;
    }
    // Index 5 ends the trials even without a '#'.
    if (ok || index == 5) break;
  }
  pause(100);
  flush();
  pause(2500);  // the logger waits 5 s here; the receiver needs 1 s of quiet
  std::string list;
  for (const ScriptedFile& f : files) {
    char line[64];
    const long long size =
        f.listedSize >= 0 ? f.listedSize : static_cast<long long>(f.bytes.size());
    // A name of up to 12 characters gives a 22-byte line: 12, 9 for the size, and the newline.
    snprintf(line, sizeof line, "%-12s%9lld\n", f.name.c_str(), size);
    list += line;
  }
  send(list + "+");
  std::string number;
  while (!stop_) {
    c = readByte(msNow() + 1000);
    if (c == -1) continue;
    if (c < 0) break;
    if (c == '+') {
      const long n = atol(number.c_str());
      number.clear();
      selections.push_back(n);
      if (n < 0) break;  // the receiver ended its session
      // Numbers count from 1. A lone '+' parses as 0, which is recorded but sends nothing.
      if (n < 1 || n > static_cast<long>(files.size())) continue;
      const ScriptedFile& f = files[static_cast<size_t>(n - 1)];
      const size_t size = f.listedSize >= 0 ? static_cast<size_t>(f.listedSize) : f.bytes.size();
      // substr stops at the end of the bytes, so 300 bytes listed as 500 send 300.
      const size_t count = f.sendOnly >= 0 ? static_cast<size_t>(f.sendOnly) : size;
      send(f.bytes.substr(0, count));
      if (f.flood) floodFor(20000);
      pause(100);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      number += static_cast<char>(c);
    }
  }
  // The early returns above skip this, and finish() then waits its full 10 s.
  done = true;
}

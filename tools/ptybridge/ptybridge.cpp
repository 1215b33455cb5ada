// ptybridge: two pseudo-terminals joined like the two ends of a serial
// cable, for tests and measurements.  Whatever is written to one slave can
// be read from the other.  With --rate the bytes go no faster than a line of
// that many bit/s (10 bits a byte) carries them.
//
//   ptybridge --paths FILE [--rate BPS] [--stats FILE]
//
// FILE receives two lines, the slave of end A and the slave of end B, once
// both are ready.  Ends on SIGTERM or SIGINT; --stats then gets the byte counts
// and, for each direction, the times of its first and last byte.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

volatile sig_atomic_t stop = 0;
void onSignal(int) {
  stop = 1;
}

int64_t nowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct End {
  int master = -1, slave = -1;
  char name[128] = {};
};

struct Direction {
  End* from;
  End* to;
  char pending[4096];
  size_t head = 0, tail = 0;
  int64_t due = 0;   // when the line has carried everything handed to it
  bool idle = true;  // nothing was waiting at the last look
  long long bytes = 0;
  int64_t first = -1, last = -1;
};

bool makeEnd(End* e) {
  if (openpty(&e->master, &e->slave, e->name, nullptr, nullptr) != 0) return false;
  // Raw at once: a cooked slave would echo what the other end sends.
  termios t;
  tcgetattr(e->slave, &t);
  cfmakeraw(&t);
  tcsetattr(e->slave, TCSANOW, &t);
  fcntl(e->master, F_SETFL, fcntl(e->master, F_GETFL) | O_NONBLOCK);
  return true;
}

void usage(FILE* out) {
  fprintf(out,
          "Usage: ptybridge --paths FILE [--rate BPS] [--stats FILE]\n"
          "Two pseudo-terminals joined like the two ends of a serial cable: whatever is\n"
          "written to one end can be read from the other.\n"
          "\n"
          "  --paths FILE  FILE receives two lines once both ends are ready: the path of\n"
          "                end A, then the path of end B (e.g. /dev/pts/3); give one to\n"
          "                the logger (--com1) and the other to kvrecv\n"
          "  --rate BPS    carry the bytes no faster than a line of BPS bit/s\n"
          "                (10 bits a byte); default: as fast as they come\n"
          "  --stats FILE  at the end, FILE receives the bytes carried each way and the\n"
          "                times (microseconds) of each direction's first and last byte\n"
          "  -h, --help    show this text\n"
          "\n"
          "Runs until SIGTERM, SIGINT or SIGHUP.\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* pathsFile = nullptr;
  const char* statsFile = nullptr;
  long rate = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--paths" && i + 1 < argc) {
      pathsFile = argv[++i];
    } else if (a == "--stats" && i + 1 < argc) {
      statsFile = argv[++i];
    } else if (a == "--rate" && i + 1 < argc) {
      rate = strtol(argv[++i], nullptr, 10);
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else {
      fprintf(stderr, "ptybridge: unknown option or missing value: %s\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (!pathsFile) {
    fprintf(stderr, "ptybridge: --paths FILE is needed\n");
    return 2;
  }
  End a, b;
  if (!makeEnd(&a) || !makeEnd(&b)) {
    perror("ptybridge: openpty");
    return 1;
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  const std::string tmp = std::string(pathsFile) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f) {
    perror("ptybridge: paths file");
    return 1;
  }
  fprintf(f, "%s\n%s\n", a.name, b.name);
  fclose(f);
  rename(tmp.c_str(), pathsFile);

  // A byte takes 10 bit times (start, 8 data, stop); hand the line at most a
  // millisecond's worth at once, as a UART with a small FIFO would take it.
  const double byteUs = rate > 0 ? 10e6 / static_cast<double>(rate) : 0;
  size_t chunk = rate > 0 ? static_cast<size_t>(1000 / byteUs) + 1 : sizeof(Direction::pending);
  if (chunk > sizeof(Direction::pending)) chunk = sizeof(Direction::pending);
  Direction dirs[2];
  dirs[0].from = &a;
  dirs[0].to = &b;
  dirs[1].from = &b;
  dirs[1].to = &a;

  while (!stop) {
    const int64_t now = nowUs();
    pollfd pf[4];
    int n = 0;
    int64_t wakeUs = -1;
    for (Direction& d : dirs) {
      const bool empty = d.head == d.tail;
      if (empty && d.due <= now) pf[n++] = {d.from->master, POLLIN, 0};
      if (empty && d.due > now && (wakeUs < 0 || d.due < wakeUs)) wakeUs = d.due;
      if (!empty) pf[n++] = {d.to->master, POLLOUT, 0};
    }
    timespec ts{1, 0};
    if (wakeUs >= 0) {
      const int64_t left = wakeUs - now;
      ts.tv_sec = left / 1000000;
      ts.tv_nsec = (left % 1000000) * 1000;
    }
    if (ppoll(pf, static_cast<nfds_t>(n), &ts, nullptr) < 0 && errno != EINTR) break;
    for (Direction& d : dirs) {
      const int64_t t = nowUs();
      if (d.head == d.tail && d.due <= t) {
        const ssize_t r = read(d.from->master, d.pending, chunk);
        if (r > 0) {
          d.head = 0;
          d.tail = static_cast<size_t>(r);
          if (d.first < 0) d.first = t;
          d.last = t;
          d.bytes += r;
          // A line that was busy carries on from where it was, however late
          // this loop woke; only an idle line starts again from now.
          if (rate > 0)
            d.due = (d.idle || d.due > t ? (d.due > t ? d.due : t) : d.due) +
                    static_cast<int64_t>(r * byteUs);
          d.idle = false;
        } else {
          d.idle = true;
        }
        // EIO: no one has the slave open just now; the bridge holds it, so
        // this passes.  Anything else ends nothing either: keep relaying.
      }
      if (d.head != d.tail) {
        const ssize_t w = write(d.to->master, d.pending + d.head, d.tail - d.head);
        if (w > 0) d.head += static_cast<size_t>(w);
      }
    }
  }
  if (statsFile) {
    FILE* s = fopen(statsFile, "w");
    if (s) {
      fprintf(s, "a_to_b %lld %lld %lld\nb_to_a %lld %lld %lld\n", dirs[0].bytes,
              static_cast<long long>(dirs[0].first), static_cast<long long>(dirs[0].last),
              dirs[1].bytes, static_cast<long long>(dirs[1].first),
              static_cast<long long>(dirs[1].last));
      fclose(s);
    }
  }
  return 0;
}

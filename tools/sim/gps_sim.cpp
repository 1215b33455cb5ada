// A simulated GPS receiver: GGA and GSA sentences once a second on a
// pseudo-terminal of its own (or a real serial device), for a receiver that
// walks along a survey line; fix, satellites and dilution set from a script
// or from its keyboard.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "nmea.h"
#include "simlink.h"

namespace {

using sim::say;

const char* const kName = "gps_sim";

void usage(FILE* out) {
  std::fprintf(out,
               R"(Usage: gps_sim [OPTIONS]
A simulated GPS receiver.  It creates a pseudo-terminal (or opens --device),
prints the path the logger is to open on standard output, and sends a GGA
and a GSA sentence every second while anyone listens, with correct
checksums, for a position that moves at walking pace.  What the other end
sends (the logger's GPS terminal) is shown on standard error.

  --device PATH     send on this serial device instead of a new pty
  --baud N          line speed on a device (default 9600)
  --format 8N1      data bits, parity (N, E, O) and stop bits on a device
  --lat DEG --lon DEG   start position (default 45.5 N, 9.2 E)
  --delay S         send each fix's sentences S seconds after the fix (a
                    receiver's output delay; default 0)
  --send-log FILE   a line per GGA sentence sent: the fix's UTC and the moment
                    it was sent (seconds since 1970), the true latitude and
                    longitude in degrees (before the sentence rounds them)
  --script FILE     run the commands of FILE (see Commands)
  -e COMMANDS       run these commands (';' between them); may repeat
  --exit-with PID   end when process PID ends
  --exit-on-close   end when the other end of the pty, once opened, is closed
  --no-keys         ignore the keyboard even when standard input is a terminal
  --verbose         print every sentence sent on standard error
  --help            show this text

Commands (script, -e, and as keys when standard input is a terminal):
  wait reader       hold the script until someone opens the pty
  wait S            hold the script S seconds (sentences go on)
  fix on|off|dgps   a GPS fix (quality 1), none (0), differential (2)  keys f d
  sats N            satellites in use, 0 to 24          keys + -
  pdop X            position dilution of precision      keys p P
  speed M           metres a second (default 1.2)
  heading DEG       direction of travel, 0 north, 90 east (default 90)  keys [ ]
  position LAT LON  jump to this position, in degrees
  gsa on|off        send the GSA sentence (default on)
  silence S | silence on|off   send nothing (for S seconds)  key s
  bad [N]           the next N sentences carry a wrong checksum  key b
  quit              end                                  key q
)");
}

struct Options {
  sim::RunOptions run;
  double lat = 45.5, lon = 9.2;
  double delay = 0;
  std::string sendLog;
};

// Wall-clock seconds since 1970, for the send log only; the schedule of fixes runs on sim::now().
// A double holds such a value to about a quarter of a microsecond, fine enough for the six
// decimals the log prints.
double utcNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The state that the script, the keyboard and the step function in main() share. Commands and keys
// only change fields here; the step function reads them when it makes a fix and again when it
// releases the sentences, so a new position or quality shows from the next fix on, while silence
// and bad checksums also act on sentences already waiting.
struct Receiver {
  sim::GpsFix fix;
  int lastQuality = 1;  // what "fix on" after "fix off" goes back to
  double speed = 1.2, heading = 90.0;
  bool gsa = true;
  bool silent = false;
  // End of a timed silence, on the clock of sim::now(). Zero means no end is set, so the silence
  // lasts until it is switched off.
  double silentUntil = 0;
  // Sentences still to be spoiled, counted one by one and not per fix: with GSA on, "bad 2" spoils
  // both the GGA and the GSA of one fix.
  int bad = 0;
  bool quit = false;
  // The seed is fixed, so the heading draws come in the same order on every run.
  std::mt19937 rng{12345};
};

// The quality serves as an index into the names, so it must stay 0, 1 or 2; the commands set no
// other value.
std::string stateText(const Receiver& r) {
  static const char* const kQuality[] = {"no fix", "fix", "DGPS fix"};
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s, %d satellites, PDOP %.1f, %.5f %.5f, %.1f m/s heading %.0f%s",
                kQuality[r.fix.quality], r.fix.satellites, r.fix.pdop, r.fix.lat, r.fix.lon,
                r.speed, r.heading, r.silent ? " SILENT" : "");
  return buf;
}

// One second of walking, with a heading that wanders a little.
void move(Receiver& r, double dt) {
  std::normal_distribution<double> wander(0.0, 2.0);
  // Adding 360 before the fmod keeps the heading in 0 to 360 when it wanders past north: -1.5
  // becomes 358.5.
  r.heading = std::fmod(r.heading + wander(r.rng) * dt + 360.0, 360.0);
  const double d = r.speed * dt, h = r.heading * M_PI / 180.0;
  // Metres to degrees, at 111320 m to a degree of latitude: 1.2 m due north adds about 0.0000108
  // degrees.
  r.fix.lat += d * std::cos(h) / 111320.0;
  // A degree of longitude shrinks with the cosine of the latitude: at 45.5 N, 1.2 m due east is
  // about 0.0000154 degrees. The floor of 0.01 keeps the divisor away from zero close to a pole.
  r.fix.lon += d * std::sin(h) / (111320.0 * std::max(0.01, std::cos(r.fix.lat * M_PI / 180.0)));
  r.fix.lat = std::max(-89.9, std::min(89.9, r.fix.lat));
  // Crossing the 180th meridian goes on from the other side: 180.001 becomes -179.999.
  if (r.fix.lon > 180) r.fix.lon -= 360;
  if (r.fix.lon < -180) r.fix.lon += 360;
}

// Stamps the fix with the time now; returns it in seconds since 1970.
double stampNow(sim::GpsFix& f) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm utc;
  gmtime_r(&ts.tv_sec, &utc);
  f.hour = utc.tm_hour;
  f.minute = utc.tm_min;
  f.second = utc.tm_sec;
  // Integer division cuts and never rounds up, so the result stays within 0 to 99 and cannot spill
  // into the next second: 999,999,999 ns gives 99.
  f.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  // The time the sentence says, cut to its hundredths.
  return static_cast<double>(ts.tv_sec) + f.hundredths / 100.0;
}

std::string withBadChecksum(std::string s) {
  // Flip the last checksum digit.
  const size_t star = s.rfind('*');
  // The two checksum digits follow the star, so the last is at star + 2; a string too short to
  // have it is returned unchanged. "*47" becomes "*40" and "*40" becomes "*41", so the digit
  // differs in either case.
  if (star != std::string::npos && star + 2 < s.size())
    s[star + 2] = s[star + 2] == '0' ? '1' : '0';
  return s;
}

// Each branch tests verb, word count and range together, so a command with a bad argument matches
// none, changes nothing and gives false. c must hold at least the verb. script is null for
// commands that come from keys; a wait then has no effect.
bool runCommand(Receiver& r, sim::Script* script, const sim::Command& c, double t) {
  const std::string verb = sim::lower(c[0]);
  const size_t n = c.size();
  double x = 0, y = 0;
  bool on = false;
  auto num = [&](size_t i, double* v) { return i < n && sim::toNumber(c[i], v); };
  if (verb == "wait" && n == 2 && num(1, &x)) {
    if (script) script->resumeAt = t + x;
  } else if (verb == "fix" && n == 2 && sim::lower(c[1]) == "dgps") {
    r.fix.quality = r.lastQuality = 2;
  } else if (verb == "fix" && n == 2 && sim::toSwitch(c[1], &on)) {
    if (on) {
      r.fix.quality = r.lastQuality == 0 ? 1 : r.lastQuality;
    } else {
      // A second "fix off" finds the quality already 0 and must not overwrite the quality the
      // first one saved.
      if (r.fix.quality != 0) r.lastQuality = r.fix.quality;
      r.fix.quality = 0;
    }
  } else if (verb == "sats" && n == 2 && num(1, &x) && x >= 0 && x <= 24) {
    r.fix.satellites = static_cast<int>(x);
  } else if (verb == "pdop" && n == 2 && num(1, &x) && x >= 0.5 && x <= 99.9) {
    r.fix.pdop = x;
  } else if (verb == "speed" && n == 2 && num(1, &x) && x >= 0 && x < 100) {
    r.speed = x;
  } else if (verb == "heading" && n == 2 && num(1, &x)) {
    // The inner fmod keeps the sign of x, so 360 is added and the result reduced again: -90 gives
    // 270, and 450 gives 90.
    r.heading = std::fmod(std::fmod(x, 360.0) + 360.0, 360.0);
  } else if (verb == "position" && n == 3 && num(1, &x) && num(2, &y) && std::fabs(x) < 90 &&
             std::fabs(y) <= 180) {
    r.fix.lat = x;
    r.fix.lon = y;
  } else if (verb == "gsa" && n == 2 && sim::toSwitch(c[1], &on)) {
    r.gsa = on;
  } else if (verb == "silence" && n == 2 && sim::toSwitch(c[1], &on)) {
    r.silent = on;
    // The old end time must go too, or an earlier "silence 5" running out would lift a silence
    // just switched on.
    r.silentUntil = 0;
  } else if (verb == "silence" && n == 2 && num(1, &x)) {
    r.silent = true;
    r.silentUntil = t + x;
  } else if (verb == "bad" && (n == 1 || (n == 2 && num(1, &x) && x >= 0))) {
    r.bad += n == 1 ? 1 : static_cast<int>(x);
  } else if (verb == "quit" && n == 1) {
    r.quit = true;
  } else {
    return false;
  }
  return true;
}

void runScript(Receiver& r, sim::Script& script, bool reader, double t) {
  sim::runScript(
      script, reader, t, [&] { return r.quit; },
      [&](const sim::Command& c) { return runCommand(r, &script, c, t); });
}

void key(Receiver& r, int k, double t) {
  // Keys go through the same commands as scripts where one fits, so both follow the same rules.
  auto cmd = [&](const std::string& text) {
    for (const sim::Command& c : sim::parseCommands(text)) runCommand(r, nullptr, c, t);
  };
  switch (k) {
    case 'f':
      cmd(r.fix.quality == 0 ? "fix on" : "fix off");
      break;
    case 'd':
      cmd(r.fix.quality == 2 ? "fix on" : "fix dgps");
      if (r.fix.quality == 1) r.lastQuality = 1;
      break;
    case '+':
      if (r.fix.satellites < 24) ++r.fix.satellites;
      break;
    case '-':
      if (r.fix.satellites > 0) --r.fix.satellites;
      break;
    case 'p':
      r.fix.pdop = std::min(99.9, r.fix.pdop + 0.5);
      break;
    case 'P':
      r.fix.pdop = std::max(0.5, r.fix.pdop - 0.5);
      break;
    case '[':
      // A turn of 15 degrees to the left, written as +345 so that the sum never goes negative: 10
      // becomes 355.
      r.heading = std::fmod(r.heading + 345.0, 360.0);
      break;
    case ']':
      r.heading = std::fmod(r.heading + 15.0, 360.0);
      break;
    case 's':
      cmd(r.silent ? "silence off" : "silence on");
      break;
    case 'b':
      cmd("bad 1");
      break;
    case 'q':
      r.quit = true;
      return;
    case '?':
    case 'h':
      std::fprintf(stderr,
                   "keys: f fix/no fix, d DGPS, +/- satellites, p/P PDOP up/down, [ ] turn, "
                   "s silence, b bad checksum, q quit\n");
      return;
    default:
      return;
  }
  // Reached by the keys that act on the receiver; help, quit and unknown keys have returned above.
  say("%s", stateText(r).c_str());
}

bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    // Options shared with the other simulator are tried first: negative means refused, positive
    // means taken, zero leaves the word to the tests below. i is passed by address so that it can
    // move past a value.
    const int common = sim::commonOption(argc, argv, &i, &o->run);
    if (common != 0) {
      if (common < 0) return false;
      continue;
    }
    const std::string a = argv[i];
    // Leaves i on the value it took, so the loop's own step goes on to the next option.
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) {
        say("%s needs a value", a.c_str());
        return false;
      }
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else if (a == "--format") {
      if (!value(&v) || !sim::parseFormat(v, &o->run.line)) return false;
    } else if (a == "--lat") {
      if (!value(&v) || !sim::toNumber(v, &o->lat) || std::fabs(o->lat) >= 90) return false;
    } else if (a == "--lon") {
      if (!value(&v) || !sim::toNumber(v, &o->lon) || std::fabs(o->lon) > 180) return false;
    } else if (a == "--delay") {
      if (!value(&v) || !sim::toNumber(v, &o->delay) || o->delay < 0 || o->delay > 10) return false;
    } else if (a == "--send-log") {
      if (!value(&o->sendLog)) return false;
    } else {
      say("unknown option %s", a.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Sets up the receiver from the options, then hands sim::runDevice() a set of callbacks that all
// work on the same r, which therefore has to outlive that call. Bad options or a log that cannot
// be opened end with status 2 before any device is touched.
int main(int argc, char** argv) {
  sim::setProgramName(kName);
  Options o;
  if (!parseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "Try '%s --help'.\n", kName);
    return 2;
  }
  Receiver r;
  r.fix.lat = o.lat;
  r.fix.lon = o.lon;

  FILE* sendLog = nullptr;
  if (!o.sendLog.empty() && !(sendLog = std::fopen(o.sendLog.c_str(), "w"))) {
    say("%s: cannot be written", o.sendLog.c_str());
    return 2;
  }
  // Sentences of fixes made, waiting for the receiver's delay to pass.
  struct Waiting {
    // The position is copied with the fix, because the receiver has walked on by the time a
    // delayed sentence leaves.
    double at, fixUtc, lat, lon;
    std::vector<std::string> sentences;
  };
  // The delay is the same for every fix, so entries are queued in the order they fall due and
  // looking at the front is enough.
  std::vector<Waiting> waiting;
  // The first sentences go at once.
  double nextSend = sim::now(), lastMove = nextSend;
  sim::Device d;
  d.state = [&] { return stateText(r); };
  d.script = [&](sim::Script& script, bool reader, double t) { runScript(r, script, reader, t); };
  d.quit = [&] { return r.quit; };
  d.step = [&](sim::Link& link, double t, const char** why) {
    // Done before anything is sent, so that sentences due at the very end of a silence do go out.
    if (r.silentUntil != 0 && t >= r.silentUntil) {
      r.silent = false;
      r.silentUntil = 0;
    }
    if (t >= nextSend) {
      // Moves by the time really passed, not by a fixed second, so the speed holds after a late
      // wake-up. Walking goes on during silence too.
      move(r, t - lastMove);
      lastMove = t;
      const double fixUtc = stampNow(r.fix);
      std::vector<std::string> out{sim::nmeaSentence(sim::ggaBody(r.fix))};
      if (r.gsa) out.push_back(sim::nmeaSentence(sim::gsaBody(r.fix)));
      waiting.push_back({t + o.delay, fixUtc, r.fix.lat, r.fix.lon, out});
      nextSend += 1.0;
      // After a stall the missed seconds are skipped rather than sent in a burst: due at 100, run
      // at 103.5, the next fix is at 104.5 and not at 101.
      if (nextSend < t) nextSend = t + 1.0;
    }
    while (!waiting.empty() && t >= waiting.front().at) {
      Waiting w = waiting.front();
      waiting.erase(waiting.begin());
      if (sendLog && !r.silent && r.fix.quality != 0)
        std::fprintf(sendLog, "%.2f %.6f %.9f %.9f\n", w.fixUtc, utcNow(), w.lat, w.lon);
      bool lost = false;
      for (std::string& s : w.sentences) {
        // Silence is judged when sentences are released, not when they were made; those that fall
        // due in it are dropped for good and use up none of the bad count.
        if (r.silent) break;
        if (r.bad > 0) {
          --r.bad;
          s = withBadChecksum(s);
        }
        if (o.run.verbose)
          say("%s %.*s", link.readerPresent ? "sent" : "unheard", static_cast<int>(s.size() - 2),
              s.c_str());
        if (!sim::sendBytes(link, s)) lost = true;
      }
      if (lost) {
        *why = "the device is gone";
        return -1.0;
      }
      if (sendLog) std::fflush(sendLog);
    }
    // The earliest of the next fix, the next delayed sentence and the end of a silence, as a time
    // on the same clock as t.
    double wake = nextSend;
    if (!waiting.empty()) wake = std::min(wake, waiting.front().at);
    if (r.silentUntil != 0) wake = std::min(wake, r.silentUntil);
    return wake;
  };
  // What the logger's terminal sends the receiver, line by line.
  d.received = [&](std::string& received) {
    // Either character ends a line, so CR LF gives a second, empty line, which the eol > 0 test
    // keeps quiet. An unfinished line stays in the buffer for the next call.
    for (size_t eol; (eol = received.find_first_of("\r\n")) != std::string::npos;) {
      if (eol > 0) say("received: %s", received.substr(0, eol).c_str());
      received.erase(0, eol + 1);
    }
    // What is left has no line end in it; past 512 bytes it is dropped so that the buffer cannot
    // grow without limit.
    if (received.size() > 512) received.clear();
  };
  d.key = [&](int k, double t) { key(r, k, t); };
  d.finish = [](sim::Link&) {};
  return sim::runDevice(o.run, d);
}

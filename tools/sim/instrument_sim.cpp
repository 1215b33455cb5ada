// A simulated ground-conductivity instrument: sends reading lines of any
// family at a chosen rate on a pseudo-terminal of its own (or a real serial
// device), with values that drift like a walked profile, and takes its
// trigger, switches and survey wheel from a script or from its keyboard.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "instrument_lines.h"
#include "simlink.h"

namespace {

using sim::say;

const char* const kName = "instrument_sim";

void usage(FILE* out) {
  std::fprintf(out,
               R"(Usage: instrument_sim [OPTIONS]
A simulated ground-conductivity instrument.  It creates a pseudo-terminal
(or opens --device), prints the path the logger is to open on standard
output, and sends reading lines ("T", a status byte, one or two value
fields, then the line end) at the chosen rate while anyone listens.

  --family NAME     KV20, KV20S, KV50B, KV50D, KV50, KV40 (default), KV70,
                    FLO20, or a build variant's name (KV40pro, kv50jdp ...)
  --device PATH     send on this serial device instead of a new pty
  --baud N          line speed on a device (default 9600; 8N1)
  --rate HZ         reading lines a second (default 10)
  --eol crlf|cr|lf  the line end (default crlf)
  --script FILE     run the commands of FILE (see Commands)
  -e COMMANDS       run these commands (';' between them); may repeat
  --seed N          seed of the profile's randomness (default: the time)
  --wheel-line dtr|rts  the modem line that carries wheel pulses (default dtr),
                    wired to the DSR of the logger's port (a null-modem
                    cable takes DTR there)
  --pulse-ms N      length of a wheel pulse (default 40)
  --exit-with PID   end when process PID ends
  --exit-on-close   end when the other end of the pty, once opened, is closed
  --no-keys         ignore the keyboard even when standard input is a terminal
  --verbose         print every line sent on standard error
  --send-log FILE   a line per reading line sent: the moment it began to be
                    sent (seconds since 1970) and the line
  --help            show this text

Commands (script, -e, and as keys when standard input is a terminal):
  wait reader       hold the script until someone opens the pty
  wait S            hold the script S seconds (lines go on being sent)
  trigger [S]       press the trigger for S seconds (default 0.3): status
                    bit 6 set while it is held              key t
  trigger down|up   hold or release the trigger             key T
  marker            mark the next line only (bit 6 on one line)  key m
  dipole V|H        the dipole                              key d
  coils 10|20|40    coil separation (KV40)                  key c
  range N           the range (KV40: 3 10 30 100 300 1000; KV20, KV70: 10 100
                    1000; KV50*: 100 1000; KV50 JD: 1000 10000)  keys r R
  component cond|inphase   the component measured (KV50D, KV50)  key k
  sens 1|8          the sensitivity switch (KV50B, KV50D, KV50)  key x
  value X           mean of the first channel: conductivity, mS/m (KV70:
                    quadrature, default 250; default 25)  keys + -
  inphase X         mean inphase, ppt
  drift X           how far the profile wanders (fraction, default 0.3)
  noise X           noise on each reading (fraction, default 0.01)
  fixed A [B]       send exactly these channel values (as the logger decodes
                    them) instead of the profile; "profile" goes back
  silence S | silence on|off   send nothing (for S seconds)  key s
  garbage [N]       the next N lines are garbled (short, no "T", noise)  key g
  wheel [N [HZ]]    N wheel pulses (default 1) at HZ a second (default 2)
                    on the wheel line; a pty has no modem lines, so
                    pulses need a real serial device       keys w W
  highbit on|off    set bit 7 of every status byte (otherwise only where the
                    status would be a control character, which a reader
                    would take for a line end)
  rate HZ           reading lines a second
  quit              end                                     key q
)");
}

struct Options {
  sim::RunOptions run;
  std::string family = "KV40";
  double rate = 10;
  std::string eol = "\r\n";
  std::vector<sim::Command> commands;
  unsigned seed = 0;
  // Tells "--seed 0" apart from no seed at all, which takes the time instead.
  bool seedSet = false;
  std::string sendLog;
  int wheelLine = TIOCM_DTR;
  double pulseSec = 0.04;
};

// The instrument and the ground it walks over.
struct Instrument {
  sim::InstrumentState state;
  double rate = 10;
  std::string eol = "\r\n";
  // the profile
  double cond = 25.0, inph = 2.0;  // means
  double drift = 0.3, noise = 0.01;
  // The wandering part of each mean, as a fraction of it: 0.05 raises the value by 5 percent.
  // Carried over from one reading to the next.
  double walkCond = 0, walkInph = 0;
  bool fixed = false;
  double fixed1 = 0, fixed2 = 0;
  std::mt19937 rng;
  // When the walk began, on the clock of sim::now(); the profile is a function of the time since
  // then.
  double t0 = 0;
  // the switches and the button
  bool triggerHeld = false;
  double triggerUntil = 0;  // a timed press ends here (0: none)
  bool markerNext = false;
  bool silent = false;
  double silentUntil = 0;
  // garbage counts the lines still to be garbled; garbageKind only counts up and picks the kind of
  // damage in turn.
  int garbage = 0, garbageKind = 0;
  // the wheel
  int wheelLine = TIOCM_DTR;
  double pulseSec = 0.04;
  int pulsesLeft = 0;
  // pulseGap is the time from the start of one pulse to the start of the next, in seconds.
  // nextPulse and pulseEnd are moments on the clock of sim::now().
  double pulseGap = 0.5, nextPulse = 0, pulseEnd = 0;
  // pulseHigh is true only while the line was really raised, so it also says whether there is
  // anything to drop at the end.
  bool pulseHigh = false, wheelWarned = false;
  bool quit = false;
};

// A line as text for the operator: bytes outside ASCII in hex.
std::string shown(const std::string& line) {
  std::string out;
  // The loop variable has to be unsigned: a status byte of 0xC5 held in a signed char would be
  // negative and print as <FFFFFFC5> instead of <C5>.
  for (unsigned char c : line) {
    char buf[8];
    if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      std::snprintf(buf, sizeof buf, "<%02X>", c), out += buf;
  }
  return out;
}

std::string stateText(const Instrument& in) {
  const sim::InstrumentState& s = in.state;
  char buf[200];
  // The string built for the coil separation is a temporary that lives until the whole snprintf
  // call is done, so its c_str() holds that long; it must not be moved into a pointer set up
  // beforehand.
  std::snprintf(buf, sizeof buf, "%s dipole %c%s%s range %d%s%s%s%s",
                sim::familyInfo(s.family).name, s.dipole,
                sim::hasCoils(s.family) ? (" coils " + std::to_string(s.coils) + " m").c_str() : "",
                sim::hasComponent(s.family) ? (s.conductivity ? " cond" : " inphase") : "", s.range,
                s.sens8 ? " sens 8" : "", in.triggerHeld ? " TRIGGER" : "",
                in.silent ? " SILENT" : "", in.fixed ? " fixed" : "");
  return buf;
}

// The profile at time t: slow swells and a wandering mean, as over real
// ground, and a little noise on every reading.
void profileValues(Instrument& in, double t, double* ch1, double* ch2) {
  sim::InstrumentState& s = in.state;
  // Fixed values are returned as given, with no dipole or coil factor and no noise. No random
  // number is drawn either, so the profile's walk stands still meanwhile.
  if (in.fixed) {
    *ch1 = in.fixed1;
    *ch2 = in.fixed2;
    return;
  }
  std::normal_distribution<double> n01(0.0, 1.0);
  // Two sines of 40 and 11 seconds whose weights add up to 1, so the swell stays within -1 and 1.
  // With a mean of 25 and a drift of 0.3 it alone takes the value from 17.5 to 32.5 at the most.
  const double swell =
      0.6 * std::sin(2 * M_PI * t / 40.0) + 0.4 * std::sin(2 * M_PI * t / 11.0 + 1.0);
  // Each reading keeps 99.5 percent of the last offset and adds a small random step, so the walk
  // is pulled back to zero and cannot run away. With a drift of 0.3 it settles at a spread of
  // about 0.06, or 6 percent of the mean. It advances per reading, so a higher rate makes it
  // wander faster.
  in.walkCond = 0.995 * in.walkCond + 0.02 * in.drift * n01(in.rng);
  in.walkInph = 0.995 * in.walkInph + 0.02 * in.drift * n01(in.rng);
  double cond = in.cond * (1 + in.drift * swell + in.walkCond + in.noise * n01(in.rng));
  double inph = in.inph * (1 + in.drift * swell * 0.7 + in.walkInph + in.noise * n01(in.rng));
  // The horizontal dipole and a short coil see shallower, here a little
  // more resistive, ground.
  double look = s.dipole == 'H' ? 0.85 : 1.0;
  // The factors multiply: horizontal dipole with 10 m coils gives 0.85 * 0.9 = 0.765, so 25 is
  // sent as about 19.1. A family without a coil separation keeps the dipole factor alone.
  if (sim::hasCoils(s.family)) look *= s.coils == 10 ? 0.9 : s.coils == 40 ? 1.2 : 1.0;
  switch (s.family) {
    case sim::Family::KV50D:  // both dipoles of the component measured
      *ch1 = s.conductivity ? cond : inph;
      *ch2 = *ch1 * 0.88;
      break;
    // The two fields are scaled for this family: the default means of 25 and 2.0 become 2.5 and
    // 200. The dipole and coil factors are not applied here.
    case sim::Family::FLO20:
      *ch1 = cond / 10.0;
      *ch2 = inph * 100.0;
      break;
    default:
      *ch1 = cond * look;
      *ch2 = inph * look;
      break;
  }
}

// Spoils a good line in three ways by turns, so "garbage 3" shows the reader each of them once.
// good must not be empty. The line end is added by nextLine() afterwards, so a garbled line is
// still a line of its own.
std::string garbageLine(Instrument& in, const std::string& good) {
  const int kind = in.garbageKind++ % 3;
  if (kind == 0) return good.substr(0, good.size() - 1);  // one character short
  if (kind == 1) return "X" + good.substr(1);             // no "T"
  // Noise is 3 to 15 printable characters without spaces, so it can hold neither a CR nor an LF
  // that would split it in two.
  std::uniform_int_distribution<int> len(3, 15), ch(0x21, 0x7E);
  std::string noise;
  for (int i = len(in.rng); i > 0; --i) noise += static_cast<char>(ch(in.rng));
  return noise;
}

// The next line to send; empty when none is to be sent now.
std::string nextLine(Instrument& in, double t) {
  // Everything that lasts for a single line is used up here, so this must be called once per line
  // due: it draws random numbers, clears the marker and counts down the garbage.
  sim::InstrumentState& s = in.state;
  profileValues(in, t - in.t0, &s.ch1, &s.ch2);
  // A held trigger and a marker set the same status bit; the marker is cleared right below, so it
  // lasts for exactly one line.
  s.button = in.triggerHeld || in.markerNext;
  in.markerNext = false;
  std::string line = sim::codedReading(s);
  if (in.garbage > 0) {
    --in.garbage;
    line = garbageLine(in, line);
  }
  return line + in.eol;
}

void cycleRange(Instrument& in, int step) {
  std::vector<int> r = sim::familyRanges(in.state.family, in.state.jd);
  if (r.empty()) return;
  size_t i = 0;
  while (i < r.size() && r[i] != in.state.range) ++i;
  // A range that is not in the family's list counts as the first one, and the step is taken from
  // there.
  if (i == r.size()) i = 0;
  // Adding the size before the step keeps the sum from going below zero. With the KV40's six
  // ranges, one step down from the first is (0 + 6 - 1) % 6 = 5, the last.
  in.state.range = r[(i + r.size() + step) % r.size()];
}

// Runs one command; false with a message when it is not understood.
bool runCommand(Instrument& in, sim::Script* script, const sim::Command& c, double t) {
  const std::string verb = sim::lower(c[0]);
  sim::InstrumentState& s = in.state;
  const size_t n = c.size();
  double x = 0;
  bool on = false;
  auto num = [&](size_t i, double* v) { return i < n && sim::toNumber(c[i], v); };
  // True, after a message, when the family lacks the switch. Callers then still return true, since
  // the command was understood and only does not apply.
  auto notFor = [&](bool has) {
    if (!has) say("%s: the %s has no such switch", verb.c_str(), sim::familyInfo(s.family).name);
    return !has;
  };
  if (verb == "wait" && num(1, &x) && n == 2) {
    if (script) script->resumeAt = t + x;
  } else if (verb == "trigger" && n <= 2) {
    if (notFor(sim::hasStatus(s.family))) return true;
    if (n == 2 && sim::toSwitch(c[1], &on)) {
      in.triggerHeld = on;
      // A held trigger has no end time; one left from an earlier timed press would release it.
      in.triggerUntil = 0;
    } else if (n == 1 || num(1, &x)) {
      in.triggerHeld = true;
      // The default of 0.3 s covers about three lines at 10 a second. At slow rates a press can
      // fall between two lines and mark none, where a marker waits for the next line.
      in.triggerUntil = t + (n == 1 ? 0.3 : x);
    } else {
      return false;
    }
  } else if (verb == "marker" && n == 1) {
    if (!notFor(sim::hasStatus(s.family))) in.markerNext = true;
  } else if (verb == "dipole" && n == 2 && (sim::lower(c[1]) == "v" || sim::lower(c[1]) == "h")) {
    s.dipole = sim::lower(c[1]) == "v" ? 'V' : 'H';
  } else if (verb == "coils" && num(1, &x) && (x == 10 || x == 20 || x == 40)) {
    if (!notFor(sim::hasCoils(s.family))) s.coils = static_cast<int>(x);
  } else if (verb == "range" && num(1, &x)) {
    bool known = false;
    // Compared as numbers with nothing rounded, so "range 100.5" matches no range.
    for (int r : sim::familyRanges(s.family, s.jd)) known = known || r == x;
    if (!known) {
      say("range %s: not a range of the %s", c[1].c_str(), sim::familyInfo(s.family).name);
      return true;
    }
    s.range = static_cast<int>(x);
  } else if (verb == "component" && n == 2 &&
             (sim::lower(c[1]) == "cond" || sim::lower(c[1]) == "inphase")) {
    if (!notFor(sim::hasComponent(s.family))) s.conductivity = sim::lower(c[1]) == "cond";
  } else if (verb == "sens" && num(1, &x) && (x == 1 || x == 8)) {
    if (!notFor(sim::hasSensitivity(s.family))) s.sens8 = x == 8;
  } else if (verb == "value" && num(1, &x)) {
    in.cond = x;
  } else if (verb == "inphase" && num(1, &x)) {
    in.inph = x;
  } else if (verb == "drift" && num(1, &x) && x >= 0) {
    in.drift = x;
  } else if (verb == "noise" && num(1, &x) && x >= 0) {
    in.noise = x;
  } else if (verb == "fixed" && num(1, &in.fixed1) && (n == 2 || num(2, &in.fixed2)) && n <= 3) {
    in.fixed = true;
  } else if (verb == "profile" && n == 1) {
    in.fixed = false;
  } else if (verb == "silence" && n == 2 && sim::toSwitch(c[1], &on)) {
    in.silent = on;
    in.silentUntil = 0;
  } else if (verb == "silence" && num(1, &x)) {
    in.silent = true;
    in.silentUntil = t + x;
  } else if (verb == "garbage" && (n == 1 || (num(1, &x) && x >= 0))) {
    // Adds to the lines still to be garbled, so repeated commands pile up.
    in.garbage += n == 1 ? 1 : static_cast<int>(x);
  } else if (verb == "wheel" && n <= 3) {
    double count = 1, hz = 2;
    // The rate is checked before it is divided by below; a count of 0 is accepted and adds
    // nothing.
    if ((n >= 2 && !num(1, &count)) || (n == 3 && !num(2, &hz)) || count < 0 || hz <= 0)
      return false;
    in.pulsesLeft += static_cast<int>(count);
    // The new gap holds for pulses still left from an earlier command as well, since there is one
    // count and one gap for all.
    in.pulseGap = 1.0 / hz;
    // Starts at once when the wheel is idle, but leaves a later moment alone, so that a new
    // command cannot crowd the pulse just sent.
    if (in.nextPulse < t) in.nextPulse = t;
  } else if (verb == "highbit" && n == 2 && sim::toSwitch(c[1], &on)) {
    s.highBit = on;
  } else if (verb == "rate" && num(1, &x) && x > 0 && x <= 1000) {
    // Takes effect after the line already scheduled: going from 0.1 to 10 a second can still mean
    // a wait of up to ten seconds first.
    in.rate = x;
  } else if (verb == "quit" && n == 1) {
    in.quit = true;
  } else {
    return false;
  }
  return true;
}

void runScript(Instrument& in, sim::Script& script, bool reader, double t) {
  sim::runScript(
      script, reader, t, [&] { return in.quit; },
      [&](const sim::Command& c) { return runCommand(in, &script, c, t); });
}

void key(Instrument& in, int k, double t) {
  // Goes through runCommand() without a script. The keys that flip a switch directly check the
  // family themselves and stay quiet when it has no such switch.
  auto cmd = [&](const std::string& text) {
    for (const sim::Command& c : sim::parseCommands(text)) runCommand(in, nullptr, c, t);
  };
  sim::InstrumentState& s = in.state;
  switch (k) {
    case 't':
      cmd("trigger");
      break;
    case 'T':
      cmd(in.triggerHeld ? "trigger up" : "trigger down");
      break;
    case 'm':
      cmd("marker");
      break;
    case 'd':
      s.dipole = s.dipole == 'V' ? 'H' : 'V';
      break;
    case 'c':
      if (sim::hasCoils(s.family)) s.coils = s.coils == 10 ? 20 : s.coils == 20 ? 40 : 10;
      break;
    case 'r':
      cycleRange(in, 1);
      break;
    case 'R':
      cycleRange(in, -1);
      break;
    case 'k':
      if (sim::hasComponent(s.family)) s.conductivity = !s.conductivity;
      break;
    case 'x':
      if (sim::hasSensitivity(s.family)) s.sens8 = !s.sens8;
      break;
    case 's':
      cmd(in.silent ? "silence off" : "silence on");
      break;
    case 'g':
      cmd("garbage");
      break;
    case 'w':
      cmd("wheel 1");
      break;
    case 'W':
      cmd("wheel 10 2");
      break;
    case '+':
      // A factor and not a step, so that a press matters as much at 2 as at 200; "-" divides by
      // the same 1.1 and so undoes a "+".
      in.cond *= 1.1;
      break;
    case '-':
      in.cond /= 1.1;
      break;
    case 'q':
      in.quit = true;
      return;
    case '?':
    case 'h':
      std::fprintf(stderr,
                   "keys: t trigger, T hold/release, m marker, d dipole, c coils, r/R range, "
                   "k component, x sens, s silence, g garbage, w/W wheel, +/- value, q quit\n");
      return;
    default:
      return;
  }
  say("%s (mean %.2f mS/m)", stateText(in).c_str(), in.cond);
}

// Raises and drops the wheel line as the pulses fall due; the next time
// anything is to happen on the wheel, or a large number.
double runWheel(Instrument& in, sim::Link& link, double t) {
  // The falling edge is handled before the rising one, since a new pulse can start only while the
  // line is low.
  if (in.pulseHigh && t >= in.pulseEnd) {
    std::string err;
    sim::setModemLine(link, in.wheelLine, false, &err);
    in.pulseHigh = false;
  }
  if (!in.pulseHigh && in.pulsesLeft > 0 && t >= in.nextPulse) {
    std::string err;
    // Counted off before the line is tried: where it cannot be set, as on a pty, the pulses are
    // used up and not tried for ever, and wheelWarned keeps the message to one.
    --in.pulsesLeft;
    if (sim::setModemLine(link, in.wheelLine, true, &err)) {
      in.pulseHigh = true;
      in.pulseEnd = t + in.pulseSec;
    } else if (!in.wheelWarned) {
      say("wheel pulses are not sent: %s", err.c_str());
      in.wheelWarned = true;
    }
    // Keeps the line low at least as long as it was high. With 40 ms pulses the closest spacing is
    // 80 ms, so "wheel 5 20" runs at 12.5 a second and not at 20. Counting from t means late
    // pulses are not made up in a burst.
    in.nextPulse = t + std::max(in.pulseGap, in.pulseSec * 2);
  }
  double next = 1e9;
  if (in.pulseHigh)
    next = in.pulseEnd;
  else if (in.pulsesLeft > 0)
    next = in.nextPulse;
  return next;
}

// Checks each value's form and range, but only stores the family name, which main() looks up
// afterwards. A false return makes main() print the hint and end with status 2.
bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const int common = sim::commonOption(argc, argv, &i, &o->run);
    if (common != 0) {
      if (common < 0) return false;
      continue;
    }
    const std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) {
        say("%s needs a value", a.c_str());
        return false;
      }
      *v = argv[++i];
      return true;
    };
    std::string v;
    double x = 0;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else if (a == "--family") {
      if (!value(&o->family)) return false;
    } else if (a == "--rate") {
      if (!value(&v) || !sim::toNumber(v, &x) || x <= 0 || x > 1000) return false;
      o->rate = x;
    } else if (a == "--eol") {
      if (!value(&v)) return false;
      if (v == "crlf")
        o->eol = "\r\n";
      else if (v == "cr")
        o->eol = "\r";
      else if (v == "lf")
        o->eol = "\n";
      else
        return false;
    } else if (a == "--send-log") {
      if (!value(&o->sendLog)) return false;
    } else if (a == "--seed") {
      if (!value(&v) || !sim::toNumber(v, &x)) return false;
      o->seed = static_cast<unsigned>(x);
      o->seedSet = true;
    } else if (a == "--wheel-line") {
      if (!value(&v) || (v != "dtr" && v != "rts")) return false;
      // Kept as the modem bit itself, the form in which runWheel() passes it to
      // sim::setModemLine().
      o->wheelLine = v == "dtr" ? TIOCM_DTR : TIOCM_RTS;
    } else if (a == "--pulse-ms") {
      if (!value(&v) || !sim::toNumber(v, &x) || x <= 0) return false;
      o->pulseSec = x / 1000.0;
    } else {
      say("unknown option %s", a.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Fills one Instrument from the options and gives sim::runDevice() callbacks that share it. Script
// commands and keys change its fields; the step callback ends timed presses and silences, runs the
// wheel, sends the line when it is due and returns the time of the next event. in and nextSend are
// captured by reference and must outlive the run.
int main(int argc, char** argv) {
  sim::setProgramName(kName);
  Options o;
  if (!parseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "Try '%s --help'.\n", kName);
    return 2;
  }
  Instrument in;
  if (!sim::findFamily(o.family, &in.state.family, &in.state.jd)) {
    say("unknown family %s; one of %s", o.family.c_str(), sim::familyNames().c_str());
    return 2;
  }
  // The start range has to be one the family offers: the JD variants begin at 1000 and have no
  // 100.
  in.state.range = in.state.jd ? 1000 : 100;
  // The KV70's quadrature comes in larger units: the same ground fills as
  // much of its field as a conductivity does of the others'.
  if (in.state.family == sim::Family::KV70) in.cond = 250.0;
  in.rate = o.rate;
  in.eol = o.eol;
  in.wheelLine = o.wheelLine;
  in.pulseSec = o.pulseSec;
  // Giving a seed repeats the sequence of random draws; the swell depends on time, so the values
  // still vary a little with the moments of sending.
  in.rng.seed(o.seedSet ? o.seed : static_cast<unsigned>(time(nullptr)));

  FILE* sendLog = nullptr;
  if (!o.sendLog.empty() && !(sendLog = std::fopen(o.sendLog.c_str(), "w"))) {
    say("%s: cannot be written", o.sendLog.c_str());
    return 2;
  }
  // The instrument starts sending at once; its ground starts now.
  in.t0 = sim::now();
  double nextSend = in.t0;
  sim::Device d;
  d.state = [&] { return stateText(in); };
  d.script = [&](sim::Script& script, bool reader, double t) { runScript(in, script, reader, t); };
  d.quit = [&] { return in.quit; };
  d.step = [&](sim::Link& link, double t, const char** why) {
    // Expired presses and silences are cleared before the line is built, so a line due at that
    // very moment no longer carries the trigger bit.
    if (in.triggerUntil != 0 && t >= in.triggerUntil) {
      in.triggerHeld = false;
      in.triggerUntil = 0;
    }
    if (in.silentUntil != 0 && t >= in.silentUntil) {
      in.silent = false;
      in.silentUntil = 0;
    }
    // Runs on every step, whether or not a line is due and even in silence, because pulses have
    // their own timing.
    const double wheelNext = runWheel(in, link, t);
    if (t >= nextSend) {
      // Built even when silent, so the profile walks on, and a marker or garbled line asked for
      // during a silence is used up by a line that is not sent.
      const std::string line = nextLine(in, t);
      if (!in.silent) {
        if (o.run.verbose)
          say("%s %s", link.readerPresent ? "sent" : "unheard", shown(line).c_str());
        timespec ts;
        // Read before the bytes go out, because the log gives the moment sending began; the entry
        // itself is written only after it worked and only if someone had the port open.
        clock_gettime(CLOCK_REALTIME, &ts);
        if (!sim::sendBytes(link, line)) {
          *why = "the device is gone";
          return -1.0;
        }
        if (sendLog && link.readerPresent) {
          std::string text = line;
          while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
          // Passed through shown() so that a status byte above 0x7E is logged as text, such as
          // <C5>, and each entry stays one readable line.
          std::fprintf(sendLog, "%.6f %s\n", ts.tv_sec + ts.tv_nsec / 1e9, shown(text).c_str());
          std::fflush(sendLog);
        }
      }
      // Counted from the planned time and not from t, so small delays do not add up: at 10 a
      // second, a line due at 5.00 but sent at 5.03 is followed by one at 5.10.
      nextSend += 1.0 / in.rate;
      if (nextSend < t) nextSend = t + 1.0 / in.rate;  // after a stall, no burst
    }
    double wake = std::min(nextSend, wheelNext);
    // Without these two the step might run only when the next line is due, and a press or silence
    // would show as active in the state text for too long.
    if (in.triggerUntil != 0) wake = std::min(wake, in.triggerUntil);
    if (in.silentUntil != 0) wake = std::min(wake, in.silentUntil);
    return wake;
  };
  // Bytes sent to an instrument go nowhere, but are taken off the line.
  d.received = [](std::string& received) { received.clear(); };
  d.key = [&](int k, double t) { key(in, k, t); };
  d.finish = [&](sim::Link& link) {
    std::string err;
    // Ending in the middle of a pulse would otherwise leave the line raised. An error is ignored,
    // as nothing more can be done about it at this point.
    if (in.pulseHigh) sim::setModemLine(link, in.wheelLine, false, &err);
  };
  return sim::runDevice(o.run, d);
}

// What the two device simulators share: the serial link they talk on (a
// pseudo-terminal of their own or a real serial device), the stop signals,
// the process they live beside, their own keyboard and their little command
// language.  The simulators are test equipment, not the logger: they talk to
// the system directly.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace sim {

// Seconds on the monotonic clock.
double now();

// ---- the link ----

struct LineSettings {
  int baud = 9600;
  int dataBits = 8;
  char parity = 'N';  // N, E or O
  int stopBits = 1;
};
// "8N1", "7E1" ...; false when the text is no such format.
bool parseFormat(const std::string& text, LineSettings* out);
bool validBaud(int baud);

struct Link {
  int fd = -1;
  bool isPty = false;
  std::string path;  // the pty's slave, or the device
  // A pty shows whether anyone holds its other end open; a device is taken
  // to be listened to all the time.
  bool readerPresent = false;
  bool readerSeen = false;
  std::string pending;  // bytes the link could not take yet
  long dropped = 0;     // lines dropped because nobody listened or it was full
};

// Opens a new pty (device empty) or the device, raw at once, at the
// settings given.  On failure returns false with the reason in *err.
bool openLink(Link& link, const std::string& device, const LineSettings& ls, std::string* err);
void closeLink(Link& link);

enum class LinkEvent { none, readerCame, readerLeft, lost };
// Looks whether the other end of a pty is held open now; for a device,
// whether it vanished.  Call it before every send and when the link's fd
// reports something.
LinkEvent checkLink(Link& link);

// Queues a line and sends what the link takes without blocking.  While
// nobody listens (a pty nobody holds open) the line is dropped, as bytes on
// a wire nobody is connected to are lost.  False when the device was lost.
bool sendBytes(Link& link, const std::string& bytes);

// Reads what the other end sent (at most what is waiting); false when the
// device is lost.
bool receiveBytes(Link& link, std::string* out);

// Raises (on) or drops a modem control line (TIOCM_DTR or TIOCM_RTS).
// False with the reason when the device has no modem lines (a pty).
bool setModemLine(Link& link, int line, bool on, std::string* err);

// ---- stopping ----

// SIGTERM, SIGINT and SIGHUP end the simulator cleanly: they are blocked
// and only delivered inside waitEvents, which then reports a stop.
void installStopSignals();
bool stopRequested();

// Watches another process (--exit-with): the simulator ends when it does.
struct PidWatch {
  pid_t pid = 0;
  int fd = -1;  // a pidfd where the kernel has it, else -1 (polled with kill)
};
bool startPidWatch(PidWatch& w, pid_t pid, std::string* err);
bool pidGone(const PidWatch& w);

// Blocks until one of the fds is ready, a stop signal comes or timeoutSec
// passes.  fds with fd -1 are ignored.
void waitEvents(std::vector<pollfd>& fds, double timeoutSec);

// ---- the simulator's own keyboard ----

struct Keyboard {
  bool on = false;
  termios saved{};
};
// Key by key, without echo, when standard input is a terminal.
bool startKeyboard(Keyboard& k);
void stopKeyboard(Keyboard& k);
// The next key typed, or -1.
int readKey();

// ---- commands ----

// One command: its words, split at blanks.
using Command = std::vector<std::string>;
// Splits text into commands at ';' and line ends; '#' starts a comment.
std::vector<Command> parseCommands(const std::string& text);
bool readFileText(const std::string& path, std::string* out, std::string* err);
bool toNumber(const std::string& s, double* out);
// "on", "off", "1", "0", "yes", "no"
bool toSwitch(const std::string& s, bool* out);

// "wait reader": the script holds until the other end is opened.
bool waitsForReader(const Command& c);

// A script runs its commands one after the other; "wait SECONDS" holds it.
struct Script {
  std::vector<Command> commands;
  size_t next = 0;
  double resumeAt = 0;
  bool done() const { return next >= commands.size(); }
};

// Lower case copy.
std::string lower(std::string s);

// Messages for the operator on standard error, "name: text".
void setProgramName(const char* name);
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Runs the script's commands that are due at t, until it waits, ends or
// stopped() says the simulator is quitting; "wait reader" holds it while no
// reader is there.  run executes one command, false when not understood.
void runScript(Script& script, bool reader, double t, const std::function<bool()>& stopped,
               const std::function<bool(const Command&)>& run);

// Why the main loop must end now (a stop signal, the process it runs
// beside gone, the device gone, the reader gone when exitOnClose), or
// nullptr to go on.
const char* stopReason(const PidWatch& watch, Link& link, bool exitOnClose);

// ---- the runner both simulators share ----

// The options of every simulator.
struct RunOptions {
  std::string device;  // empty: a pty of its own
  LineSettings line;
  std::vector<Command> commands;  // --script and -e, in order
  pid_t exitWith = 0;
  bool exitOnClose = false;
  bool keys = true;
  bool verbose = false;
};
// One of the options every simulator takes at argv[*i] (--device, --baud,
// --script, -e, --exit-with, --exit-on-close, --no-keys, --verbose); its
// value, when it has one, moves *i on.  1 taken, 0 not one of them, -1 a
// bad value or none.
int commonOption(int argc, char** argv, int* i, RunOptions* o);

// A simulated device as the runner drives it.
struct Device {
  std::function<std::string()> state;                          // the greeting's state text
  std::function<void(Script&, bool reader, double t)> script;  // the script's commands due at t
  std::function<bool()> quit;                                  // q typed or "quit" run
  // What is due at t (timers, lines to send): the time it wants to run
  // again, or -1 with *why when the device was lost.
  std::function<double(Link&, double t, const char** why)> step;
  // What the other end sent so far: the device takes what it uses.
  std::function<void(std::string& received)> received;
  std::function<void(int key, double t)> key;  // a key of its own keyboard
  std::function<void(Link&)> finish;           // before the link closes
};
// The simulator's life: the stop signals and the process it lives beside
// watched, the link opened and its path printed alone on standard output
// (scripts read it), its keyboard, then the loop, which blocks until the
// device, the script, a key or the link wants something, until a stop.
// 0, or 1 when it could not start.
int runDevice(const RunOptions& o, Device& d);

}  // namespace sim

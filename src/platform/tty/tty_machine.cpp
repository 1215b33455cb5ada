#define NCURSES_NOMACROS
#include "platform/tty/tty_machine.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/events.h"
#include "platform/graphics.h"
#include "platform/platform_internal.h"
#include "platform/tty/cp437.h"
#include "platform/tty/inhibit.h"
#include "platform/tty/net_serial.h"
#include "platform/tty/serial_tty.h"
#include "platform/tty/render.h"
#include "platform/tty/screen_writer.h"
#include "platform/tty/tty_system.h"

namespace tty {

namespace {

// ---- State the signal handlers may touch (async-signal-safe only) ----

volatile sig_atomic_t gTermSignal = 0;
volatile sig_atomic_t gSnapshotWanted = 0;
volatile sig_atomic_t gWinch = 0;      // the terminal changed its size
volatile sig_atomic_t gContinued = 0;  // back from a suspend: the screen is gone
int gWakePipe[2] = {-1, -1};

volatile sig_atomic_t gCrashArmed = 0;
termios gSavedTermios;
char gResetBytes[256];
size_t gResetLength = 0;
alignas(16) char gAltStack[64 * 1024];

// Ctrl+\ (SIGQUIT) ends the program as Ctrl+C does, and so do the other
// signals whose default is to terminate (SIGUSR1, SIGALRM from a stray
// kill or a wrapper's timeout): left to their default they would kill the
// logger with the terminal still in the program's modes.  SIGUSR2 asks for
// a snapshot of the screen instead (snap0001.png ... in the current
// directory) and the program goes on.
const int kTermSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kTermCount = sizeof kTermSignals / sizeof kTermSignals[0];
constexpr size_t kCrashCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
struct sigaction gOldTerm[kTermCount];
struct sigaction gOldCrash[kCrashCount];
struct sigaction gOldWinch;
struct sigaction gOldTstp;  // ncurses' suspend handler, which does the work
char gLeaveBytes[64];       // plain attributes and the normal cursor, for the shell
size_t gLeaveLength = 0;
struct sigaction gOldUsr2;
struct sigaction gOldXfsz;

TtyMachine* gLive = nullptr;
bool gAtexitRegistered = false;

void onTermSignal(int sig) {
  int saved = errno;
  if (gTermSignal == 0) gTermSignal = sig;
  if (gWakePipe[1] >= 0) {
    ssize_t r = ::write(gWakePipe[1], "s", 1);
    (void)r;  // a full pipe already wakes the wait
  }
  errno = saved;
}

void onSnapshotSignal(int) {
  int saved = errno;
  gSnapshotWanted = 1;
  if (gWakePipe[1] >= 0) {
    ssize_t r = ::write(gWakePipe[1], "p", 1);
    (void)r;
  }
  errno = saved;
}

// A resize handled after the wait looked for keys but before it reached
// poll() would go unnoticed until the next key: wake the wait as a stop
// request does.  The machine reads the new size itself; ncurses, which
// only reads keys here, is not told (it would repaint its own idea of the
// screen over ours).
void onWinch(int) {
  int saved = errno;
  gWinch = 1;
  if (gWakePipe[1] >= 0) {
    ssize_t r = ::write(gWakePipe[1], "w", 1);
    (void)r;
  }
  errno = saved;
}

// Ctrl+Z: ncurses gives the terminal back and stops the process; the
// cursor and attributes the screen writer left go back to normal first.
// Once resumed, the screen is drawn again from nothing.
void onSuspend(int sig) {
  int saved = errno;
  if (gLeaveLength > 0) {
    ssize_t r = ::write(STDOUT_FILENO, gLeaveBytes, gLeaveLength);
    (void)r;
  }
  errno = saved;
  gOldTstp.sa_handler(sig);  // returns when the process is continued
  saved = errno;
  gContinued = 1;
  if (gWakePipe[1] >= 0) {
    ssize_t r = ::write(gWakePipe[1], "c", 1);
    (void)r;
  }
  errno = saved;
}

void onCrash(int sig) {
  if (gCrashArmed) {
    gCrashArmed = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    ssize_t r = ::write(STDOUT_FILENO, gResetBytes, gResetLength);
    (void)r;
  }
  // SA_RESETHAND put the default action back: the re-raised signal kills
  // the process (and dumps core) as if we had never caught it.
  raise(sig);
}

// Leaving the program by exit() with the terminal still ours.
void atExitRestore() {
  if (gLive != nullptr && !isendwin()) {
    ssize_t r = ::write(STDOUT_FILENO, gLeaveBytes, gLeaveLength);
    (void)r;
    endwin();
  }
}

bool hasCapability(const char* name) {
  const char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0';
}

void appendCapability(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s);
  if (gResetLength + n > sizeof gResetBytes) return;
  std::memcpy(gResetBytes + gResetLength, s, n);
  gResetLength += n;
}

}  // namespace

TtyMachine::TtyMachine() {
  if (gLive != nullptr) throw std::runtime_error("the terminal is already in use");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("standard input and output must be a terminal");
  // Without a terminal type nothing says how to draw on this terminal.
  const char* termType = std::getenv("TERM");
  if (termType == nullptr || *termType == '\0')
    throw std::runtime_error(
        "TERM is not set: the terminal type is needed to draw the screens (for example "
        "TERM=xterm-256color)");
  if (tcgetattr(STDIN_FILENO, &gSavedTermios) != 0)
    throw std::runtime_error(std::string("cannot read the terminal modes: ") + std::strerror(errno));
  if (pipe2(gWakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));

  // Our handlers go in before ncurses starts, so it leaves SIGINT and
  // SIGTERM to us (it takes only signals still at their default).  A
  // hang-up or interrupt the parent chose to ignore stays ignored.
  gTermSignal = 0;
  for (size_t i = 0; i < kTermCount; ++i) {
    struct sigaction sa {};
    sa.sa_handler = onTermSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(kTermSignals[i], nullptr, &gOldTerm[i]);
    if (kTermSignals[i] != SIGTERM && gOldTerm[i].sa_handler == SIG_IGN) continue;
    sigaction(kTermSignals[i], &sa, nullptr);
  }

  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  screen_ = newterm(nullptr, stdout, stdin);
  // A terminal that cannot put the cursor anywhere (TERM=dumb, an editor's
  // shell buffer) would show every screen as one garbled line.
  const char* cup = screen_ != nullptr ? tigetstr("cup") : nullptr;
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    const bool known = screen_ != nullptr;
    if (known) {
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
      tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    }
    for (size_t i = 0; i < kTermCount; ++i) sigaction(kTermSignals[i], &gOldTerm[i], nullptr);
    ::close(gWakePipe[0]);
    ::close(gWakePipe[1]);
    gWakePipe[0] = gWakePipe[1] = -1;
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal type \"") + (term ? term : "") +
                             (known ? "\": it cannot position the cursor" : "\""));
  }
  set_term(screen_);
  cbreak();  // keys one by one, but Ctrl+C still raises SIGINT
  noecho();
  nonl();
  // No XON/XOFF flow control: Ctrl+S would freeze the screen, and soon the
  // whole program in its next write, until Ctrl+Q.  On the field computer
  // both are keys like any other.
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();  // the modes ncurses puts back after a suspend
  }
  // Until its screen has once been left and resumed, ncurses writes out
  // what it holds at every cursor movement: a changed reading was three
  // writes to the terminal instead of one.  Leave and resume it now, before
  // anything is drawn and before the keypad goes into its mode.
  // ncurses reads the keys; the screen writer draws.  ncurses' window is
  // left untouched from here on, so reading a key never makes it repaint
  // (or move the cursor) over what the writer drew.
  leaveok(stdscr, TRUE);
  wnoutrefresh(stdscr);
  endwin();
  doupdate();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);  // a lone Esc must not wait a second
  // No look for typed keys in the middle of every screen update: that was
  // two system calls a draw, and an update it cut short would stay half
  // drawn until the screen next changed.
  typeahead(-1);
  // Sequences this terminal's description lacks (xterm's Alt+F1 under
  // TERM=screen ...) become keys of their own.
  for (size_t i = 0; i < kRawSequenceCount; ++i)
    if (key_defined(kRawSequences[i].bytes) == 0) define_key(kRawSequences[i].bytes, kRawKeyBase + static_cast<int>(i));

  // What the crash handler writes to give the terminal back: leave the
  // alternate screen, normal keypad, visible cursor, plain attributes.
  gResetLength = 0;
  appendCapability("rmcup");
  appendCapability("rmkx");
  appendCapability("cnorm");
  appendCapability("sgr0");

  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  sigaltstack(&ss, nullptr);  // a stack overflow must still reach the handler
  for (size_t i = 0; i < kCrashCount; ++i) {
    struct sigaction sa {};
    sa.sa_handler = onCrash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigaction(kCrashSignals[i], &sa, &gOldCrash[i]);
  }
  gCrashArmed = 1;
  writer_ = std::make_unique<ScreenWriter>(loadTermCaps());
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned char ch = static_cast<unsigned char>(i);
    glyphCell_[i] = utf8_ ? static_cast<TermCell>(kCp437[ch]) : static_cast<TermCell>(asciiFallback(ch));
    const CellStyle st = cellStyle(i);
    attrCell_[i] = (st.reverse ? kAttrReverse : 0) | (st.bold ? kAttrBold : 0) | (st.hidden ? kHiddenCell : 0);
  }
  {
    const std::string leave = writer_->leaveBytes();
    gLeaveLength = std::min(leave.size(), sizeof gLeaveBytes);
    std::memcpy(gLeaveBytes, leave.data(), gLeaveLength);
  }
  gWinch = 0;
  gContinued = 0;
  struct sigaction winch {};
  winch.sa_handler = onWinch;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &gOldWinch);
  readTerminalSize();
  // ncurses' suspend handler, when it took Ctrl+Z, stays in place for good
  // (it is not set again around each screen update: the writer does not
  // go through ncurses), with ours in front of it.
  sigaction(SIGTSTP, nullptr, &gOldTstp);
  if (gOldTstp.sa_handler != SIG_DFL && gOldTstp.sa_handler != SIG_IGN) {
    struct sigaction tstp {};
    tstp.sa_handler = onSuspend;
    sigemptyset(&tstp.sa_mask);
    tstp.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &tstp, nullptr);
  }
  gSnapshotWanted = 0;
  struct sigaction snap {};
  snap.sa_handler = onSnapshotSignal;
  sigemptyset(&snap.sa_mask);
  sigaction(SIGUSR2, &snap, &gOldUsr2);
  // A write past a file-size limit then fails as on a full disk, which the
  // program reports, instead of killing it with the terminal still ours.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &gOldXfsz);
  if (!gAtexitRegistered) {
    std::atexit(atExitRestore);
    gAtexitRegistered = true;
  }
  const char* ro = std::getenv("LOGGER_CLOCK_READONLY");
  clockReadOnly_ = ro != nullptr && *ro != '\0';
  gLive = this;
  startMs_ = monotonicNowMs();
}

namespace {

// While a run is open the suspend key (Ctrl+Z) is a key like any other:
// job control would stop the recording, and the devices' simulators in the
// same process group with it, and readings would be lost.  Ctrl+C and the
// other stop requests stay signals.
bool gSuspendKeyOff = false;
cc_t gSuspendKey = 0;

void suspendKeyOff(bool off) {
  if (off == gSuspendKeyOff) return;
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  if (off) {
    gSuspendKey = t.c_cc[VSUSP];
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
  } else {
    t.c_cc[VSUSP] = gSuspendKey;
  }
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return;
  gSuspendKeyOff = off;
  def_prog_mode();  // what ncurses puts back after leaving its screen
}

}  // namespace

TtyMachine::~TtyMachine() {
  closeAllPorts();  // no port outlives the machine it was opened on
  releaseSleepInhibitor(sleepInhibitor_);
  sleepInhibitor_ = -1;
  gSuspendKeyOff = false;  // the saved modes below bring the key back
  gCrashArmed = 0;
  if (gOldTstp.sa_handler != SIG_DFL && gOldTstp.sa_handler != SIG_IGN) sigaction(SIGTSTP, &gOldTstp, nullptr);
  {
    const std::string leave = writer_->leaveBytes();
    ssize_t r = ::write(STDOUT_FILENO, leave.data(), leave.size());
    (void)r;
  }
  endwin();
  tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  // Without an alternate screen (the Linux text console, a VT100) the last
  // menu would stay under the shell's prompt: clear the screen on leaving,
  // as the program always did, with the cursor at the top.
  if (!hasCapability("smcup")) {
    const char* clear = tigetstr("clear");
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) {
      putp(clear);
      std::fflush(stdout);
    }
  }
  sigaction(SIGWINCH, &gOldWinch, nullptr);
  sigaction(SIGUSR2, &gOldUsr2, nullptr);
  sigaction(SIGXFSZ, &gOldXfsz, nullptr);
  delscreen(screen_);
  for (size_t i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &gOldCrash[i], nullptr);
  for (size_t i = 0; i < kTermCount; ++i) sigaction(kTermSignals[i], &gOldTerm[i], nullptr);
  ::close(gWakePipe[0]);
  ::close(gWakePipe[1]);
  gWakePipe[0] = gWakePipe[1] = -1;
  gLive = nullptr;
}

// ---- Clock, disk, battery ----

int64_t TtyMachine::monotonicMs() { return monotonicNowMs() - startMs_; }
int64_t TtyMachine::wallMicros() { return realtimeMicros(); }
int TtyMachine::localOffsetSeconds(int64_t wallMicros) { return localOffsetAt(wallMicros); }
int TtyMachine::setWallMicros(int64_t wallMicros) {
  // End-to-end tests run as root; with LOGGER_CLOCK_READONLY set the logger
  // behaves as for an ordinary user and keeps its own clock offset instead
  // of moving the machine's clock.
  if (clockReadOnly_) return EPERM;
  return setRealtimeMicros(wallMicros);
}
uint64_t TtyMachine::freeBytes(const char* path) { return diskFreeBytes(path); }
uint64_t TtyMachine::totalBytes(const char* path) { return diskTotalBytes(path); }
std::optional<double> TtyMachine::batteryVolts() { return tty::batteryVolts(); }
std::string TtyMachine::stateDir() { return userStateDir(); }

// ---- Sound ----

void TtyMachine::bell() { beep(); }

void TtyMachine::tone(unsigned hz) {
  // The terminal has one sound, the bell: a tone starting rings it once.
  if (hz > 0 && !toneOn_) beep();
  toneOn_ = hz > 0;
}

void TtyMachine::shortTone(unsigned hz, unsigned ms) {
  // On a Linux virtual console the kernel plays the tone itself for ms and
  // returns at once; elsewhere (a pty, over SSH) the bell is the sound.
  if (hz >= 20 && hz <= 20000 && ms > 0 && ms < 0x10000) {
    const unsigned long count = 1193182UL / hz;
    if (ioctl(STDOUT_FILENO, KDMKTONE, (static_cast<unsigned long>(ms) << 16) | count) == 0) return;
  }
  beep();
}

void TtyMachine::holdSleep(bool hold) {
  suspendKeyOff(hold);
  if (hold) {
    if (sleepInhibitor_ < 0)
      sleepInhibitor_ = takeSleepInhibitor("field logger", "A survey is being logged");
  } else {
    releaseSleepInhibitor(sleepInhibitor_);
    sleepInhibitor_ = -1;
  }
}

// ---- Screen ----

void TtyMachine::present(const ScreenView& s) {
  size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
  bool changed = forceRedraw_ || !haveScreen_ || s.width != width_ || s.height != height_ ||
                 s.cursorX != cursorX_ || s.cursorY != cursorY_ || s.cursorType != cursorType_ ||
                 winCols_ != termCols_ || winLines_ != termLines_ ||
                 graphicsActive() != graphic_ || (graphic_ && graphVersion() != graphVersion_) ||
                 (noteUntilMs_ >= 0 && monotonicMs() >= noteUntilMs_) ||
                 std::memcmp(cells_.data(), s.cells, n * sizeof(uint16_t)) != 0;
  if (!changed) return;
  if (noteUntilMs_ >= 0 && monotonicMs() >= noteUntilMs_) {
    note_.clear();
    noteUntilMs_ = -1;
  }
  cells_.assign(s.cells, s.cells + n);
  width_ = s.width;
  height_ = s.height;
  cursorX_ = s.cursorX;
  cursorY_ = s.cursorY;
  cursorType_ = s.cursorType;
  haveScreen_ = true;
  draw();
}

// A row of console cells as the terminal shows them: the glyph of each
// character and the video mode of each attribute looked up in tables.
void TtyMachine::textRow(int r, TermCell* out) const {
  const uint16_t* in = &cells_[static_cast<size_t>(r) * static_cast<size_t>(width_)];
  for (int c = 0; c < width_; ++c) {
    const TermCell mode = attrCell_[in[c] >> 8];
    out[c] = mode & kHiddenCell ? (mode & ~kHiddenCell) | kBlankCell : mode | glyphCell_[in[c] & 0xFF];
  }
}

void TtyMachine::draw() {
  ScreenWriter& w = *writer_;
  const int oldCols = termCols_, oldLines = termLines_;
  termCols_ = winCols_;
  termLines_ = winLines_;
  const bool resized = forceRedraw_ || oldCols != termCols_ || oldLines != termLines_ ||
                       w.cols() != termCols_ || w.rows() != termLines_;
  // After a resize (or a suspend) the terminal's content is unknown: it is
  // cleared and drawn again whole.
  if (resized) w.resize(termCols_, termLines_);
  forceRedraw_ = false;
  graphic_ = graphicsActive();
  if (graphic_) graphVersion_ = graphVersion();
  PictureScale k;
  const bool picture = graphic_ && pictureScale(width_, height_, termCols_, termLines_, &k);
  const bool tooSmall = !picture && (termCols_ < width_ || termLines_ < height_);
  // Only rows that changed are built again: a live reading changes a few
  // cells (or picture rows) ten times a second.  The writer then sends
  // only the cells that differ from what the terminal shows.
  const bool whole =
      resized || tooSmall || messageShown_ ||
      (picture ? !(pictureShown_ && k.kx == shownScale_.kx && k.ky == shownScale_.ky)
               : (pictureShown_ || drawnCells_.size() != cells_.size()));
  if (whole) w.fill(kBlankCell);
  int noteRow = height_;
  if (picture) {
    drawnCells_.clear();  // the picture, not the cells, is on the terminal
    drawPicture(k, !whole);
    noteRow = height_ * k.ky;
    w.setCursor(0, 0, CURSOR_HIDDEN);  // the graphics modes have no cursor
  } else if (tooSmall) {
    drawnCells_.clear();  // the message, not the screen, is on the terminal
    // A clipped logger screen would mislead; say what is needed instead.
    std::vector<std::string> lines = wrapWords(tooSmallMessage(width_, height_, termCols_, termLines_), termCols_);
    for (int r = 0; r < static_cast<int>(lines.size()) && r < termLines_; ++r) {
      const std::string& line = lines[static_cast<size_t>(r)];
      TermCell* out = w.row(r);
      for (size_t c = 0; c < line.size() && c < static_cast<size_t>(termCols_); ++c)
        out[c] = static_cast<unsigned char>(line[c]);
    }
    w.setCursor(0, 0, CURSOR_HIDDEN);
  } else {
    for (int r = 0; r < height_; ++r) {
      const size_t at = static_cast<size_t>(r) * width_;
      if (!whole && std::memcmp(&cells_[at], &drawnCells_[at], width_ * sizeof(uint16_t)) == 0)
        continue;
      textRow(r, w.row(r));
    }
    drawnCells_ = cells_;
    const bool visible = cursorType_ != 0 && cursorX_ >= 1 && cursorX_ <= width_ && cursorY_ >= 1 && cursorY_ <= height_;
    // A solid block for the insert-style cursor, else the normal one.
    w.setCursor(cursorX_ - 1, cursorY_ - 1, !visible ? CURSOR_HIDDEN : cursorType_ == 1 ? CURSOR_BLOCK : CURSOR_NORMAL);
  }
  messageShown_ = tooSmall;
  pictureShown_ = picture;
  shownScale_ = k;
  if (noteRow < termLines_ && (!note_.empty() || noteShown_)) {
    TermCell* out = w.row(noteRow);
    for (int c = 0; c < termCols_; ++c) {
      const unsigned char b = static_cast<size_t>(c) < note_.size() ? static_cast<unsigned char>(note_[static_cast<size_t>(c)]) : ' ';
      out[c] = b >= 0x20 && b < 0x7F ? b : '?';
    }
  }
  noteShown_ = !note_.empty();
  w.flush(STDOUT_FILENO);
}

void TtyMachine::drawPicture(const PictureScale& k, bool incremental) {
  const PictureSource src{graphFramebuffer(), graphWidth(), graphHeight(), getmaxcolor(), cells_.data(),
                          width_,             height_,      &graphTextMarks(), graphVersion(), graphRowVersions()};
  std::swap(picture_, shownPicture_);
  composePicture(src, k, picture_);
  const int cols = width_ * k.kx, rows = height_ * k.ky;
  if (shownPicture_.size() != picture_.size()) incremental = false;
  for (int r = 0; r < rows; ++r) {
    const size_t at = static_cast<size_t>(r) * cols;
    if (incremental && std::equal(picture_.begin() + static_cast<long>(at),
                                  picture_.begin() + static_cast<long>(at + cols),
                                  shownPicture_.begin() + static_cast<long>(at)))
      continue;
    TermCell* out = writer_->row(r);
    for (int c = 0; c < cols; ++c) {
      const PictureCell& pc = picture_[at + static_cast<size_t>(c)];
      TermCell cell = kBlankCell;
      if (pc.text)
        cell = utf8_ ? static_cast<TermCell>(kCp437[pc.value]) : static_cast<TermCell>(asciiFallback(pc.value));
      else if (pc.value != 0)
        cell = utf8_ ? 0x2800 + pc.value : static_cast<TermCell>('.');
      out[c] = cell;
    }
  }
}

void TtyMachine::takeSnapshot() {
  gSnapshotWanted = 0;
  takeScreenSnapshot();
}

void TtyMachine::showNote(const std::string& text) {
  note_ = text;
  noteUntilMs_ = monotonicMs() + 3000;
  if (haveScreen_) draw();
}

// ---- Keys and waiting ----

void TtyMachine::checkTermination() {
  if (gTermSignal != 0) throw TerminationRequested{gTermSignal};
  if (gSnapshotWanted) takeSnapshot();
}

void TtyMachine::drainTerminal() {
  // Asking ncurses is a system call each time; what it would find, the
  // wait's poll() saw.  A key typed since then is found by the next wait at
  // once, or here when nobody has looked for a while.
  if (gWinch || gContinued) {
    // A new size, or back from a suspend with the shell's screen showing.
    if (gWinch) readTerminalSize();
    gWinch = 0;
    gContinued = 0;
    forceRedraw_ = true;
    if (haveScreen_) draw();
  }
  const int64_t now = monotonicMs();
  if (!keysMayWait_ && now - lastKeyLookMs_ < kKeyLookAgainMs) return;
  keysMayWait_ = false;
  lastKeyLookMs_ = now;
  // Byte by byte: the key decoder reads UTF-8 itself, so that a malformed
  // sequence is refused whole rather than read as letters of another set.
  for (;;) {
    const int r = wgetch(stdscr);
    if (r == ERR) break;
    if (r == KEY_RESIZE) continue;  // the machine follows resizes itself
    pending_.push_back(TermKey{r > 0xFF, r});
  }
  if (!pending_.empty()) emptyWakeups_ = 0;
}

bool TtyMachine::screenHidden() const {
  return haveScreen_ && (winCols_ < width_ || winLines_ < height_);
}

void TtyMachine::readTerminalSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    winCols_ = ws.ws_col;
    winLines_ = ws.ws_row;
  } else {
    // No size from the kernel (a serial line): the terminfo entry's, or
    // LINES and COLUMNS, as ncurses found them.
    winCols_ = getmaxx(stdscr);
    winLines_ = getmaxy(stdscr);
  }
}

void TtyMachine::pollKeys(std::vector<int>& queue) {
  checkTermination();
  drainTerminal();
  if (!pending_.empty() && screenHidden()) {
    // "Terminal too small" is all the operator sees: a key acted on now
    // would open a menu or end the program unseen.  It rings instead.
    pending_.clear();
    partial_.clear();
    beep();
  }
  if (!partial_.empty()) {
    pending_.insert(pending_.begin(), partial_.begin(), partial_.end());
    partial_.clear();
  }
  int refused = 0;
  const size_t used = decodeKeys(pending_, queue, utf8_, &refused);
  partial_.assign(pending_.begin() + static_cast<long>(used), pending_.end());
  pending_.clear();
  // A character the screens cannot hold rings, as a refused key does.
  if (refused > 0) beep();
}

bool TtyMachine::wait(int64_t deadlineMs, unsigned wakeOn) {
  const bool onSource = (wakeOn & EV_SOURCE) != 0;
  bool traffic = false;
  for (;;) {
    checkTermination();
    drainTerminal();
    if (!pending_.empty()) return traffic;

    // The poll ends at the caller's deadline or the earliest wake-up a
    // source asked for (a polled modem line, an output queue draining).
    const int64_t now = monotonicMs();
    int64_t until = deadlineMs;
    if (noteUntilMs_ >= 0 && (until < 0 || noteUntilMs_ < until)) until = noteUntilMs_;
    for (EventSource* s : sources()) {
      const int64_t a = s->error() == SOURCE_OK ? s->wakeAt() : -1;
      if (a >= 0 && (until < 0 || a < until)) until = a;
    }
    int64_t timeoutUs = -1;
    if (until >= 0) {
      const int64_t left = until - now;
      timeoutUs = left <= 0 ? 0 : left * 1000;
    }
    bool fine = false;  // a source asked for a wake-up finer than a millisecond
    // An output queue's fine wake-ups are for a wait that ends on traffic;
    // a wait for keys or the deadline sleeps through them (poll() reports
    // a device that takes more bytes).
    for (EventSource* s : sources()) {
      const int64_t in = onSource && s->error() == SOURCE_OK ? s->wakeInUs() : -1;
      if (in < 0) continue;
      fine = true;
      if (timeoutUs < 0 || in < timeoutUs) timeoutUs = in;
    }

    // Kept from one wait to the next: a wait is ten times a second.
    std::vector<pollfd>& fds = pollFds_;
    std::vector<EventSource*>& owners = pollOwners_;
    fds.clear();
    owners.clear();
    fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
    fds.push_back(pollfd{gWakePipe[0], POLLIN, 0});
    for (EventSource* s : sources()) {
      const int fd = s->error() == SOURCE_OK ? s->pollFd() : -1;
      if (fd < 0) continue;
      fds.push_back(pollfd{fd, static_cast<short>(POLLIN | (s->wantsWrite() ? POLLOUT : 0)), 0});
      owners.push_back(s);
    }
    timespec ts{};
    if (timeoutUs >= 0) {
      ts.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
      ts.tv_nsec = static_cast<long>(timeoutUs % 1000000) * 1000;
    }
    const int n = ::ppoll(fds.data(), fds.size(), timeoutUs >= 0 ? &ts : nullptr, nullptr);
    const int pollErrno = errno;
    if (n >= 0) {
      constexpr short kInput = POLLIN | POLLHUP | POLLERR | POLLNVAL;
      if (fds[0].revents & kInput) keysMayWait_ = true;
      lastKeyLookMs_ = monotonicMs();
      for (size_t i = 0; i < owners.size(); ++i)
        if (isRegistered(owners[i]))
          owners[i]->polled((fds[i + 2].revents & kInput) != 0, (fds[i + 2].revents & POLLOUT) != 0);
    } else {
      keysMayWait_ = true;  // a signal: a resize or a return from a suspend to look at
    }
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (::read(gWakePipe[0], buf, sizeof buf) > 0) {
      }
    }
    checkTermination();
    if (noteUntilMs_ >= 0 && monotonicMs() >= noteUntilMs_) {
      note_.clear();
      noteUntilMs_ = -1;
      if (haveScreen_) draw();
    }
    if (n < 0 && pollErrno != EINTR) {
      // Nothing sensible to poll; a wait that cannot block must not spin.
      throw std::runtime_error(std::string("poll: ") + std::strerror(pollErrno));
    }

    // Every source whose descriptor spoke or whose wake-up came is pumped.
    // A descriptor that hung up or failed and was not recognised as such by
    // its source is put in error here: poll() would report it for ever.
    const int64_t after = monotonicMs();
    bool happened = false;
    for (size_t i = 0; i < owners.size(); ++i) {
      const short ev = n > 0 ? fds[i + 2].revents : 0;
      EventSource* s = owners[i];
      if (ev == 0 || !isRegistered(s)) continue;
      if (s->pump()) happened = true;
      if (s->error() == SOURCE_OK && (ev & (POLLHUP | POLLERR | POLLNVAL))) {
        if (ev & POLLNVAL)
          s->fail(SOURCE_BAD_FD, EBADF);
        else if (ev & POLLHUP)
          s->fail(SOURCE_HANGUP, EIO);
        else
          s->fail(SOURCE_IO_ERROR, EIO);
      }
    }
    std::vector<EventSource*>& list = pollSources_;
    list.assign(sources().begin(), sources().end());
    for (EventSource* s : list) {
      if (!isRegistered(s) || s->error() != SOURCE_OK) continue;
      const int64_t a = s->wakeAt();
      if (((a >= 0 && a <= after) || (fine && s->wakeInUs() >= 0)) && s->pump()) happened = true;
    }
    if (happened) traffic = true;

    const short in = n > 0 ? fds[0].revents : 0;
    if (in & (POLLHUP | POLLERR | POLLNVAL)) throw TerminationRequested{SIGHUP};
    if (in & POLLIN) {
      drainTerminal();
      int avail = 0;
      if (pending_.empty() && ioctl(STDIN_FILENO, FIONREAD, &avail) == 0 && avail == 0) {
        // Readable yet empty, again and again: the terminal has gone away
        // without telling us.  Waiting on would spin.
        if (++emptyWakeups_ >= 3) throw TerminationRequested{SIGHUP};
      }
      if (!pending_.empty()) return traffic;
    }
    if (n < 0 || (fds[1].revents & POLLIN)) {
      // Interrupted (SIGWINCH, most likely: the screen is drawn again at
      // its new size) or woken by a signal handler: let the caller look.
      keysMayWait_ = true;
      drainTerminal();
      return traffic;
    }
    if (happened && onSource) return traffic;
    if (deadlineMs >= 0 && after >= deadlineMs) return traffic;
  }
}

SerialDevice* TtyMachine::openSerial(int port, const char* path, int* sysErrno) {
  if (isNetPath(path)) return openNetSerial(port, path, sysErrno);
  return openTtySerial(port, path, sysErrno);
}

}  // namespace tty

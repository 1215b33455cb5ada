// The real machine: the user's terminal (keys through ncursesw, the screen
// through a writer of our own), the system clock, the disk, the battery in
// sysfs.
//
// One TtyMachine owns the terminal from construction to destruction.  While
// it lives, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1/2 and SIGALRM do not
// kill the process: they make the next wait (or key poll) throw
// TerminationRequested, so the program can close its data file and the
// destructor can give the terminal back.  A
// crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) still kills it, but only
// after the terminal modes have been put back.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/tty/keys.h"
#include "platform/tty/picture.h"
#include "platform/tty/screen_writer.h"

struct screen;  // ncurses' SCREEN

namespace tty {

class TtyMachine : public Machine {
 public:
  // Takes over the terminal on standard input and output.  Throws
  // std::runtime_error when it cannot (unknown TERM, not a terminal).
  TtyMachine();
  ~TtyMachine() override;
  TtyMachine(const TtyMachine&) = delete;
  TtyMachine& operator=(const TtyMachine&) = delete;

  int64_t monotonicMs() override;
  int64_t wallMicros() override;
  int localOffsetSeconds(int64_t wallMicros) override;
  int setWallMicros(int64_t wallMicros) override;

  void present(const ScreenView& screen) override;
  void pollKeys(std::vector<int>& queue) override;
  bool wait(int64_t deadlineMs, unsigned wakeOn) override;
  SerialDevice* openSerial(int port, const char* path, int* sysErrno) override;

  void bell() override;
  void tone(unsigned hz) override;
  void shortTone(unsigned hz, unsigned ms) override;
  void holdSleep(bool hold) override;

  uint64_t freeBytes(const char* path) override;
  uint64_t totalBytes(const char* path) override;
  std::optional<double> batteryVolts() override;
  void showNote(const std::string& text) override;
  std::string stateDir() override;

 private:
  void checkTermination();
  bool screenHidden() const;
  void drainTerminal();
  void readTerminalSize();
  void textRow(int r, TermCell* out) const;
  void draw();
  void drawPicture(const PictureScale& k, bool incremental);
  void takeSnapshot();

  screen* screen_ = nullptr;
  std::unique_ptr<ScreenWriter> writer_;  // every byte of the screen goes through it
  int winCols_ = 0, winLines_ = 0;         // the terminal's size now
  // Each character's glyph and each attribute's video mode as terminal
  // cells; kHiddenCell marks an attribute that shows no character.
  static constexpr TermCell kHiddenCell = 1u << 30;
  TermCell glyphCell_[256] = {};
  TermCell attrCell_[256] = {};
  int64_t startMs_ = 0;
  bool utf8_ = true;
  bool clockReadOnly_ = false;  // LOGGER_CLOCK_READONLY: never set the system clock

  // What was last drawn, so present() redraws only on a change.
  std::vector<uint16_t> cells_;
  std::vector<uint16_t> drawnCells_;  // what the window holds now (rows compared)
  int width_ = 0, height_ = 0;
  int cursorX_ = 0, cursorY_ = 0, cursorType_ = -1;
  int termCols_ = -1, termLines_ = -1;
  bool haveScreen_ = false;
  bool forceRedraw_ = true;

  // The graphics picture last drawn (graphics.h), and its cells.
  bool graphic_ = false;
  uint32_t graphVersion_ = 0;
  std::vector<PictureCell> picture_;
  std::vector<PictureCell> shownPicture_;  // the one before, to compare with
  bool pictureShown_ = false;
  bool messageShown_ = false;  // "Terminal too small" is on the terminal
  PictureScale shownScale_;
  // What a snapshot wrote, shown below the screen where there is room.
  std::string note_;
  int64_t noteUntilMs_ = -1;
  bool noteShown_ = false;

  std::vector<TermKey> pending_;  // read from the terminal, not yet decoded
  std::vector<TermKey> partial_;  // the first bytes of a character whose rest has not come
  // The terminal is asked for keys when the wait's poll() saw input (or a
  // signal came), or when nobody looked for kKeyLookAgainMs.
  static constexpr int64_t kKeyLookAgainMs = 100;
  bool keysMayWait_ = true;
  int64_t lastKeyLookMs_ = 0;
  // The wait's lists, kept between waits.
  std::vector<pollfd> pollFds_;
  std::vector<EventSource*> pollOwners_, pollSources_;
  int emptyWakeups_ = 0;          // stdin readable but nothing in it: a hang-up
  bool toneOn_ = false;
  int sleepInhibitor_ = -1;  // the login manager's inhibitor while a run holds it
};

}  // namespace tty

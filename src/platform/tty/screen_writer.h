// The terminal as a grid of cells, kept up to date with the fewest bytes.
//
// The machine fills the wanted frame (the whole terminal, row by row) and
// asks for an update: the writer compares it with what it last sent, and
// builds one string with only the changed cells, the cheapest cursor move
// to each (absolute, relative, or writing over unchanged cells), a row's
// cells moved sideways by deleting or inserting characters where a picture
// scrolls (a strip chart moves a column a reading), the video
// attributes they need, and the cursor where the program has it.  The
// string goes out in one write().  A live reading changes a handful of
// cells; this is what it costs on the terminal and in the CPU.
//
// The writer knows the terminal only through the capability strings of
// its terminfo entry (TermCaps), so it can be driven and checked without a
// terminal at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tty {

// A terminal cell: the Unicode code point in the low 21 bits, the video
// attributes above.
using TermCell = uint32_t;
constexpr TermCell kGlyphMask = 0x1FFFFF;
constexpr TermCell kAttrReverse = 1u << 24;
constexpr TermCell kAttrBold = 1u << 25;
constexpr TermCell kAttrMask = kAttrReverse | kAttrBold;
constexpr TermCell kBlankCell = U' ';

// What the terminal can do, as its terminfo entry says.  An empty string:
// the terminal lacks it.  cup, hpa, vpa, cuf and cub take parameters.
struct TermCaps {
  std::string cup, hpa, vpa, cuf, cub;
  std::string cuf1, cub1, cuu1, cud1, cr, home;
  std::string clear, sgr0, rev, bold;
  std::string civis, cnorm, cvvis;
  std::string rmam, smam;  // automatic margins off and on again
  std::string dch, dch1, ich, ich1;  // delete and insert characters (the rest of the row moves)
  bool am = false;         // writing the last column wraps...
  bool xenl = false;       // ...only when the next character comes
  bool msgr = false;       // the cursor may move with attributes on
};

// The capabilities of the terminal that setupterm() (or newterm()) loaded.
TermCaps loadTermCaps();

enum CursorMode { CURSOR_HIDDEN = 0, CURSOR_NORMAL = 1, CURSOR_BLOCK = 2 };

class ScreenWriter {
 public:
  explicit ScreenWriter(TermCaps caps);

  // The terminal's size.  What it shows is then unknown: the next update
  // clears it and sends every cell that is not blank.  The wanted frame
  // becomes blank.
  void resize(int cols, int rows);
  int cols() const { return cols_; }
  int rows() const { return rows_; }

  // The wanted frame, cols() cells a row.  Only the rows asked for here
  // (or filled) since the last update are compared at the next one.
  TermCell* row(int r) {
    touched_[static_cast<size_t>(r)] = 1;
    return &want_[static_cast<size_t>(r) * static_cast<size_t>(cols_)];
  }
  const TermCell* shownRow(int r) const { return &shown_[static_cast<size_t>(r) * static_cast<size_t>(cols_)]; }
  void fill(TermCell c);

  // Where the cursor goes after the update (0-based), and how it looks.
  void setCursor(int col, int row, CursorMode mode);

  // Something else wrote to the terminal (or it was away, suspended): the
  // next update clears it and sends everything again.
  void invalidate() { valid_ = false; }

  // The bytes that bring the terminal from what it shows to the wanted
  // frame; what it shows is then the wanted frame.  Empty when nothing
  // changed.
  const std::string& update();
  // update(), written to fd in one write() (repeated only when the system
  // takes part of it).  False when the write failed.
  bool flush(int fd);

  // What gives the terminal back to the shell in the state it expects:
  // plain attributes, the normal cursor.
  std::string leaveBytes() const;

 private:
  void moveTo(int r, int c);
  void put(int r, int c);
  void putLastCell(int r, int c);
  void sendRow(int r);
  void sendShiftedRow(int r);
  void shiftRow(int r, int at, int by);
  void setAttr(TermCell a);
  void appendGlyph(TermCell cell);
  const std::string& cupAt(int r, int c);
  const std::string& paramCached(std::vector<std::string>& cache, const std::string& cap, int n);

  TermCaps caps_;
  int cols_ = 0, rows_ = 0;
  std::vector<TermCell> want_, shown_;
  std::vector<uint8_t> touched_;  // a row of want_ that may differ from shown_
  bool valid_ = false;
  int curX_ = -1, curY_ = -1;  // where the terminal's cursor is; -1: not known
  TermCell attr_ = 0;          // the attributes in force; kAttrMask + 1: not known
  int wantX_ = 0, wantY_ = 0;
  CursorMode wantMode_ = CURSOR_HIDDEN;
  int shownMode_ = -1;  // -1: not known
  std::string out_;
  // Parameterised moves, formatted once each.
  std::vector<std::string> cupCache_, hpaCache_, vpaCache_, cufCache_, cubCache_;
};

}  // namespace tty

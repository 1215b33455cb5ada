// The screen writer: the exact bytes it sends for a change, and that a
// terminal fed with them shows exactly the wanted cells, whatever came
// before.  The terminal is a small emulator of the VT100 family's cursor,
// erase, insert/delete character and attribute controls, with each kind of
// right margin a terminal may have.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/tty/screen_writer.h"

using tty::CursorMode;
using tty::ScreenWriter;
using tty::TermCaps;
using tty::TermCell;
using tty::kAttrBold;
using tty::kAttrReverse;
using tty::kBlankCell;

namespace {

// xterm's strings, as its terminfo entry has them.
TermCaps xtermCaps() {
  TermCaps c;
  // In these strings %i adds one to the parameters, because cells count from 0 and the terminal
  // counts from 1: row 2, column 4 goes out as ESC [3;5H.
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.hpa = "\x1b[%i%p1%dG";
  c.vpa = "\x1b[%i%p1%dd";
  c.cuf = "\x1b[%p1%dC";
  c.cub = "\x1b[%p1%dD";
  c.cuf1 = "\x1b[C";
  c.cub1 = "\b";
  c.cuu1 = "\x1b[A";
  c.cud1 = "\n";
  c.cr = "\r";
  c.home = "\x1b[H";
  c.clear = "\x1b[H\x1b[2J";
  c.sgr0 = "\x1b(B\x1b[m";
  c.rev = "\x1b[7m";
  c.bold = "\x1b[1m";
  c.civis = "\x1b[?25l";
  c.cnorm = "\x1b[?12l\x1b[?25h";
  // Two private modes share one sequence here, so the emulator has to look at each parameter, not
  // only the first.
  c.cvvis = "\x1b[?12;25h";
  c.rmam = "\x1b[?7l";
  c.smam = "\x1b[?7h";
  c.dch = "\x1b[%p1%dP";
  c.dch1 = "\x1b[P";
  c.ich = "\x1b[%p1%d@";
  c.am = c.xenl = c.msgr = true;
  return c;
}

// The right margins a terminal may have.
enum Margin { WRAP_LATE, WRAP_AT_ONCE, NO_WRAP };

// Describes to the writer the margin that a Vt built with the same Margin acts out; a test must
// give both the same value. am means that writing the last column wraps, xenl that the wrap waits
// for the next glyph.
TermCaps capsFor(Margin m, bool withRmam) {
  TermCaps c = xtermCaps();
  c.am = m != NO_WRAP;
  c.xenl = m == WRAP_LATE;
  if (!withRmam) c.rmam.clear(), c.smam.clear();
  return c;
}

// feed() runs each byte through a state machine: finished control sequences go to csi(), finished
// characters to print(). Both work on the cursor, the attributes and pending_, the wrap still owed
// after a glyph in the last column. Parser state lives in members, so a sequence may be split
// between two feeds.
class Vt {
 public:
  Vt(int cols, int rows, Margin m) : cols_(cols), rows_(rows), margin_(m), cells_(static_cast<size_t>(cols * rows), kBlankCell) {}

  void feed(const std::string& bytes) {
    for (unsigned char b : bytes) byte(b);
  }
  TermCell at(int r, int c) const { return cells_[static_cast<size_t>(r * cols_ + c)]; }
  int x() const { return x_; }
  int y() const { return y_; }
  bool cursorVisible() const { return cursorVisible_; }
  int scrolls() const { return scrolls_; }
  // Keeps only the low seven bits of each cell, so attributes are dropped and the result means
  // something for ASCII alone: 0x2554 would come out as 'T'.
  std::string rowText(int r) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) s += static_cast<char>(at(r, c) & 0x7F);
    return s;
  }

 private:
  void byte(unsigned char b) {
    if (state_ == ESC) {
      if (b == '[') {
        // A current parameter of -1 means no digit was seen, which keeps an omitted parameter
        // apart from a written 0.
        state_ = CSI, params_.clear(), cur_ = -1, priv_ = false;
      } else if (b == '(') {
        state_ = CHARSET;
      } else {
        state_ = GROUND;
      }
      return;
    }
    if (state_ == CHARSET) {
      state_ = GROUND;
      return;
    }
    if (state_ == CSI) {
      if (b == '?') {
        priv_ = true;
      } else if (b >= '0' && b <= '9') {
        cur_ = (cur_ < 0 ? 0 : cur_ * 10) + (b - '0');
      } else if (b == ';') {
        params_.push_back(cur_);
        cur_ = -1;
      } else {
        // The final byte also closes the last parameter. A bare ESC [m therefore still pushes one
        // entry, -1, and the 'm' case reads it as 0 and resets the attributes.
        params_.push_back(cur_);
        state_ = GROUND;
        csi(static_cast<char>(b));
      }
      return;
    }
    // The lead byte left its own bits in cp_ and the count of bytes to come in need_; each further
    // byte adds six bits. E2 95 94 gives 0x2, then 0x95, then 0x2554, which is printed.
    if (need_ > 0) {  // inside a UTF-8 sequence
      cp_ = (cp_ << 6) | (b & 0x3F);
      if (--need_ == 0) print(cp_);
      return;
    }
    if (b == 0x1B) {
      state_ = ESC;
    } else if (b == '\r') {
      // A return also cancels a wrap still owed, so the next glyph lands in column 0 of the same
      // row.
      x_ = 0, pending_ = false;
    } else if (b == '\n') {
      lineFeed();
    } else if (b == '\b') {
      if (x_ > 0) --x_;
      pending_ = false;
    } else if (b == 0x0F || b == 0x07) {
    } else if (b >= 0xF0) {
      // The lead bytes are tested from the highest down because each test has only a lower bound;
      // in another order a four-byte lead would be taken for a shorter one.
      cp_ = b & 0x07, need_ = 3;
    } else if (b >= 0xE0) {
      cp_ = b & 0x0F, need_ = 2;
    } else if (b >= 0xC0) {
      cp_ = b & 0x1F, need_ = 1;
    } else if (b >= 0x20 && b < 0x7F) {
      print(b);
    } else {
      // Other control bytes, DEL and stray continuation bytes fail the test instead of vanishing,
      // so unplanned output from the writer is noticed.
      ADD_FAILURE() << "unexpected byte " << int(b);
    }
  }
  // The default stands in for a parameter that is omitted or beyond the end of the list; a written
  // 0 is kept as 0.
  int param(size_t i, int dflt) const { return i < params_.size() && params_[i] >= 0 ? params_[i] : dflt; }
  void csi(char f) {
    // Every control sequence, an attribute change included, drops an owed wrap here; the next
    // glyph then overwrites the last column unless the cursor was moved.
    pending_ = false;
    const int n = param(0, 1);
    switch (f) {
      case 'H':
        y_ = clampRow(param(0, 1) - 1), x_ = clampCol(param(1, 1) - 1);
        break;
      case 'G': x_ = clampCol(n - 1); break;
      case 'd': y_ = clampRow(n - 1); break;
      case 'C': x_ = clampCol(x_ + n); break;
      case 'D': x_ = clampCol(x_ - n); break;
      case 'A': y_ = clampRow(y_ - n); break;
      case 'B': y_ = clampRow(y_ + n); break;
      case 'J':
        ASSERT_EQ(param(0, 0), 2) << "only a whole clear is expected";
        std::fill(cells_.begin(), cells_.end(), kBlankCell);
        break;
      case 'P':
        // Copies from left to right, so each cell is read before it is overwritten; the n columns
        // freed at the right end become blank.
        for (int c = x_; c < cols_; ++c) cell(y_, c) = c + n < cols_ ? cell(y_, c + n) : kBlankCell;
        break;
      case '@':
        // Runs from right to left for the same reason. With ten columns, the cursor in column 0
        // and n = 2, column 9 takes column 7 first, and columns 0 and 1 end up blank.
        for (int c = cols_ - 1; c >= x_; --c) cell(y_, c) = c - n >= x_ ? cell(y_, c - n) : kBlankCell;
        break;
      case 'm':
        // Parameters apply in order and attributes add up; only 0 takes them away, and it takes
        // them all.
        for (size_t i = 0; i < params_.size(); ++i) {
          const int p = params_[i] < 0 ? 0 : params_[i];
          if (p == 0) attr_ = 0;
          if (p == 1) attr_ |= kAttrBold;
          if (p == 7) attr_ |= kAttrReverse;
        }
        break;
      case 'h':
      case 'l':
        for (int p : params_) {
          if (priv_ && p == 25) cursorVisible_ = f == 'h';
          if (priv_ && p == 7) wrap_ = f == 'h';
        }
        break;
      default:
        ADD_FAILURE() << "unexpected control " << f;
    }
  }
  void print(uint32_t cp) {
    const bool wraps = margin_ != NO_WRAP && wrap_;
    // The late wrap happens here, before the new glyph is stored. If no further glyph comes, a
    // full bottom row never scrolls.
    if (pending_ && wraps) {
      x_ = 0;
      lineFeed();
    }
    pending_ = false;
    cell(y_, x_) = cp | attr_;
    // Where nothing wraps, the cursor stays in the last column and later glyphs overwrite that
    // cell.
    if (x_ + 1 < cols_) {
      ++x_;
    } else if (wraps) {
      if (margin_ == WRAP_LATE) {
        pending_ = true;
      } else {
        x_ = 0;
        // On the bottom row this scrolls the screen as soon as the last cell is written.
        lineFeed();
      }
    }
  }
  // Moves down without touching the column. On the bottom row the cursor stays, the top row is
  // lost and a blank one enters below; scrolls_ counts this so that tests can demand zero.
  void lineFeed() {
    pending_ = false;
    if (y_ + 1 < rows_) {
      ++y_;
      return;
    }
    ++scrolls_;
    cells_.erase(cells_.begin(), cells_.begin() + cols_);
    cells_.insert(cells_.end(), static_cast<size_t>(cols_), kBlankCell);
  }
  TermCell& cell(int r, int c) { return cells_[static_cast<size_t>(r * cols_ + c)]; }
  int clampRow(int r) const { return r < 0 ? 0 : r >= rows_ ? rows_ - 1 : r; }
  int clampCol(int c) const { return c < 0 ? 0 : c >= cols_ ? cols_ - 1 : c; }

  int cols_, rows_;
  Margin margin_;
  std::vector<TermCell> cells_;
  int x_ = 0, y_ = 0;
  TermCell attr_ = 0;
  bool pending_ = false, wrap_ = true, cursorVisible_ = true;
  int scrolls_ = 0;
  enum { GROUND, ESC, CSI, CHARSET } state_ = GROUND;
  std::vector<int> params_;
  int cur_ = -1;
  bool priv_ = false;
  uint32_t cp_ = 0;
  int need_ = 0;
};

// Writes into the writer's wanted frame, one cell per byte, so text should be ASCII and must fit
// in the row from column c. Nothing is sent until update().
void put(ScreenWriter& w, int r, int c, const std::string& text, TermCell attr = 0) {
  for (size_t i = 0; i < text.size(); ++i) w.row(r)[c + static_cast<int>(i)] = static_cast<unsigned char>(text[i]) | attr;
}

}  // namespace

TEST(ScreenWriter, SendsOnlyTheChangesWithTheCheapestMoves) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> before;  // rows of the screen shown
    std::vector<std::pair<int, std::string>> after;   // rows wanted
    std::string bytes;
  };
  const std::string a10 = "abcdefghij";
  // The expected bytes depend on where the cursor was left. After "   xy" it stands in column 5,
  // so reaching column 1 for the q takes four backspaces.
  const Case cases[] = {
      {"nothing changed", {}, {}, ""},
      {"one cell, on a row of its own: down from the top left", {}, {{1, "    x"}}, "\x1b[2;5Hx"},
      {"straight down: a row move", {{0, "a"}}, {{0, "a"}, {2, " b"}}, "\x1b[3db"},
      {"a short gap is written over", {}, {{1, "  a  b"}}, "\x1b[2;3Ha  b"},
      {"a long gap is skipped", {}, {{1, "a        b"}}, "\x1b[2da\x1b[8Cb"},
      {"left on the same row, by backspaces", {{1, "   xy"}}, {{1, " q xy"}}, "\b\b\b\bq"},
      {"after the right margin the place is not known: an absolute move", {{1, a10}}, {{1, "abcdefghij"}, {2, "k"}},
       "\x1b[3;1Hk"},
      {"a row moved one to the left: one character deleted", {{1, a10}}, {{1, "bcdefghijk"}},
       "\x1b[2;1H\x1b[P\x1b[9Ck"},
      {"a row moved two to the right: two inserted (from the line's start)", {{1, "abcdefgh"}}, {{1, "yzabcdefgh"}}, "\r\x1b[2@yz"},
      {"a row mostly changed, not moved: written whole", {{1, "abcdefgh"}}, {{1, "ABCDEFGH"}}, "\rABCDEFGH"},
  };
  for (const Case& k : cases) {
    ScreenWriter w(xtermCaps());
    w.resize(10, 3);
    for (const auto& r : k.before) put(w, r.first, 0, r.second);
    // Draws the before screen. Its bytes are dropped, since they include the clearing that a first
    // update sends.
    w.update();
    // From here the cursor is where writing the last row of before left it.
    w.fill(kBlankCell);
    for (const auto& r : k.after) put(w, r.first, 0, r.second);
    for (const auto& r : k.before)
      if (k.after.empty()) put(w, r.first, 0, r.second);
    EXPECT_EQ(w.update(), k.bytes) << k.name;
  }
}

TEST(ScreenWriter, AttributesGoOnOneByOneAndOffTogether) {
  ScreenWriter w(xtermCaps());
  w.resize(10, 3);
  EXPECT_EQ(w.update(), "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25l") << "the first update clears and hides the cursor";
  w.row(2)[1] = 'R' | kAttrReverse;
  EXPECT_EQ(w.update(), "\x1b[3;2H\x1b[7mR");
  w.row(2)[2] = 'B' | kAttrReverse | kAttrBold;
  // The cursor already stands in column 2 with reverse on, so neither a move nor the reverse
  // string is repeated.
  EXPECT_EQ(w.update(), "\x1b[1mB") << "bold added to reverse";
  w.row(2)[1] = 'n';
  // After the B the cursor is in column 3, two to the right of the cell. The capabilities have no
  // string that ends a single attribute, hence the full reset.
  EXPECT_EQ(w.update(), "\b\b\x1b(B\x1b[mn") << "back two, everything off";
  // A gap of reverse cells is written over only in reverse.
  w.row(0)[0] = 'x' | kAttrReverse;
  w.row(0)[1] = ' ' | kAttrReverse;
  w.row(0)[2] = 'y' | kAttrReverse;
  EXPECT_EQ(w.update(), "\x1b[H\x1b[7mx y");
}

TEST(ScreenWriter, CursorGoesWhereTheProgramHasIt) {
  ScreenWriter w(xtermCaps());
  w.resize(10, 3);
  w.update();
  w.row(0)[0] = 'z';
  w.setCursor(3, 1, tty::CURSOR_NORMAL);
  // setCursor takes the column first, then the row: (3, 1) becomes ESC [2;4H. The cursor is shown
  // only after it has reached its place.
  EXPECT_EQ(w.update(), "z\x1b[2;4H\x1b[?12l\x1b[?25h");
  w.setCursor(3, 1, tty::CURSOR_BLOCK);
  EXPECT_EQ(w.update(), "\x1b[?12;25h");
  w.setCursor(3, 1, tty::CURSOR_HIDDEN);
  EXPECT_EQ(w.update(), "\x1b[?25l");
  EXPECT_EQ(w.leaveBytes(), "\x1b(B\x1b[m\x1b[?12l\x1b[?25h");
}

TEST(ScreenWriter, ResizeClearsAndRepaintsWhatIsNotBlank) {
  ScreenWriter w(xtermCaps());
  w.resize(10, 3);
  put(w, 0, 0, "abc");
  w.update();
  w.resize(12, 4);
  EXPECT_EQ(w.cols(), 12);
  EXPECT_EQ(w.row(0)[0], kBlankCell) << "the wanted frame starts blank";
  put(w, 3, 11, "q");
  put(w, 0, 0, "ab");
  // Clearing leaves the cursor at the top left, so "ab" needs no move. The q is in the last cell
  // and goes out plainly because these capabilities have xenl.
  EXPECT_EQ(w.update(), "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25lab\x1b[4;12Hq");
  // Unlike resize(), this keeps the wanted frame and forgets only what the terminal shows, so the
  // same bytes come out again.
  w.invalidate();  // back from a suspend: all again
  EXPECT_EQ(w.update(), "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25lab\x1b[4;12Hq");
}

TEST(ScreenWriter, TheLastCellNeverScrolls) {
  struct Case {
    Margin margin;
    bool rmam;
    std::string bytes;
    bool shown;  // the terminal shows the cell
  };
  const Case cases[] = {
      {WRAP_LATE, true, "\x1b[3;10HZ", true},
      {NO_WRAP, true, "\x1b[3;10HZ", true},
      {WRAP_AT_ONCE, true, "\x1b[3;10H\x1b[?7lZ\x1b[?7h", true},
      {WRAP_AT_ONCE, false, "", false},  // no way to write it safely: left alone
  };
  for (const Case& k : cases) {
    ScreenWriter w(capsFor(k.margin, k.rmam));
    Vt vt(10, 3, k.margin);
    w.resize(10, 3);
    // Text in the top row makes a scroll visible: it would be the first row lost.
    put(w, 0, 0, "top");
    vt.feed(w.update());
    w.row(2)[9] = 'Z';
    const std::string bytes = w.update();
    EXPECT_EQ(bytes, k.bytes) << k.margin;
    vt.feed(bytes);
    EXPECT_EQ(vt.scrolls(), 0) << k.margin;
    EXPECT_EQ(vt.rowText(0), "top       ") << k.margin;
    EXPECT_EQ(vt.at(2, 9), k.shown ? TermCell{'Z'} : kBlankCell) << k.margin;
    // Whatever comes next starts from a known place.
    w.row(1)[4] = 'n';
    vt.feed(w.update());
    EXPECT_EQ(vt.at(1, 4), TermCell{'n'}) << k.margin;
  }
}

TEST(ScreenWriter, TheTerminalShowsTheCellsAfterAnyUpdates) {
  // The pick(11) and pick(6) calls below must match the lengths of these two tables. Plain cells
  // come up half the time because 0 stands three times among the six attributes.
  const TermCell glyphs[] = {' ', 'a', 'Z', '7', 0x2554, 0x2550, 0x2588, 0x2800, 0x28FF, 0x2847, 0xE9};
  const TermCell attrs[] = {0, 0, 0, kAttrReverse, kAttrBold, kAttrReverse | kAttrBold};
  for (Margin margin : {WRAP_LATE, WRAP_AT_ONCE, NO_WRAP}) {
    // A fixed seed for each margin makes a failing step number reproducible.
    std::mt19937 rng(1234u + static_cast<unsigned>(margin));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int cols = 24, rows = 16;
    ScreenWriter w(capsFor(margin, true));
    w.resize(cols, rows);
    Vt vt(cols, rows, margin);
    for (int step = 0; step < 1000; ++step) {
      if (pick(60) == 0) {
        cols = 8 + pick(40);
        rows = 3 + pick(20);
        w.resize(cols, rows);
        // The resized terminal starts blank with its cursor at home, and the writer's next update
        // clears it anyway.
        vt = Vt(cols, rows, margin);
      }
      switch (pick(4)) {
        case 0: {  // a row moves sideways, as a strip chart does
          TermCell* row = w.row(pick(rows));
          // A positive shift moves the row left: with by = 1, column 0 takes the old column 1 and
          // the last column gets a new glyph.
          const int by = pick(2) ? 1 + pick(2) : -1 - pick(2);
          // The row is rewritten in place, so the shift has to read from a copy.
          std::vector<TermCell> was(row, row + cols);
          for (int c = 0; c < cols; ++c) {
            const int from = c + by;
            row[c] = from >= 0 && from < cols ? was[static_cast<size_t>(from)] : glyphs[pick(11)];
          }
          break;
        }
        case 1:  // a run of new text
        {
          const int r = pick(rows), c0 = pick(cols), n = 1 + pick(8);
          const TermCell a = attrs[pick(6)];
          for (int c = c0; c < cols && c < c0 + n; ++c) w.row(r)[c] = glyphs[pick(11)] | a;
          break;
        }
        default:  // a few scattered cells, the last cell among them now and then
          for (int i = pick(5); i >= 0; --i) w.row(pick(rows))[pick(cols)] = glyphs[pick(11)] | attrs[pick(6)];
          if (pick(10) == 0) w.row(rows - 1)[cols - 1] = glyphs[pick(11)] | attrs[pick(6)];
      }
      const int mode = pick(3), cx = pick(cols), cy = pick(rows);
      w.setCursor(cx, cy, static_cast<CursorMode>(mode));
      vt.feed(w.update());
      // ASSERT ends the test at the first mismatch, since later steps would build on a screen that
      // is already wrong.
      ASSERT_EQ(vt.scrolls(), 0) << "margin " << margin << " step " << step;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
          ASSERT_EQ(vt.at(r, c), w.row(r)[c]) << "margin " << margin << " step " << step << " at " << r << "," << c;
      // The position is checked only while the cursor is shown; a hidden one may rest wherever the
      // last write left it.
      if (mode != tty::CURSOR_HIDDEN) {
        EXPECT_TRUE(vt.cursorVisible()) << step;
        ASSERT_EQ(vt.x(), cx) << "margin " << margin << " step " << step;
        ASSERT_EQ(vt.y(), cy) << "margin " << margin << " step " << step;
      } else {
        EXPECT_FALSE(vt.cursorVisible()) << step;
      }
    }
  }
}

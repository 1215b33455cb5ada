#include "platform/tty/screen_writer.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tty {

namespace {

std::string stringCap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return std::string();
  return s;
}

bool flagCap(const char* name) { return tigetflag(name) > 0; }

constexpr TermCell kAttrUnknown = kAttrMask + 1;
// A row with this many changed cells may have moved sideways.
constexpr int kShiftWorthTrying = 6;
constexpr int kMaxShift = 2;

size_t glyphBytes(TermCell cell) {
  const TermCell cp = cell & kGlyphMask;
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

TermCaps loadTermCaps() {
  TermCaps c;
  c.cup = stringCap("cup");
  c.hpa = stringCap("hpa");
  c.vpa = stringCap("vpa");
  c.cuf = stringCap("cuf");
  c.cub = stringCap("cub");
  c.cuf1 = stringCap("cuf1");
  c.cub1 = stringCap("cub1");
  c.cuu1 = stringCap("cuu1");
  c.cud1 = stringCap("cud1");
  c.cr = stringCap("cr");
  c.home = stringCap("home");
  c.clear = stringCap("clear");
  c.sgr0 = stringCap("sgr0");
  c.rev = stringCap("rev");
  c.bold = stringCap("bold");
  c.civis = stringCap("civis");
  c.cnorm = stringCap("cnorm");
  c.cvvis = stringCap("cvvis");
  c.rmam = stringCap("rmam");
  c.smam = stringCap("smam");
  c.dch = stringCap("dch");
  c.dch1 = stringCap("dch1");
  c.ich = stringCap("ich");
  c.ich1 = stringCap("ich1");
  c.am = flagCap("am");
  c.xenl = flagCap("xenl");
  c.msgr = flagCap("msgr");
  return c;
}

ScreenWriter::ScreenWriter(TermCaps caps) : caps_(std::move(caps)) {
  // A line feed would also return the carriage where the tty adds a CR to
  // every LF: a move down by it is not to be trusted.
  if (caps_.cud1 == "\n") caps_.cud1.clear();
}

void ScreenWriter::resize(int cols, int rows) {
  cols_ = cols < 0 ? 0 : cols;
  rows_ = rows < 0 ? 0 : rows;
  const size_t n = static_cast<size_t>(cols_) * static_cast<size_t>(rows_);
  want_.assign(n, kBlankCell);
  shown_.assign(n, kBlankCell);
  touched_.assign(static_cast<size_t>(rows_), 1);
  cupCache_.assign(n, std::string());
  hpaCache_.assign(static_cast<size_t>(cols_), std::string());
  vpaCache_.assign(static_cast<size_t>(rows_), std::string());
  cufCache_.assign(static_cast<size_t>(cols_) + 1, std::string());
  cubCache_.assign(static_cast<size_t>(cols_) + 1, std::string());
  valid_ = false;
}

void ScreenWriter::fill(TermCell c) {
  std::fill(want_.begin(), want_.end(), c);
  std::fill(touched_.begin(), touched_.end(), 1);
}

void ScreenWriter::setCursor(int col, int row, CursorMode mode) {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) mode = CURSOR_HIDDEN;
  wantX_ = col;
  wantY_ = row;
  wantMode_ = mode;
}

const std::string& ScreenWriter::paramCached(std::vector<std::string>& cache, const std::string& cap, int n) {
  std::string& s = cache[static_cast<size_t>(n)];
  if (s.empty()) s = tiparm(cap.c_str(), n);
  return s;
}

const std::string& ScreenWriter::cupAt(int r, int c) {
  std::string& s = cupCache_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
  if (s.empty()) s = tiparm(caps_.cup.c_str(), r, c);
  return s;
}

void ScreenWriter::setAttr(TermCell a) {
  if (a == attr_) return;
  if (attr_ == kAttrUnknown || (attr_ & ~a) != 0) {
    // Attributes go off only all together.
    out_ += caps_.sgr0;
    attr_ = 0;
  }
  if ((a & kAttrReverse) && !(attr_ & kAttrReverse)) out_ += caps_.rev;
  if ((a & kAttrBold) && !(attr_ & kAttrBold)) out_ += caps_.bold;
  attr_ = a;
}

void ScreenWriter::appendGlyph(TermCell cell) {
  const uint32_t cp = cell & kGlyphMask;
  if (cp < 0x80) {
    out_ += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out_ += static_cast<char>(0xC0 | (cp >> 6));
    out_ += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out_ += static_cast<char>(0xE0 | (cp >> 12));
    out_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out_ += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out_ += static_cast<char>(0xF0 | (cp >> 18));
    out_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out_ += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void ScreenWriter::moveTo(int r, int c) {
  if (curY_ == r && curX_ == c) return;
  // Where moving with attributes on is not safe, they go off first.
  if (!caps_.msgr && attr_ != 0) {
    out_ += caps_.sgr0;
    attr_ = 0;
  }
  // The cheapest of the ways the terminal offers.  An absolute move is
  // always one of them.
  const std::string* best = &cupAt(r, c);
  size_t bestCost = best->size();
  int repeat = 1;
  bool rewrite = false;
  std::string crMove;
  auto consider = [&](const std::string& s, int times) {
    if (s.empty()) return;
    const size_t cost = s.size() * static_cast<size_t>(times);
    if (cost < bestCost) {
      best = &s;
      bestCost = cost;
      repeat = times;
      rewrite = false;
    }
  };
  if (r == 0 && c == 0) consider(caps_.home, 1);
  if (curX_ >= 0 && curY_ >= 0) {
    if (r == curY_) {
      if (c > curX_) {
        const int n = c - curX_;
        consider(caps_.cuf1, n);
        if (!caps_.cuf.empty()) consider(paramCached(cufCache_, caps_.cuf, n), 1);
        if (!caps_.hpa.empty()) consider(paramCached(hpaCache_, caps_.hpa, c), 1);
        // Writing the cells in between again, as they are: often the
        // cheapest of all across a gap of a few unchanged cells.
        const TermCell* shown = shownRow(r);
        size_t cost = 0;
        bool ok = true;
        for (int i = curX_; i < c && ok; ++i) {
          ok = (shown[i] & kAttrMask) == attr_;
          cost += glyphBytes(shown[i]);
          if (cost >= bestCost) ok = false;
        }
        if (ok) {
          bestCost = cost;
          rewrite = true;
        }
      } else {
        const int n = curX_ - c;
        consider(caps_.cub1, n);
        if (!caps_.cub.empty()) consider(paramCached(cubCache_, caps_.cub, n), 1);
        if (!caps_.hpa.empty()) consider(paramCached(hpaCache_, caps_.hpa, c), 1);
        if (c == 0) consider(caps_.cr, 1);
      }
    } else if (c == curX_) {
      if (!caps_.vpa.empty()) consider(paramCached(vpaCache_, caps_.vpa, r), 1);
      if (r == curY_ - 1) consider(caps_.cuu1, 1);
      if (r == curY_ + 1) consider(caps_.cud1, 1);
    }
  }
  if (rewrite) {
    const TermCell* shown = shownRow(r);
    for (int i = curX_; i < c; ++i) appendGlyph(shown[i]);
  } else {
    for (int i = 0; i < repeat; ++i) out_ += *best;
  }
  curX_ = c;
  curY_ = r;
}

void ScreenWriter::put(int r, int c) {
  const size_t at = static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c);
  const TermCell cell = want_[at];
  moveTo(r, c);
  setAttr(cell & kAttrMask);
  appendGlyph(cell);
  shown_[at] = cell;
  if (c + 1 < cols_) {
    curX_ = c + 1;
  } else if (caps_.am) {
    // At the right margin the cursor waits for the next character (or
    // has wrapped already): its place is anybody's guess.
    curX_ = curY_ = -1;
  }
}

void ScreenWriter::putLastCell(int r, int c) {
  // Written plainly, the terminal's last cell scrolls the whole screen up
  // on a terminal that wraps at once.  One that wraps only at the next
  // character, or not at all, takes it as any other.
  if (!caps_.am || caps_.xenl) {
    put(r, c);
    return;
  }
  if (!caps_.rmam.empty() && !caps_.smam.empty()) {
    moveTo(r, c);
    out_ += caps_.rmam;
    put(r, c);
    out_ += caps_.smam;
    curX_ = curY_ = -1;
    return;
  }
  // No way to write it without a scroll: it stays as it is.
  shown_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)] =
      want_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
}

void ScreenWriter::sendRow(int r) {
  const TermCell* want = &want_[static_cast<size_t>(r) * static_cast<size_t>(cols_)];
  const TermCell* shown = shownRow(r);
  for (int c = 0; c < cols_; ++c) {
    if (want[c] == shown[c]) continue;
    if (r == rows_ - 1 && c == cols_ - 1)
      putLastCell(r, c);
    else
      put(r, c);
  }
}

// What the terminal shows after deleting (by > 0) or inserting (by < 0)
// characters at column at of row r: the rest of the row moves, blanks come
// in at the right end (deleting) or at the place (inserting).
void ScreenWriter::shiftRow(int r, int at, int by) {
  TermCell* row = &shown_[static_cast<size_t>(r) * static_cast<size_t>(cols_)];
  if (by > 0) {
    for (int c = at; c < cols_; ++c) row[c] = c + by < cols_ ? row[c + by] : kBlankCell;
  } else {
    for (int c = cols_ - 1; c >= at; --c) row[c] = c + by >= at ? row[c + by] : kBlankCell;
  }
}

void ScreenWriter::sendShiftedRow(int r) {
  const TermCell* want = &want_[static_cast<size_t>(r) * static_cast<size_t>(cols_)];
  const TermCell* shown = shownRow(r);
  int at = 0;
  while (at < cols_ && want[at] == shown[at]) ++at;
  // The shift by which most of the row's changed part is already there.
  auto misses = [&](int by) {
    int n = 0;
    for (int c = at; c < cols_; ++c) {
      const int from = c + by;
      const TermCell was = by > 0 ? (from < cols_ ? shown[from] : kBlankCell) : (from >= at ? shown[from] : kBlankCell);
      n += want[c] != was;
    }
    return n;
  };
  int bestBy = 0, bestMisses = misses(0);
  for (int d = 1; d <= kMaxShift; ++d)
    for (int by : {d, -d}) {
      const int m = misses(by);
      if (m < bestMisses) bestMisses = m, bestBy = by;
    }
  if (bestBy == 0) {
    sendRow(r);
    return;
  }
  // Both ways, and the shorter goes out.
  const size_t mark = out_.size();
  const int x0 = curX_, y0 = curY_;
  const TermCell a0 = attr_;
  const std::vector<TermCell> before(shown, shown + cols_);
  sendRow(r);
  const std::string plain = out_.substr(mark);
  const int x1 = curX_, y1 = curY_;
  const TermCell a1 = attr_;
  out_.resize(mark);
  curX_ = x0, curY_ = y0, attr_ = a0;
  std::copy(before.begin(), before.end(), &shown_[static_cast<size_t>(r) * static_cast<size_t>(cols_)]);

  moveTo(r, at);
  if (attr_ != 0) {
    out_ += caps_.sgr0;  // the blanks that come in take the attributes in force
    attr_ = 0;
  }
  const int n = bestBy > 0 ? bestBy : -bestBy;
  const std::string& one = bestBy > 0 ? caps_.dch1 : caps_.ich1;
  const std::string& many = bestBy > 0 ? caps_.dch : caps_.ich;
  if (n == 1 && !one.empty())
    out_ += one;
  else if (!many.empty())
    out_ += tiparm(many.c_str(), n);
  else
    for (int i = 0; i < n; ++i) out_ += one;
  shiftRow(r, at, bestBy);
  sendRow(r);
  if (out_.size() - mark >= plain.size()) {
    out_.resize(mark);
    out_ += plain;
    curX_ = x1, curY_ = y1, attr_ = a1;
    std::copy(want, want + cols_, &shown_[static_cast<size_t>(r) * static_cast<size_t>(cols_)]);
  }
}

const std::string& ScreenWriter::update() {
  out_.clear();
  if (cols_ == 0 || rows_ == 0) return out_;
  if (!valid_) {
    out_ += caps_.sgr0;
    attr_ = 0;
    out_ += caps_.clear;
    std::fill(shown_.begin(), shown_.end(), kBlankCell);
    curX_ = curY_ = 0;  // clear leaves the cursor at the top left
    if (caps_.clear.empty()) {
      // Nothing clears this terminal: every cell is sent.
      std::fill(shown_.begin(), shown_.end(), ~TermCell{0});
      curX_ = curY_ = -1;
    }
    shownMode_ = -1;
    valid_ = true;
    std::fill(touched_.begin(), touched_.end(), 1);  // every row is to be compared again
  }
  // A cursor that is to go is hidden before the cells change under it.
  if (wantMode_ == CURSOR_HIDDEN && shownMode_ != CURSOR_HIDDEN) {
    out_ += caps_.civis;
    shownMode_ = CURSOR_HIDDEN;
  }
  const size_t w = static_cast<size_t>(cols_);
  const bool canShift = (!caps_.dch.empty() || !caps_.dch1.empty()) && (!caps_.ich.empty() || !caps_.ich1.empty());
  for (int r = 0; r < rows_; ++r) {
    // A row nobody asked for since is as it was sent.
    if (!touched_[static_cast<size_t>(r)]) continue;
    touched_[static_cast<size_t>(r)] = 0;
    const TermCell* want = &want_[static_cast<size_t>(r) * w];
    const TermCell* shown = &shown_[static_cast<size_t>(r) * w];
    if (std::memcmp(want, shown, w * sizeof(TermCell)) == 0) continue;
    int changed = 0;
    if (canShift)
      for (int c = 0; c < cols_; ++c) changed += want[c] != shown[c];
    if (changed >= kShiftWorthTrying)
      sendShiftedRow(r);
    else
      sendRow(r);
  }
  if (wantMode_ != CURSOR_HIDDEN) {
    moveTo(wantY_, wantX_);
    if (shownMode_ != wantMode_) {
      out_ += wantMode_ == CURSOR_BLOCK && !caps_.cvvis.empty() ? caps_.cvvis : caps_.cnorm;
      shownMode_ = wantMode_;
    }
  }
  return out_;
}

bool ScreenWriter::flush(int fd) {
  const std::string& bytes = update();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The terminal went away or cannot take it: what it shows is not
      // known any more.
      valid_ = false;
      return false;
    }
  }
  return true;
}

std::string ScreenWriter::leaveBytes() const {
  std::string s = caps_.sgr0;
  if (shownMode_ != CURSOR_NORMAL) s += caps_.cnorm;
  return s;
}

}  // namespace tty

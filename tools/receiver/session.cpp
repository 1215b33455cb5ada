#include "session.h"

#include <algorithm>

namespace recv {

namespace {
// The logger's side of the exchange fixes these: it answers our "$" once,
// waits 10 s for "C", then about a second trying its own speeds and up to
// 20 s for our digit; in a trial it listens 0.3 s after the "D", reads for
// 2 s and then repeats its "$" for 2 s; after a success it is silent for
// 5 s before the list.
const int64_t kCallEveryMs = 250;
const int64_t kDigitWaitMs = 25000;
const int64_t kGWaitMs = 25000;
const int64_t kTrialMs = 4600;
const int64_t kQuietMs = 1000;    // after our "#": the trial's leftovers end
const int64_t kNoQuietMs = 3500;  // bytes still coming: the logger did not take "#"
const int64_t kListFirstMs = 10000;
const int64_t kListGapMs = 3000;
const int64_t kFileFirstMs = 10000;
const int64_t kFileGapMs = 5000;
const int64_t kAfterFileMs = 150;
const size_t kMaxFiles = 100000;
}  // namespace

bool Session::lostOrStopped(int r, std::string* why, const char* during) {
  if (r == -2) {
    *why = link_.path() + ": port lost " + during;
    return true;
  }
  if (r == -3) {
    *why = "interrupted";
    return true;
  }
  return false;
}

bool Session::connect(std::string* why) {
  files_.clear();
  connected_ = false;
  ours_ = SLOWEST;
  for (int i = FASTEST; i <= SLOWEST; ++i)
    if (rateOfIndex(i) <= opt_.maxRate && link_.accepts(rateOfIndex(i))) {
      ours_ = i;
      break;
    }
  rate_ = 9600;

  say("calling the logger on " + link_.path() + " ...");
  const int64_t end = nowMs() + static_cast<int64_t>(opt_.waitSeconds) * 1000;
  for (bool answered = false; !answered;) {
    if (!link_.send('$')) {
      *why = link_.path() + ": port lost while calling the logger";
      return false;
    }
    const int64_t next = std::min(nowMs() + kCallEveryMs, end);
    for (;;) {
      const int c = link_.readByte(next);
      if (lostOrStopped(c, why, "while calling the logger")) return false;
      if (c == '$') {
        answered = true;
        break;
      }
      if (c == -1) break;
    }
    if (!answered && nowMs() >= end) {
      // After a session the logger waits for the next file selection and
      // answers no new call; after its own 60 s it stops waiting for one.
      *why = "no answer from the logger within " + std::to_string(opt_.waitSeconds) +
             " s (is Upload Files running on the field computer, and the cable on " + link_.path() +
             "? If the field computer shows \"Waiting for file selection in PC\" (from an "
             "earlier session), press Esc there, then choose Upload Files again; at \"Can't "
             "establish connection\", press a key, then choose Upload Files again)";
      return false;
    }
  }
  link_.send('C');
  say("connected; testing the line");
  if (!speedTest(why)) return false;
  if (!trials(why)) return false;
  return readList(why);
}

bool Session::speedTest(std::string* why) {
  // Our digit until the logger's comes back: it throws away what it got
  // while it tried its own speeds.
  const char mine = static_cast<char>('0' + ours_);
  int64_t end = nowMs() + kDigitWaitMs;
  bool gotDigit = false;
  while (!gotDigit) {
    if (nowMs() >= end) {
      *why = "speed test failed: the logger sent no speed of its own";
      return false;
    }
    link_.send(mine);
    const int64_t next = std::min(nowMs() + 100, end);
    for (;;) {
      const int c = link_.readByte(next);
      if (lostOrStopped(c, why, "during the speed test")) return false;
      if (c == -1) break;
      if (c >= '1' && c <= '5') {
        theirs_ = c - '0';
        gotDigit = true;
        break;
      }
    }
  }
  // "$" says we have it; the logger repeats its digit until it reads one.
  link_.send('$');
  int answers = 1;
  end = nowMs() + kGWaitMs;
  for (;;) {
    const int c = link_.readByte(end);
    if (lostOrStopped(c, why, "during the speed test")) return false;
    if (c == -1) {
      *why = "speed test failed: the logger did not start the speed trials";
      return false;
    }
    if (c == 'G') return true;
    if (c >= '1' && c <= '5' && answers < 400) {
      link_.send('$');
      ++answers;
    }
  }
}

bool Session::trials(std::string* why) {
  for (int index = std::max(ours_, theirs_);; ++index) {
    const long rate = rateOfIndex(index);
    say("trying " + std::to_string(rate) + " bit/s");
    link_.send('D');
    link_.drain();
    if (!link_.setRate(rate)) {
      *why = link_.path() + ": the port refused " + std::to_string(rate) + " bit/s";
      return false;
    }
    const int64_t start = nowMs();
    int64_t probe = start;
    bool heard = false;
    while (!heard && nowMs() < start + kTrialMs) {
      if (nowMs() >= probe) {
        link_.send('$');
        probe += 100;
      }
      const int c = link_.readByte(std::min(probe, start + kTrialMs));
      if (lostOrStopped(c, why, "during the speed trials")) return false;
      heard = c == '$';
    }
    bool taken = false;
    if (heard) {
      // "#" for every "$" still coming, until the line goes quiet.
      link_.send('#');
      int sent = 1;
      const int64_t began = nowMs();
      int64_t last = began;
      for (;;) {
        const int c = link_.readByte(last + kQuietMs);
        if (lostOrStopped(c, why, "during the speed trials")) return false;
        if (c == -1) {
          taken = true;
          break;
        }
        last = nowMs();
        if (last - began > kNoQuietMs) break;
        if (c == '$' && sent < 20) {
          link_.send('#');
          ++sent;
        }
      }
    }
    if (taken || index == SLOWEST) {
      if (!taken) {
        *why = "speed trial failed: no answer even at 9600 bit/s (check the cable)";
        return false;
      }
      rate_ = rate;
      say("line at " + std::to_string(rate) + " bit/s");
      return true;
    }
    // The logger goes back to 9600 and offers the next slower speed.
    link_.setRate(9600);
    const int64_t end = nowMs() + kGWaitMs;
    for (;;) {
      const int c = link_.readByte(end);
      if (lostOrStopped(c, why, "during the speed trials")) return false;
      if (c == -1) {
        *why = "speed trial failed at " + std::to_string(rate) +
               " bit/s and the logger offered no slower one";
        return false;
      }
      if (c == 'G') break;
    }
  }
}

bool Session::readList(std::string* why) {
  std::string line;
  int64_t deadline = nowMs() + kListFirstMs;
  const char* garbled =
      "garbled list from the logger (the line may not carry the speed the trial chose; try "
      "--max-speed 9600)";
  for (;;) {
    const int c = link_.readByte(deadline);
    if (lostOrStopped(c, why, "while the list came")) return false;
    if (c == -1) {
      *why = files_.empty() && line.empty() ? "the logger sent no list"
                                            : "the list from the logger stopped short";
      return false;
    }
    deadline = nowMs() + kListGapMs;
    if (c == '+' && line.empty()) {
      connected_ = true;
      return true;
    }
    if (c == '\n') {
      ListedFile f;
      if (!parseListLine(line, &f) || files_.size() >= kMaxFiles) {
        *why = garbled;
        return false;
      }
      files_.push_back(f);
      line.clear();
      continue;
    }
    line += static_cast<char>(c);
    if (line.size() > 200) {
      *why = garbled;
      return false;
    }
  }
}

bool Session::fetch(size_t number, const std::function<bool(const char*, size_t)>& sink,
                    const std::function<void(int64_t)>& progress, std::string* why) {
  if (number < 1 || number > files_.size()) {
    *why = "no file number " + std::to_string(number);
    return false;
  }
  const ListedFile& f = files_[number - 1];
  const std::string shown = shownName(f.name);
  const std::string ask = std::to_string(number) + "+";
  if (!link_.send(ask.data(), ask.size())) {
    *why = link_.path() + ": port lost asking for " + shown;
    return false;
  }
  int64_t got = 0;
  int64_t deadline = nowMs() + kFileFirstMs;
  char buf[4096];
  while (got < f.size) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(f.size - got, sizeof buf));
    const long n = link_.readSome(buf, want, deadline);
    if (lostOrStopped(static_cast<int>(n), why, ("during " + shown).c_str())) return false;
    if (n == -1) {
      *why = got == 0
                 ? shown + ": the logger sent nothing (is the file still on the field computer?)"
                 : shown + ": short file: " + std::to_string(got) + " of " +
                       std::to_string(f.size) + " bytes came";
      return false;
    }
    if (!sink(buf, static_cast<size_t>(n))) {
      *why = shown + ": cannot write the file here";
      return false;
    }
    got += n;
    deadline = nowMs() + kFileGapMs;
    if (progress) progress(got);
  }
  // The file ends the exchange: nothing follows its bytes.  More means the
  // file grew on the field computer after the list was made, or a peer
  // that is not the logger; either way the file is not what the list
  // promised.  Only the first bytes beyond are waited for: a peer that
  // never stops cannot keep us here.
  const long extra = link_.readSome(buf, sizeof buf, nowMs() + kAfterFileMs);
  if (lostOrStopped(static_cast<int>(extra), why, ("after " + shown).c_str())) return false;
  if (extra > 0) {
    *why = shown + ": the logger sent more than the " + std::to_string(f.size) +
           " bytes listed (did the file change on the field computer?); not kept";
    return false;
  }
  return true;
}

void Session::end() {
  if (!connected_) return;
  connected_ = false;
  // "-1+" asks for no file: a logger that knows it goes back to waiting for
  // a call, with its list made afresh; one that does not passes over a
  // number below 1 and waits for the next selection as before.
  link_.send("-1+", 3);
  link_.drain();
}

}  // namespace recv

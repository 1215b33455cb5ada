// The PC side of the upload: connect, agree on a speed, take the list,
// fetch files one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link.h"
#include "protocol.h"

namespace recv {

struct SessionOptions {
  long maxRate = 115200;  // the fastest speed we offer
  int waitSeconds = 90;   // for the logger's answer to our "$"
  // Progress and notes for the user; may be empty.
  std::function<void(const std::string&)> note;
};

class Session {
 public:
  Session(Link& link, SessionOptions options) : link_(link), opt_(std::move(options)) {}

  // Connection, speed test and trials, then the list.  False with why.
  bool connect(std::string* why);
  long rate() const { return rate_; }
  const std::vector<ListedFile>& files() const { return files_; }

  // Asks for list entry `number` (1-based) and passes its bytes to sink as
  // they come (sink returns false to stop: a write error here).  progress
  // is called now and then with the bytes so far.  False with why when the
  // file did not come whole.
  bool fetch(size_t number, const std::function<bool(const char*, size_t)>& sink,
             const std::function<void(int64_t)>& progress, std::string* why);

  // Ends the session once the list came, so that the logger is ready for
  // the next call rather than waiting for a selection no one will make.
  void end();

 private:
  bool lostOrStopped(int r, std::string* why, const char* during);
  bool speedTest(std::string* why);
  bool trials(std::string* why);
  bool readList(std::string* why);
  void say(const std::string& s) {
    if (opt_.note) opt_.note(s);
  }

  Link& link_;
  SessionOptions opt_;
  int ours_ = SLOWEST;    // our highest speed index (P)
  int theirs_ = SLOWEST;  // the logger's (L)
  long rate_ = 9600;
  std::vector<ListedFile> files_;
  bool connected_ = false;  // the list came; end() has something to end
};

}  // namespace recv

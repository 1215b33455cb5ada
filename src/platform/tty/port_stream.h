// The byte stream of a network serial port without its socket: what the
// server sent, taken apart into data bytes and telnet commands (RFC 854,
// with BINARY, SUPPRESS-GO-AHEAD and the COM port option of RFC 2217),
// and what goes back to it.  NetSerial moves the bytes; this decides how
// many it takes and what it answers, so that no peer, however it behaves,
// can keep the logger busy or make it hold more than a few kilobytes:
//  - input is taken at most kWindowBytes per kWindowMs, so one look at the
//    port is bounded and a flood leaves the wait time for keys and signals;
//  - the data bytes held are bounded by what the reader asked for;
//  - each option is answered at most once per change of its state (the
//    loop prevention of RFC 1143), a refusal once;
//  - the queue of bytes to send is bounded: a peer that lets it pass
//    kMaxOut does not read what it is sent, and the link is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serialdev.h"

namespace tty {

class PortStream {
 public:
  enum : size_t {
    kWindowBytes = 16384,       // bytes taken from the server in one window
    kMaxData = 16384,           // encoded data bytes queued before writes are refused
    kMaxOut = kMaxData + 4096,  // everything queued (answers too) before the link goes
  };
  enum : int64_t { kWindowMs = 10 };

  // telnet false: a raw TCP stream, every byte is data.  A telnet stream
  // queues its offers at once.
  explicit PortStream(bool telnet);

  bool telnet() const { return telnet_; }

  // ---- input ----
  // How many bytes to receive now (at nowMs) for a reader that wants max
  // data bytes: 0 when it holds that many or this window's input is used.
  size_t room(int64_t nowMs, size_t max);
  // The window's input is used: the port is not looked at before the time
  // returned (-1 when it is not).
  int64_t throttledUntil(int64_t nowMs) const;
  // The server's bytes, as received.
  void received(const uint8_t* raw, size_t n);
  // Data bytes held for the reader.
  size_t held() const { return data_.size() - dataAt_; }
  // Up to max of them.
  size_t take(uint8_t* buf, size_t max);
  void dropHeld();

  // ---- output ----
  // Data for the server (255 doubled on telnet): the count taken, 0 when
  // kMaxData bytes wait already.
  size_t queueData(const uint8_t* buf, size_t n);
  // Encoded bytes to send; the sender erases what went.
  std::string& out() { return out_; }
  const std::string& out() const { return out_; }
  // The queue passed kMaxOut: the peer does not read.  Once true, true.
  bool overrun() {
    if (out_.size() > kMaxOut) overrun_ = true;
    return overrun_;
  }

  // ---- the COM port option ----
  void setLine(const LineSettings& s);
  void purge(uint8_t what);  // PURGE_RECEIVE, PURGE_TRANSMIT
  enum : uint8_t { PURGE_RECEIVE = 1, PURGE_TRANSMIT = 2 };
  bool comPort() const { return comPort_; }
  bool comPortRefused() const { return comPortRefused_; }
  // True once after the server refused the option.
  bool takeRefusal() {
    const bool r = refusalToTell_;
    refusalToTell_ = false;
    return r;
  }
  bool dsr() const { return dsr_; }
  void watchDsr(bool on) {
    watching_ = on;
    edges_ = 0;
  }
  int takeEdges() {
    const int e = edges_;
    edges_ = 0;
    return e;
  }

 private:
  // An option's state on one side (RFC 1143, without the queue: this end
  // never changes its mind).
  enum Q : uint8_t { NO, YES, WANTNO, WANTYES };

  void parse(uint8_t c);
  void onVerb(uint8_t verb, uint8_t opt);
  void onSubneg();
  void negotiate(uint8_t verb, uint8_t opt);
  void subneg(uint8_t cmd, const uint8_t* value, int n);
  void command(uint8_t cmd, uint8_t value) { subneg(cmd, &value, 1); }
  void sendLine();
  void usChanged(uint8_t opt, Q before);

  bool telnet_;
  std::string data_;  // data bytes received, from dataAt_ on not yet taken
  size_t dataAt_ = 0;
  std::string out_;
  bool overrun_ = false;
  int64_t windowEnd_ = -1;
  size_t windowTaken_ = 0;

  enum { S_DATA, S_IAC, S_OPT, S_SB, S_SB_IAC } state_ = S_DATA;
  uint8_t verb_ = 0;
  std::basic_string<uint8_t> sb_;
  Q us_[256] = {};             // this end's WILL
  Q him_[256] = {};            // the server's WILL
  bool refusedUs_[256] = {};   // WONT sent for the option in its state NO
  bool refusedHim_[256] = {};  // DONT sent likewise
  bool comPort_ = false;
  bool comPortRefused_ = false;
  bool refusalToTell_ = false;
  LineSettings line_;
  bool haveLine_ = false;
  bool dsr_ = false;
  bool watching_ = false;
  int edges_ = 0;
};

}  // namespace tty

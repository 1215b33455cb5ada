#include "platform/tty/port_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tty {

namespace {

// Telnet.
enum : uint8_t {
  IAC = 255,
  DONT = 254,
  DO = 253,
  WONT = 252,
  WILL = 251,
  SB = 250,
  SE = 240,
  OPT_BINARY = 0,
  OPT_SGA = 3,
  OPT_COMPORT = 44,
};
// COM-PORT-OPTION commands, client to server; the server answers with the
// code plus 100.
enum : uint8_t {
  CPO_SET_BAUDRATE = 1,
  CPO_SET_DATASIZE = 2,
  CPO_SET_PARITY = 3,
  CPO_SET_STOPSIZE = 4,
  CPO_SET_CONTROL = 5,
  CPO_NOTIFY_MODEMSTATE = 7,
  CPO_SET_MODEMSTATE_MASK = 11,
  CPO_PURGE_DATA = 12,
  CPO_SERVER = 100,
};
enum : uint8_t {
  CONTROL_NO_FLOW = 1,
  CONTROL_DTR_ON = 8,
  CONTROL_RTS_ON = 11,
  MODEM_DSR = 0x20,
  MODEM_DELTA_DSR = 0x02,
};
constexpr size_t kMaxSubneg = 64;

// The negotiation, for whoever asks (LOGGER_NET_TRACE names a file).  The
// lines are made only then: a storm of requests costs no text.
FILE* traceFile() {
  static FILE* out = [] {
    const char* p = std::getenv("LOGGER_NET_TRACE");
    return p && *p ? std::fopen(p, "a") : nullptr;
  }();
  return out;
}
void traceLine(const std::string& line) {
  std::fprintf(traceFile(), "%s\n", line.c_str());
  std::fflush(traceFile());
}
#define TRACE(text)                   \
  do {                                \
    if (traceFile()) traceLine(text); \
  } while (0)

const char* verbName(uint8_t v) {
  switch (v) {
    case DO:
      return "DO";
    case DONT:
      return "DONT";
    case WILL:
      return "WILL";
    default:
      return "WONT";
  }
}

// The options this end does (WILL) and asks the server to do (DO).
bool weWill(uint8_t opt) {
  return opt == OPT_BINARY || opt == OPT_SGA || opt == OPT_COMPORT;
}
bool weWant(uint8_t opt) {
  return opt == OPT_BINARY || opt == OPT_SGA;
}

}  // namespace

PortStream::PortStream(bool telnet) : telnet_(telnet) {
  if (!telnet_) return;
  for (uint8_t opt : {OPT_BINARY, OPT_SGA}) {
    us_[opt] = WANTYES;
    negotiate(WILL, opt);
    him_[opt] = WANTYES;
    negotiate(DO, opt);
  }
  us_[OPT_COMPORT] = WANTYES;
  negotiate(WILL, OPT_COMPORT);
}

size_t PortStream::room(int64_t nowMs, size_t max) {
  if (windowEnd_ < 0 || nowMs >= windowEnd_) {
    windowEnd_ = nowMs + kWindowMs;
    windowTaken_ = 0;
  }
  if (held() >= max) return 0;
  return kWindowBytes - windowTaken_;
}

int64_t PortStream::throttledUntil(int64_t nowMs) const {
  return windowTaken_ >= kWindowBytes && nowMs < windowEnd_ ? windowEnd_ : -1;
}

void PortStream::received(const uint8_t* raw, size_t n) {
  windowTaken_ += n;
  // What the reader took goes first: the buffer holds only what waits.
  if (dataAt_ > 0) {
    data_.erase(0, dataAt_);
    dataAt_ = 0;
  }
  if (!telnet_) {
    data_.append(reinterpret_cast<const char*>(raw), n);
    return;
  }
  for (size_t i = 0; i < n; ++i) parse(raw[i]);
}

size_t PortStream::take(uint8_t* buf, size_t max) {
  const size_t k = held() < max ? held() : max;
  if (k == 0) return 0;
  std::memcpy(buf, data_.data() + dataAt_, k);
  dataAt_ += k;
  if (dataAt_ == data_.size()) data_.clear(), dataAt_ = 0;
  return k;
}

void PortStream::dropHeld() {
  data_.clear();
  dataAt_ = 0;
}

size_t PortStream::queueData(const uint8_t* buf, size_t n) {
  if (out_.size() >= kMaxData) return 0;
  for (size_t i = 0; i < n; ++i) {
    out_.push_back(static_cast<char>(buf[i]));
    if (telnet_ && buf[i] == IAC) out_.push_back(static_cast<char>(IAC));
  }
  return n;
}

void PortStream::setLine(const LineSettings& s) {
  line_ = s;
  haveLine_ = true;
  if (comPort_) sendLine();
}

void PortStream::purge(uint8_t what) {
  if (comPort_) command(CPO_PURGE_DATA, what);
}

void PortStream::negotiate(uint8_t verb, uint8_t opt) {
  out_.push_back(static_cast<char>(IAC));
  out_.push_back(static_cast<char>(verb));
  out_.push_back(static_cast<char>(opt));
  TRACE(std::string("sent ") + verbName(verb) + " " + std::to_string(opt));
}

void PortStream::subneg(uint8_t cmd, const uint8_t* value, int n) {
  out_.push_back(static_cast<char>(IAC));
  out_.push_back(static_cast<char>(SB));
  out_.push_back(static_cast<char>(OPT_COMPORT));
  out_.push_back(static_cast<char>(cmd));
  for (int i = 0; i < n; ++i) {
    out_.push_back(static_cast<char>(value[i]));
    if (value[i] == IAC) out_.push_back(static_cast<char>(IAC));
  }
  out_.push_back(static_cast<char>(IAC));
  out_.push_back(static_cast<char>(SE));
  if (traceFile()) {
    std::string t = "sent SB 44 " + std::to_string(cmd);
    for (int i = 0; i < n; ++i) t += " " + std::to_string(value[i]);
    traceLine(t);
  }
}

void PortStream::sendLine() {
  const uint32_t b = static_cast<uint32_t>(line_.baud);
  const uint8_t baud[4] = {static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16),
                           static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b)};
  subneg(CPO_SET_BAUDRATE, baud, 4);
  command(CPO_SET_DATASIZE, static_cast<uint8_t>(line_.dataBits));
  // The kit's parity codes 0 none, 1 odd, 2 even are the option's 1, 2, 3.
  command(CPO_SET_PARITY, static_cast<uint8_t>(line_.parity + 1));
  command(CPO_SET_STOPSIZE, static_cast<uint8_t>(line_.stopBits));
}

// The COM port option on or off.  On: the port as a local one is opened
// (DTR and RTS up, no flow control), the line settings, and the modem
// lines to report (DSR).  Off at the server's word: line settings and
// modem lines do not apply, which the operator is told once.
void PortStream::usChanged(uint8_t opt, Q before) {
  if (opt != OPT_COMPORT) return;
  if (us_[opt] == YES && before != YES) {
    comPort_ = true;
    comPortRefused_ = false;
    command(CPO_SET_CONTROL, CONTROL_NO_FLOW);
    command(CPO_SET_CONTROL, CONTROL_DTR_ON);
    command(CPO_SET_CONTROL, CONTROL_RTS_ON);
    if (haveLine_) sendLine();
    command(CPO_SET_MODEMSTATE_MASK, MODEM_DSR | MODEM_DELTA_DSR);
  } else if (us_[opt] == NO && before != NO) {
    comPort_ = false;
    if (!comPortRefused_) refusalToTell_ = true;
    comPortRefused_ = true;
  }
}

// RFC 1143: a request that would not change an option's state is not
// answered, so two ends can never answer each other for ever; a refusal
// goes once while the option stays off.
void PortStream::onVerb(uint8_t verb, uint8_t opt) {
  TRACE(std::string("recv ") + verbName(verb) + " " + std::to_string(opt));
  const Q us = us_[opt];
  const Q him = him_[opt];
  switch (verb) {
    case DO:
      if (us == NO) {
        if (weWill(opt)) {
          us_[opt] = YES;
          negotiate(WILL, opt);
        } else if (!refusedUs_[opt]) {
          refusedUs_[opt] = true;
          negotiate(WONT, opt);
        }
      } else if (us == WANTYES) {
        us_[opt] = YES;
      } else if (us == WANTNO) {
        us_[opt] = NO;  // the server answered our WONT with DO: an error, it stays off
      }
      break;
    case DONT:
      if (us == YES) {
        us_[opt] = NO;
        negotiate(WONT, opt);
      } else if (us != NO) {
        us_[opt] = NO;
      }
      break;
    case WILL:
      if (him == NO) {
        if (weWant(opt)) {
          him_[opt] = YES;
          negotiate(DO, opt);
        } else if (!refusedHim_[opt]) {
          refusedHim_[opt] = true;
          negotiate(DONT, opt);
        }
      } else if (him == WANTYES) {
        him_[opt] = YES;
      } else if (him == WANTNO) {
        him_[opt] = NO;
      }
      break;
    default:  // WONT
      if (him == YES) {
        him_[opt] = NO;
        negotiate(DONT, opt);
      } else if (him != NO) {
        him_[opt] = NO;
      }
      break;
  }
  if (us_[opt] != us) usChanged(opt, us);
}

void PortStream::onSubneg() {
  if (sb_.size() < 2 || sb_[0] != OPT_COMPORT) return;
  const uint8_t cmd = sb_[1];
  const int value = sb_.size() >= 3 ? sb_[2] : -1;
  if (traceFile()) {
    std::string t = "recv SB 44";
    for (uint8_t b : sb_.substr(1)) t += " " + std::to_string(b);
    traceLine(t);
  }
  if (cmd == CPO_SERVER + CPO_NOTIFY_MODEMSTATE && value >= 0) {
    const bool level = (value & MODEM_DSR) != 0;
    // A pulse the server saw start and end between two reports shows
    // only as the change bit.
    const bool rose = (level && !dsr_) || (level == dsr_ && (value & MODEM_DELTA_DSR) != 0);
    if (rose && watching_) edges_++;
    dsr_ = level;
  }
}

void PortStream::parse(uint8_t c) {
  switch (state_) {
    case S_DATA:
      if (c == IAC)
        state_ = S_IAC;
      else
        data_.push_back(static_cast<char>(c));
      break;
    case S_IAC:
      if (c == IAC) {
        data_.push_back(static_cast<char>(IAC));
        state_ = S_DATA;
      } else if (c >= WILL) {
        verb_ = c;
        state_ = S_OPT;
      } else if (c == SB) {
        sb_.clear();
        state_ = S_SB;
      } else {
        state_ = S_DATA;  // NOP, GA, and the rest: nothing for a port
      }
      break;
    case S_OPT:
      onVerb(verb_, c);
      state_ = S_DATA;
      break;
    case S_SB:
      if (c == IAC)
        state_ = S_SB_IAC;
      else if (sb_.size() < kMaxSubneg)
        sb_.push_back(c);
      break;
    case S_SB_IAC:
      if (c == IAC) {
        if (sb_.size() < kMaxSubneg) sb_.push_back(IAC);
        state_ = S_SB;
      } else {
        if (c == SE) onSubneg();
        state_ = S_DATA;
      }
      break;
  }
}

}  // namespace tty

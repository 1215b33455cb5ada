// libFuzzer target: a network port's byte stream as a hostile server makes
// it.  The input is a script of steps: bytes from the server (in telnet or
// raw), the reader taking data, the peer reading what was queued for it or
// not, the clock moving on, data and line settings from the logger.  The
// bytes are taken as the port takes them from its socket (at most 2048 a
// receive, while the stream has room); the server's bytes are patterns of
// the input's, repeated, so that a short input makes a long storm.  A finding: a window that took
// more than its share, data held past what the reader wanted, a queue past its bound that was not
// called an overrun, a refusal answered twice, or raw bytes that do not come out as they went in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/tty/port_stream.h"

using tty::PortStream;

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// What the stream sent, read as telnet: the refusals (WONT, DONT) of
// options it does not do, counted per option.
struct Sent {
  int state = 0;  // 0 data, 1 IAC, 2 verb, 3 SB, 4 SB IAC
  uint8_t verb = 0;
  int refusals[2][256] = {};
  void scan(const std::string& s) {
    for (unsigned char c : s) {
      switch (state) {
        case 0:
          if (c == 255) state = 1;
          break;
        case 1:
          state = c == 255 ? 0 : c >= 251 ? 2 : c == 250 ? 3 : 0;
          verb = c;
          break;
        case 2:
          if ((verb == 252 || verb == 254) && c != 0 && c != 3 && c != 44)
            if (++refusals[verb == 254][c] > 1) finding("a refusal answered twice");
          state = 0;
          break;
        case 3:
          if (c == 255) state = 4;
          break;
        case 4:
          state = c == 255 ? 3 : 0;
          break;
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool telnet = (data[0] & 1) == 0;
  PortStream s(telnet);
  Sent sent;
  std::string rawIn, rawOut;  // a raw stream's bytes, in and out
  int64_t now = 1000, windowStart = -1;
  size_t windowTaken = 0, want = 512;
  size_t scanned = 0;
  bool dropped = false;
  size_t i = 1;
  while (i < size && !dropped) {
    const uint8_t op = data[i++];
    switch (op % 6) {
      case 0:
      case 1: {  // bytes from the server: a pattern of the input's, repeated to a length
        if (i + 2 > size) break;
        size_t len = static_cast<size_t>(data[i]) * 128 + 1;
        size_t plen = 1 + data[i + 1] % 48;
        i += 2;
        if (plen > size - i) plen = size - i;
        if (plen == 0) break;
        std::string pattern(reinterpret_cast<const char*>(data + i), plen);
        i += plen;
        std::string bytes;
        while (bytes.size() < len) bytes += pattern;
        bytes.resize(len);
        size_t at = 0;
        while (at < bytes.size()) {
          // A window is kWindowMs from the first look after the last one.
          if (windowStart < 0 || now >= windowStart + PortStream::kWindowMs) {
            windowStart = now;
            windowTaken = 0;
          }
          const size_t room = s.room(now, want);
          if (room == 0) break;
          size_t n = room < 2048 ? room : 2048;
          if (n > bytes.size() - at) n = bytes.size() - at;
          windowTaken += n;
          if (windowTaken > PortStream::kWindowBytes) finding("a window took more than its share");
          const uint8_t* raw = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
          if (!telnet) rawIn.append(bytes, at, n);
          s.received(raw, n);
          at += n;
          if (s.held() > want + 2048) finding("data held past what the reader wanted");
          if (s.out().size() > PortStream::kMaxOut && !s.overrun())
            finding("a queue past its bound not called an overrun");
          if (s.overrun()) {
            dropped = true;  // the port drops the link here
            break;
          }
        }
        break;
      }
      case 2: {  // the reader takes data
        want = i < size ? 1 + static_cast<size_t>(data[i++]) * 4 : 512;
        uint8_t buf[1024];
        const size_t k = s.take(buf, want < sizeof buf ? want : sizeof buf);
        if (!telnet) rawOut.append(reinterpret_cast<const char*>(buf), k);
        break;
      }
      case 3:  // the peer reads what was queued for it
        sent.scan(s.out().substr(scanned));
        s.out().clear();
        scanned = 0;
        break;
      case 4:  // the clock
        now += i < size ? data[i++] % 32 : 1;
        break;
      default: {  // the logger: data, a line setting or a purge
        const uint8_t what = i < size ? data[i++] : 0;
        if (what % 3 == 0) {
          const uint8_t b[3] = {what, 255, static_cast<uint8_t>(what >> 1)};
          s.queueData(b, sizeof b);
        } else if (what % 3 == 1) {
          LineSettings l;
          l.baud = 300L << (what % 10);
          s.setLine(l);
        } else {
          s.purge(what & 1 ? PortStream::PURGE_RECEIVE : PortStream::PURGE_TRANSMIT);
        }
        break;
      }
    }
    if (s.out().size() > scanned) {
      sent.scan(s.out().substr(scanned));
      scanned = s.out().size();
    }
  }
  if (!telnet) {
    uint8_t buf[1024];
    while (size_t k = s.take(buf, sizeof buf)) rawOut.append(reinterpret_cast<const char*>(buf), k);
    if (rawOut != rawIn) finding("raw bytes changed on their way");
  }
  return 0;
}

// The rules of a network port's byte stream, without a socket: what is
// answered to the server's requests, how much input one window takes, and
// the bounds of what is held and queued.
#include "platform/tty/port_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tty::PortStream;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// The stream after its opening offers, the server's input given at once:
// what it answers.
std::string answers(PortStream& s, const std::string& in) {
  s.out().clear();
  s.received(reinterpret_cast<const uint8_t*>(in.data()), in.size());
  return s.out();
}

TEST(PortStream, EachOptionIsAnsweredOncePerChangeOfItsState) {
  const int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251;
  struct Case {
    const char* what;
    std::string in, out;
  };
  const Case cases[] = {
      {"DO of an unknown option, again and again: one refusal",
       bytes({IAC, DO, 24, IAC, DO, 24, IAC, DO, 24}), bytes({IAC, WONT, 24})},
      {"WILL of an unknown option likewise", bytes({IAC, WILL, 31, IAC, WILL, 31}),
       bytes({IAC, DONT, 31})},
      {"DONT and WONT of what is off: nothing", bytes({IAC, DONT, 39, IAC, WONT, 39}), ""},
      {"DO/DONT of a never answered option: one refusal",
       bytes({IAC, DO, 39, IAC, DONT, 39, IAC, DO, 39, IAC, DONT, 39}), bytes({IAC, WONT, 39})},
      {"the answer to our offer is not answered", bytes({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 0}),
       ""},
      {"a real change each time is answered each time",
       bytes({IAC, DO, 0, IAC, DONT, 0, IAC, DONT, 0, IAC, DO, 0, IAC, DO, 0}),
       bytes({IAC, WONT, 0, IAC, WILL, 0})},
      {"the server stops doing BINARY, then does it again",
       bytes({IAC, WILL, 0, IAC, WONT, 0, IAC, WONT, 0, IAC, WILL, 0}),
       bytes({IAC, DONT, 0, IAC, DO, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortStream s(true);
    EXPECT_EQ(answers(s, c.in), c.out);
  }
}

TEST(PortStream, TheComPortOptionRefusedIsToldOnceAndOffersNothingMore) {
  PortStream s(true);
  EXPECT_EQ(answers(s, bytes({255, 254, 44, 255, 254, 44})), "");  // our WILL refused
  EXPECT_TRUE(s.comPortRefused());
  EXPECT_TRUE(s.takeRefusal());
  EXPECT_FALSE(s.takeRefusal());
  LineSettings line;
  s.setLine(line);
  s.purge(PortStream::PURGE_RECEIVE);
  EXPECT_EQ(s.out(), "");
}

// One window takes kWindowBytes at most, the reader's want bounds what is
// held, and a queue the peer does not take ends in an overrun.
TEST(PortStream, InputPerWindowHeldDataAndTheQueueAreBounded) {
  PortStream s(false);
  const std::string chunk(1000, 'x');
  size_t taken = 0;
  while (size_t room = s.room(100, SIZE_MAX)) {
    const size_t n = room < chunk.size() ? room : chunk.size();
    s.received(reinterpret_cast<const uint8_t*>(chunk.data()), n);
    taken += n;
  }
  EXPECT_EQ(taken, static_cast<size_t>(PortStream::kWindowBytes));
  EXPECT_EQ(s.throttledUntil(105), 100 + PortStream::kWindowMs);
  EXPECT_EQ(s.throttledUntil(100 + PortStream::kWindowMs), -1);
  EXPECT_EQ(s.room(100 + PortStream::kWindowMs, SIZE_MAX),
            static_cast<size_t>(PortStream::kWindowBytes));
  // Held: the reader wants 512, 16 k are held: nothing more is taken.
  EXPECT_EQ(s.room(200, 512), 0u);
  uint8_t buf[512];
  while (s.take(buf, sizeof buf) > 0) {
  }
  EXPECT_GT(s.room(200, 512), 0u);

  PortStream t(true);
  const std::string data(4096, '\xFF');  // doubled on the wire
  size_t queued = 0;
  while (size_t n = t.queueData(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
    queued += n;
  EXPECT_LE(t.out().size(), PortStream::kMaxData + 2 * data.size());
  EXPECT_FALSE(t.overrun());
  // Answers the peer does not read pile up past the bound.
  EXPECT_GE(queued, PortStream::kMaxData / 2);
  const std::string flip = bytes({255, 254, 0, 255, 253, 0});
  for (int i = 0; i < 2000 && !t.overrun(); ++i)
    t.received(reinterpret_cast<const uint8_t*>(flip.data()), flip.size());
  EXPECT_TRUE(t.overrun());
  EXPECT_LE(t.out().size(), PortStream::kMaxOut + flip.size());
}

}  // namespace

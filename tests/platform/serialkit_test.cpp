// The serial kit on the fake machine's scripted ports.
#include "platform/serialkit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/comports.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/fake/fake_machine.h"

namespace {

void openInstrument(int port = 0, int ticks = 3) {
  ASSERT_EQ(InitializePort(port, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0), KIT_OK);
  SetPortCharacteristics(port, 7, 0, 3, 0, 0);
  CdrvSetTimerResolution(port, 1);
  SetTimeout(port, ticks);
}

std::string getString(int port = 0) {
  char buf[20];
  const int n = GetString(port, 20, buf);
  EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
  return buf;
}

TEST(SerialKit, GetStringSkipsLeadingEndsAndStopsAtAnEndNineteenCharactersOrTheTimeOut) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> reads;  // what successive GetString calls return
  } cases[] = {
      {"a reading line", "T\x40+0123+0456\r\n", {"T\x40+0123+0456", ""}},
      {"leading ends and NULs skipped", std::string("\r\n\0\r\nABC\r", 9), {"ABC", ""}},
      {"LF and NUL end a text too", std::string("AB\nCD\0EF\r", 9), {"AB", "CD", "EF"}},
      {"a long line comes in pieces",
       "ABCDEFGHIJKLMNOPQRSTUVWXY\r",
       {"ABCDEFGHIJKLMNOPQRS", "TUVWXY", ""}},
      {"exactly nineteen, then its end is skipped",
       "ABCDEFGHIJKLMNOPQRS\r\nZ\r",
       {"ABCDEFGHIJKLMNOPQRS", "Z"}},
      {"an unfinished line comes at the time-out", "T\x40+01", {"T\x40+01", ""}},
      {"nothing at all", "", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    m.port(0).bytesAt(0, c.bytes);
    openInstrument();
    for (const std::string& want : c.reads) EXPECT_EQ(getString(), want);
  }
}

TEST(SerialKit, TimeOutsAreBiosTicksFromTheCallAndWaitOnTheEventsWait) {
  FakeMachine m;
  openInstrument(0, 3);
  m.pause(0);
  const int64_t t0 = m.now();
  EXPECT_EQ(getString(), "");
  EXPECT_EQ(m.now() - t0, 165);  // 3 ticks of 54.9 ms
  SetTimeout(0, 30);
  EXPECT_EQ(GetByte(0), -1);
  EXPECT_EQ(m.now() - t0, 165 + 1649);
  // A line half-way through the time-out ends the wait when it arrives,
  // whatever keys are typed meanwhile.
  m.keysAt(m.now() + 10, {'k'});
  m.port(0).bytesAt(m.now() + 100, "OK\r");
  const int64_t t1 = m.now();
  EXPECT_EQ(getString(), "OK");
  EXPECT_EQ(m.now() - t1, 100);
  EXPECT_EQ(getch(), 'k');  // the key stayed queued
  // A byte already there comes at once.
  m.port(0).bytesAt(m.now(), "\xFF");
  const int64_t t2 = m.now();
  delay(1);
  EXPECT_EQ(GetByte(0), 0xFF);
  EXPECT_EQ(m.now() - t2, 1);
}

TEST(SerialKit, ReceiveBufferKeepsItsSizeAndDropsWhatComesBeyondIt) {
  FakeMachine m;
  openInstrument();
  // 200 lines of 7 bytes: the 147th is the one the buffer fills in.
  std::string burst;
  for (int i = 0; i < 200; ++i) {
    char line[8];
    std::snprintf(line, sizeof line, "L%04d\r\n", i);
    burst += line;
  }
  m.port(0).bytesAt(100, burst);
  // The operator is in a key-only screen meanwhile: the port still fills.
  m.keysAt(2000, {'x'});
  EXPECT_EQ(getch(), 'x');
  EXPECT_EQ(BytesInReceiveBuffer(0), 146 * 7);  // whole lines only: "L0" of line 146 went
  EXPECT_EQ(receiveOverflow(0), 1400 - 146 * 7);
  std::string got;
  for (int b; (b = GetByte(0)) >= 0;) got.push_back(static_cast<char>(b));
  EXPECT_EQ(got, burst.substr(0, 146 * 7));  // the oldest kept, the newest dropped
  // The burst ended on a line end: the next line is whole and kept.
  m.port(0).bytesAt(m.now() + 10, "abc\r\n");
  delay(20);
  EXPECT_EQ(BytesInReceiveBuffer(0), 5);
  FlushReceiveBuffer(0);
  EXPECT_EQ(BytesInReceiveBuffer(0), 0);
}

// A device that never runs dry (a flood, a hostile server): one look at the
// port takes a bounded share of it and comes back, so the loop gets to its
// keys; what is left is taken at the next look.
class EndlessDevice : public SerialDevice {
 public:
  int reads = 0;
  int read(uint8_t* buf, int max, int*) override {
    if (++reads > 10000) return 0;  // where an unbounded look would end
    for (int i = 0; i < max; ++i) buf[i] = static_cast<uint8_t>("T4-0123\r\n"[i % 9]);
    return max;
  }
  int write(const uint8_t*, int n, int*) override { return n; }
  int outQueue() override { return 0; }
  int setLine(const LineSettings&) override { return 0; }
  void flushInput() override {}
  void flushOutput() override {}
  int dsr() override { return -1; }
};

class FloodMachine : public FakeMachine {
 public:
  EndlessDevice* device = nullptr;
  SerialDevice* openSerial(int, const char*, int*) override { return device = new EndlessDevice; }
};

TEST(SerialKit, ALookAtADeviceThatNeverRunsDryTakesABoundedShare) {
  FloodMachine m;
  openInstrument();
  ASSERT_NE(m.device, nullptr);
  EXPECT_GT(BytesInReceiveBuffer(0), 0);
  EXPECT_GT(m.device->reads, 0);
  EXPECT_LE(m.device->reads, 64) << "one look read the device " << m.device->reads << " times";
}

TEST(SerialKit, LineSettingsAndSetBaudRefusingARateTheDeviceCannotTake) {
  FakeMachine m;
  m.port(1).maxBaud = 19200;
  ASSERT_EQ(InitializePort(1, 0, 0x2F8, 3, 0, 0, 1024, 128, 0), KIT_OK);
  EXPECT_EQ(SetPortCharacteristics(1, 2 + 4, 2, 2, 1, 4), KIT_OK);  // 4800 7E2
  EXPECT_EQ(m.port(1).line().baud, 4800);
  EXPECT_EQ(m.port(1).line().parity, PARITY_EVEN);
  EXPECT_EQ(m.port(1).line().dataBits, 7);
  EXPECT_EQ(m.port(1).line().stopBits, 2);
  EXPECT_EQ(SetBaud(1, 11), KIT_REFUSED);
  EXPECT_EQ(SetBaud(1, 10), KIT_REFUSED);
  EXPECT_EQ(SetBaud(1, 9), KIT_REFUSED);
  EXPECT_EQ(m.port(1).line().baud, 4800);  // a refused rate changes nothing
  EXPECT_EQ(SetBaud(1, 8), KIT_OK);
  EXPECT_EQ(m.port(1).line().baud, 19200);
  EXPECT_EQ(m.port(1).line().dataBits, 7);  // the rest of the line stays
  EXPECT_EQ(SetBaud(1, 12), KIT_BAD_ARGUMENT);
  EXPECT_EQ(SetPortCharacteristics(1, 7, 3, 3, 0, 0), KIT_BAD_ARGUMENT);
  EXPECT_EQ(SetBaud(2, 7), KIT_NOT_OPEN);
}

TEST(SerialKit, TransmitGoesOutAtTheLineRateAndCountsUntilItHasLeft) {
  FakeMachine m;
  openInstrument();
  std::vector<int64_t> times;
  m.port(0).onSent = [&](int64_t at, uint8_t b) {
    times.push_back(at);
    if (b == '$') m.port(0).bytesAt(at + 2, "C");  // a peer that answers
  };
  const int64_t t0 = m.now();
  EXPECT_EQ(PutString(0, "0123456789"), 0);
  EXPECT_EQ(BytesInTransmitBuffer(0), 10);
  delay(5);  // 9600 8N1: a byte is 1.04 ms on the wire
  EXPECT_EQ(m.port(0).sent(), "0123");
  EXPECT_EQ(BytesInTransmitBuffer(0), 6);
  delay(10);
  EXPECT_EQ(m.port(0).takeSent(), "0123456789");
  EXPECT_EQ(BytesInTransmitBuffer(0), 0);
  EXPECT_EQ(times.front(), t0 + 2);  // 1041 us, rounded up to the ms
  // At 115200 a file byte is queued as soon as fewer than two wait, and
  // bytes the PC sent meanwhile, read later, do not make that wait spin.
  SetBaud(0, 11);
  m.port(0).bytesAt(m.now(), "unread");
  for (int i = 0; i < 200; ++i) {
    while (BytesInTransmitBuffer(0) >= 2) waitEventFor(-1, EV_KEY | EV_TRAFFIC);
    ASSERT_EQ(PutByte(0, 'x'), 0);
  }
  while (BytesInTransmitBuffer(0) > 0) waitEventFor(-1, EV_TRAFFIC);
  EXPECT_EQ(m.port(0).takeSent(), std::string(200, 'x'));
  EXPECT_EQ(BytesInReceiveBuffer(0), 6);
  FlushReceiveBuffer(0);
  EXPECT_EQ(PutByte(0, '$'), 0);
  SetTimeout(0, 18);
  EXPECT_EQ(GetByte(0), 'C');
  // A full transmit side refuses after the time-out, without spinning.
  m.port(0).outCapacity = 0;
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(PutByte(0, 'y'), 0);
  const int64_t t1 = m.now();
  EXPECT_EQ(PutByte(0, 'z'), -1);
  EXPECT_EQ(m.now() - t1, 990);  // 18 ticks, 989.01 ms
  FlushTransmitBuffer(0);
  EXPECT_EQ(BytesInTransmitBuffer(0), 0);
}

// Bytes put one by one collect in the transmit ring and reach the device in
// one write at the next look at the port.  A line change sends them first,
// under the settings they were put under, and a close still sends them.
TEST(SerialKit, BytesPutOneByOneGoToTheDeviceInOneWrite) {
  FakeMachine m;
  openInstrument();  // 9600 8N1
  for (char c : std::string("ABCDEFGH")) ASSERT_EQ(PutByte(0, c), 0);
  EXPECT_EQ(m.port(0).writes(), 0);
  EXPECT_EQ(BytesInTransmitBuffer(0), 8);
  EXPECT_EQ(m.port(0).writes(), 1);
  delay(20);
  EXPECT_EQ(m.port(0).takeSent(), "ABCDEFGH");

  std::vector<int64_t> times;
  m.port(0).onSent = [&](int64_t at, uint8_t) { times.push_back(at); };
  const int64_t t0 = m.now();
  ASSERT_EQ(PutByte(0, 'x'), 0);
  ASSERT_EQ(PutByte(0, 'y'), 0);
  EXPECT_EQ(SetBaud(0, 11), KIT_OK);
  delay(10);
  EXPECT_EQ(m.port(0).takeSent(), "xy");
  EXPECT_EQ(times, (std::vector<int64_t>{t0 + 2, t0 + 3}));  // 1041 us a byte, not 87

  ASSERT_EQ(PutByte(0, 'z'), 0);
  EXPECT_EQ(UnInitializePort(0), KIT_OK);
  EXPECT_EQ(m.port(0).sent(), "z");
}

TEST(SerialKit, DsrLevelsAndTheWheelWatcherCountsEveryShortPulse) {
  for (bool counts : {true, false}) {
    SCOPED_TRACE(counts ? "device counts edges" : "level polled by the kit");
    FakeMachine m;
    m.port(0).countsEdges = counts;
    m.port(0).dsrAt(100, true);
    m.port(0).dsrAt(300, false);
    openInstrument();
    delay(200);
    EXPECT_EQ(IsDsr(0), 1);
    delay(200);
    EXPECT_EQ(IsDsr(0), 0);
    // Pulses before the watch starts are not counted.
    m.port(0).pulseAt(450, 5);
    delay(100);
    SetDsrWatch(0, 1);
    // Three pulses of 5 ms inside one 200 ms pass of a logging loop.
    m.port(0).pulseAt(600, 5);
    m.port(0).pulseAt(620, 5);
    m.port(0).pulseAt(640, 5);
    const unsigned ev = waitEvent(m.now() + 200);
    if (counts) {
      EXPECT_TRUE(ev & EV_SOURCE);  // the count woke the wait
      EXPECT_EQ(m.now(), 600);
    }
    delay(300);
    EXPECT_EQ(TakeDsrEdges(0), 3);
    EXPECT_EQ(TakeDsrEdges(0), 0);
    SetDsrWatch(0, 0);
    m.port(0).pulseAt(m.now() + 10, 5);
    delay(50);
    EXPECT_EQ(TakeDsrEdges(0), 0);
  }
  {
    // No modem lines (a pty): DSR reads 0 and the wheel has nothing.
    FakeMachine m;
    m.port(0).modemLines = false;
    m.port(0).dsrAt(10, true);
    openInstrument();
    SetDsrWatch(0, 1);
    delay(100);
    EXPECT_EQ(IsDsr(0), 0);
    EXPECT_EQ(TakeDsrEdges(0), 0);
  }
}

TEST(SerialKit, APortThatDidNotOpenSaysWhyAndReadsLikeASilentInstrument) {
  struct Case {
    int err;
    const char* reason;
    const char* exitText;
  } cases[] = {
      {EACCES, " COM1: no permission", "dialout"},
      {ENOENT, " COM1: no device", "No such file"},
      {EBUSY, " COM1: port busy", "another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    FakeMachine m;
    setComPortPath(0, "/dev/ttyUSB7");
    m.port(0).openErrno = c.err;
    EXPECT_EQ(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0), KIT_OPEN_FAILED);
    EXPECT_STREQ(portErrorReason(0), c.reason);
    EXPECT_LE(std::string(portErrorReason(0)).size(), 20u);
    SetTimeout(0, 3);
    const int64_t t0 = m.now();
    EXPECT_EQ(getString(), "");
    EXPECT_EQ(m.now() - t0, 165);
    const std::string exitLines = portErrorsAtExit();
    EXPECT_NE(exitLines.find("COM1 (/dev/ttyUSB7)"), std::string::npos) << exitLines;
    EXPECT_NE(exitLines.find(c.exitText), std::string::npos) << exitLines;
    // The device is there now: the next InitializePort finds it.
    m.port(0).openErrno = 0;
    EXPECT_EQ(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0), KIT_OK);
    EXPECT_STREQ(portErrorReason(0), "");
    EXPECT_EQ(m.port(0).path(), "/dev/ttyUSB7");
    resetComPortPaths();
  }
  FakeMachine m;
  EXPECT_STREQ(portErrorsAtExit(), "");  // a new machine, nothing noted
  openInstrument();
  EXPECT_EQ(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0), KIT_ALREADY_OPEN);
}

TEST(SerialKit, AVanishedDeviceIsASilentInstrumentUntilAnInitializeFindsItAgain) {
  FakeMachine m;
  m.port(0).lineEvery(100, 200, 100, "T\x40+0123+0456\r\n");
  m.port(0).vanishAt(1000);
  m.port(0).returnAt(3000);
  openInstrument();
  int lines = 0;
  while (m.now() < 2000) {
    if (!getString().empty()) lines++;
  }
  EXPECT_EQ(lines, 5);  // 100 .. 900 ms
  EXPECT_TRUE(portLost(0));
  EXPECT_STREQ(portErrorReason(0), "");  // it did open
  EXPECT_EQ(SetBaud(0, 7), KIT_LOST);
  EXPECT_EQ(PutString(0, "x"), KIT_LOST);
  // Gone: a reset cannot open it.
  EXPECT_EQ(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0), KIT_OPEN_FAILED);
  EXPECT_STREQ(portErrorReason(0), " COM1: no device");
  SetTimeout(0, 3);
  while (m.now() < 3000) getString();
  // Back: the next reset finds it and the readings carry on.
  EXPECT_EQ(InitializePort(0, 0, 0x3F8, 4, 0, 0, 1024, 2048, 0), KIT_OK);
  SetTimeout(0, 3);
  EXPECT_FALSE(portLost(0));
  const int64_t back = m.now();
  EXPECT_EQ(getString(), "T\x40+0123+0456");
  EXPECT_EQ(m.now() % 200, 100);  // the next line the instrument sent
  EXPECT_LE(m.now() - back, 200);
  EXPECT_NE(std::string(portErrorsAtExit()).find("device lost"), std::string::npos);
}

TEST(SerialKit, TwoHoursOfReadingsWithNoKeysRunToTheEnd) {
  FakeMachine m;
  const int lines = 2 * 3600 * 5;  // one every 200 ms
  m.port(0).lineEvery(200, 200, lines, "T\x40+0123+0456\r\n");
  openInstrument();
  int got = 0;
  while (got < lines) {
    if (getString() == "T\x40+0123+0456") got++;
  }
  EXPECT_EQ(m.now(), 2 * 3600 * 1000);
  EXPECT_EQ(receiveOverflow(0), 0);
}

TEST(SerialKit, PortsLeftOpenCloseWithTheirMachine) {
  {
    FakeMachine m;
    openInstrument(0);
    openInstrument(1);
    EXPECT_EQ(m.registeredSources(), 2u);
    EXPECT_TRUE(m.port(1).isOpen());
  }  // a test that ended with its ports open
  FakeMachine m;
  EXPECT_EQ(BytesInReceiveBuffer(0), 0);
  EXPECT_EQ(GetByte(0), -1);  // no port: at once, nothing
  openInstrument(0);
  EXPECT_EQ(m.registeredSources(), 1u);
  closeAllPorts();
  EXPECT_EQ(m.registeredSources(), 0u);
  EXPECT_FALSE(m.port(0).isOpen());
}

}  // namespace

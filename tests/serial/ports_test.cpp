// The instrument and GPS ports on the fake machine.
#include "serial/ports.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/serialkit.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "ui/menu.h"

namespace {

TEST(Ports, InstrumentPortOpensAt9600EightNoneOneWithTheKitsBuffers) {
  LoggerMachine m("KV40pro");
  portType = 1;
  std::string lines;  // 8-byte lines: 128 of them fill the buffer to its last byte
  for (int i = 0; i < 200; ++i) lines += "xxxxxx\r\n";
  m.port(1).bytesAt(0, lines);
  openClosePort(1);
  EXPECT_TRUE(m.port(1).isOpen());
  EXPECT_FALSE(m.port(0).isOpen());
  const LineSettings& s = m.port(1).line();
  EXPECT_EQ(s.baud, 9600);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.parity, PARITY_NONE);
  EXPECT_EQ(s.stopBits, 1);
  delay(10);
  EXPECT_EQ(BytesInReceiveBuffer(1), 1024);
  openClosePort(0);
  EXPECT_FALSE(m.port(1).isOpen());
}

TEST(Ports, GpsPortTakesItsSettingsAndTheParityCodesTheKitsWayRound) {
  struct Case {
    int baud, parity, databits, stopbits;
    long wantBaud;
    int wantParity, wantBits, wantStop;
  } cases[] = {
      {0, 0, 1, 0, 1200, PARITY_NONE, 8, 1},
      {2, 1, 0, 1, 4800, PARITY_EVEN, 7, 2},  // setting 1 is Even: kit code 2
      {4, 2, 1, 0, 19200, PARITY_ODD, 8, 1},  // setting 2 is Odd: kit code 1
      {3, 2, 0, 1, 9600, PARITY_ODD, 7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantBaud);
    LoggerMachine m("KV40alg");
    portTypeGps = 1;
    baudgps = c.baud;
    paritygps = c.parity;
    databitgps = c.databits;
    stopbitgps = c.stopbits;
    openClosePortGps(1);
    ASSERT_TRUE(m.port(1).isOpen());
    const LineSettings& s = m.port(1).line();
    EXPECT_EQ(s.baud, c.wantBaud);
    EXPECT_EQ(s.parity, c.wantParity);
    EXPECT_EQ(s.dataBits, c.wantBits);
    EXPECT_EQ(s.stopBits, c.wantStop);
    // The GPS port's transmit buffer is 128 bytes: the rest is refused.
    m.port(1).outCapacity = 0;
    SetTimeout(1, 1);
    int queued = 0;
    for (int i = 0; i < 200; ++i)
      if (PutByte(1, 'a') == 0) queued++;
    EXPECT_EQ(queued, 128);
    openClosePortGps(0);
    EXPECT_FALSE(m.port(1).isOpen());
  }
  EXPECT_EQ(gpsParityCode(0), PARITY_NONE);
  EXPECT_EQ(gpsParityCode(1), PARITY_EVEN);
  EXPECT_EQ(gpsParityCode(2), PARITY_ODD);
  EXPECT_EQ(gpsParityCode(7), PARITY_NONE);
}

TEST(Ports, SamePortForInstrumentAndEnabledGpsIsRefusedWithItsBox) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();
    portType = 0;
    portTypeGps = 0;
    stategps = 1;
    bool seen = false;
    m.snapshot([&] {
      seen = true;
      EXPECT_EQ(m.frameText(10, 2, 22), "\xC9" + std::string(20, '\xCD') + "\xBB");
      EXPECT_EQ(m.frameText(11, 3, 20), " Same port assigned ");
      EXPECT_EQ(m.frameText(12, 3, 20), "   to KV40 and GPS  ");
      EXPECT_EQ(m.frameText(13, 3, 20), " change either port ");
      EXPECT_EQ(m.frameText(14, 3, 20), "    press any key   ");
      EXPECT_TRUE(m.frameAttrIs(11, 3, 20, 112));
      EXPECT_TRUE(m.frameAttrIs(14, 3, 20, 112));
      EXPECT_EQ(m.frameText(15, 2, 22), "\xC8" + std::string(20, '\xCD') + "\xBC");
    });
    m.keys({f1});  // an extended key: both of its codes are read
    EXPECT_EQ(samePortConflict(), 1);
    EXPECT_TRUE(seen);
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(kbhit(), 0);
    EXPECT_TRUE(m.scriptDone());
  }
  // The same port with GPS disabled, and different ports, are accepted.
  for (int gps : {0, 1}) {
    LoggerMachine m("KV40pro");
    portType = 0;
    portTypeGps = gps ? 1 : 0;
    stategps = gps;
    EXPECT_EQ(samePortConflict(), 0);
    EXPECT_EQ(m.bells(), 0);
  }
}

TEST(Ports, ResetReopensFlushesAndSetsTheTimeOut) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  portType = 0;
  displayType = 0;
  openClosePort(1);
  m.port(0).bytesAt(0, "T\x40+0001+0002\r\nT\x40+0003");
  int notes = 0;
  m.snapshot([&] {
    notes++;
    EXPECT_EQ(m.frameText(12, 5, 18), "Please wait...    ");
  });
  const int64_t t0 = m.now();
  EXPECT_EQ(resetKV60(1, -1), 1);
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(m.now() - t0, 300);
  EXPECT_EQ(m.port(0).opens(), 2);
  EXPECT_EQ(m.frameText(12, 5, 14), std::string(14, ' '));
  EXPECT_EQ(BytesInReceiveBuffer(0), 0);
  char buf[20];
  const int64_t t1 = m.now();
  EXPECT_EQ(GetString(0, 20, buf), 0);
  EXPECT_EQ(m.now() - t1, 165);  // 3 ticks

  // open 0 only flushes; a running graphic run shows no note.
  displayType = 1;
  m.port(0).bytesAt(m.now(), "T\x40+0005+0006\r\n");
  delay(1);
  writeitem("xxxxxxxxxxxxxx", 12, 5, NORMAL);
  const int64_t t2 = m.now();
  EXPECT_EQ(resetKV60(0, -1), 1);
  EXPECT_EQ(m.now() - t2, 100);
  EXPECT_EQ(m.port(0).opens(), 2);
  EXPECT_EQ(BytesInReceiveBuffer(0), 0);
  EXPECT_EQ(m.frameText(12, 5, 14), "xxxxxxxxxxxxxx");
  // A monitoring run shows it whatever the display.
  m.snapshot([&] {
    notes++;
    EXPECT_EQ(m.frameText(12, 5, 14), "Please wait...");
  });
  resetKV60(0, 0);
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(m.frameText(12, 5, 14), std::string(14, ' '));
}

// A reset in a Wheel run re-opens the port under a watch of the wheel's
// pulses: the watch must come back with the port, or no later pulse of the
// run gives a reading.  A reset outside a Wheel run starts none.
TEST(Ports, ResetKeepsTheWheelWatchAsItWas) {
  for (bool watching : {true, false}) {
    SCOPED_TRACE(watching ? "Wheel run" : "no watch");
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    portType = 0;
    openClosePort(1);
    SetDsrWatch(0, watching ? 1 : 0);
    m.port(0).pulseAt(50, 5);
    delay(100);
    EXPECT_EQ(TakeDsrEdges(0), watching ? 1 : 0);
    resetKV60(1, 3);
    m.port(0).pulseAt(m.now() + 50, 5);
    m.port(0).pulseAt(m.now() + 80, 5);
    delay(150);
    EXPECT_EQ(TakeDsrEdges(0), watching ? 2 : 0);
    openClosePort(0);
  }
  // The adapter pulled out in a Wheel run and back before a reset finds it.
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  portType = 0;
  openClosePort(1);
  SetDsrWatch(0, 1);
  m.port(0).vanishAt(100);
  m.port(0).returnAt(200);
  delay(300);
  BytesInReceiveBuffer(0);  // a look at the port finds its handle dead
  EXPECT_TRUE(portLost(0));
  resetKV60(1, 3);
  EXPECT_FALSE(portLost(0));
  m.port(0).pulseAt(m.now() + 50, 5);
  delay(100);
  EXPECT_EQ(TakeDsrEdges(0), 1);
  openClosePort(0);
}

}  // namespace

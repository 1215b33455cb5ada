// The GPS terminal on the fake machine, the receiver scripted on COM1.
#include "transfer/terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/state.h"
#include "platform/console.h"
#include "platform/serialkit.h"
#include "shell/kv50.h"
#include "support/logger_machine.h"

namespace {

std::string line22(const std::string& s) {
  std::string t = s.substr(0, 22);
  t.resize(22, ' ');
  return t;
}

// The 10 display rows, frame rows 2 to 11 from column 2.
std::string window(LoggerMachine& m) {
  std::string w;
  for (int r = 2; r <= 11; ++r) w += m.frameText(r, 2, 22) + "|";
  return w;
}

TEST(GpsTerminal, ScreenAndSilence) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();  // the target's geometry, as at start-up
    m.setLocalTime(2026, 12, 22, 10, 0, 0);
    bool seen = false;
    // A receiver that sends nothing: a NO DATA line every 6 s.
    m.pause(12500);
    m.snapshot([&] {
      seen = true;
      EXPECT_EQ(m.frameText(1, 1, 24), "\xC9\xCD\xCD Receive GPS Data \xCD\xCD\xBB");
      EXPECT_EQ(m.frameText(12, 1, 24), "\xC7" + std::string(4, '\xC4') + " NMEA Command " +
                                            std::string(4, '\xC4') + "\xB6");
      EXPECT_EQ(m.frameText(14, 1, 24), "\xC7" + std::string(22, '\xC4') + "\xB6");
      // The command line shows only while it is edited, as after an edit.
      EXPECT_EQ(m.frameText(13, 2, 22), line22(""));
      EXPECT_EQ(m.frameText(15, 2, 22), line22(" F1Stop F2Send F3Exit"));
      EXPECT_TRUE(m.reverse(15, 3));
      EXPECT_EQ(m.frameText(10, 2, 22), line22("NO DATA   10:00:06"));
      EXPECT_EQ(m.frameText(11, 2, 22), line22("NO DATA   10:00:12"));
      EXPECT_EQ(m.frameText(9, 2, 22), line22(""));
      EXPECT_TRUE(m.port(0).isOpen());
      EXPECT_EQ(m.cellText(0, colmove, 1), "\xC9");
      EXPECT_EQ(colmove, allegro ? 8 : 0);
    });
    m.keys({f3});
    terminal();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(m.port(0).isOpen());
  }
}

TEST(GpsTerminal, Sentences) {
  LoggerMachine m("KV40pro");
  m.setLocalTime(2026, 12, 22, 10, 0, 0);
  FakePort& gps = m.port(0);
  const std::string s80 = "$GPGGA," + std::string(71, '1') + "\r\n";  // 80 characters
  gps.bytesAt(500, s80);
  gps.bytesAt(1000, "$GPGSA,A,3\r\n");
  // A sentence cut by the 8-tick limit: its start, then its end 2 s later.
  gps.bytesAt(2000, "$GPVTG,12");
  gps.bytesAt(4000, "34\r\n");
  // Shorter after longer: nothing of the longer one may show through.
  gps.bytesAt(5000, "$AB\r\n");
  gps.bytesAt(5500, "$\n");
  m.pause(6000);
  m.snapshot([&] {
    EXPECT_EQ(window(m), line22("") + "|" + line22("") + "|" + line22("") + "|" + line22("") + "|" +
                             line22(s80.substr(0, 22)) + "|" + line22("$GPGSA,A,3") + "|" +
                             line22("NO DATA   10:00:03") + "|" + line22("$GPVTG,1234") + "|" +
                             line22("$AB") + "|" + line22("") + "|");
  });
  m.keys({f3});
  terminal();
}

TEST(GpsTerminal, AStreamWithNoLineEndStillLetsTheOperatorOut) {
  // A receiver on the wrong settings: one "$" and then a byte every
  // millisecond for a minute, never a line feed.  F3 at 1 s must be taken.
  LoggerMachine m("KV40pro");
  FakePort& gps = m.port(0);
  gps.bytesAt(400, "$");
  gps.lineEvery(500, 1, 60000, "A");
  m.keysAt(1000, {f3});
  terminal();
  EXPECT_LT(m.now(), 2000);
  EXPECT_FALSE(gps.isOpen());
}

TEST(GpsTerminal, StopAndGoDiscardsWhatCameMeanwhile) {
  LoggerMachine m("KV40pro");
  FakePort& gps = m.port(0);
  gps.bytesAt(500, "$ONE\r\n");
  gps.bytesAt(1500, "$TWO\r\n");
  gps.bytesAt(2500, "$THR");  // half a sentence when F1 is pressed again
  gps.bytesAt(3500, "EE\r\n$FOUR\r\n");
  m.keysAt(1000, {f1});  // stop
  m.pause(100);
  m.snapshot([&] { EXPECT_EQ(m.frameText(15, 2, 22), line22(" F1Go  F2Send F3Exit")); });
  m.keysAt(3000, {f1});  // go: TWO and THR are thrown away
  m.pause(1000);
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(10, 2, 22), line22("$ONE"));
    EXPECT_EQ(m.frameText(11, 2, 22), line22("$FOUR"));
    EXPECT_EQ(m.frameText(15, 2, 22), line22(" F1Stop F2Send F3Exit"));
  });
  m.keys({f3});
  terminal();
}

// A GPS port that does not open: the window holds only what the receiver
// sends and NO DATA lines; why the port failed goes to standard error when
// the program ends.
TEST(GpsTerminal, APortThatDidNotOpenShowsNoReasonInTheWindow) {
  LoggerMachine m("KV40pro");
  m.setLocalTime(2026, 12, 22, 10, 0, 0);
  m.port(0).openErrno = ENOENT;
  std::string before, after;
  m.snapshot([&] { before = window(m); });
  m.pause(6500);
  m.snapshot([&] { after = window(m); });
  m.keys({f3});
  terminal();
  std::string blank;
  for (int i = 0; i < 10; ++i) blank += line22("") + "|";
  EXPECT_EQ(before, blank);
  EXPECT_EQ(after, blank.substr(23) + line22("NO DATA   10:00:06") + "|");
  EXPECT_NE(std::string(portErrorsAtExit()).find("COM1 ("), std::string::npos)
      << portErrorsAtExit();
}

TEST(GpsTerminal, CommandLine) {
  LoggerMachine m("KV40pro");
  FakePort& gps = m.port(0);
  m.keys({f1, f2});  // stopped, then the editor
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(15, 2, 22), line22("   \x11\xD9Send EscCancel"));
    EXPECT_EQ(m.frameText(13, 2, 7), "$PASHS,");
    EXPECT_TRUE(m.reverse(13, 2));
  });
  // Three letters and Enter: those 10 characters and CR LF, and the
  // terminal receives again.
  m.keys({'A', 'B', 'C', enter});
  m.pause(100);  // the bytes on their way at 9600
  m.snapshot([&] {
    EXPECT_EQ(gps.sent(), "$PASHS,ABC\r\n");
    EXPECT_EQ(m.frameText(15, 2, 22), line22(" F1Stop F2Send F3Exit"));
    EXPECT_EQ(m.frameText(13, 2, 22), line22(""));
  });
  // Esc sends nothing; the next F2 finds the command as it was.
  m.keys({f2, 'X', 'Y', esc, f2});
  m.snapshot([&] {
    EXPECT_EQ(gps.sent(), "$PASHS,ABC\r\n");
    EXPECT_EQ(m.frameText(13, 2, 10), "$PASHS,ABC");
  });
  m.keys({enter});
  // A full line: 22 characters and CR LF, nothing beyond.
  m.keys({f2});
  for (int i = 0; i < 17; ++i) m.keys({'Z'});
  m.keys({enter});
  m.pause(100);
  m.snapshot(
      [&] { EXPECT_EQ(gps.sent(), "$PASHS,ABC\r\n$PASHS,ABC\r\n$PASHS,ZZZZZZZZZZZZZZZ\r\n"); });
  m.keys({f3});
  terminal();
  EXPECT_FALSE(gps.isOpen());
}

}  // namespace

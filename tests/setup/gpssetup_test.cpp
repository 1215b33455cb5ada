// The GPS port setup menu on the fake machine.
#include "setup/gpssetup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "platform/console.h"
#include "shell/program.h"
#include "support/frame.h"
#include "support/logger_machine.h"

namespace {


// A string shorter than n comes back whole, so a short settings file shows up as a mismatch
// instead of an exception from substr().
std::string ends(const std::string& s, size_t n) {
  return s.size() < n ? s : s.substr(s.size() - n);
}

// The checks sit in a snapshot queued ahead of F2, so they see the menu as first drawn; seen
// proves that they ran at all.
TEST(GpsSetup, ScreenOnBothTargets) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    SCOPED_TRACE(variant);
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();
    paritygps = 2;
    bool seen = false;
    m.snapshot([&] {
      seen = true;
      const std::vector<std::string> rows = {
          "\xC9\xCD\xCD Set Port for GPS \xCD\xCD\xBB",
          row(2, ""),
          row(2, ""),
          row(2, ""),
          row(3, "GPS Input:", 14, "Disabled"),
          row(3, "COM Port :", 14, "COM1"),
          row(3, "Baud Rate:", 14, "9600"),
          row(3, "Parity   :", 14, "Odd"),
          row(3, "Data Bits:", 14, "8"),
          row(3, "Stop Bits:", 14, "1"),
          row(2, ""),
          row(2, ""),
          row(4,
              "\x18\x19Select   \x1B\x1A"
              "Edit"),
          row(6, "F1OK F2Cancel"),
          row(8, "F3Terminal"),
          "\xC8" + H + "\xBC",
      };
      // The vector counts from 0 and frame rows from 1.
      for (int r = 0; r < 16; ++r)
        EXPECT_EQ(m.frameText(r + 1, 1, 24), rows[r]) << "frame row " << r + 1;
      // Cell positions count from 0 and include the shift of the frame: cell row 4, column colmove
      // + 2 is frame row 5, column 3.
      EXPECT_EQ(m.cellText(4, colmove + 2, 10), "GPS Input:");
      EXPECT_EQ(colmove, allegro ? 8 : 0);
      EXPECT_TRUE(m.frameAttrIs(5, 14, 8, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(6, 14, 4, NORMAL));
      EXPECT_TRUE(m.frameAttrIs(5, 3, 10, NORMAL));
      EXPECT_TRUE(m.frameAttrIs(15, 8, 2, REVERSE));
      EXPECT_TRUE(m.frameAttrIs(15, 10, 8, NORMAL));
      EXPECT_EQ(cursorType(), _NOCURSOR);
    });
    m.keys({f2});
    EXPECT_EQ(gpsportsetup(), 0);
    EXPECT_TRUE(seen);
  }
}

// The rates are indexes 0 to 4. A stored 9 is shown as index 4, so Right wraps it to 0; a stored
// -1 is shown as index 0, so Left wraps it to 4.
TEST(GpsSetup, BaudRateWrapsBothWaysAndDamagedValuesAreClamped) {
  struct Case {
    int baud;  // baudgps before
    Key key;
    const char* before;
    const char* after;  // 10 columns: the old text is blanked
    int stored;
  };
  const Case cases[] = {
      {4, right, "19200", "1200      ", 0}, {0, left, "1200 ", "19200     ", 4},
      {2, right, "4800 ", "9600      ", 3}, {9, right, "19200", "1200      ", 0},  // a damaged file
      {-1, left, "1200 ", "19200     ", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    baudgps = c.baud;
    m.snapshot([&] { EXPECT_EQ(m.frameText(7, 14, 5), c.before); });
    // Two steps down from GPS Input reach Baud Rate on frame row 7.
    m.keys({down, down, c.key});
    m.snapshot([&] {
      EXPECT_EQ(m.frameText(7, 14, 10), c.after);
      EXPECT_TRUE(m.reverse(7, 14));
    });
    m.keys({f1});
    EXPECT_EQ(gpsportsetup(), 0);
    EXPECT_EQ(baudgps, c.stored);
  }
}

TEST(GpsSetup, RightAndLeftComeBackToTheSameRate) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  baudgps = 4;
  m.keys({down, down, right});
  m.snapshot([&] { EXPECT_EQ(m.frameText(7, 14, 10), "1200      "); });
  m.keys({left});
  m.snapshot([&] { EXPECT_EQ(m.frameText(7, 14, 10), "19200     "); });
  m.keys({f2});
  EXPECT_EQ(gpsportsetup(), 0);
  EXPECT_EQ(baudgps, 4);
}

// The return value 1 asks the caller for the terminal, where F1 and F2 give 0. F3 stores the
// settings just as F1 does.
TEST(GpsSetup, F3StoresWritesTheFileAndAsksForTheTerminal) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  m.keys({up, up, right, f3});  // item 4 Data Bits: 8 -> 7; GPS input stays Disabled
  EXPECT_EQ(gpsportsetup(), 1);
  EXPECT_EQ(stategps, 0);
  EXPECT_EQ(databitgps, 0);
  // The six GPS lines close the settings file.
  EXPECT_EQ(ends(m.readFile("KV40.INI"), 18), "0\r\n0\r\n3\r\n0\r\n0\r\n0\r\n");
}

TEST(GpsSetup, F1StoresAllSixItems) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  // One edit per item, from the top: Enabled, COM2, 9600 to 4800, None to Even, 8 to 7 data bits,
  // 1 to 2 stop bits. In the file the data bits code comes fourth, ahead of the parity.
  m.keys({right, down, right, down, left, down, right, down, left, down, right, f1});
  EXPECT_EQ(gpsportsetup(), 0);
  EXPECT_EQ(stategps, 1);
  EXPECT_EQ(portTypeGps, 1);
  EXPECT_EQ(baudgps, 2);
  EXPECT_EQ(paritygps, 1);
  EXPECT_EQ(databitgps, 0);
  EXPECT_EQ(stopbitgps, 1);
  EXPECT_EQ(ends(m.readFile("KV40.INI"), 18), "1\r\n1\r\n2\r\n0\r\n1\r\n1\r\n");
}

// Every item is changed first, so the values checked below can only hold if the edits stay in the
// menu until F1 or F3.
TEST(GpsSetup, F2AfterChangesLeavesTheSixSettings) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  m.keys({right, down, right, down, right, down, right, down, right, down, right, f2});
  EXPECT_EQ(gpsportsetup(), 0);
  EXPECT_EQ(stategps, 0);
  EXPECT_EQ(portTypeGps, 0);
  EXPECT_EQ(baudgps, 3);
  EXPECT_EQ(paritygps, 0);
  EXPECT_EQ(databitgps, 1);
  EXPECT_EQ(stopbitgps, 0);
  EXPECT_FALSE(m.exists("KV40.INI"));
}

TEST(GpsSetup, UpAndDownWrapOverTheSixItems) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  // Item i stands on frame row 5 + i, so Up from item 0 lands on item 5 in row 10.
  m.keys({up});
  m.snapshot([&] {
    EXPECT_TRUE(m.reverse(10, 14));
    EXPECT_FALSE(m.reverse(5, 14));
  });
  m.keys({down});
  m.snapshot([&] {
    EXPECT_TRUE(m.reverse(5, 14));
    EXPECT_FALSE(m.reverse(10, 14));
  });
  m.keys({f2});
  gpsportsetup();
}

TEST(GpsSetup, PlainCharactersActAsTheirScanCodes) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  // The letters are the scan codes of the arrows: P down, M right, H up, K left; '=' is that of
  // F3. After COM2 the GPS input goes Enabled, Disabled, Enabled, as Left wraps between its two
  // values.
  m.keys({'P', 'M', 'H', 'M', 'K', 'K', '='});  // COM2, then Enabled
  EXPECT_EQ(gpsportsetup(), 1);
  EXPECT_EQ(portTypeGps, 1);
  EXPECT_EQ(stategps, 1);
}

// Covers the loop in the caller: a return of 1 from the setup menu runs the terminal, and leaving
// that brings the menu back with the stored settings. The last F2 and Esc leave the menu and the
// program.
TEST(GpsSetup, MainMenuOpensTheMenuAgainAfterTheTerminal) {
  LoggerMachine m("KV40alg");
  m.keys({down, down, down, enter});  // Set Port for GPS
  m.keys({right, f3});                // Enabled; terminal
  int seen = 0;
  m.snapshot([&] { EXPECT_EQ(m.frameText(1, 4, 18), " Receive GPS Data "); });
  m.keys({f3});  // out of the terminal
  m.snapshot([&] {
    ++seen;
    EXPECT_EQ(m.frameText(1, 4, 18), " Set Port for GPS ");
    EXPECT_EQ(m.frameText(5, 14, 8), "Enabled ");  // as stored
  });
  m.keys({f2, esc});
  runProgram();
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(stategps, 1);
}

}  // namespace

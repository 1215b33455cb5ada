// The GPS reader: the columns it takes from NMEA sentences, the status
// fields it keeps on the run's screen, and the blocks it stores.
#include "serial/gps.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/serialkit.h"
#include "support/logger_machine.h"

namespace {

const char kGga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
const char kGgaBody[] = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";

// "$body*hh" with the checksum of body.
std::string nmea(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return "$" + body + "*" + hex;
}

TEST(GetGpsColumn, ColumnsByTheirDelimiters) {
  struct Case {
    const char* text;
    int col;
    int found;
    const char* result;
  } cases[] = {
      {"a,b,,d", 1, 1, "a"}, {"a,b,,d", 2, 1, "b"}, {"a,b,,d", 3, 1, ""},
      {"a,b,,d", 4, 1, "d"}, {"a,b,,d", 5, 0, "unchanged"}, {"abc", 1, 1, "abc"},
      {"", 1, 1, ""},        {kGga, 7, 1, "1"},  {kGga, 8, 1, "08"},
      {kGga, 15, 1, "*47"},  {kGga, 16, 0, "unchanged"},
      // A column longer than the buffer is cut to it, never copied past it.
      {"x,0123456789012345678901234567,y", 2, 1, "012345678901"},
  };
  for (const Case& c : cases) {
    char out[13] = "unchanged";
    EXPECT_EQ(getgpscolumn(c.text, c.col, ',', out, sizeof out), c.found) << c.text << " " << c.col;
    EXPECT_STREQ(out, c.result) << c.text << " " << c.col;
  }
}

class ReadGps : public ::testing::Test {
 protected:
  void SetUp() override {
    stategps = 1;
    portTypeGps = 1;
    resetGpsReader();
    InitializePort(1, 0, 0x2F8, 3, 0, 0, 1024, 128, 0);
    SetPortCharacteristics(1, 7, 0, 3, 0, 4);
    SetTimeout(1, 30);
    std::snprintf(datafile, sizeof datafile, "GPS.R40");
  }
  void TearDown() override { UnInitializePort(1); }
  std::string status() { return m.frameText(11, 3, 21); }
  LoggerMachine m{"KV40pro"};
};

TEST_F(ReadGps, GgaShowsFixAndSatellitesAndGsaThePdop) {
  m.port(1).bytesAt(0, std::string(kGga) + "\r\n");
  EXPECT_EQ(readgps(-1), 1);
  EXPECT_EQ(m.frameText(11, 3, 1), "A");
  EXPECT_EQ(m.frameText(11, 7, 1), "\xDC");  // the first heartbeat of the program
  EXPECT_EQ(m.frameText(11, 16, 4), " N/A");  // no GSA yet
  EXPECT_EQ(m.frameText(11, 22, 2), "8 ");
  m.port(1).bytesAt(m.now(), "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n");
  // Quality 2, 123 satellites.
  m.port(1).bytesAt(m.now() + 10, nmea("GPGGA,1,2,3,4,5,2,123,x") + "\r\n");
  EXPECT_EQ(readgps(-1), 1);  // the GSA: the buffer is empty after it
  EXPECT_EQ(m.frameText(11, 16, 4), "2.5 ");
  EXPECT_EQ(readgps(-1), 1);
  EXPECT_EQ(m.frameText(11, 3, 1), "D");
  EXPECT_EQ(m.frameText(11, 7, 1), "\xDF");
  EXPECT_EQ(m.frameText(11, 22, 2), "99");  // never past its field
}

TEST_F(ReadGps, SilenceEndsTheWaitAfterEightTicks) {
  const int64_t start = m.now();
  EXPECT_EQ(readgps(-1), 0);
  const int64_t waited = m.now() - start;
  EXPECT_GT(waited, 8 * 10000 / 182);  // more than 8 ticks
  EXPECT_LT(waited, 11 * 10000 / 182);  // not the port's 30
  EXPECT_EQ(m.frameText(11, 16, 4), "N/A ");
  EXPECT_EQ(m.frameText(11, 22, 2), "0 ");
}

// Noise that never makes a sentence (a receiver at the wrong rate or
// parity, a noisy cable): a pass takes what is there and gives the loop
// back at once, never past its 8 ticks however the bytes keep coming.
TEST_F(ReadGps, NoiseNeverHoldsAPass) {
  m.port(1).lineEvery(0, 10, 500, "\x55\xaa\x13 \xfe?\x7f\x80~");
  for (int pass = 0; pass < 20; ++pass) {
    delay(30);
    const int64_t start = m.now();
    EXPECT_EQ(readgps(-1), 0);
    EXPECT_LE(m.now() - start, 8 * 10000 / 182) << "pass " << pass;
    EXPECT_EQ(BytesInReceiveBuffer(1), 0) << "pass " << pass;
  }
  // A pass over a full buffer reads a bounded number of bytes.
  UnInitializePort(1);
  InitializePort(1, 0, 0x2F8, 3, 0, 0, 1024, 128, 0);
  m.port(1).bytesAt(m.now() + 1, std::string(1000, 'x'));
  delay(10);
  const int64_t start = m.now();
  EXPECT_EQ(readgps(-1), 0);
  EXPECT_LE(m.now() - start, 8 * 10000 / 182);
}

// A sentence still coming in when the bytes waiting run out is finished by
// the next pass; the pass does not wait for it.
TEST_F(ReadGps, AnUnfinishedSentenceCarriesOverToTheNextPass) {
  const std::string s = std::string(kGga) + "\r\n";
  m.port(1).bytesAt(0, s.substr(0, 40));
  m.port(1).bytesAt(100, s.substr(40));
  delay(10);
  EXPECT_EQ(readgps(-1), 0);
  EXPECT_LT(m.now(), 100);
  EXPECT_EQ(m.frameText(11, 22, 2), "  ");  // nothing shown yet
  delay(100);
  EXPECT_EQ(readgps(-1), 1);
  EXPECT_EQ(m.frameText(11, 3, 1), "A");
  EXPECT_EQ(m.frameText(11, 22, 2), "8 ");
}

TEST_F(ReadGps, SilenceAcrossMidnightStillEndsAfterEightTicks) {
  m.setLocalTime(2026, 12, 22, 23, 59, 59, 80);
  const int64_t start = m.now();
  EXPECT_EQ(readgps(-1), 0);
  EXPECT_LT(m.now() - start, 11 * 10000 / 182);
}

TEST_F(ReadGps, RecordingStoresEachGgaAsReceived) {
  ASSERT_NE(fileptr = dosfopen(datafile, "w+b"), nullptr);
  recordgps = 0;
  // A sentence ended by a bare line feed keeps its last character.
  m.port(1).bytesAt(0, std::string("junk") + kGga + "\n");
  EXPECT_EQ(readgps(1), 1);
  EXPECT_EQ(recordgps, 1);
  EXPECT_EQ(m.frameText(11, 9, 5), "1    ");
  std::fclose(fileptr);
  fileptr = nullptr;
  const std::string f = m.readFile("GPS.R40");
  ASSERT_EQ(f.size(), 5u * 22);
  EXPECT_EQ(f.substr(22 * 3, 22), "#,,*47               \n");
  EXPECT_EQ(f.substr(22 * 4, 13), "!            ");
}

TEST_F(ReadGps, PausedUpdatesTheScreenOnly) {
  ASSERT_NE(fileptr = dosfopen(datafile, "w+b"), nullptr);
  recordgps = 0;
  m.port(1).bytesAt(0, std::string(kGga) + "\r\n");
  EXPECT_EQ(readgps(-1), 1);
  EXPECT_EQ(recordgps, 0);
  std::fclose(fileptr);
  fileptr = nullptr;
  EXPECT_EQ(m.readFile("GPS.R40"), "");
}

// Only a whole sentence counts: its checksum right, at most 82 bytes from
// '$' to line feed.  Anything else is neither shown nor counted nor
// recorded, nor taken as the receiver heard.
TEST_F(ReadGps, OnlyAWholeSentenceIsShownCountedAndRecorded) {
  const std::string pad76 = std::string(kGgaBody) + std::string(76 - sizeof kGgaBody + 1, '0');
  ASSERT_EQ(nmea(pad76).size() + 2, 82u);
  std::string lower = nmea("GPGGA,1,2,3,4,5,1,08,,,,,,,");  // *5E
  lower.back() = 'e';
  std::string wrong = kGga;
  wrong.back() = '8';
  struct Case {
    const char* name;
    std::string bytes;
    std::string stored;  // the GGA shown, counted and recorded; "" none
    bool heard;          // the receiver counts as heard
  } cases[] = {
      {"a valid GGA", std::string(kGga) + "\r\n", kGga, true},
      {"a bare line feed", std::string(kGga) + "\n", kGga, true},
      {"a lower-case checksum", lower + "\r\n", lower, true},
      {"82 bytes", nmea(pad76) + "\r\n", nmea(pad76), true},
      {"a sentence cut by the next '$'", std::string(kGga).substr(0, 30) + kGga + "\r\n", kGga,
       true},
      {"a wrong checksum", wrong + "\r\n", "", false},
      {"no checksum", std::string("$") + kGgaBody + "\r\n", "", false},
      {"a star and no digits", std::string("$") + kGgaBody + "*\r\n", "", false},
      {"GGA inside junk", "\x55$\xfe\x01GGA,1,2,3,4,5,1,08,\xaa\r\n", "", false},
      {"a GGA's text behind junk", "$\x13" + std::string(kGga + 1) + "\r\n", "", false},
      {"a control byte, checksum right", nmea("GPGGA,1,2,3,4,5,1,08,\x01") + "\r\n", "", false},
      {"83 bytes, checksum right", nmea(pad76 + "0") + "\r\n", "", false},
      {"81 characters and a bare line feed", nmea(pad76 + "0") + "\n", "", false},
      {"overlong", nmea("GPGGA," + std::string(400, '9')) + "\r\n", "", false},
      {"a '$' whose end never comes", std::string(kGga) + std::string(300, 'x'), "", false},
      {"a '$' that ends in noise", std::string(kGga) + std::string(30, '\x7f') + "\n", "", false},
      // Whole, but no GGA: the receiver is there, and nothing is a fix.
      {"GGA in a text sentence", nmea("GPTXT,01,01,02,GGA,1,08") + "\r\n", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGpsReader();
    FlushReceiveBuffer(1);
    gotoxy(1, 11 + rowmove);
    clreol();
    ASSERT_NE(fileptr = dosfopen(datafile, "w+b"), nullptr);
    recordgps = 0;
    const int64_t t0 = m.now();
    startGpsInput();
    m.port(1).bytesAt(t0 + 1000, c.bytes);
    delay(1100);
    readgps(1);
    // 1.5 s after the start, 0.5 s after the bytes: a receiver heard with
    // them is not yet silent.
    delay(400);
    EXPECT_EQ(watchGps(1) < 0, !c.heard);
    const bool fix = !c.stored.empty();
    EXPECT_EQ(m.frameText(11, 3, 1), fix ? "A" : " ");
    EXPECT_EQ(m.frameText(11, 22, 2), fix ? "8 " : c.heard ? "  " : "0 ");
    EXPECT_EQ(recordgps, fix ? 1 : 0);
    std::fclose(fileptr);
    fileptr = nullptr;
    const std::string f = m.readFile("GPS.R40");
    if (fix) {
      ASSERT_GE(f.size(), 22u);
      EXPECT_EQ(f.substr(0, 21), "@" + c.stored.substr(0, 20));
    } else {
      EXPECT_EQ(f, "");
    }
  }
}

}  // namespace

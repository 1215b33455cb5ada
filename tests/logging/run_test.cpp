// Whole logging runs on the fake machine: the survey setup, what the
// instrument, the wheel and the GPS receiver send and when, the operator's
// keys, and the data file that comes out, record by record.  Every case
// runs on both field computers (the Allegro's screen is shifted).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/state.h"
#include "logging/logging.h"
#include "platform/graphics.h"
#include "platform/serialkit.h"
#include "serial/gps.h"
#include "shell/program.h"
#include "support/logger_machine.h"

namespace {

// HHMMSShh of a virtual time: the fake clock starts at 10:00:00.00.
std::string hms(int64_t ms) {
  const int64_t cs = ms / 10;
  char t[16];
  std::snprintf(t, sizeof t, "10%02d%02d%02d", static_cast<int>(cs / 6000 % 60),
                static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100));
  return t;
}

// A reading record of coded reading "T..." (7 characters for the KV40) taken
// at ms.
std::string reading(const std::string& coded, int64_t ms) {
  std::string r = coded;
  r.resize(13, ' ');
  return r + hms(ms);
}

std::vector<std::string> records(const std::string& file) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 22 <= file.size(); i += 22) {
    EXPECT_EQ(file[i + 21], '\n') << "record " << out.size() << " has no line feed";
    out.push_back(file.substr(i, 21));
  }
  EXPECT_EQ(file.size() % 22, 0u) << "a record was cut";
  return out;
}

// The start of every file of these runs: KV40, metres, line "0" going East
// from 0 by 1, started 100 ms into the run (the port settles first).
std::vector<std::string> header(const char* mode, const char* inc, bool gps = false,
                                const char* stationInc = "  1.000") {
  return {std::string("KV40    V125") + (gps ? "GPS" : "GRD") + mode + "  ",
          std::string("H TEST     ") + inc + "   ",
          "L0                   ",
          "B       0.00         ",
          std::string("AE          ") + stationInc + "  ",
          "Z12222026 10:00:00.10"};
}

// One line every `every` ms from `first`, one for each character of
// pattern: '.' trigger released, 'x' pressed, 'g' a garbled short line with
// the trigger bit set, ' ' nothing.  Line i carries the value -i, so the
// records show which line was taken: "T4-0007" is line 7.  A reading's
// time is when its line came, also for a line the evaluation reads itself
// after the line in hand failed: line i at first + i * every.
void lines(LoggerMachine& m, int64_t first, int64_t every, const std::string& pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char text[16];
    const char status = pattern[i] == '.' ? '4' : 't';  // 0x34, 0x74: bit 6 the trigger
    std::snprintf(text, sizeof text, "T%c-%04d\r\n", status, static_cast<int>(i % 10000));
    if (pattern[i] == 'g') std::snprintf(text, sizeof text, "Tt\r\n");
    if (pattern[i] != ' ') m.port(0).bytesAt(first + static_cast<int64_t>(i) * every, text);
  }
}

std::string line(char status, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "T%c-%04d", status, i);
  return text;
}

void surveyMode(int mode) {
  instrumentMode = mode;
  instrumentModeSav = mode;
}

// Pause, F5 and Y: the end of a run that is recording.
void endAt(LoggerMachine& m, int64_t ms) {
  m.keysAt(ms, {'p'});
  m.keysAt(ms + 500, {f5});
  m.keysAt(ms + 700, {'y'});
}

struct RunCase {
  const char* name;
  std::function<void(LoggerMachine&)> setup;      // settings, port script, keys
  std::function<std::vector<std::string>()> file;  // the expected records
  std::function<void(LoggerMachine&)> check;      // the state after the run
};

const char kGga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
const char kGsa[] = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39";

// The GPS block of the GGA sentence above, received at ms.
std::vector<std::string> ggaBlock(int64_t ms) {
  const std::string s = kGga;  // 65 characters: three full records and five more
  std::string rest = s.substr(60);
  rest.resize(20, ' ');
  return {"@" + s.substr(0, 20), "#" + s.substr(20, 20), "#" + s.substr(40, 20), "#" + rest,
          "!            " + hms(ms)};
}

const RunCase kCases[] = {
    {"AutoTakesTheLineAtEachIntervalsEnd",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(40, '.'));  // 10 lines a second, 5 readings a second
       m.keysAt(1000, {enter});
       endAt(m, 2050);
     },
     [] {
       auto f = header("0002", "  0.200");
       // Enter, answered as the stand-by's interval ended with line 10,
       // empties the line in hand: the first reading is the next line, read
       // by the evaluation itself, at the time it came (not when the read
       // began).
       f.push_back(reading(line('4', 11), 1130));
       for (int i : {12, 14, 16, 18, 20}) f.push_back(reading(line('4', i), i * 100 + 30));
       return f;
     },
     nullptr},
    {"NoiseThatBeginsWithATIsNoReading",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(40, '.'));
       // Noise on the cable just before lines 12 and 16, due at the ends of
       // their intervals.
       m.port(0).bytesAt(1229, "T5\x03\xf4\x02\xb5\x07\r\n");
       m.port(0).bytesAt(1629, "TA8AEAE\r\n");
       m.keysAt(1000, {enter});
       endAt(m, 2050);
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       // Each fails, and the line right after it is the reading, at the
       // time that line came.
       f.push_back(reading(line('4', 12), 1230));
       f.push_back(reading(line('4', 14), 1430));
       f.push_back(reading(line('4', 16), 1630));
       for (int i : {18, 20}) f.push_back(reading(line('4', i), i * 100 + 30));
       return f;
     },
     nullptr},
    {"WheelTakesTheNextWholeLineOfEveryPulse",
     [](LoggerMachine& m) {
       surveyMode(1);
       stationInc = 0.2f;
       lines(m, 30, 100, std::string(29, '.'));
       m.port(0).pulseAt(500, 5);    // stand-by: not a reading
       m.keysAt(1000, {enter});
       m.port(0).pulseAt(1500, 5);   // line 15
       m.port(0).pulseAt(1510, 1);   // shorter than the pass that is reading line 15: line 16
       m.port(0).pulseAt(2000, 1);   // two in one pass: lines 20 and 21
       m.port(0).pulseAt(2002, 1);
       m.port(0).dsrAt(2400, true);  // held high: one reading, line 24
       m.port(0).dsrAt(2800, false);
       // A pulse in the middle of a line: its tail "999" is not the reading.
       m.port(0).bytesAt(2930, "T4-0");
       m.port(0).pulseAt(2932, 1);
       m.port(0).bytesAt(2935, "999\r\n");
       m.port(0).lineEvery(3030, 100, 20, "T4-0456\r\n");
       endAt(m, 4000);
     },
     [] {
       auto f = header("0012", "  0.200", false, "  0.200");
       f.push_back(reading(line('4', 15), 1500));
       f.push_back(reading(line('4', 16), 1530));
       f.push_back(reading(line('4', 20), 2000));
       f.push_back(reading(line('4', 21), 2030));
       f.push_back(reading(line('4', 24), 2400));
       f.push_back(reading("T4-0456", 2932));
       return f;
     },
     [](LoggerMachine&) {
       EXPECT_FLOAT_EQ(currStation, 1.0f);  // six readings, 0.2 apart, the first at 0
       EXPECT_EQ(instrumentMode, 1);
     }},
    {"WheelFirstPulseAfterAQuietStartTakesTheNextLine",
     [](LoggerMachine& m) {
       surveyMode(1);
       stationInc = 0.2f;
       // Nothing comes from 930 to 1330: the start's flush cuts no line, and
       // the pulse's line is the next one to come, line 13.
       lines(m, 30, 100, std::string(9, '.') + "    " + std::string(20, '.'));
       m.keysAt(1000, {enter});
       m.port(0).pulseAt(1300, 5);
       endAt(m, 2000);
     },
     [] {
       auto f = header("0012", "  0.200", false, "  0.200");
       f.push_back(reading(line('4', 13), 1300));
       return f;
     },
     nullptr},
    {"ManualTakesOneLinePerPress",
     [](LoggerMachine& m) {
       surveyMode(2);
       // Pressed and held (lines 12-14), pressed again (17-18), a garbled
       // pressed line before a press (21-22), pressed at the start of the
       // line after the garbled one.
       lines(m, 30, 100, "..........." "..xxx..xx..gx" + std::string(30, '.'));
       m.keysAt(1000, {enter});
       endAt(m, 3000);
     },
     [] {
       auto f = header("0022", "      1");
       f.push_back(reading(line('t', 13), 1330));
       f.push_back(reading(line('t', 18), 1830));
       // Read by the evaluation right after the garbled line 22 (2230): the
       // time line 23 came.
       f.push_back(reading(line('t', 23), 2330));
       return f;
     },
     nullptr},
    {"ManualAveragesEachPressOverItsSamples",
     [](LoggerMachine& m) {
       surveyMode(2);
       sampperread = 3;
       audioType = 1;
       // Each press takes its own line and the next two, pressed or not.
       lines(m, 30, 100, std::string(11, '.') + "..x....xxxx......" + std::string(30, '.'));
       m.keysAt(1000, {enter});
       endAt(m, 3000);
     },
     [] {
       auto f = header("0022", "      3");
       // The means of the raw fields, the status byte of the last sample.
       f.push_back(reading("T4-0014", 1530));  // lines 13..15
       f.push_back(reading("Tt-0019", 2030));  // lines 18..20
       return f;
     },
     [](LoggerMachine& m) {
       EXPECT_EQ(instrumentModeSav, 2);  // the average never turned the survey into Auto
       EXPECT_EQ(instrumentMode, 2);
       EXPECT_EQ(m.tones, (std::vector<unsigned>{440, 440}));
       EXPECT_GE(m.bells(), 2);  // each completed average
     }},
    {"ManualKv40Dipole5MakesSixReadingsAStation",
     [](LoggerMachine& m) {
       surveyMode(2);
       dipole = 5;
       lines(m, 30, 100, std::string(11, '.') + "x.x.x.x.x.x.x." + std::string(30, '.'));
       m.keysAt(1000, {enter});
       endAt(m, 3000);
     },
     [] {
       auto f = header("0522", "      1");
       const char kinds[] = "T23456T";
       for (int i = 0; i < 7; ++i) {
         std::string r = reading(line('t', 11 + 2 * i), 1130 + 200 * i);
         r[0] = kinds[i];
         f.push_back(r);
       }
       return f;
     },
     [](LoggerMachine& m) {
       EXPECT_FLOAT_EQ(currStation, 1.0f);  // the second station
       EXPECT_EQ(ireading, 1);
       EXPECT_EQ(numofread, 6);
       (void)m;
     }},
    {"GpsBlocksWhileRecording",
     [](LoggerMachine& m) {
       stategps = 1;
       portTypeGps = 1;
       timeInc = 1.0f;
       lines(m, 30, 100, std::string(40, '.'));
       for (int64_t t : {550, 1250, 2250, 3250}) {
         m.port(1).bytesAt(t, std::string(kGga) + "\r\n");
         m.port(1).bytesAt(t + 60, std::string(kGsa) + "\r\n");
       }
       m.keysAt(1000, {enter});
       endAt(m, 2600);
     },
     [] {
       auto f = header("0002", "  1.000", true);
       f.push_back(reading(line('4', 11), 1130));
       for (const std::string& r : ggaBlock(1250)) f.push_back(r);
       f.push_back(reading(line('4', 20), 2030));
       for (const std::string& r : ggaBlock(2250)) f.push_back(r);
       return f;
     },
     [](LoggerMachine& m) {
       EXPECT_EQ(recordgps, 2);
       // Paused at 2600: the sentence at 3250 updates the screen only.
       EXPECT_EQ(m.frameText(11, 3, 21), "AGPS\xDC#2     P2.5  S8 ");
     }},
    {"GpsNoiseNeverHoldsUpTheReadings",
     [](LoggerMachine& m) {
       stategps = 1;
       portTypeGps = 1;
       timeInc = 0.1f;  // 10 readings a second
       lines(m, 30, 100, std::string(40, '.'));
       // A receiver at the wrong rate: bytes every 10 ms that never make a
       // sentence.
       m.port(1).lineEvery(0, 10, 400, "\x55\xaa\x13 \xfe?\x7f\x80~\x01");
       m.keysAt(1000, {enter});
       endAt(m, 1550);
     },
     [] {
       auto f = header("0002", "  0.100", true);
       f.push_back(reading(line('4', 11), 1130));
       for (int i = 12; i <= 15; ++i) f.push_back(reading(line('4', i), i * 100 + 30));
       return f;
     },
     [](LoggerMachine& m) { EXPECT_EQ(m.now() < 3000, true) << "the pause waited for the noise"; }},
    {"AGpsReceiverGoneSilentShowsTheTimeOutTexts",
     [](LoggerMachine& m) {
       stategps = 1;
       portTypeGps = 1;
       lines(m, 30, 100, std::string(80, '.'));
       for (int64_t t : {500, 1500, 2500, 5000}) {
         m.port(1).bytesAt(t, std::string(kGga) + "\r\n");
         m.port(1).bytesAt(t + 60, std::string(kGsa) + "\r\n");
       }
       // Between two sentences the fix stays.
       m.pause(2400);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(11, 16, 8), "2.5  S8 "); });
       // 1.5 s after the last byte: the receiver is silent.
       m.pause(1700);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(11, 16, 8), "N/A  S0 "); });
       // Heard again, then unplugged: at once.
       m.pause(1200);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(11, 16, 8), "2.5  S8 "); });
       m.port(1).vanishAt(5400);
       m.pause(200);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(11, 16, 8), "N/A  S0 "); });
       m.keysAt(6000, {f5});
       m.keysAt(6300, {'y'});
     },
     [] { return header("0002", "  0.200", true); },
     nullptr},
    // Noise after the last sentence, a sentence with a wrong checksum every
    // 0.2 s and a '$' that never ends: the receiver is silent all the same.
    {"GpsNoiseIsNoReceiverHeard",
     [](LoggerMachine& m) {
       stategps = 1;
       portTypeGps = 1;
       lines(m, 30, 100, std::string(70, '.'));
       for (int64_t t : {500, 1500}) {
         m.port(1).bytesAt(t, std::string(kGga) + "\r\n");
         m.port(1).bytesAt(t + 60, std::string(kGsa) + "\r\n");
       }
       std::string wrong = kGga;
       wrong.back() = '8';
       m.port(1).lineEvery(1600, 10, 440, "\x55\xaaGGA,1,08\xfe");
       m.port(1).lineEvery(1605, 200, 22, wrong + "\r\n");
       m.port(1).bytesAt(1603, "$GPGGA,1,2,3,4,5,1,08");
       m.callAt(2400, [&m] { EXPECT_EQ(m.frameText(11, 16, 8), "2.5  S8 "); });
       // 1.44 s after the GSA at 1560, however the bytes keep coming.
       m.callAt(3100, [&m] { EXPECT_EQ(m.frameText(11, 16, 8), "N/A  S0 "); });
       m.callAt(5900, [&m] { EXPECT_EQ(m.frameText(11, 16, 8), "N/A  S0 "); });
       m.keysAt(6000, {f5});
       m.keysAt(6300, {'y'});
     },
     [] { return header("0002", "  0.200", true); },
     nullptr},
    {"EveryCommandOfTheStandBy",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(200, '.'));
       m.keysAt(1000, {enter});
       m.keysAt(1350, {'p'});  // readings: lines 11, 12
       // A comment.
       m.keysAt(2000, {f3});
       m.pause(300);
       m.snapshot([&m] {
         EXPECT_EQ(m.frameText(12, 3, 20), "    Enter comment   ");
         EXPECT_EQ(m.frameText(13, 3, 20), "    >           <   ");
         EXPECT_TRUE(m.reverse(13, 3));
       });
       m.keysAt(2400, {'H', 'I', backspace, 'O', enter});
       // A new station, accepted as proposed.
       m.keysAt(3000, {f2});
       m.keysAt(3300, {f1});
       // Delete: the station record is the start of what can go.
       m.keysAt(4000, {del});
       m.pause(300);
       m.snapshot([&m] {
         EXPECT_EQ(m.frameText(8, 5, 16), " Delete Reading ");
         EXPECT_EQ(m.frameText(10, 3, 20), "  No More Readings  ");
       });
       m.keysAt(4400, {'x'});
       // Two readings at the new station, the last deleted.
       m.keysAt(5000, {enter});
       m.keysAt(5250, {'p'});  // readings: lines 51, 52
       m.keysAt(6000, {del});
       m.pause(300);
       m.snapshot([&m] {
         // From the station record at 0: the second reading is at 1.
         EXPECT_EQ(m.frameText(9, 3, 20), " Station:     1.00  ");
         EXPECT_EQ(m.frameText(10, 3, 20), " Cond:    1.30 mS/m ");
         EXPECT_EQ(m.frameText(14, 3, 20), " (D)elete    (E)xit ");
       });
       m.keysAt(6400, {'q', 'd'});  // q is not an answer
       m.pause(300);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(9, 3, 20), " Station:     0.00  "); });
       m.keysAt(6800, {'e'});
       // A new line, cancelled: its line group is still written.
       m.keysAt(7500, {f1});
       m.keysAt(7800, {f2});
       // Memory and battery.
       m.keysAt(8500, {'m'});
       m.pause(300);
       m.snapshot([&m] {
         EXPECT_EQ(m.frameText(12, 3, 20), "  Available Memory  ");
         EXPECT_EQ(m.frameText(13, 5, 13), " 107374172 Kb");  // 100 GiB less the reserve
         EXPECT_EQ(m.frameText(14, 5, 15), "4880644204 Rdgs");
       });
       m.keysAt(12000, {'b'});
       m.pause(300);
       m.snapshot([&m] {
         EXPECT_EQ(m.frameText(12, 3, 20), "  Computer Battery  ");
         EXPECT_EQ(m.frameText(13, 10, 7), " 7.20 V");
       });
       m.keysAt(12500, {'x'});
       // F5 answered No, then Yes.
       m.keysAt(13000, {f5});
       m.keysAt(13300, {'n'});
       m.pause(300);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(13, 5, 16), "    STAND BY    "); });
       m.keysAt(14000, {f5});
       m.keysAt(14300, {'y'});
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       f.push_back(reading(line('4', 12), 1230));
       f.push_back("CHO          " + hms(2400));
       f.push_back("S       0.00 " + hms(3300));
       f.push_back(reading(line('4', 51), 5130));  // read by the evaluation, as line 11
       std::string deleted = reading(line('4', 52), 5230);
       deleted[0] = 'X';
       f.push_back(deleted);
       for (const char* r : {"L0                   ", "B       0.00         ", "AE            1.000  ",
                             "Z12222026 10:00:07.80"})
         f.push_back(r);
       return f;
     },
     [](LoggerMachine& m) {
       // After the new line: its start station, nothing taken yet.
       EXPECT_FLOAT_EQ(currStation, 0.0f);
       EXPECT_EQ(startStationTag, 0);
       EXPECT_TRUE(m.exists("SUR400.INI"));  // survey setup 0 saved at the end
     }},
    {"SilentInstrumentEndsWithNoConnection",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(20, '.'));  // then nothing
       m.keysAt(1000, {enter});
       m.pause(15000);
       m.snapshot([&m] {
         EXPECT_EQ(m.frameText(12, 3, 20), "   NO CONNECTION    ");
         EXPECT_EQ(m.frameText(13, 3, 20), "                    ");
         EXPECT_EQ(m.frameText(14, 3, 20), "   press any key    ");
         EXPECT_TRUE(m.frameAttrIs(12, 3, 20, 112));  // reverse video
       });
       m.keysAt(20000, {'x'});
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       for (int i : {12, 14, 16, 18}) f.push_back(reading(line('4', i), i * 100 + 30));
       return f;
     },
     [](LoggerMachine& m) {
       EXPECT_EQ(instrumentMode, 0);
       EXPECT_FALSE(m.exists("SUR400.INI"));  // not saved on this path
       EXPECT_FALSE(m.port(0).isOpen());
     }},
    {"NoConnectionSaysWhyThePortDidNotOpen",
     [](LoggerMachine& m) {
       m.port(0).openErrno = EACCES;
       m.pause(15000);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(13, 3, 20), " COM1: no permission"); });
       m.keysAt(20000, {'x'});
     },
     [] { return header("0002", "  0.200"); }, nullptr},
    {"NoConnectionDuringAnAverageKeepsTheManualSurvey",
     [](LoggerMachine& m) {
       surveyMode(2);
       sampperread = 3;
       lines(m, 30, 100, std::string(11, '.') + "..x");  // the press, then silence
       m.keysAt(1000, {enter});
       m.pause(15000);
       m.keysAt(20000, {'x'});
     },
     [] { return header("0022", "      3"); },
     [](LoggerMachine&) {
       EXPECT_EQ(instrumentMode, 2);  // what the next run and the setup file get
       EXPECT_EQ(instrumentModeSav, 2);
     }},
    {"DeletingReadingsPutsTheStationWhereTheRecordsSayIt",
     [](LoggerMachine& m) {
       surveyMode(2);
       dipole = 2;  // three readings a station
       stationInc = 5.0f;
       lines(m, 30, 100, std::string(11, '.') + "x.x.x.x." + std::string(60, '.'));
       m.keysAt(1000, {enter});
       m.keysAt(2000, {'p'});  // T 2 3 T: station 5, one reading taken
       m.keysAt(2500, {del});
       m.pause(300);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(9, 3, 20), " Stat. 1:     5.00  "); });
       m.keysAt(2900, {'d'});
       m.pause(300);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(9, 3, 20), " Stat. 3:     0.00  "); });
       m.keysAt(3300, {'d'});
       m.pause(300);
       m.snapshot([&m] { EXPECT_EQ(m.frameText(9, 3, 20), " Stat. 2:     0.00  "); });
       m.keysAt(3700, {'e'});
       m.pause(300);
       m.snapshot([&m] {
         EXPECT_FLOAT_EQ(currStation, 0.0f);
         EXPECT_EQ(ireading, 2);
         EXPECT_EQ(m.frameText(6, 4, 14), "St 2:     0.00");
       });
       // The next press is the third reading of station 0.
       m.keysAt(4500, {enter});
       m.port(0).bytesAt(5080, "Tt-0777\r\n");  // between two released lines
       m.keysAt(5500, {'p'});
       m.pause(300);
       m.snapshot([] {
         EXPECT_FLOAT_EQ(currStation, 5.0f);  // station 0 complete again
         EXPECT_EQ(ireading, 0);
       });
       // Nothing left to delete moves nothing.
       m.keysAt(6000, {del});
       m.keysAt(6300, {'d'});
       m.keysAt(6600, {'d'});
       m.keysAt(6900, {'d'});
       m.keysAt(7200, {'x'});  // "No More Readings"
       m.pause(300);
       m.snapshot([&m] {
         EXPECT_FLOAT_EQ(currStation, 0.0f);
         EXPECT_EQ(startStationTag, 0);
         EXPECT_EQ(ireading, 0);
       });
       m.keysAt(8000, {f5});
       m.keysAt(8300, {'y'});
     },
     [] {
       auto f = header("0222", "      1", false, "  5.000");
       auto x = [](std::string r) {
         r[0] = 'X';
         return r;
       };
       f.push_back(x(reading(line('t', 11), 1130)));
       f.push_back(x("2" + reading(line('t', 13), 1330).substr(1)));
       f.push_back(x("3" + reading(line('t', 15), 1530).substr(1)));
       f.push_back(x(reading(line('t', 17), 1730)));
       f.push_back(x("3" + reading("Tt-0777", 5080).substr(1)));
       return f;
     },
     nullptr},
    {"ARunStartsAtTheStationItsLineGroupNames",
     [](LoggerMachine& m) {
       startStationTag = 1;  // as an earlier run's readings leave it
       lines(m, 30, 100, std::string(40, '.'));
       m.keysAt(1000, {enter});
       endAt(m, 1250);
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       f.push_back(reading(line('4', 12), 1230));
       return f;
     },
     [](LoggerMachine& m) {
       // The line group says 0: the first reading is there, the second at 1.
       EXPECT_FLOAT_EQ(currStation, 1.0f);
       EXPECT_EQ(m.frameText(6, 4, 14), "Stn :     1.00");
     }},
    {"AClockStepMovesTheTimesNotTheInterval",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(40, '.'));
       m.keysAt(1000, {enter});
       m.pause(450);
       // Time synchronisation puts the wall clock an hour back mid-run.
       m.snapshot([&m] { m.setLocalTime(2026, 12, 22, 9, 0, 1, 45); });
       endAt(m, 2050);
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       for (int i : {12, 14}) f.push_back(reading(line('4', i), i * 100 + 30));
       for (int i : {16, 18, 20}) {
         std::string r = reading(line('4', i), i * 100 + 30);
         r[13] = '0';
         r[14] = '9';  // the hour the clock says now
         f.push_back(r);
       }
       return f;
     },
     nullptr},
    // Junk that begins like a reading, just before the lines due at the
    // ends of intervals: none is taken, and none is taken for the reading
    // it begins with.
    {"JunkThatBeginsLikeAReadingIsNoReading",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(40, '.'));
       m.port(0).bytesAt(1229, "T4 99999\r\n");        // a digit too many
       m.port(0).bytesAt(1429, "T4-0999XYZ\r\n");      // noise after a reading
       m.port(0).bytesAt(1629, "T4-0456T4-0789\r\n");  // two run together
       m.port(0).bytesAt(1829, "T4-0777\x1b[2J\r\n");  // a control sequence after one
       m.port(0).bytesAt(2029, "T4 \t 12\r\n");        // a tab for a blank
       m.port(0).bytesAt(2229, std::string(19, 'J') + "T4-0444\r\n");  // its rest looks like one
       m.keysAt(1000, {enter});
       endAt(m, 2350);
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       // Each junk line fails: the line after it, when it came.
       for (int i : {12, 14, 16, 18, 20, 22}) f.push_back(reading(line('4', i), i * 100 + 30));
       return f;
     },
     nullptr},
    // A reading's characters with no line end after them before the
    // instrument falls silent: the line is cut short, whatever it says.
    {"ALineWithoutItsEndIsNoReading",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(16, '.') + "    " + std::string(20, '.'));
       m.port(0).bytesAt(1630, "T4-0999");
       m.port(0).bytesAt(1900, "9\r\n");
       m.keysAt(1000, {enter});
       endAt(m, 2450);
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       for (int i : {12, 14}) f.push_back(reading(line('4', i), i * 100 + 30));
       // Cut at the time-out (1795) and failed, its rest "9" too: the next
       // line is read by the evaluation, and its time is when it came.
       f.push_back(reading(line('4', 20), 2030));
       // The interval that ended at 1800 ended long ago: the next line, read
       // by the evaluation as it came.
       f.push_back(reading(line('4', 21), 2130));
       for (int i : {22, 24}) f.push_back(reading(line('4', i), i * 100 + 30));
       return f;
     },
     nullptr},
    // The receive buffer fills up in the middle of a line ("T4-09" fits,
    // "12" does not); the rest of the next line comes when there is room
    // again.  Joined, the pieces would be a reading of "T4-0987".
    {"ALineCutByAFullBufferIsNoReading",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(40, '.'));
       std::string burst;
       for (int i = 0; i < 113; ++i) burst += "T4-0500\r\n";
       burst += "\r\nT4-0912\r\n";  // 1019 bytes before "T4-09": the buffer is full after it
       m.port(0).bytesAt(1595, burst);
       m.port(0).bytesAt(1600, "87\r\n");
       m.keysAt(1000, {enter});
       endAt(m, 2050);
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       for (int i : {12, 14}) f.push_back(reading(line('4', i), i * 100 + 30));
       f.push_back(reading(line('4', 16), 1630));  // "87" fails: the line after it, as it came
       for (int i : {18, 20}) f.push_back(reading(line('4', i), i * 100 + 30));
       return f;
     },
     [](LoggerMachine&) {
       // Told at the exit: "T4-09" and the dropped "12\r\n".
       EXPECT_NE(
           std::string(portErrorsAtExit()).find(": the receive buffer was full 1 time: 9 bytes"),
           std::string::npos)
           << portErrorsAtExit();
     }},
    // The operator marks a place with a short press of the trigger: one
    // marked line.  An interval that had one records it, even when unmarked
    // lines come after it before the interval's end.
    {"AutoKeepsTheMarkedLineOfAnInterval",
     [](LoggerMachine& m) {
       // Marked: 13 and 17 inside intervals, 20 at an interval's end; 21 is
       // a garbled marked line.
       lines(m, 30, 100, std::string(13, '.') + "x...x..xg" + std::string(20, '.'));
       m.keysAt(1000, {enter});
       endAt(m, 2350);
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       f.push_back(reading(line('4', 12), 1230));
       f.push_back(reading(line('t', 13), 1330));
       f.push_back(reading(line('4', 16), 1630));
       f.push_back(reading(line('t', 17), 1730));
       f.push_back(reading(line('t', 20), 2030));
       f.push_back(reading(line('4', 22), 2230));
       return f;
     },
     nullptr},
    // One reading every 20 s: the pause key is answered at once, not when
    // the interval ends.
    {"AKeyIsAnsweredAtOnceInALongInterval",
     [](LoggerMachine& m) {
       timeInc = 20.0f;
       lines(m, 30, 100, std::string(40, '.'));
       m.keysAt(1000, {enter});
       m.keysAt(2000, {'p'});
       m.callAt(2100, [&m] { EXPECT_EQ(m.frameText(13, 5, 16), "    STAND BY    "); });
       m.keysAt(2500, {f5});
       m.keysAt(2700, {'y'});
     },
     [] {
       auto f = header("0002", " 20.000");
       f.push_back(reading(line('4', 11), 1130));
       return f;
     },
     [](LoggerMachine& m) { EXPECT_LT(m.now(), 4000); }},
    // The free space is asked for at most once a second: the disk full
    // from 1.3 s is seen by the first reading a whole second after the
    // look the first reading made (it took a moment after its line came).
    {"FullDiskEndsWithinASecondOfFillingUp",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(60, '.'));
       m.keysAt(1000, {enter});
       m.pause(300);
       m.snapshot([&m] { m.freeSpace = 19799; });  // 9899 usable: below the reserve
       m.pause(1200);
       m.snapshot([&m] {
         EXPECT_EQ(m.frameText(12, 3, 20), "  OUT OF DISK SPACE ");
         EXPECT_EQ(m.frameText(14, 3, 20), "  press any key...  ");
       });
       m.keysAt(5000, {'x'});
     },
     [] {
       auto f = header("0002", "  0.200");
       f.push_back(reading(line('4', 11), 1130));
       for (int i : {12, 14, 16, 18, 20}) f.push_back(reading(line('4', i), i * 100 + 30));
       f.push_back(reading(line('4', 22), 2230));  // the one that found the disk full
       return f;
     },
     [](LoggerMachine& m) {
       EXPECT_TRUE(m.exists("SUR400.INI"));
       EXPECT_FALSE(m.port(0).isOpen());
     }},
};

class Run : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(Run, RecordsWhatTheOperatorTook) {
  const RunCase& c = kCases[std::get<1>(GetParam())];
  LoggerMachine m(std::get<0>(GetParam()));
  Pro4000_AutoPanOff();  // the target's geometry: the Allegro's frame is shifted
  std::strcpy(datafile, "TEST.R40");
  resetGpsReader();
  c.setup(m);
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    ADD_FAILURE() << "busy loop: " << b.where;
  } catch (const ScriptExhausted&) {
    ADD_FAILURE() << "the run was still going at " << m.now() << " ms\n" << m.dump();
  }
  const std::vector<std::string> got = records(m.readFile("TEST.R40"));
  const std::vector<std::string> want = c.file();
  for (size_t i = 0; i < got.size() || i < want.size(); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", i < want.size() ? want[i] : "(none)")
        << c.name << ", record " << i;
  if (getenv("PRINT_RUN"))
    for (const std::string& r : records(m.readFile("TEST.R40"))) std::printf("%s\n", r.c_str());
  EXPECT_STREQ(datafile, "NONE");
  EXPECT_EQ(fileptr, nullptr);
  if (c.check) c.check(m);
}

INSTANTIATE_TEST_SUITE_P(
    BothTargets, Run,
    ::testing::Combine(::testing::Values("KV40pro", "KV40alg"),
                       ::testing::Range(0, static_cast<int>(sizeof kCases / sizeof kCases[0]))),
    [](const ::testing::TestParamInfo<Run::ParamType>& i) {
      return std::string(std::get<0>(i.param)) + "_" + kCases[std::get<1>(i.param)].name;
    });

}  // namespace

namespace {

// A receiver that floods the port with valid sentences: at most 20 GPS
// blocks carry the same second, the rest are counted, and the status line
// shows the mark where the count's '#' stands, also after a box covered it.
// On the graphic screens the mark takes the Allegro's '#' and the Pro4000's
// free cell before "S" (console column 21 on both).
class RunGps : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(RunGps, AFloodRecordsTwentyBlocksASecondAndShowsTheMark) {
  LoggerMachine m(std::get<0>(GetParam()));
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "TEST.R40");
  resetGpsReader();
  displayType = std::get<1>(GetParam());
  const auto mark = [&m] {
    EXPECT_EQ(graphicsActive(), displayType == 1);
    return displayType == 0 ? m.frameText(11, 8, 1) : m.cellText(lastrow - 2, 20, 1);
  };
  stategps = 1;
  portTypeGps = 1;
  timeInc = 1.0f;
  lines(m, 30, 100, std::string(80, '.'));
  const int kSent = 1000;  // every 2 ms from 1.0 to 3.0 s
  m.port(1).lineEvery(1000, 2, kSent, std::string(kGga) + "\r\n");
  m.keysAt(900, {enter});
  m.callAt(1500, [&] { EXPECT_EQ(mark(), "!"); });
  m.keysAt(3100, {'p'});
  m.keysAt(5000, {f3});  // a comment box over the status line (paused by then)
  m.keysAt(5300, {'H', enter});
  m.callAt(5600, [&] { EXPECT_EQ(mark(), "!"); });
  m.keysAt(6000, {f5});
  m.keysAt(6200, {'y'});
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    FAIL() << "busy loop: " << b.where << " at " << m.now() << " ms";
  } catch (const ScriptExhausted&) {
    FAIL() << "the run was still going at " << m.now() << " ms";
  }
  std::map<std::string, int> perSecond;  // GPS blocks by the second of their time record
  int blocks = 0;
  for (const std::string& r : records(m.readFile("TEST.R40")))
    if (r[0] == '!') ++blocks, ++perSecond[r.substr(13, 6)];
  EXPECT_EQ(blocks, recordgps);
  ASSERT_EQ(perSecond.size(), 2u);  // 10:00:01 and 10:00:02
  for (const auto& [second, n] : perSecond) EXPECT_EQ(n, 20) << second;
  // A flood also overflows the receive buffer now and then: a sentence cut
  // by it is not whole, and is neither recorded nor dropped by the bound.
  EXPECT_LE(gpsDroppedInRun(), kSent - blocks);
  EXPECT_GE(gpsDroppedInRun(), kSent - blocks - 10);
  const std::vector<std::string> notes = gpsNotesAtExit();
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].find(std::to_string(gpsDroppedInRun()) + " GGA sentences not recorded"),
            std::string::npos)
      << notes[0];
}

INSTANTIATE_TEST_SUITE_P(TextAndGraphic, RunGps,
                         ::testing::Values(std::make_tuple("KV40pro", 0),
                                           std::make_tuple("KV40alg", 0),
                                           std::make_tuple("KV40pro", 1),
                                           std::make_tuple("KV40alg", 1)));

// An interval from a setup file far beyond any survey's (1e15 s): the
// first reading comes at the start, and the keys are answered as ever.
TEST(RunWaits, AnEndlessIntervalStillAnswersTheKeys) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "TEST.R40");
  resetGpsReader();
  timeInc = 1e15f;
  lines(m, 30, 100, std::string(40, '.'));
  m.keysAt(1000, {enter});
  m.keysAt(2000, {'p'});
  m.callAt(2100, [&m] { EXPECT_EQ(m.frameText(13, 5, 16), "    STAND BY    "); });
  m.keysAt(2500, {f5});
  m.keysAt(2700, {'y'});
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    FAIL() << "busy loop: " << b.where << " at " << m.now() << " ms";
  } catch (const ScriptExhausted&) {
    FAIL() << "the run was still going at " << m.now() << " ms";
  }
  EXPECT_STREQ(datafile, "NONE");
  const std::vector<std::string> got = records(m.readFile("TEST.R40"));
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[6], reading(line('4', 11), 1130));
}

// A reading reaches the disk within about a second however long the next
// pass of the loop is in coming (a wheel that stands, a long interval): a
// crash or a kill leaves what the file holds, not the stream's buffer.
TEST(RunWaits, AReadingReachesTheDiskWhileTheRunWaits) {
  struct Case {
    const char* name;
    int mode;
    float interval;
    int64_t pulse;  // a wheel pulse, or -1
  };
  for (const Case& c : {Case{"wheel", 1, 0.2f, 1500}, Case{"auto, a 20 s interval", 0, 20.0f, -1}}) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    std::strcpy(datafile, "TEST.R40");
    resetGpsReader();
    surveyMode(c.mode);
    timeInc = c.interval;
    lines(m, 30, 100, std::string(60, '.'));
    m.keysAt(1000, {enter});
    if (c.pulse >= 0) m.port(0).pulseAt(c.pulse, 5);
    int onDisk = -1;
    m.callAt(3500, [&] {
      onDisk = 0;
      for (const std::string& r : records(m.readFile("TEST.R40"))) onDisk += r[0] == 'T';
    });
    endAt(m, 5000);
    try {
      logging(-1);
    } catch (const BusyLoop& b) {
      FAIL() << "busy loop: " << b.where << " at " << m.now() << " ms";
    } catch (const ScriptExhausted&) {
      FAIL() << "the run was still going at " << m.now() << " ms";
    }
    EXPECT_EQ(onDisk, 1);
  }
}

// A line that is half in when the loop comes back from a dialog, long after
// its interval ended: the rest of the line is waited for, not polled for.
TEST(RunWaits, ALineHalfInAfterADialogIsWaitedFor) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "TEST.R40");
  resetGpsReader();
  lines(m, 30, 100, std::string(19, '.'));
  m.keysAt(1000, {enter});
  m.keysAt(1350, {'p'});
  m.keysAt(2000, {f3});  // a comment, typed slowly
  m.keysAt(2400, {'H'});
  m.keysAt(2800, {enter});
  m.port(0).bytesAt(2790, "T4-01");  // comes in while the dialog is open
  m.port(0).bytesAt(2900, "23\r\n");
  m.port(0).lineEvery(3030, 100, 20, "T4-0456\r\n");
  m.keysAt(3500, {f5});
  m.keysAt(3700, {'y'});
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    FAIL() << "busy loop: " << b.where << " at " << m.now() << " ms";
  } catch (const ScriptExhausted&) {
    FAIL() << "the run was still going at " << m.now() << " ms";
  }
  EXPECT_STREQ(datafile, "NONE");
}

}  // namespace

namespace {

// An Auto run whose evaluation finds no reading in hand and reads the next
// line itself, after a wait of up to a read time-out or more: the reading's
// time is when that line came, not when the wait for it began.
struct LateLineCase {
  const char* name;
  std::function<void(LoggerMachine&)> script;  // the port's lines and the keys
  std::vector<std::string> readings;           // the records after the header
};

const LateLineCase kLateLines[] = {
    // The first line the run's evaluation reads is garbled: the reading is
    // the line after it, 100 ms on.
    {"TheRunsFirstLineIsGarbled",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(11, '.') + "g" + std::string(28, '.'));
       m.keysAt(1000, {enter});
       endAt(m, 1450);
     },
     {reading(line('4', 12), 1230), reading(line('4', 13), 1330), reading(line('4', 14), 1430)}},
    // The line due at an interval's end is noise; the next line comes 70 ms
    // after it, off the instrument's beat.
    {"ANoiseLineAtAnIntervalsEnd",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(14, '.') + " " + std::string(25, '.'));
       m.port(0).bytesAt(1430, "T\x7f-0#9?\r\n");
       m.port(0).bytesAt(1500, "T4-0777\r\n");
       m.keysAt(1000, {enter});
       endAt(m, 1650);
     },
     {reading(line('4', 11), 1130), reading(line('4', 12), 1230), reading("T4-0777", 1500),
      reading(line('4', 16), 1630)}},
    // Nothing comes at an interval's end, nor within a read time-out after
    // it: the line that comes after a read that timed out is the reading.
    // The next interval ended before that line came: its reading is the
    // next line, read by the evaluation too.
    {"SilentPastATimeOutThenALine",
     [](LoggerMachine& m) {
       lines(m, 30, 100, std::string(14, '.') + "    " + std::string(22, '.'));
       m.port(0).bytesAt(1790, "T4-0777\r\n");
       m.keysAt(1000, {enter});
       endAt(m, 1850);
     },
     {reading(line('4', 11), 1130), reading(line('4', 12), 1230), reading("T4-0777", 1790),
      reading(line('4', 18), 1830)}},
};

class LateLine : public ::testing::TestWithParam<int> {};

TEST_P(LateLine, AReadingReadAfterAFailedLineHasTheTimeItsLineCame) {
  const LateLineCase& c = kLateLines[GetParam()];
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "TEST.R40");
  resetGpsReader();
  c.script(m);
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    FAIL() << "busy loop: " << b.where << " at " << m.now() << " ms";
  } catch (const ScriptExhausted&) {
    FAIL() << "the run was still going at " << m.now() << " ms";
  }
  const std::vector<std::string> got = records(m.readFile("TEST.R40"));
  std::vector<std::string> want = header("0002", "  0.200");
  want.insert(want.end(), c.readings.begin(), c.readings.end());
  for (size_t i = 0; i < got.size() || i < want.size(); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", i < want.size() ? want[i] : "(none)")
        << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(Auto, LateLine,
                         ::testing::Range(0, static_cast<int>(sizeof kLateLines / sizeof kLateLines[0])),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(kLateLines[i.param].name);
                         });

}  // namespace

// What a run shows: the value lines of every family, the channels a run
// plots and the readings a station takes, and the screens of the states.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/state.h"
#include "display/textdisplay.h"
#include "logging/logging.h"
#include "logging/run.h"
#include "shell/kv50.h"
#include "support/logger_machine.h"

namespace {

// Each case sets the global component, draws once and reads rows 7 and 8 back. A component setting
// can leave a row blank, as row 7 of KV20pro is with component 1. Two values pin the rounding:
// 249.825f is stored just below 249.825 and prints as 249.82, while 1.25 is an exact tie that goes
// to the even digit, 1.2.
TEST(DisplayData, ValueLinesOfEveryFamily) {
  struct Case {
    const char* variant;
    int component;
    int compcurr;
    float cht, chb;
    const char* row7;
    const char* row8;
  } cases[] = {
      {"KV20pro", 0, 0, 10.0f, 0.5f, "Cond:    10.00 mS/m", "Inph:     0.50 ppt"},
      {"KV20pro", 1, 0, 10.0f, 0.5f, "                   ", "Inph:     0.50 ppt"},
      {"KV50Bpro", 0, 0, 1.5f, -2.0f, "Cond:     1.50 mS/m", "Inph:    -2.00 ppt"},
      {"KV50Dpro", 1, 2, 100.0f, 50.0f, "C/V :   100.00 mS/m", "C/H :    50.00 mS/m"},
      {"KV50Dpro", 1, 1, 2.88f, 1.44f, "I/V :     2.88 ppt ", "I/H :     1.44 ppt "},
      {"KV50pro", 2, 2, 3.0f, 0.0f, "Cond:     3.00 mS/m", "                  "},
      {"KV50pro", 1, 1, 0.0f, 4.0f, "                   ", "Inph:     4.00 ppt"},
      {"KV40pro", 2, 0, 249.825f, 20.0f, "Cond:   249.82 mS/m", "Separation: 20 m"},
      {"KV70pro", 0, 0, -25.0f, 1.25f, "Quad:    -25.0 mV  ", "Inph:      1.2 mV "},
      {"FLO20pro", 0, 0, 1.23f, 456.0f, "Th  :     1.23 m", "Inph:   456.00 ppt"},
  };
  for (const Case& c : cases) {
    LoggerMachine m(c.variant);
    Pro4000_AutoPanOff();
    component = c.component;
    displayData(-1, c.cht, c.chb, 100, 'M', 'V', c.compcurr);
    // The expected text sets how many columns are read, so its trailing blanks are compared too
    // and leftover characters there fail the case.
    EXPECT_EQ(m.frameText(7, 4, static_cast<int>(std::strlen(c.row7))), c.row7) << c.variant;
    EXPECT_EQ(m.frameText(8, 4, static_cast<int>(std::strlen(c.row8))), c.row8) << c.variant;
    // FLO20pro shows no marker field: the same five columns must be blank although 'M' is passed.
    const bool marker = std::strcmp(c.variant, "FLO20pro") != 0;
    EXPECT_EQ(m.frameText(12, 18, 5), marker ? "Mkr:Y" : "     ") << c.variant;
  }
}

TEST(DisplayData, GainDipoleAndTheManualMarker) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  displayData(-1, 1.0f, 10.0f, 300, 'M', 'H', 2);
  EXPECT_EQ(m.frameText(9, 9, 4), " 300");
  EXPECT_EQ(m.frameText(10, 10, 10), "Horizontal");
  EXPECT_EQ(m.frameText(12, 22, 1), "Y");
  instrumentModeSav = 2;  // the trigger bit of a Manual run is no marker
  instrumentMode = 0;
  // 'M' is passed again, so the N comes from the mode globals and not from the argument.
  displayData(-1, 1.0f, 10.0f, 300, 'M', 'V', 2);
  EXPECT_EQ(m.frameText(12, 22, 1), "N");
}

// With numofread at 2, the second and fourth calls complete a station, so currStation moves by
// stationInc from 10 to 12.5 and then to 15.
TEST(DisplayData, StationAdvancesWhenItsReadingsAreIn) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  manual = 1;
  stationInc = 2.5f;
  numofread = 2;
  startStationTag = 0;
  currStation = 10.0f;
  const float after[] = {10.0f, 12.5f, 12.5f, 15.0f};
  for (float st : after) {
    ++ireading;  // what the recorder counts
    displayData(1, 0, 0, 100, 'N', 'V', 2);
    EXPECT_FLOAT_EQ(currStation, st);
  }
  EXPECT_EQ(m.frameText(6, 7, 1), "0");  // the index digit of the label
  EXPECT_EQ(m.frameText(6, 9, 9), "    15.00");
  // ireading still stands at the count that moved the station on, so a call that advanced here
  // would give 17.5.
  displayData(-1, 0, 0, 100, 'N', 'V', 2);  // stand-by: nothing counted
  EXPECT_FLOAT_EQ(currStation, 15.0f);
}

// Outside the KV40pro cases the slots work in pairs: 0 and 1 for component 2, 2 and 3 for
// component 1, both pairs for component 0. Dipole 0 takes the first of a pair, 1 the second, 2
// both, so component 0 with dipole 1 gives 010100. On KV40pro dipole 4 gives slot 4 alone and
// dipole 5 all six. numofread is not simply the slot count: four slots take 2 readings on KV20pro
// but 4 on KV50pro.
TEST(SelectChannels, PlottedSlotsAndReadingsPerStation) {
  struct Case {
    const char* variant;
    int mode, comp, dip;
    const char* curve;  // slots 0..5
    int numofread;
  } cases[] = {
      {"KV20pro", 0, 0, 1, "010100", 1},  {"KV20pro", 2, 0, 2, "111100", 2},
      {"KV20pro", 2, 1, 0, "001000", 1},  {"KV50Bpro", 1, 0, 0, "101000", 1},
      {"KV50Bpro", 2, 0, 2, "111100", 2}, {"KV50Dpro", 0, 2, 2, "110000", 1},
      {"KV50Dpro", 2, 0, 2, "111100", 2}, {"KV50pro", 0, 1, 1, "000100", 1},
      {"KV50pro", 2, 0, 2, "111100", 4},  {"KV50pro", 2, 2, 2, "110000", 2},
      {"KV40pro", 0, 2, 4, "000010", 1},  {"KV40pro", 2, 2, 5, "111111", 6},
      {"KV70pro", 2, 0, 0, "101000", 1},  {"FLO20pro", 0, 0, 0, "101000", 1},
  };
  for (const Case& c : cases) {
    LoggerMachine m(c.variant);
    Pro4000_AutoPanOff();
    instrumentModeSav = c.mode;
    component = c.comp;
    dipole = c.dip;
    sampperread = 4;
    selectChannels();
    std::string got;
    for (int s : curve) got += static_cast<char>('0' + s);
    EXPECT_EQ(got, c.curve) << c.variant << " mode " << c.mode;
    EXPECT_EQ(numofread, c.numofread) << c.variant << " mode " << c.mode;
    // sampperread is 4 in every case, yet averaging is switched on in mode 2 alone.
    EXPECT_EQ(sampactive, c.mode == 2 ? 1 : 0);
  }
}

TEST(Monitoring, ShowsReadingsAndEndsWithF2) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();
    m.port(0).lineEvery(30, 100, 30, "T4-0123\r\n");
    m.pause(1000);
    // The lambda is queued and runs inside logging(), when the script reaches it. The whole script
    // must therefore be laid down before the call that starts the run.
    m.snapshot([&m] {
      EXPECT_EQ(m.frameText(1, 7, 11), " Monitoring");
      EXPECT_EQ(m.frameText(7, 4, 19), "Cond:     3.08 mS/m");
      EXPECT_EQ(m.frameText(11, 2, 22), "     GPS disabled     ");
      EXPECT_EQ(m.frameText(15, 10, 6), "F2Exit");
      EXPECT_EQ(m.frameText(3, 5, 6), "      ");  // no file in a Monitoring run
    });
    m.keysAt(1500, {f2});
    // The argument 0 asks for a Monitoring run; the tests that record to datafile pass -1.
    logging(0);
    EXPECT_FALSE(m.port(0).isOpen());
    EXPECT_TRUE(m.exists("SUR400.INI"));
  }
}

TEST(StandBy, ScreenOfALoggingRun) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();
    std::strcpy(datafile, "A.R40");
    stategps = 1;
    portTypeGps = 1;
    // With this setting the hint on row 15 names Ctrl+F5, and that chord pauses the run; the
    // recording tests below leave pauseKey alone and pause with 'p'.
    pauseKey = 2;
    m.port(0).lineEvery(30, 100, 60, "T4-0123\r\n");
    m.pause(500);
    m.snapshot([&m] {
      EXPECT_EQ(m.frameText(1, 5, 15), " Log Data Menu ");
      EXPECT_EQ(m.frameText(3, 5, 11), "File: A.R40");
      EXPECT_EQ(m.frameText(4, 5, 10), "Mode: Auto");
      EXPECT_EQ(m.frameText(6, 4, 17), "Stn :     0.00  m");
      EXPECT_EQ(m.frameText(11, 4, 10), "GPS\xDC#0    ");
      EXPECT_EQ(m.frameText(13, 5, 16), "    STAND BY    ");
      // A hex escape swallows every hex digit after it. It ends here because S is not one; a label
      // starting with A to F would need the literal split.
      EXPECT_EQ(m.frameText(14, 2, 22), "\x11\xD9Start F1NLine F2NStn");
      EXPECT_EQ(m.frameText(15, 2, 22), "F3Cmnt  F5Exit  DELRdg");
    });
    m.keysAt(1000, {enter});
    m.pause(300);
    m.snapshot([&m] {
      EXPECT_TRUE(m.sleepHeld);  // the machine does not suspend itself mid-line
      EXPECT_EQ(m.frameText(14, 5, 15), "    LOGGING    ");
      EXPECT_EQ(m.frameText(15, 3, 19), "<Ctrl><F5> to pause");
    });
    m.keysAt(2000, {'x'});  // not the pause key: nothing happens
    m.keysAt(2500, {ctrlF5});
    // F5 works from stand-by, so the pause has to come first. It only raises the question; the 'y'
    // at 3500 ends the run.
    m.keysAt(3000, {f5});
    m.pause(300);
    m.snapshot([&m] {
      EXPECT_EQ(m.frameText(13, 3, 20), "    Exit Logging    ");
      EXPECT_EQ(m.frameText(14, 3, 20), "    (Y)es  (N)o     ");
    });
    m.keysAt(3500, {'y'});
    logging(-1);
    // The screen checks sit in queued lambdas, so a run that ended early would skip them without
    // failing. This proves that the script was played to its end.
    EXPECT_TRUE(m.scriptDone());
    EXPECT_FALSE(m.sleepHeld);
  }
}

TEST(LogData, AFileThatCannotBeOpenedIsSaidAndTheRunDoesNotStart) {
  for (const char* variant : {"KV40pro", "KV40alg"}) {
    LoggerMachine m(variant);
    Pro4000_AutoPanOff();
    // The folder does not exist, so the open fails.
    std::strcpy(datafile, "NODIR/A.R40");
    m.snapshot([&m] {
      EXPECT_EQ(m.frameText(12, 3, 20), " CANNOT OPEN FILE   ");
      EXPECT_TRUE(m.reverse(12, 3));
    });
    m.keys({'x'});
    logging(-1);
    EXPECT_STREQ(datafile, "NONE");
    EXPECT_FALSE(m.port(0).isOpen());
    // Stronger than the check above: the port was never opened, not merely closed again, so the
    // file has to be opened first.
    EXPECT_EQ(m.port(0).opens(), 0);
  }
}

// FLO20 lines have no status byte: in a Manual run each line is a reading
// of its own, and its fields are averaged in place at their width.
TEST(LogData, Flo20ManualTakesEveryLineAndAveragesInPlace) {
  LoggerMachine m("FLO20pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "F.R20");
  instrumentMode = instrumentModeSav = 2;
  sampperread = 2;
  // Line i arrives at 30 + 100 * i ms, so the two lines to be averaged come at 1130 and 1230. The
  // line at 1030, just after Enter, must stay out of the average.
  for (int i = 0; i < 50; ++i)
    m.port(0).bytesAt(30 + 100 * i, i == 11 ? "T123 456\r\n" : i == 12 ? "T126 458\r\n" : "T100 400\r\n");
  m.keysAt(1000, {enter});
  m.keysAt(1260, {'p'});  // pauses before the next line is evaluated
  m.keysAt(2000, {f5});
  m.keysAt(2300, {'y'});
  // A run that is still going when the script is used up throws; catching it lets the file checks
  // below still report what was written.
  try {
    logging(-1);
  } catch (const ScriptExhausted&) {
    ADD_FAILURE() << "the run did not end";
  }
  const std::string f = m.readFile("F.R20");
  // Records are 22 bytes with the newline. Six precede the first reading, so a size of seven means
  // exactly one reading, and the assertion keeps substr within the file.
  ASSERT_EQ(f.size(), 7u * 22) << f << m.dump();
  EXPECT_EQ(f.substr(6 * 22, 22), "T124 457     10000123\n");  // means 124.5 and 457, cut toward zero
}

}  // namespace

namespace {

// This goes through runProgram rather than logging(), so it also checks that F2 returns to the
// main menu, where Esc ends the program.
TEST(Monitoring, FromTheMainMenuAndBack) {
  LoggerMachine m("KV40pro");
  m.port(0).lineEvery(30, 100, 30, "T4-0123\r\n");
  m.keys({enter});  // Monitoring
  m.pause(500);
  m.snapshot([&m] { EXPECT_EQ(m.frameText(1, 7, 11), " Monitoring"); });
  m.keys({f2});
  m.pause(300);
  m.snapshot([&m] { EXPECT_EQ(m.frameText(1, 5, 16), " KV40pro  V1.25 "); });
  m.keys({esc});
  runProgram();
  EXPECT_TRUE(m.scriptDone());
}

}  // namespace

namespace {

// A line whose value field is no number ("nan", hex) is no reading, so it
// is no sample of an average either: the average takes the next readings.
TEST(LogData, AGarbledLineIsNoSampleOfAnAverage) {
  // strtod accepts both "nan" and "0x1p4" (which is 16), so the parser has to be stricter than
  // that. The garbled lines carry +0010 in their first field: taking them as samples would make
  // the first mean 10 instead of 3.
  LoggerMachine m("KV20pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "K.R20");
  instrumentMode = instrumentModeSav = 2;
  sampperread = 3;
  // The press is line 11; its average takes lines 11, 14 and 15.
  const char* const text[] = {"Tt+0010+0030\r\n", "T4+0010  nan\r\n", "T4+00100x1p4\r\n"};
  for (int i = 0; i < 40; ++i)
    m.port(0).bytesAt(30 + 100 * i, i >= 11 && i <= 13 ? text[i - 11] : "T4+0000+0000\r\n");
  m.keysAt(1000, {enter});
  m.keysAt(2500, {'p'});
  m.keysAt(3000, {f5});
  m.keysAt(3300, {'y'});
  logging(-1);
  const std::string f = m.readFile("K.R20");
  ASSERT_EQ(f.size(), 7u * 22) << m.dump();
  EXPECT_EQ(f.substr(6 * 22, 12), "T4+0003+0010");  // (10 + 0 + 0) / 3, (30 + 0 + 0) / 3
}

}  // namespace

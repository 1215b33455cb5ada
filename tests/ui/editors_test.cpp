// The field editors and the conversion between the DOS clock and its texts.
#include "ui/editors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "ui/menu.h"

namespace {

// Attributes of len frame cells from (row, col): 'R' REVERSE, 'N' NORMAL.
std::string attrs(const LoggerMachine& m, int row, int col, int len) {
  // Any attribute other than the two expected ones becomes '?', so it fails the comparison instead
  // of passing for one of them.
  std::string s;
  for (int i = 0; i < len; ++i) {
    const int a = m.frameAttr(row, col + i);
    s += a == REVERSE ? 'R' : a == NORMAL ? 'N' : '?';
  }
  return s;
}

// n times k, then the rest.
std::vector<Key> then(int n, Key k, std::initializer_list<Key> rest) {
  // For example, then(8, right, {'X', 'Y', enter}) is eight times Right followed by the three
  // listed keys.
  std::vector<Key> v(static_cast<size_t>(n), k);
  v.insert(v.end(), rest);
  return v;
}

// Queues the keys in order and must run before the editor is called. A snapshot queued between two
// scripts sees the screen after the keys before it and before those after it.
void script(LoggerMachine& m, const std::vector<Key>& keys) {
  for (const Key& k : keys) m.keys({k});
}

// ---- EditString ----

TEST(EditString, PadsShowsTheCursorAndBlanksTenColumnsOnFinish) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  // Eleven marks are laid down, one more than the editor blanks, so the last shows where its
  // writing ends.
  writeitem("xxxxxxxxxxx", 5, 10, NORMAL);
  char buf[11] = "2.5";
  // Runs when the editor has drawn itself but has not yet had a key. The text is padded to nine
  // characters, so the last two marks still stand. The cursor is the one NORMAL cell within the
  // REVERSE field.
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(5, 10, 11), "2.5      xx");
    EXPECT_EQ(attrs(m, 5, 10, 11), "NRRRRRRRRNN");
  });
  m.keys({right});
  m.snapshot([&] { EXPECT_EQ(attrs(m, 5, 10, 9), "RNRRRRRRR"); });
  m.keys({enter});
  // The last two arguments are surveynumber and value, and 3 is the result for Enter. Finishing
  // blanks ten columns although the field shows nine, so only the eleventh mark is left.
  EXPECT_EQ(EditString(buf, 5, 10, 0, 3), 3);
  EXPECT_STREQ(buf, "2.5");
  EXPECT_EQ(m.frameText(5, 10, 11), "          x");
  EXPECT_EQ(attrs(m, 5, 10, 10), "NNNNNNNNNN");
  EXPECT_EQ(currentAttr(), NORMAL);
  EXPECT_TRUE(m.scriptDone());
}

TEST(EditString, EscRestoresTheTextOnScreen) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  writeitem("xxxxxxxxxxx", 5, 10, NORMAL);
  char buf[11] = "abc";
  // Typing overwrites: 'x' and 'y' replace 'a' and 'b', and Del removes 'c'. Esc must undo all
  // three, both in buf and on the screen.
  script(m, {'x', 'y', del, esc});
  EXPECT_EQ(EditString(buf, 5, 10, 0, 0), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(m.frameText(5, 10, 11), "abc       x");
  // After Esc only the three characters of the text are REVERSE; the rest of the ten columns is
  // blank in NORMAL.
  EXPECT_EQ(attrs(m, 5, 10, 10), "RRRNNNNNNN");
}

TEST(EditString, DelAndBackspaceRedrawTheField) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  char buf[11] = "abcdef";
  // Two steps right put the cursor on 'c' at index 2. Del removes it and the cursor stays at 2,
  // now on 'd'.
  script(m, {right, right, del});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(5, 10, 9), "abdef    ");
    EXPECT_EQ(attrs(m, 5, 10, 9), "RRNRRRRRR");
  });
  // Backspace removes 'b', the character before the cursor, and the cursor moves back to index 1.
  script(m, {backspace});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(5, 10, 9), "adef     ");
    EXPECT_EQ(attrs(m, 5, 10, 9), "RNRRRRRRR");
  });
  script(m, {enter});
  EXPECT_EQ(EditString(buf, 5, 10, 0, 0), 3);
  EXPECT_STREQ(buf, "adef");
}

// One editing session: the starting text, the two mode arguments, the keys, and what must come
// out. The results are 1 for Up, 2 for Down, 3 for Enter, 4 for F1 and 5 for F2.
struct EditCase {
  const char* name;
  const char* text;
  // Chooses which characters can be typed and what is checked at the end. Kinds 2 and 3 refuse a
  // zero; 2 takes a minus at index 0 only and 3 takes none. Kind 1 takes neither letters nor a
  // minus but passes zero, and 0 also takes letters, '.' and '-'. Kinds -1 and 7 type nothing.
  int value;
  // With -2, Up and Down return 3 like Enter; with 0 they return their own 1 and 2.
  int surveynumber;
  std::vector<Key> keys;
  int result;
  const char* after;
  // A bell counts each failed check and each step past either end of the field. Refused characters
  // and Backspace at index 0 stay silent.
  int bells;
};

// A failed check does not end the session: with "0" and kind 3, Enter rings once and editing goes
// on until F2 returns 5 without a check. For the inner space, three steps right from index 0 put
// 'c' at index 3, giving "ab c", which is cut to "ab" on Enter.
TEST(EditString, KeysKindsAndChecks) {
  // clang-format off
  const EditCase cases[] = {
      {"value 3: 0 fails on Enter, F2 takes it unchecked", "0", 3, 0, {enter, f2}, 5, "0", 1},
      {"value 3: a failed check on Up goes on editing", "0", 3, 0, {up, '5', f1}, 4, "5", 1},
      {"value 3: no minus at all", "", 3, 0, {'-', '1', enter}, 3, "1", 0},
      {"value 2: minus at index 0", "", 2, 0, {'-', '4', enter}, 3, "-4", 0},
      {"value 2: minus refused after index 0", "", 2, 0, {'4', '-', '5', enter}, 3, "45", 0},
      {"value 2: -4 passes", "-4", 2, 0, {enter}, 3, "-4", 0},
      {"value 2: 0.0 fails", "0.0", 2, 0, {enter, down, f2}, 5, "0.0", 2},
      {"value 1: no letters, 0 passes", "", 1, 0, {'a', '7', '-', enter}, 3, "7", 0},
      {"value 1: 0 passes", "0", 1, 0, {enter}, 3, "0", 0},
      {"value 0: letters, digits, . and -", "", 0, 0, {'L', '-', '1', '.', ' ', 'b', enter}, 3, "L-1.b", 0},
      {"value 0: H and P are letters, ; and < nothing", "", 0, 0, {'H', 'P', ';', '<', enter}, 3, "HP", 0},
      {"value -1: nothing typed, Del still works", "12", -1, 0, {'5', del, enter}, 3, "2", 0},
      {"an unknown kind types nothing", "12", 7, 0, {'5', enter}, 3, "12", 0},
      {"Up", "1", 0, 0, {up}, 1, "1", 0},
      {"Down", "1", 0, 0, {down}, 2, "1", 0},
      {"F1", "1", 0, 0, {f1}, 4, "1", 0},
      {"surveynumber -2: Up gives 3", "1", 0, -2, {up}, 3, "1", 0},
      {"surveynumber -2: Down gives 3", "1", 0, -2, {down}, 3, "1", 0},
      {"typing on the ninth character stays there", "123456789", 0, 0, then(8, right, {'X', 'Y', enter}), 3, "12345678Y", 0},
      {"Right on the ninth character rings", "abcdefghi", 0, 0, then(9, right, {'Z', enter}), 3, "abcdefghZ", 1},
      {"Left at index 0 rings", "ab", 0, 0, {left, 'c', enter}, 3, "cb", 1},
      {"Backspace at index 0 does nothing", "ab", 0, 0, {backspace, enter}, 3, "ab", 0},
      {"finish cuts at the first inner space", "ab", 0, 0, {right, right, right, 'c', enter}, 3, "ab", 0},
      {"other extended keys are ignored", "ab", 0, 0, {f3, f4, f5, altF1, enter}, 3, "ab", 0},
  };
  // clang-format on
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for every case starts the bell count and the key script afresh.
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    char buf[11];
    std::strcpy(buf, c.text);
    script(m, c.keys);
    EXPECT_EQ(EditString(buf, 7, 12, c.surveynumber, c.value), c.result);
    EXPECT_STREQ(buf, c.after);
    EXPECT_EQ(m.bells(), c.bells);
    // Keys left over would mean that the editor finished earlier than the case expects.
    EXPECT_TRUE(m.scriptDone());
  }
}

// ---- EditStringGps ----

TEST(EditStringGps, StartsOnTheGivenCursorAndEscRestores) {
  // The field is 22 wide and the cursor starts at index 7, one past the blank that follows the
  // six-character text. So 'x' and 'y' land at indexes 7 and 8 and the blank between stays.
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  char buf[25] = "$PGRMO";
  const std::string padded = std::string("$PGRMO") + std::string(16, ' ');
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(13, 2, 22), padded);
    EXPECT_EQ(attrs(m, 13, 2, 22), "RRRRRRRNRRRRRRRRRRRRRR");
  });
  script(m, {'x', 'y'});
  m.snapshot([&] { EXPECT_EQ(m.frameText(13, 2, 10), "$PGRMO xy "); });
  script(m, {esc});
  EXPECT_EQ(EditStringGps(buf, 13, 2, -3, 0, 22, 7), 0);
  EXPECT_STREQ(buf, "$PGRMO");
  EXPECT_EQ(m.frameText(13, 2, 22), padded);
  EXPECT_EQ(attrs(m, 13, 2, 22), "RRRRRRNNNNNNNNNNNNNNNN");
}

struct GpsCase {
  const char* name;
  const char* text;
  // In these cases -3 lets commas in and value 1 makes the field read-only. The width sets the
  // last index the cursor can reach, and poz is the index where it starts; 40 in a field of 4
  // starts at index 3.
  int surveynumber, value, width, poz;
  std::vector<Key> keys;
  int result;
  const char* after;
};

// Unlike in EditString, Up, Down, F1 and F2 do not end the session here, so each case closes with
// Enter. In "ABCD" from index 1, Del removes 'B', then Backspace removes 'A', which leaves "CD".
TEST(EditStringGps, KeysAndCharacters) {
  // clang-format off
  const GpsCase cases[] = {
      {"commas with -3", "$PGRM", -3, 0, 12, 5, {',', 'A', '.', '-', '1', enter}, 3, "$PGRM,A.-1"},
      {"no commas otherwise", "$PGRM", 0, 0, 12, 5, {',', 'A', enter}, 3, "$PGRMA"},
      {"read-only field", "$PGRM", -3, 1, 12, 5, {'A', enter}, 3, "$PGRM"},
      {"setup keys are ignored", "AB", -3, 0, 12, 0, {f1, f2, up, down, enter}, 3, "AB"},
      {"Del and Backspace", "ABCD", -3, 0, 12, 1, {del, backspace, enter}, 3, "CD"},
      {"Right rings on the last character", "ABCD", -3, 0, 4, 2, {right, right, 'X', enter}, 3, "ABCX"},
      {"a cursor past the field starts on its last character", "ABCD", -3, 0, 4, 40, {'Z', enter}, 3, "ABCZ"},
      {"typing on the last character stays there", "ABCD", -3, 0, 4, 3, {'X', 'Y', enter}, 3, "ABCY"},
  };
  // clang-format on
  for (const GpsCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    char buf[25];
    std::strcpy(buf, c.text);
    script(m, c.keys);
    EXPECT_EQ(EditStringGps(buf, 13, 2, c.surveynumber, c.value, c.width, c.poz), c.result);
    EXPECT_STREQ(buf, c.after);
  }
}

TEST(EditStringGps, EnterBlanksTheWholeWidth) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  writeitem("xxxxxxxxxxxxxxxxxxxxxx", 13, 2, NORMAL);
  char buf[25] = "AB";
  script(m, {enter});
  // The blanking follows the given width of 6, not a fixed ten columns, so the marks from column 8
  // on stay.
  EXPECT_EQ(EditStringGps(buf, 13, 2, -3, 0, 6, 0), 3);
  EXPECT_EQ(m.frameText(13, 2, 8), "      xx");
  EXPECT_EQ(attrs(m, 13, 2, 6), "NNNNNN");
}

// ---- EditTime ----

struct TimeCase {
  const char* name;
  const char* text;
  std::vector<Key> keys;
  // F1 accepts with 1, while F2, Up and Down give 0 and put the old text back. Enter and Esc are
  // ignored, so a key list has to end in one of those four.
  int result;
  const char* after;
  int bells;
};

// The cursor skips the separators both ways. Four steps right go through indexes 1, 3, 4 and 6,
// and Left from 6 lands on 4, where '8' turns 12:30:00 into 12:38:00. In the date, the ninth digit
// overwrites the last one, so 2000 becomes 2009.
TEST(EditTime, DigitsJumpTheSeparators) {
  // clang-format off
  const TimeCase cases[] = {
      {"23:59:59 and Right at the end rings", "12:30:00", {'2', '3', '5', '9', '5', '9', right, f1}, 1, "23:59:59", 1},
      {"typing on the last character stays", "12:30:00", {'0', '0', '0', '0', '0', '1', '2', f1}, 1, "00:00:02", 0},
      {"Left jumps back over a separator", "12:30:00", {right, right, left, '7', f1}, 1, "17:30:00", 0},
      {"Left from 6 lands on 4", "12:30:00", {right, right, right, right, left, '8', f1}, 1, "12:38:00", 0},
      {"Left at 0 rings; Enter, Esc, Backspace, letters ignored", "12:30:00", {left, enter, esc, backspace, 'a', f1}, 1, "12:30:00", 1},
      {"F2 restores", "12:30:00", {'9', '9', f2}, 0, "12:30:00", 0},
      {"Up restores", "12:30:00", {'9', up}, 0, "12:30:00", 0},
      {"Down restores", "12:30:00", {'9', down}, 0, "12:30:00", 0},
      {"a date", "03-07-1998", {'1', '2', '3', '1', '2', '0', '0', '0', '9', f1}, 1, "12-31-2009", 0},
  };
  // clang-format on
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    char buf[11];
    std::strcpy(buf, c.text);
    // The field is already on the screen in REVERSE when EditTime takes over.
    writeitem(buf, 7, 5, REVERSE);
    script(m, c.keys);
    EXPECT_EQ(EditTime(buf, 7, 5), c.result);
    EXPECT_STREQ(buf, c.after);
    EXPECT_EQ(m.bells(), c.bells);
  }
}

TEST(EditTime, CursorOnTheLastDigitAfterSixDigits) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  char buf[11] = "12:30:00";
  writeitem(buf, 7, 5, REVERSE);
  m.snapshot([&] { EXPECT_EQ(attrs(m, 7, 5, 8), "NRRRRRRR"); });
  // The sixth digit goes to index 7, the last one, and the cursor stays there instead of leaving
  // the field.
  script(m, {'2', '3', '5', '9', '5', '9'});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(7, 5, 8), "23:59:59");
    EXPECT_EQ(attrs(m, 7, 5, 8), "RRRRRRRN");
  });
  script(m, {f1});
  EXPECT_EQ(EditTime(buf, 7, 5), 1);
}

// ---- CzasString, PoraString ----

TEST(ClockText, Formatting) {
  LoggerMachine m("KV40pro");
  char buf[16];
  dostime t{};
  t.ti_hour = 7;
  t.ti_min = 5;
  t.ti_sec = 9;
  // With 0 as the last argument the clock value is written into buf, each part padded to two
  // digits.
  EXPECT_EQ(CzasString(buf, t, 0), 0);
  EXPECT_STREQ(buf, "07:05:09");
  t.ti_hour = 23;
  t.ti_min = 59;
  t.ti_sec = 10;
  CzasString(buf, t, 0);
  EXPECT_STREQ(buf, "23:59:10");

  dosdate d{};
  d.da_year = 1998;
  d.da_mon = 3;
  d.da_day = 7;
  // The third argument 0 means formatting, as in CzasString; the fourth chooses between dashes and
  // bare digits.
  EXPECT_EQ(PoraString(buf, d, 0, 1), 0);
  EXPECT_STREQ(buf, "03-07-1998");
  PoraString(buf, d, 0, 0);
  EXPECT_STREQ(buf, "03071998");
  d.da_mon = 12;
  d.da_day = 25;
  d.da_year = 2026;
  PoraString(buf, d, 0, 0);
  EXPECT_STREQ(buf, "12252026");
}

TEST(ClockText, TimeIsClampedAndSet) {
  struct Case {
    const char* text;
    int hour, min, sec;
  };
  // Each part out of range becomes 0 by itself and the others are kept, so 25:61:07 gives 0, 0 and
  // 7. The last row fits numbers read from indexes 0, 3 and 6 of the text: 257, 7 and 8, not the
  // parts between the colons.
  const Case cases[] = {
      {"25:61:07", 0, 0, 7},
      {"23:59:59", 23, 59, 59},
      {"07:60:60", 7, 0, 0},
      {"0257:08:09", 1, 7, 8},  // 257 keeps its low byte, 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoggerMachine m("KV40pro");
    char buf[16];
    std::strcpy(buf, c.text);
    dostime t{};
    t.ti_hund = 55;
    EXPECT_EQ(CzasString(buf, t, 1), 1);  // the logger's own clock: the system clock is not ours
    dostime now{};
    gettime(&now);
    EXPECT_EQ(now.ti_hour, c.hour);
    EXPECT_EQ(now.ti_min, c.min);
    EXPECT_EQ(now.ti_sec, c.sec);
    // Setting the system clock is still tried once, even though the result is 1.
    EXPECT_EQ(m.setClockCalls(), 1);
  }
}

TEST(ClockText, DateIsClampedAndSet) {
  struct Case {
    const char* text;
    int year, mon, day;
  };
  // A bad month or day becomes 1, not the nearest valid value: February 30 gives February 1. The
  // length of the month counts, so April 31 fails, while February 29 passes in the leap year 2000.
  const Case cases[] = {
      {"02-30-1999", 1999, 2, 1},   {"13-15-2001", 2001, 1, 15}, {"04-31-2000", 2000, 4, 1},
      {"02-29-2000", 2000, 2, 29},  {"00-10-2005", 2005, 1, 10}, {"12-00-2003", 2003, 12, 1},
      {"12-31-2030", 2030, 12, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoggerMachine m("KV40pro");
    char buf[16];
    std::strcpy(buf, c.text);
    EXPECT_EQ(PoraString(buf, dosdate{}, 1, 1), 1);
    dosdate now{};
    getdate(&now);
    EXPECT_EQ(now.da_year, c.year);
    EXPECT_EQ(now.da_mon, c.mon);
    EXPECT_EQ(now.da_day, c.day);
  }
}

TEST(ClockText, SettingTheSystemClockReportsIt) {
  LoggerMachine m("KV40pro");
  // Now the system clock takes the new time, so the result is 0 and no offset has to be kept.
  m.allowSetClock = true;
  char buf[16] = "08:15:00";
  EXPECT_EQ(CzasString(buf, dostime{}, 1), 0);
  dostime now{};
  gettime(&now);
  EXPECT_EQ(now.ti_hour, 8);
  EXPECT_EQ(now.ti_min, 15);
  EXPECT_EQ(clockOffsetSeconds(), 0);
}

}  // namespace

// Which instrument lines are readings: exactly the family's length, a "T",
// the status byte (any value a line can carry) and value fields that are
// whole numbers as the decoder reads them, in every family's layout.
#include "serial/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "support/logger_machine.h"

namespace {

TEST(ValidReading, EveryValueFieldIsAWholeNumber) {
  const struct {
    const char* variant;
    std::string line;
    bool valid;
  } cases[] = {
      // KV40 and KV50: one field at bytes 2..6.
      {"KV40pro", "T4-0123", true},
      {"KV40pro", "T\xb4+0123", true},  // bit 7 of the status byte
      {"KV40pro", "TT-0123", true},     // the status byte is free
      {"KV40pro", "T\x01   12", true},  // blanks before the number
      {"KV40pro", "T4 -1.5", true},     // a fraction, as an averaged field may have
      {"KV40pro", "T4-012.", true},
      {"KV40pro", "T4-0123 and more", false},  // noise after the reading: not the instrument's
      {"KV40pro", "T5\x03\xf4\x02\xb5\x07", false},  // noise on the cable
      {"KV40pro", "TA8AEAE", false},
      {"KV40pro", "T4-01 3", false},  // a blank inside the number
      {"KV40pro", "T4-12  ", false},  // blanks after it
      {"KV40pro", "T4--123", false},
      {"KV40pro", "T4     ", false},  // no digit
      {"KV40pro", "T4   +.", false},
      {"KV40pro", "T4-1.5e", false},
      {"KV40pro", "T4-012", false},  // short
      {"KV40pro", "X4-0123", false},
      {"KV50pro", "T\xe5+0456", true},
      {"KV50pro", "T\xe5+04x6", false},
      // KV20, KV50B, KV50D, KV70: two fields, bytes 2..6 and 7..11.
      {"KV20pro", "Td-0400-0200", true},
      {"KV20pro", "Td-0400-02x0", false},
      {"KV20pro",
       "Td-04\xff"
       "0-0200",
       false},
      {"KV50Bpro", "T\x83+0012+0345", true},
      {"KV50Dpro", "T\x07-0100-0050", true},
      {"KV70pro", "T\x20+9999-9999", true},
      {"KV70pro", "T\x20+9999-99999", false},  // a digit too many
      {"KV70pro", "T\x20+9999 9 99", false},
      // FLO20: bytes 1..3 and 5..7; byte 4 is not used.
      {"FLO20pro", "T123 456", true},
      {"FLO20pro", "T-99x000", true},
      {"FLO20pro", "T1a3 456", false},
      {"FLO20pro", "T123 45 ", false},
  };
  for (const auto& c : cases) {
    LoggerMachine m(c.variant);
    EXPECT_EQ(validReading(c.line.c_str(), static_cast<int>(c.line.size())), c.valid)
        << c.variant << " \"" << c.line << "\"";
  }
}

// Junk that begins like a reading of the family: longer or shorter than a
// reading, two run together, a control sequence after one, a tab for a
// blank.  None is a reading, and the reading it begins with is no reading
// either: its meaning would change.
TEST(ValidReading, OnlyTheFamilysLengthIsAReading) {
  const struct {
    const char* variant;
    std::string good;  // a reading of the family
  } families[] = {
      {"KV20pro", "Td-0400-0200"},     {"KV20Spro", "Td-0400-0200"},
      {"KV50Bpro", "T\x83+0012+0345"}, {"KV50Dpro", "T\x07-0100-0050"},
      {"KV50pro", "T\xe5+0456"},       {"KV50JDp", "T\xe5+0456"},
      {"KV40pro", "T4-0123"},          {"KV70pro", "T +9999-9999"},
      {"FLO20pro", "T123 456"},
  };
  for (const auto& f : families) {
    LoggerMachine m(f.variant);
    const std::string& g = f.good;
    const std::string junk[] = {
        g + "9",                              // a digit too many
        g + "XYZ",                            // noise after it
        g + g,                                // two run together
        g + "\x1b[2J",                        // a control sequence after it
        g + " ",                              // a blank after it
        g.substr(0, g.size() - 1),            // one short
        g.substr(0, 2) + "\t" + g.substr(3),  // a tab for a character of a field
    };
    EXPECT_TRUE(validReading(g.c_str(), static_cast<int>(g.size()))) << f.variant;
    for (const std::string& j : junk)
      EXPECT_FALSE(validReading(j.c_str(), static_cast<int>(j.size())))
          << f.variant << " \"" << j << "\"";
  }
  LoggerMachine m("KV40pro");
  EXPECT_FALSE(validReading("T4 \t 12", 7));  // a tab is no blank of the instrument's
  EXPECT_TRUE(validReading("T4   12", 7));
}

}  // namespace

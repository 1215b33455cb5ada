// The field computers' video BIOS services, the battery and the sound calls.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/dos.h"
#include "platform/fake/fake_machine.h"
#include "platform/platform_internal.h"

namespace {

// The registers start at zero and serve as both input and output, so a field the service leaves
// alone comes back as it was passed.
REGS call(uint8_t al, uint8_t bl = 0, int intno = 0x10, uint8_t ah = 0x2F) {
  REGS r{};
  r.h.ah = ah;
  r.h.al = al;
  r.h.bl = bl;
  int86(intno, &r, &r);
  return r;
}

// Ten volts is full scale and the result is rounded: 7.2 / 10 * 255 = 183.6 gives 184. Values
// outside the range are clamped. Only a missing battery sets carry; NaN reads as 0 without it.
TEST(Int86, BatteryLevelIsTheVoltageScaledToAByte) {
  struct Case {
    std::optional<double> volts;
    int al;
    bool carry;
  };
  const Case cases[] = {
      {7.2, 184, false},   {0.0, 0, false},   {10.0, 255, false},    {12.6, 255, false},
      {-1.0, 0, false},    {4.1, 105, false}, {std::nullopt, 0, true}, {std::nan(""), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volts ? std::to_string(*c.volts) : "no battery");
    FakeMachine m;
    m.battery = c.volts;
    const REGS r = call(0x08);
    EXPECT_EQ(r.h.al, c.al);
    EXPECT_EQ(r.x.cflag != 0, c.carry);
    // No case uses -5, so a success that wrote nothing would show.
    double v = -5;
    EXPECT_EQ(batteryVoltage(&v), c.volts.has_value());
    // NaN never equals itself, so it cannot be compared here.
    if (c.volts && !std::isnan(*c.volts)) {
      EXPECT_EQ(v, *c.volts);
    }
  }
}

TEST(Int86, SuspendSettingReadAndSetAutoPanAndUnknownServices) {
  FakeMachine m;
  REGS r = call(0x00);
  EXPECT_EQ(r.h.al, 0x30);
  EXPECT_EQ(r.x.cflag, 0);
  // BL 5 reads back as 0x50.
  call(0x15, 0x05);
  EXPECT_EQ(call(0x00).h.al, 0x50);

  EXPECT_FALSE(biosAutoPanOff());
  EXPECT_EQ(call(0x1A).x.cflag, 0);
  EXPECT_TRUE(biosAutoPanOff());

  r = call(0x99, 0x77);
  EXPECT_EQ(r.x.cflag, 1);
  EXPECT_EQ(r.h.bl, 0x77);  // untouched
  EXPECT_EQ(call(0x00, 0, 0x16).x.cflag, 1);
  EXPECT_EQ(call(0x00, 0, 0x10, 0x0E).x.cflag, 1);
  // The refused calls must not have changed the suspend setting.
  EXPECT_EQ(call(0x00).h.al, 0x50);

  // m is still alive, so it is the construction of a machine that resets the state.
  FakeMachine fresh;  // a new machine starts from the BIOS defaults
  EXPECT_EQ(call(0x00).h.al, 0x30);
  EXPECT_FALSE(biosAutoPanOff());
}

TEST(Sound, TonesAndBellsReachTheMachine) {
  FakeMachine m;
  sound(440);
  nosound();
  sound(1000);
  nosound();
  bell();
  bell();
  EXPECT_EQ(m.tones, (std::vector<unsigned>{440, 1000}));
  EXPECT_EQ(m.bells(), 2);
}

}  // namespace

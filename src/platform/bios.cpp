// The video BIOS services of the field computers (interrupt 10h, AH = 2Fh),
// the battery, and the tone generator.
#include <cmath>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/platform_internal.h"

namespace {

// The automatic-suspend setting as the BIOS reports it: minutes in the high
// nibble of AL.  The logger reads it before a run and puts it back after.
constexpr uint8_t kInitialSuspend = 0x30;
uint8_t suspendSetting = kInitialSuspend;
bool autoPanOff = false;

enum : uint8_t {
  FN_FIELD_PC = 0x2F,
  SUB_READ_SUSPEND = 0x00,
  SUB_BATTERY = 0x08,
  SUB_SET_SUSPEND = 0x15,
  SUB_AUTOPAN_OFF = 0x1A,
};

// 0..255 for 0..10 V, as the Pro4000's BIOS scales its battery reading.
uint8_t batteryByte(double volts) {
  const double v = std::round(volts * 255.0 / 10.0);
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

void fieldPcService(REGS& r) {
  switch (r.h.al) {
    case SUB_AUTOPAN_OFF:
      autoPanOff = true;  // the terminal never pans; nothing else to do
      break;
    case SUB_READ_SUSPEND:
      r.h.al = suspendSetting;
      break;
    case SUB_SET_SUSPEND:
      suspendSetting = static_cast<uint8_t>(r.h.bl << 4);
      // 0 switches the automatic suspend off: on a laptop that is the
      // login manager's sleep inhibitor, held until the setting comes back.
      machine().holdSleep(r.h.bl == 0);
      break;
    case SUB_BATTERY: {
      const std::optional<double> v = machine().batteryVolts();
      if (v) {
        r.h.al = batteryByte(*v);
      } else {
        r.h.al = 0;  // no reading: never the request's own AL as a figure
        r.x.cflag = 1;
      }
      break;
    }
    default:
      r.x.cflag = 1;
      break;
  }
}

}  // namespace

void resetBiosState() {
  suspendSetting = kInitialSuspend;
  autoPanOff = false;
}

bool biosAutoPanOff() { return autoPanOff; }

int int86(int intno, REGS* in, REGS* out) {
  REGS r = *in;  // registers a service does not set come back unchanged
  r.x.cflag = 0;
  if (intno == 0x10 && r.h.ah == FN_FIELD_PC) {
    fieldPcService(r);
  } else {
    r.x.cflag = 1;
  }
  *out = r;
  return out->x.ax;
}

bool batteryVoltage(double* volts) {
  const std::optional<double> v = machine().batteryVolts();
  if (!v) return false;
  if (volts) *volts = *v;
  return true;
}

void sound(unsigned hz) { machine().tone(hz); }
void nosound() { machine().tone(0); }
void shortTone(unsigned hz, unsigned ms) { machine().shortTone(hz, ms); }
void bell() { machine().bell(); }

// The instrument and GPS ports through the serial kit.
#include "serial/ports.h"

#include "core/families.h"
#include "core/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/serialkit.h"
#include "ui/box.h"
#include "ui/menu.h"
#include "ui/keys.h"

namespace {

// The old machine's UARTs, passed on to the kit as the old program did.
const unsigned kBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const int kIrq[4] = {4, 3, 5, 7};

enum { INSTRUMENT_RX = 1024, INSTRUMENT_TX = 2048, GPS_RX = 1024, GPS_TX = 128 };
enum { SPEED_9600 = 7, DATA_8 = 3, STOP_1 = 0, PROTOCOL_NONE = 0, PROTOCOL_GPS = 4 };
enum { INSTRUMENT_TIMEOUT = 3 };  // BIOS ticks

// Setting 0 No, 1 Even, 2 Odd -> the kit's 0 none, 2 even, 1 odd.
const int kParityCodes[3] = {PARITY_NONE, PARITY_EVEN, PARITY_ODD};

int portIndex(int port) {
  return port >= 0 && port < 4 ? port : 0;
}

}  // namespace

int gpsParityCode(int setting) {
  return setting >= 0 && setting < 3 ? kParityCodes[setting] : PARITY_NONE;
}

void openClosePort(int open) {
  const int p = portIndex(portType);
  if (open == 1) {
    InitializePort(portType, 0, kBase[p], kIrq[p], 0, 0, INSTRUMENT_RX, INSTRUMENT_TX, 0);
    SetPortCharacteristics(portType, SPEED_9600, PARITY_NONE, DATA_8, STOP_1, PROTOCOL_NONE);
  } else {
    UnInitializePort(portType);
  }
}

void openClosePortGps(int open) {
  const int p = portIndex(portTypeGps);
  if (open == 1) {
    InitializePort(portTypeGps, 0, kBase[p], kIrq[p], 0, 0, GPS_RX, GPS_TX, 0);
    // baudgps 0..4 is 1200..19200: speed codes 4..8; data bits 7 or 8 are
    // codes 2 and 3.
    SetPortCharacteristics(portTypeGps, baudgps + 4, gpsParityCode(paritygps), databitgps + 2,
                           stopbitgps, PROTOCOL_GPS);
  } else {
    UnInitializePort(portTypeGps);
  }
}

int resetKV60(int open, int logg) {
  const bool note = displayType == 0 || logg == RUN_MONITOR;
  if (note) writeitem("Please wait...    ", 12, 5, NORMAL);
  delay(100);
  if (open > 0) {
    // The port opens again with no watch of the wheel; a Wheel run's goes on
    // (pulses while the port is closed are not seen).
    const int wheel = DsrWatchOn(portType);
    openClosePort(0);
    delay(100);
    openClosePort(1);
    if (wheel) SetDsrWatch(portType, 1);
    delay(100);
    CdrvSetTimerResolution(portType, 1);
    SetTimeout(portType, INSTRUMENT_TIMEOUT);
  }
  FlushReceiveBuffer(portType);
  if (note) writeitem("              ", 12, 5, NORMAL);
  return 1;
}

int samePortConflict() {
  if (stategps != 1 || portType != portTypeGps) return 0;
  bell();
  messageBox(10, {" Same port assigned ", portConflictLine(), " change either port ",
                  "    press any key   "});
  waitAnyKey();
  return 1;
}

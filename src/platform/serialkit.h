// The serial communications kit: interrupt-driven, buffered port access as
// the logger's serial links, upload and GPS terminal use it.  Ports are
// numbered 0 = COM1 .. 3 = COM4 (see comports.h for the devices behind them).
//
// Time-outs are counted in BIOS ticks (18.2 a second) and start anew with
// every read call.  A read that has to wait blocks on the events wait, never
// spins.  Results follow the kit: 0 for success unless said otherwise.
#pragma once

#include <cstdint>

// Speed codes index this table: 7 is 9600, 11 is 115200.
enum { SPEED_CODES = 12 };
extern const long kSpeedTable[SPEED_CODES];  // 110, 150, ... 115200
// Parity codes of the kit (not the GPS setting's order).
enum { PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2 };
// Results of the kit's calls (0 is success; the old callers never looked).
enum {
  KIT_OK = 0,
  KIT_BAD_PORT = 1,      // not 0..3
  KIT_NOT_OPEN = 2,      // the port was never initialised
  KIT_ALREADY_OPEN = 3,  // InitializePort on a port open and well
  KIT_OPEN_FAILED = 4,   // the device did not open (portErrorReason says why)
  KIT_BAD_ARGUMENT = 5,  // a code outside the kit's tables, a zero buffer size
  KIT_REFUSED = 6,       // the device cannot take these line settings or rate
  KIT_LOST = 7,          // the device has gone
};
// The time-out of a port until SetTimeout sets one: 18 ticks, about 1 s.
enum { KIT_DEFAULT_TIMEOUT_TICKS = 18 };

// Installs the port with receive and transmit buffers of the given sizes.
// The other arguments are the old hardware's (UART base, interrupt line,
// flags) and are accepted as they come.  Non-zero when the port could not
// be opened (see portErrorReason); callers of the old kit did not look.
// A port that did not open stays installed as a silent one: its reads wait
// out their time-out and return nothing, as from an instrument that does not
// answer, and a later InitializePort tries the device again (so does one on
// a port whose device was lost).
int InitializePort(int port, int a, unsigned base, int irq, int b, int c, unsigned rxSize,
                   unsigned txSize, int d);
// speed code, parity code, data bits - 5, stop bits code (0 one, 1 two),
// protocol code (4 asks for handshaking; ours uses none).
int SetPortCharacteristics(int port, int speed, int parity, int dataBits, int stopBits, int protocol);
int UnInitializePort(int port);
int CdrvSetTimerResolution(int port, int resolution);
int SetTimeout(int port, int ticks);

int BytesInReceiveBuffer(int port);
int FlushReceiveBuffer(int port);
// Skips CR, LF and NUL before the first other character, then collects until
// CR, LF, NUL, max - 1 characters or the time-out; buf always terminated.
// Returns the characters collected, 0 when none came in time.
int GetString(int port, int max, char* buf);
// GetString that says (*ended) whether a line end ended the text: a text
// cut by max - 1 or by the time-out is not a whole line.
int GetLine(int port, int max, char* buf, bool* ended);
// Next byte 0..255, or -1 when none arrives before the time-out.
int GetByte(int port);
// 1 while DSR is asserted, else 0 (0 where the device has no modem lines).
int IsDsr(int port);

// 0 when the byte was queued, -1 when the transmit buffer stayed full.
int PutByte(int port, int byte);
// Sends a zero-terminated text; 0 when all of it was queued.
int PutString(int port, const char* text);
// 0 when the port accepted the rate of the speed code.
int SetBaud(int port, int speedCode);
int BytesInTransmitBuffer(int port);
int FlushTransmitBuffer(int port);

// ---- Beyond the old kit: what real devices need ----

// Why the port did not open: a short reason of at most 20 characters for
// the screen (" COM1: no permission", " COM1: no device", " COM1: port busy",
// " COM1: not a port", " COM1: cannot open"), "" whenever the last
// InitializePort did open it (a device lost later shows as portLost).  The
// device path and the system's message go to standard error at exit
// (portErrorsAtExit).
const char* portErrorReason(int port);
// True once the device has gone (unplugged, hang-up); reads then time out as
// from a silent instrument, and InitializePort may find it again.
bool portLost(int port);

// The survey wheel: counts DSR's rising edges (pulse starts) while on, so a
// pulse shorter than one pass of the logging loop is never lost.  Counting
// wakes the events wait (EV_SOURCE / EV_TRAFFIC).  Where the driver counts
// modem-line changes a helper thread waits for them (TIOCMIWAIT); elsewhere
// the level is sampled every 3 ms, only while the watch is on.  A port that
// InitializePort opens (again) starts with the watch off.
void SetDsrWatch(int port, int on);
// 1 while SetDsrWatch has the watch on (also while the device is lost or
// has no modem lines to watch), else 0: what a re-open has to restore.
int DsrWatchOn(int port);
// Rising edges counted since the last call (and since SetDsrWatch on).
int TakeDsrEdges(int port);

// Closes every open port (the exit path).
void closeAllPorts();
// Bytes dropped because the receive buffer was full, since InitializePort:
// the bytes that did not fit and the rest of the line each belonged to
// (its beginning is taken back out of the buffer), so that no reader ever
// gets a line with a hole in it.
long receiveOverflow(int port);
// Lines for standard error after the terminal is restored: every port that
// failed to open, with its device path, the system's message and, for a
// permission error, the hint about the serial ports' group (dialout) where
// that group may open the device; and every port whose receive buffer
// overflowed, how often and how many bytes it dropped.  Empty when none.
const char* portErrorsAtExit();

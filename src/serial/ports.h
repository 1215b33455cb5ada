// The instrument and GPS ports: opening and closing them with their line
// settings, re-synchronising a silent instrument, and the refusal of one
// port for both devices.
#pragma once

// 1 opens the instrument port (9600 bit/s, 8 data bits, no parity, 1 stop
// bit); any other value closes it.
void openClosePort(int open);
// 1 opens the GPS port with the GPS port settings; any other value closes it.
void openClosePortGps(int open);
// Closes and reopens the instrument port when open > 0, then discards what
// it received; logg (the run's kind) only decides whether "Please wait..."
// is shown.  Returns 1.
int resetKV60(int open, int logg);
// A logging or monitoring run about to start: with GPS input enabled on the
// instrument's own port, rings, shows the "Same port assigned" box, waits
// for a key and returns 1 (the run is abandoned); 0 when the ports differ.
int samePortConflict();

// The kit's parity code of the GPS setting (0 No, 1 Even, 2 Odd): the
// kit's own order is none, odd, even.
int gpsParityCode(int setting);

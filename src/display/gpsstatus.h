// The GPS status line's fields on the screen of a run, as the GPS reader
// hands them over (serial/gps.h, GpsStatusView).
#pragma once

// Puts the display's view in place for the reader; the text display does it
// from a static initialiser, so every program that shows a run has it.
void installGpsStatus();

// The live display of a run: every decoded reading goes through displayData,
// which counts a recorded reading against its station and writes the values
// on the text screen of the run.
#pragma once

#include "datafile/decode.h"

// logg: the RunState of the run (core/state.h).
// v: what decodeReading made of the reading, slots and all.
void displayData(int logg, const ChannelValues& v);
// The same with the slots of civh and ncivh (core/state.h).
void displayData(int logg, float cht, float chb, int gain, char marker, char dip, int compcurr);

// True while the graphic screen of a logging run is actually on the display.
// Every branch that would draw on the graphic screen asks this, never the
// display setting alone: a run with the graphic display chosen shows the
// text screen until the graphic screen exists.
bool graphicShown();

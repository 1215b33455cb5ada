// A logging run: logg 0 monitors, -1 records a survey.
#pragma once

void logging(int logg);

// The logging run's exit step (core/state.h): a data file still open when
// the program ends is written out and closed.
void closeRunOnExit();

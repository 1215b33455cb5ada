// Program entry, start-up, the main and acquisition menus, the exit steps
// (the built-in survey setups are in core/setups.h).
#pragma once

// The program: start-up, main menu loop, exit steps.  Returns when the
// operator leaves the program; a stop request (TerminationRequested, out of
// whatever wait the program was in) takes the exit steps too and is thrown
// on to the variant entry, which gives the terminal back.
int loggerMain();

// The exit steps (core/state.h has addExitStep), once per program run.
void exitProgram();
void Pro4000_AutoPanOff();
int mainMenuItem(int n);
int acquireData();
int acquireMenuItem(int n);

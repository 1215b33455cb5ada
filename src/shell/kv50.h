// Program entry, start-up, the main and acquisition menus, the exit steps
// (the built-in survey setups are in core/setups.h).
#pragma once

// The program: start-up, main menu loop, exit steps.  Returns when the
// operator leaves the program; a stop request (TerminationRequested, out of
// whatever wait the program was in) takes the exit steps too and is thrown
// on to the variant entry, which gives the terminal back.
int loggerMain();

// The exit steps every way out of the program takes (Exit, End Program,
// Esc in either menu, a stop signal).  A subsystem that holds something
// open adds its step (the logging run closes its open data file complete);
// the added steps run in the order added, then survey setup 0 is saved,
// the screen cleared and the cursor shown.  Add from a static initialiser:
//   [[maybe_unused]] const bool added = addExitStep(closeOpenRun);
bool addExitStep(void (*step)());
// Runs the exit steps, once per program run.
void exitProgram();
void Pro4000_AutoPanOff();
int mainMenuItem(int n);
int acquireData();
int acquireMenuItem(int n);

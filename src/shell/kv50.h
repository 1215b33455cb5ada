// Program entry, start-up, the main and acquisition menus, the exit steps
// and the built-in survey setups.
#pragma once

// The program: start-up, main menu loop, exit steps.  Returns when the
// operator leaves the program.
int loggerMain();
void Pro4000_AutoPanOff();
int mainMenuItem(int n);
int acquireData();
int acquireMenuItem(int n);

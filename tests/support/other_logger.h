// Another logger in the same folder, as far as the holds on files go: a
// child process that holds a file (doslock) until it is let go, killed
// outright as a logger that is switched off.
#pragma once

#include <sys/types.h>

struct OtherLogger {
  pid_t pid = -1;
  int stop = -1;  // closed or killed: the child ends
};

// Holds the file of this name from a process of its own; false when the
// hold could not be taken.
bool holdElsewhere(OtherLogger* other, const char* name);
// Ends the other process; its hold goes with it.
void letGo(OtherLogger* other);

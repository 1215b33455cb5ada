// Keeping a laptop awake for a survey: the login manager's sleep inhibitor,
// asked for over the system bus with no library beyond the C library.
#pragma once

namespace tty {

// Takes the inhibitor ("sleep", block) and keeps its descriptor; -1 when
// the system has no login manager or bus (never an error: there is nothing
// to hold off then).  The wait for the bus's answer is bounded.
int takeSleepInhibitor(const char* who, const char* why);
// Gives it back (closing the descriptor ends the inhibitor).
void releaseSleepInhibitor(int fd);

}  // namespace tty

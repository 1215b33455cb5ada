// The View File Menu: pages through a survey data file reading by reading,
// station by station and line by line.  The file is read, never written,
// record by record as the keys ask (a few blocks of it are kept), so a file
// of any size opens at once.
#pragma once

// Shows the survey data file name (trimmed of padding by the caller) and
// returns when the operator leaves it with F2, or after the message that
// the file cannot be shown (another family's file, no readings, cannot be
// opened).
void viewfile(const char* name);

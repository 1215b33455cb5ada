// Naming and creating the survey data file (the Create File Menu), the
// usable free disk space and the listing of the data files.
#pragma once

#include <cstdint>

// Runs the Create File Menu.  On return datafile holds the chosen name as
// typed (the empty file is created under its upper-case form), is unchanged
// after Cancel (F2), or is "NONE" when the file could not be created.
void setfilename();

// Usable bytes on the current disk: the free bytes minus 9900, 0 when that
// is negative.  64 bits: free space above 2 GB must not wrap.  The logging
// run ends when it is below 9900 after a reading record.
int64_t diskcheck();

// diskcheck() as the run's test after every reading record takes it: the
// system is asked at most once a second (a statfs a reading was a fifth of
// a run's system calls), and again after the data file was opened or
// reopened.  In between, the last answer.
int64_t diskcheckRecent();
// The next diskcheckRecent() asks the system.
void diskcheckExpire();

// Lists the files matching the wildcard pattern fff ("*.R40") into
// filename.$$$ (text mode), one line each: the name (cut before its '.'
// when ext is 0, whole otherwise) padded to 12 characters and the size in
// "%9ld".  Returns the number listed.  With no match it says
// "No data files found " in a box, waits for a key and returns 0, leaving
// filename.$$$ as it was.  A list that cannot be written whole says so in a
// box, waits for a key and returns 0 as well.
int create_filename(const char* fff, int ext);

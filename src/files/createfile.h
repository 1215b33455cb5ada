// Naming and creating the survey data file (the Create File Menu) and the
// listing of the data files (the usable free space is datafile/datafile.h).
#pragma once

#include <cstdint>

// Runs the Create File Menu.  On return datafile holds the chosen name as
// typed (the empty file is created under its upper-case form), is unchanged
// after Cancel (F2), or is "NONE" when the file could not be created.
void setfilename();

// Lists the files matching the wildcard pattern fff ("*.R40") into
// filename.$$$ (text mode), one line each: the name (cut before its '.'
// when ext is 0, whole otherwise) padded to 12 characters and the size in
// "%9ld".  Returns the number listed.  With no match it says
// "No data files found " in a box, waits for a key and returns 0, leaving
// filename.$$$ as it was.  A list that cannot be written whole says so in a
// box, waits for a key and returns 0 as well.
int create_filename(const char* fff, int ext);

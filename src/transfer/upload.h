// Upload of the survey data files to a PC over the instrument's port.
#pragma once

#include <cstddef>

int upload_files();

// The PC's choice of a file as it comes in, byte by byte up to its "+":
// signs and digits are kept (at most 7), every other byte is passed over.
struct SelectionText {
  char text[8] = "";
  size_t len = 0;
  bool tooLong = false;
};
void selectionByte(SelectionText* t, int c);
// The file number chosen: 0 or less for nothing sensible (no digits, more
// than 7 characters, a sign inside the number).
long selectionNumber(const SelectionText& t);

// The PC end of the field computer's upload: the pieces that need no port
// (the list the logger sends, the names it gives, the selection the user
// types, the speeds both ends know).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recv {

// Speed index as the two ends exchange it: 1 is 115200 .. 5 is 9600.
enum { FASTEST = 1, SLOWEST = 5 };
long rateOfIndex(int index);  // 0 for an index outside 1..5
int indexOfRate(long rate);   // 0 for a rate the logger does not offer

struct ListedFile {
  std::string name;  // as the logger lists it, without the mark below
  int64_t size = 0;
  // The logger marks a file another logger on the field computer holds (a
  // run records into it) with a "*" after its name: it would refuse it.
  bool held = false;
};

// One list line without its line feed: the name padded to 12 characters,
// then the size right-aligned in 9 (wider for a file of a billion bytes or
// more).  False for a line that is not of that shape.
bool parseListLine(const std::string& line, ListedFile* out);

// A name from the logger as a terminal may safely show it: printable UTF-8
// as it is; control characters (C0, DEL, C1), direction marks and
// overrides, line separators and bytes that are not UTF-8 as \xHH; a
// backslash as \\.
std::string shownName(const std::string& name);

// Whether a listed name may become a file name here: a plain file name (no
// path separators, not "." or "..", not empty, not hidden, no leading "-")
// that shownName leaves as it is.
bool safeName(const std::string& name);

// The user's choice typed at the prompt: numbers and ranges ("1 3-5,7"),
// "a" or "all" for every file.  Numbers are 1-based list positions.  False
// (with why) for a choice that names nothing or a number beyond the list.
bool parseChoice(const std::string& text, size_t count, std::vector<size_t>* picks,
                 std::string* why);

// "12.3 KiB", "1.5 MiB", "850 B".
std::string humanBytes(double bytes);
// "0:07", "1:02:03".
std::string humanSeconds(double seconds);

// The progress line of a terminal, at most width characters: name, bar,
// percent, bytes, rate and time left.
std::string progressLine(const std::string& name, int64_t done, int64_t total, double seconds,
                         int width);

}  // namespace recv

// One SVG picture per survey line: the line's channels against station,
// one panel per unit, with labelled axes and a legend.
#pragma once

#include <cstdio>
#include <string>

#include "core/families.h"

// A point of the line as the exporter spools it while the line streams by.
enum {
  SVG_BREAK = 1,    // a station record before it: the curves break here
  SVG_MARKER = 2,   // a reading with the marker set
  SVG_COMMENT = 4,  // a comment entered here: text, no values
};

struct SvgPoint {
  double station;
  float v[6];
  unsigned char mask;   // bit k: slot k holds a value
  unsigned char flags;  // SVG_BREAK, SVG_MARKER, SVG_COMMENT
  char text[40];        // a comment's text, UTF-8
};

// A channel's name ("Cond/V", nullptr for a slot the family does not use)
// and unit ("mS/m"): the family table's.
using SvgChannel = SlotChannel;

// Writes the picture of the points in spool (count of them, from its start)
// to path as output.h writes outputs.  Returns 0, or -1 with *why when it
// could not be written.
int writeLineSvg(const std::string& path, std::string* why, const std::string& title,
                 const char* stationUnit, const SvgChannel channels[6], FILE* spool,
                 long long count);

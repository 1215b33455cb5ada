// svexport: survey data files to CSV, GeoJSON and one SVG profile per line.
//
//   svexport [options] FILE|FOLDER...
//
// Reads the 22-byte records of the logger's survey data files exactly as the
// logger writes them, decodes every reading with the logger's own decoder
// (family and settings from the file's identifier record), places it at the
// station the logger gave it, finds its position in the GPS blocks, and
// streams one row per reading.  Memory does not grow with the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum ExportFormat { FORMAT_CSV, FORMAT_GEOJSON };

struct ExportOptions {
  ExportFormat format = FORMAT_CSV;
  double maxGap = 10.0;  // seconds between two fixes that may be interpolated
  std::string svgDir;    // a folder for one SVG per line; empty: none
};

// Exports the files in the order given.  Damage, unreadable inputs and the
// skipped GPS sentences are reported on err.  Returns 0 when every input was
// read whole, 1 when any input could not be read or was damaged (the
// readable part is exported), 2 when the output could not be written.
int exportSurveys(const std::vector<std::string>& files, const ExportOptions& options, FILE* out,
                  FILE* err);

// The whole command line: options, folders expanded, -o written beside its
// place and renamed when complete.  Returns the exit status.
int svexportMain(int argc, char** argv, FILE* out, FILE* err);

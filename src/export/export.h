// svexport: survey data files to CSV, GeoJSON, a GeoPackage and one SVG
// profile per line.
//
//   svexport [options] FILE|FOLDER...
//
// Reads the 22-byte records of the logger's survey data files exactly as the
// logger writes them, decodes every reading with the logger's own decoder
// (family and settings from the file's identifier record), places it at the
// station the logger gave it, finds its position between the GPS fixes by
// time, and streams one row per reading and per comment.  Memory does not
// grow with the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum ExportFormat { FORMAT_CSV, FORMAT_GEOJSON, FORMAT_GPKG };

// What a GIS writer (the GeoPackage) is given: layers of typed fields, and
// features whose values come in the order of their layer's fields.
// GIS_DATETIME: the text of an ISO 8601 time, "Z" at its end for UTC.
enum GisType { GIS_INT, GIS_REAL, GIS_TEXT, GIS_DATETIME };
enum GisLayer { LAYER_POINTS, LAYER_LINES, LAYER_COMMENTS, LAYERS };

struct GisField {
  std::string name;  // plain: cond_v20
  GisType type;
  std::string title;  // for people, with the unit: "Cond/V 20 m (mS/m)"
};

struct GisValue {
  bool null = true;
  double num = 0;
  std::string text;
};

struct GisSink {
  virtual ~GisSink() {}
  // crs: "EPSG:NNNN" of the coordinates given; empty for WGS 84 longitude,
  // latitude.  False with error set when it cannot be written.
  virtual bool begin(const std::vector<GisField> (&layers)[LAYERS], const std::string& crs) = 0;
  // A point feature of the points or comments layer; no geometry when
  // !havePoint.
  virtual bool add(GisLayer layer, const std::vector<GisValue>& values, bool havePoint, double x,
                   double y) = 0;
  // A line string of x, y pairs.
  virtual bool addLine(const std::vector<GisValue>& values, const std::vector<double>& xy) = 0;
  std::string error;
};

struct ExportOptions {
  ExportFormat format = FORMAT_CSV;
  double maxGap = 10.0;      // seconds between two fixes that may be interpolated
  std::string svgDir;        // a folder for one SVG per line; empty: none
  std::string crs;           // "EPSG:NNNN", "utm" or empty: easting and northing
  bool unitsRow = false;     // CSV: a second row with the unit of every column
  bool summary = false;      // a summary of every survey line on err
  FILE* comments = nullptr;  // CSV: comment rows go here instead of the main output
  FILE* lines = nullptr;     // GeoJSON: the line strings go here instead of the main output
  GisSink* gis = nullptr;    // FORMAT_GPKG: the writer
  // The logger clock against UTC.
  double gpsLatency = 0;       // seconds a GGA sentence leaves the receiver after its fix
  bool haveUtcOffset = false;  // the logger clock's offset is known:
  double utcOffset = 0;        //   hours it runs ahead of UTC (+13 in Auckland's summer)
  bool clockRight = false;     // the clock is right in some zone: the offset in quarter hours
  int dateShiftFrom = 0;       // with --date: its day number (days from 1970-01-01), else 0
  bool haveDate = false;
  // The sensor behind (and to the right of) the antenna, metres.
  double layback = 0, sideways = 0;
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

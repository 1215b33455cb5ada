// svmap: from survey data files to a map.  The readings come through the
// exporter (its decoder, stations, positions and projection); then the
// instrument's drift is fitted at the base-station repeats and removed,
// spikes are flagged along every line, the readings are gridded and
// contoured with GDAL's own algorithms and the map is drawn with Cairo.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One reading, on the projected coordinates.  Channel values are in
// Survey::values (channels per reading, NaN where the reading has none).
struct MapReading {
  double t = 0;  // seconds since 1970 in the rows' time frame
  double x = 0, y = 0;
  bool havePos = false;
  int group = 0;      // the line group it belongs to, counted from 0
  bool base = false;  // a base-station reading (never gridded)
  bool spike = false;
};

struct MapComment {
  double t = 0;
  double x = 0, y = 0;
  bool havePos = false;
  int group = 0;
  std::string text;
};

struct Survey {
  std::vector<std::string> channels;  // plain names: cond_v20
  std::vector<std::string> units;     // of each channel: mS/m
  std::vector<std::string> titles;    // for people: Cond/V 20 m (mS/m)
  std::string crs;                    // EPSG:NNNN of x, y
  std::vector<std::string> files;
  std::string date;                  // of the first reading: 2026-06-15
  std::vector<std::string> lineNames;  // per line group
  std::vector<MapReading> r;
  std::vector<double> values;     // measured: r.size() x channels.size()
  std::vector<double> corrected;  // drift-corrected, empty when not asked
  std::vector<MapComment> c;

  double value(size_t i, size_t ch) const { return values[i * channels.size() + ch]; }
  // The corrected value when there is one, else the measured one.
  double best(size_t i, size_t ch) const {
    return corrected.empty() ? value(i, ch) : corrected[i * channels.size() + ch];
  }
};

// Reads the files through the exporter, projected to crs ("utm" or
// "EPSG:NNNN").  Returns the exporter's status (0 whole, 1 damaged or
// unreadable input, 2 nothing could be collected); its messages go to err.
int readSurveys(const std::vector<std::string>& files, const std::string& crs, double maxGap,
                Survey* s, FILE* err);

// ---- Drift ----

struct Repeat {
  double t = 0;  // mean time of its readings
  int readings = 0;
  std::vector<double> mean;   // per channel, NaN where none
  std::vector<double> drift;  // mean minus the first repeat's, per channel
};

// Marks the base readings: those after a comment that contains text up to
// the next line group or comment, and those of a line named text.  Each
// run of them is one repeat.
std::vector<Repeat> findRepeats(Survey* s, const std::string& text);
// The drift of channel ch at time t: piecewise linear between the repeats
// that have the channel, the end values held outside them, 0 with none.
double driftAt(const std::vector<Repeat>& reps, size_t ch, double t);
// Fills s->corrected: every value minus the drift at its time.
void correctDrift(Survey* s, const std::vector<Repeat>& reps);

// ---- Spikes ----

// Flags spikes of channel ch along every line group: a reading whose
// departure from the running median of window readings (odd, centred)
// exceeds factor times the robust spread of the line (1.4826 times the
// median absolute departure), and at least factor percent of the local
// median, so that the quantisation of a smooth line is never taken for a
// spike.  Returns the number flagged.
long despike(Survey* s, size_t ch, int window, double factor);

// ---- Grid and contours ----

struct GridSpec {
  double cell = 1;
  double radius = 0;  // 0: three cells
  std::string method = "invdist";
  size_t channel = 0;
};

struct Grid {
  int nx = 0, ny = 0;
  double x0 = 0, y1 = 0, cell = 1;  // west edge, north edge
  float nodata = -9999.0f;
  std::vector<float> z;  // rows from the north
  std::string crs, unit, name;
  long points = 0;  // readings gridded
  bool at(double x, double y, double* v) const;
};

// The grid of the readings of spec.channel that have a position and are
// neither base readings nor spikes, through GDAL's grid algorithms; cells
// farther than the radius from any of them are nodata.  False with *why.
bool gridSurvey(const Survey& s, const GridSpec& spec, Grid* g, std::string* why);
// The same on bare points (the benchmark's path).
bool gridPoints(const std::vector<double>& x, const std::vector<double>& y,
                const std::vector<double>& z, const GridSpec& spec, Grid* g, std::string* why);
bool writeGeoTiff(const Grid& g, const std::string& path, std::string* why);
// A "contours" layer (field value) in the GeoPackage at path, created or
// added to, through GDAL's contour generator.  Returns the count or -1.
long writeContours(const Grid& g, double interval, const std::string& path, std::string* why);

// ---- The picture ----

bool drawMap(const Survey& s, const Grid& g, const std::string& title, const std::string& path,
             std::string* why);

// ---- The archive ----

// Appends each survey to the PostGIS database pg ("PG:dbname=... host=...")
// once: readings, comments and lines layers in WGS 84 with the survey's
// identity in every row, and a surveys table keyed by the SHA-256 of the
// file's bytes.  One transaction per survey.  Returns 0, 1 when an input
// was damaged or unreadable, 2 when the database failed (the survey it was
// taking is left out whole).
int archiveSurveys(const std::vector<std::string>& files, const std::string& pg, double maxGap,
                   FILE* out, FILE* err);

// The command line.  Returns the exit status.
int svmapMain(int argc, char** argv, FILE* out, FILE* err);

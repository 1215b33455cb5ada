// svmap's command line.
#include <gdal.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "map.h"

namespace {

// Printed to out by -h and to err after a bad option or when no file is named. The defaults quoted
// for the spike factor (5) and the gap (10) are set separately at the top of svmapMain, so change
// both places together.
const char kUsage[] =
    "usage: svmap [options] FILE...\n"
    "  --crs CRS             projected system of the grid (EPSG:NNNN; default: UTM zone)\n"
    "  --drift-base TEXT     base repeats: readings after a comment containing TEXT, or a line named TEXT\n"
    "  --despike WINDOW      flag spikes against a running median of WINDOW readings\n"
    "  --despike-factor K    threshold in robust spreads (default 5)\n"
    "  --zfield NAME         channel to grid (default: the first the survey has)\n"
    "  --grid FILE.tif --cell METRES [--method invdist|linear|nearest|average] [--radius METRES]\n"
    "  --contours INTERVAL [--contours-file FILE.gpkg]\n"
    "  --map FILE.png        the map picture (needs --grid's parameters)\n"
    "  --points FILE.csv     the readings with the corrected values and the spike flags\n"
    "  --format postgis -o 'PG:dbname=... host=...'   append the surveys to a PostGIS archive\n"
    "  --max-gap SECONDS     of the positions between fixes (default 10)\n";

// Accepts only a whole, finite number: "2.5" passes, while "", "2.5m", "inf" and "nan" fail. *v is
// overwritten even on failure, so a caller must not go on with it after false.
bool number(const char* s, double* v) {
  char* end = nullptr;
  *v = std::strtod(s, &end);
  return end != s && *end == 0 && std::isfinite(*v);
}

// Formats seconds since 1970 as UTC. The floor drops the fraction downwards for times before 1970
// too: -0.5 becomes -1 and prints 23:59:59 of the day before, where a plain cast would give 0.
std::string hms(double t) {
  const time_t s = static_cast<time_t>(std::floor(t));
  struct tm tm;
  gmtime_r(&s, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
  return b;
}

}  // namespace

// Checks all options before reading a survey, then works on one Survey in a fixed order: drift
// correction, spike flags, the points CSV, the grid, and from the grid the GeoTIFF, contours and
// picture. Returns 2 for bad usage or an output that fails, and otherwise the code that reading
// gave, or 1 if there were no readings and no such code.
int svmapMain(int argc, char** argv, FILE* out, FILE* err) {
  std::string format, output;
  std::string crs, driftBase, zfield, gridPath, contoursPath, mapPath, pointsPath;
  double contourInterval = 0, factor = 5, maxGap = 10;
  int window = 0;
  GridSpec spec;
  // Zero stands for "not given"; --cell accepts only values above 0, so the later check can tell
  // the two apart.
  spec.cell = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    // Fetches the option's value and advances i, so the loop does not see the value again as an
    // argument. The next argument is taken as it is, even if it starts with a dash.
    auto val = [&](const char** v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    // Takes the --despike value as a double, so its range is tested before the cast to int; a
    // fraction is cut off, 7.9 giving 7.
    double d = 0;
    // Each branch chains its tests with &&, so a setting is assigned only once its value is there,
    // and the shared check below reports any failure.
    bool ok = true;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, out);
      return 0;
    } else if (a == "--format") ok = val(&v) && (format = v, true);
    else if (a == "-o") ok = val(&v) && (output = v, true);
    else if (a == "--crs") ok = val(&v) && (crs = v, true);
    else if (a == "--drift-base") ok = val(&v) && *v && (driftBase = v, true);
    else if (a == "--despike") ok = val(&v) && number(v, &d) && d >= 3 && d < 100001 && (window = static_cast<int>(d), true);
    else if (a == "--despike-factor") ok = val(&v) && number(v, &factor) && factor > 0;
    else if (a == "--zfield") ok = val(&v) && (zfield = v, true);
    else if (a == "--grid") ok = val(&v) && (gridPath = v, true);
    else if (a == "--cell") ok = val(&v) && number(v, &spec.cell) && spec.cell > 0;
    else if (a == "--method") ok = val(&v) && (spec.method = v, true);
    else if (a == "--radius") ok = val(&v) && number(v, &spec.radius) && spec.radius > 0;
    else if (a == "--contours") ok = val(&v) && number(v, &contourInterval) && contourInterval > 0;
    else if (a == "--contours-file") ok = val(&v) && (contoursPath = v, true);
    else if (a == "--map") ok = val(&v) && (mapPath = v, true);
    else if (a == "--points") ok = val(&v) && (pointsPath = v, true);
    else if (a == "--max-gap") ok = val(&v) && number(v, &maxGap) && maxGap >= 0;
    else if (!a.empty() && a[0] == '-') {
      // A lone "-" also ends here, so standard input cannot be named that way.
      std::fprintf(err, "svmap: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else files.push_back(a);
    if (!ok) {
      std::fprintf(err, "svmap: %s needs a valid value\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, err);
    return 2;
  }
  // Archiving is a separate mode: it gets only the files, the target and the gap limit, and
  // returns before the gridding options are checked or used.
  if (!format.empty()) {
    if (format != "postgis" || output.empty()) {
      std::fputs("svmap: --format postgis -o 'PG:dbname=... host=...' is the one output format\n", err);
      return 2;
    }
    return archiveSurveys(files, output, maxGap, out, err);
  }
  // Any one of the three outputs needs the grid. Without them the run can still report drift, flag
  // spikes and write the points.
  const bool gridding = !gridPath.empty() || !mapPath.empty() || contourInterval > 0;
  if (gridding && !(spec.cell > 0)) {
    std::fputs("svmap: a grid, contours or map need --cell METRES\n", err);
    return 2;
  }
  if (contourInterval > 0 && contoursPath.empty()) {
    if (gridPath.empty()) {
      std::fputs("svmap: --contours needs --contours-file or --grid\n", err);
      return 2;
    }
    // Swaps the extension of the grid's name: mag.tif gives mag.gpkg, and a name without a dot
    // just gets .gpkg added.
    const size_t dot = gridPath.rfind('.');
    contoursPath = (dot == std::string::npos ? gridPath : gridPath.substr(0, dot)) + ".gpkg";
  }
  GDALAllRegister();

  Survey s;
  // A nonzero rc does not stop the run as long as some readings arrived; it is kept and becomes
  // the exit code at the end.
  int rc = readSurveys(files, crs, maxGap, &s, err);
  if (s.channels.empty() || s.r.empty()) {
    std::fputs("svmap: no readings\n", err);
    return rc ? rc : 1;
  }
  // The channel count serves as "not found", since valid indexes stop one below it. Both searches
  // leave it in place when nothing matches.
  size_t ch = s.channels.size();
  if (zfield.empty()) {
    // The first channel that has values.
    for (size_t c = 0; c < s.channels.size() && ch == s.channels.size(); c++)
      for (size_t i = 0; i < s.r.size(); i++)
        if (std::isfinite(s.value(i, c))) {
          ch = c;
          break;
        }
  } else {
    for (size_t c = 0; c < s.channels.size(); c++)
      if (s.channels[c] == zfield) ch = c;
  }
  if (ch == s.channels.size()) {
    std::fprintf(err, "svmap: no channel %s in these surveys\n", zfield.c_str());
    return 2;
  }
  spec.channel = ch;

  // Must come before the CSV, the grid and the title, which all look at whether s.corrected is
  // filled to add columns or mark the name as corrected.
  if (!driftBase.empty()) {
    const std::vector<Repeat> reps = findRepeats(&s, driftBase);
    std::fprintf(out, "drift of %s at %zu base repeats (\"%s\"):\n", s.channels[ch].c_str(),
                 reps.size(), driftBase.c_str());
    for (size_t k = 0; k < reps.size(); k++)
      std::fprintf(out, "  repeat %zu  %s  %d readings  value %.4g  drift removed %+.4g %s\n", k + 1,
                   hms(reps[k].t).c_str(), reps[k].readings, reps[k].mean[ch], reps[k].drift[ch],
                   s.units[ch].c_str());
    // A drift needs two repeats in time to be fitted. With fewer this is only a warning, and the
    // exit code stays as it was.
    if (reps.size() < 2)
      std::fprintf(err, "svmap: warning: %zu base repeat%s found for \"%s\": %s\n", reps.size(),
                   reps.size() == 1 ? "" : "s", driftBase.c_str(),
                   reps.empty() ? "no drift removed" : "one repeat fits no drift, none removed");
    correctDrift(&s, reps);
  }
  if (window > 0) {
    // Setting the lowest bit makes the window odd, so that it has a middle reading: 10 becomes 11,
    // and 11 stays.
    const long n = despike(&s, ch, window | 1, factor);
    std::fprintf(out, "spikes of %s: %ld flagged (running median of %d, %g robust spreads)\n",
                 s.channels[ch].c_str(), n, window | 1, factor);
  }
  // Writes every reading, including base readings, spikes and those without a position, which the
  // grid leaves out; the flag columns let a user filter them.
  if (!pointsPath.empty()) {
    FILE* f = std::fopen(pointsPath.c_str(), "w");
    if (!f) {
      std::fprintf(err, "svmap: %s: %s\n", pointsPath.c_str(), std::strerror(errno));
      return 2;
    }
    std::fputs("time,line,easting,northing,base,spike", f);
    for (const std::string& c : s.channels) std::fprintf(f, ",%s", c.c_str());
    if (!s.corrected.empty())
      for (const std::string& c : s.channels) std::fprintf(f, ",%s_drift_corrected", c.c_str());
    std::fputs("\r\n", f);
    const size_t nc = s.channels.size();
    for (size_t i = 0; i < s.r.size(); i++) {
      const MapReading& r = s.r[i];
      std::fprintf(f, "%.2f,%s,", r.t, s.lineNames[static_cast<size_t>(r.group)].c_str());
      // A reading without a position still gets both coordinate fields, left empty, so that later
      // columns stay under their headings.
      if (r.havePos) std::fprintf(f, "%.3f,%.3f", r.x, r.y);
      else std::fputs(",", f);
      std::fprintf(f, ",%d,%d", r.base ? 1 : 0, r.spike ? 1 : 0);
      for (size_t c = 0; c < nc; c++) {
        // The values lie reading after reading with nc channels each: with 3 channels, channel 1
        // of reading 2 is at 2 * 3 + 1 = 7. s.corrected has the same layout.
        const double x = s.values[i * nc + c];
        if (std::isfinite(x)) std::fprintf(f, ",%.6g", x);
        else std::fputs(",", f);
      }
      if (!s.corrected.empty())
        for (size_t c = 0; c < nc; c++) {
          const double x = s.corrected[i * nc + c];
          if (std::isfinite(x)) std::fprintf(f, ",%.6g", x);
          else std::fputs(",", f);
        }
      std::fputs("\r\n", f);
    }
    // Buffered rows may reach the disk only on closing, so a full disk can first show here.
    if (std::fclose(f) != 0) {
      std::fprintf(err, "svmap: %s: cannot be written\n", pointsPath.c_str());
      return 2;
    }
  }
  if (!gridding) return rc;

  Grid g;
  std::string why;
  if (!gridSurvey(s, spec, &g, &why)) {
    std::fprintf(err, "svmap: %s\n", why.c_str());
    return 2;
  }
  std::fprintf(out, "grid of %s: %d x %d cells of %g m, %ld readings, %s\n", g.name.c_str(), g.nx,
               g.ny, g.cell, g.points, spec.method.c_str());
  if (!gridPath.empty() && !writeGeoTiff(g, gridPath, &why)) {
    std::fprintf(err, "svmap: %s\n", why.c_str());
    return 2;
  }
  if (contourInterval > 0) {
    // Zero contours is a valid result, for instance on a flat grid; only a negative count means
    // failure.
    const long n = writeContours(g, contourInterval, contoursPath, &why);
    if (n < 0) {
      std::fprintf(err, "svmap: %s\n", why.c_str());
      return 2;
    }
    std::fprintf(out, "contours every %g %s: %ld in %s\n", contourInterval, g.unit.c_str(), n,
                 contoursPath.c_str());
  }
  if (!mapPath.empty()) {
    std::string files1;
    for (const std::string& f : s.files) files1 += (files1.empty() ? "" : ", ") + f;
    // Marks each line group that has at least one reading off the base, so a group is counted once
    // however many readings it has, and a group of base readings alone is not counted.
    std::vector<bool> surveyed(s.lineNames.size());
    for (const MapReading& r : s.r)
      if (!r.base) surveyed[static_cast<size_t>(r.group)] = true;
    long lines = 0;
    for (bool b : surveyed) lines += b;
    const std::string title = files1 + "  |  " + std::to_string(lines) + " lines  |  " + s.date + "  |  " + s.titles[ch] +
                              (s.corrected.empty() ? "" : ", drift removed");
    if (!drawMap(s, g, title, mapPath, &why)) {
      std::fprintf(err, "svmap: %s\n", why.c_str());
      return 2;
    }
  }
  return rc;
}

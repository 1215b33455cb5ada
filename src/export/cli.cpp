// The command line of svexport.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/families.h"
#include "core/state.h"
#include "crs.h"
#include "export.h"
#include "gpkg.h"
#include "output.h"

namespace {

// Goes to the output stream with status 0 for --help, and to the error stream with status 2 for an
// unknown option or when no input is named.
const char kUsage[] =
    "Usage: svexport [options] FILE|FOLDER...\n"
    "Exports survey data files: one row per reading, with its line, station, time,\n"
    "decoded channels and GPS position.\n"
    "\n"
    "  --format csv|geojson|gpkg\n"
    "                        CSV (the default, RFC 4180), GeoJSON (RFC 7946) or a\n"
    "                        GeoPackage (points, lines and comments layers; needs -o)\n"
    "  -o FILE               write to FILE (complete or not at all) instead of\n"
    "                        standard output; a FIFO or a device is written into,\n"
    "                        a link followed to its file\n"
    "  --crs EPSG:NNNN|utm   add easting, northing and crs in that system (utm: the\n"
    "                        UTM zone of each file's first fix); a GeoPackage is\n"
    "                        then in it (with utm, in the first file's zone)\n"
    "  --comments FILE       CSV: comments into FILE instead of rows of kind comment\n"
    "  --lines FILE          GeoJSON: the survey lines' tracks into FILE, the\n"
    "                        points alone in the main output\n"
    "  --units-row           CSV: a second row with the unit of every column\n"
    "  --spatial-index       GeoPackage: a spatial index on the points layer too\n"
    "                        (the lines and comments layers always have one; for\n"
    "                        a large survey it takes longer than the export)\n"
    "  --summary             a summary of every survey line on standard error\n"
    "  --svg DIR             one SVG profile picture per survey line into DIR\n"
    "  --max-gap SECONDS     interpolate positions between fixes at most this far\n"
    "                        apart (default 10)\n"
    "  --gps-latency SECONDS the receiver's delay: how long after its fix a GGA\n"
    "                        sentence leaves it (default 0)\n"
    "  --utc-offset HOURS    the logger clock runs this far ahead of UTC (+13,\n"
    "                        -5:30); otherwise it is found from the fixes\n"
    "  --clock-right         the logger clock is right in its time zone: its offset\n"
    "                        from the fixes in whole quarter hours\n"
    "  --date YYYY-MM-DD     the date of the first line, for a logger whose date\n"
    "                        was wrong (later lines keep their distance in days)\n"
    "  --layback METRES      the sensor is this far behind the GPS antenna\n"
    "  --sideways METRES     ... and this far to the right of it (left: negative)\n"
    "  -h, --help            this text\n"
    "      --version         the version of the package\n"
    "\n"
    "A FOLDER stands for every survey data file in it.  Exit status: 0 every input\n"
    "read whole, 1 an input could not be read or was damaged (standard error says\n"
    "which; the readable records are exported), 2 a usage error or output that\n"
    "could not be written.\n";

// "+13", "-5:30", "5.75", "0": hours, an optional sign, optional minutes.
bool parseUtcOffset(const char* v, double* hours) {
  int h = 0, m = 0, n = 0;
  char sign = '+';
  const char* p = v;
  // The sign is taken off first and put back at the end, so that "-0:30" becomes -0.5; read with
  // its sign, the hour would be a plain 0 and the minus lost.
  if (*p == '+' || *p == '-') sign = *p++;
  // %n stores how many characters were read without counting as a conversion, so p[n] being the
  // end of the text proves that nothing follows the minutes. "5:30" gives 5 + 30 / 60 = 5.5.
  if (std::sscanf(p, "%2d:%2d%n", &h, &m, &n) == 2 && p[n] == '\0' && m < 60) {
    *hours = h + m / 60.0;
  } else {
    char* end;
    errno = 0;
    const double x = std::strtod(p, &end);
    // strtod would take a second sign by itself, so "--5" is refused here. Writing the test as !(x
    // >= 0) also refuses NaN, for which every comparison is false; an infinity gets through and
    // fails the range check at the end.
    if (*p == '\0' || *p == '-' || *p == '+' || *end != '\0' || errno || !(x >= 0)) return false;
    *hours = x;
  }
  if (sign == '-') *hours = -*hours;
  // *hours is written even when the result is false, so a caller must look at the result before
  // using it.
  return *hours >= -14 && *hours <= 14;
}

// Days from 1970-01-01 of a real calendar date.
bool dayNumber(int y, int m, int d, int* out) {
  // The month is checked before it serves as an index into kDays.
  if (y < 1980 || y > 2100 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The bool counts as 0 or 1, which gives February its 29th day in a leap year.
  if (d > kDays[m - 1] + (m == 2 && leap)) return false;
  int days = 0;
  // Whole years first, then whole months, then days. For 1980-03-01: ten years with two leap days
  // make 3652, January and February add 31 + 29, and the first of the month adds 0, so the result
  // is 3712.
  for (int yy = 1970; yy < y; yy++) days += 365 + ((yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0);
  for (int mm = 1; mm < m; mm++) days += kDays[mm - 1] + (mm == 2 && leap);
  *out = days + d - 1;
  return true;
}

// The data-file extensions of every family, from the logger's table.
bool surveyName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  // A name without a dot has no extension, and one whose only dot comes first, a hidden file, is
  // not taken for survey data.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot);
  for (int i = 0; i < kVariantCount; i++) {
    // dataExtension takes no argument and answers for the variant applied last, so each variant
    // has to be applied before it is asked. The program-wide family is left changed afterwards;
    // exportSurveys sets it again for every input.
    applyVariant(kVariants[i]);
    if (strcasecmp(ext.c_str(), dataExtension()) == 0) return true;
  }
  return false;
}

// Folders stand for their survey files, in name order.
bool expand(const std::string& arg, std::vector<std::string>& files, FILE* err) {
  // Gives false only when a folder cannot be opened. A folder without survey files gets a message
  // but still counts as listed, and any other path is passed on unchecked.
  struct stat st;
  if (stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    files.push_back(arg);  // reported when it is read
    return true;
  }
  DIR* d = opendir(arg.c_str());
  if (!d) {
    std::fprintf(err, "svexport: %s: %s\n", arg.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<std::string> found;
  while (dirent* e = readdir(d)) {
    const std::string path = arg + (arg.back() == '/' ? "" : "/") + e->d_name;
    struct stat fs;
    // The name is tested first, which spares a stat call for every unrelated entry. stat follows
    // links, so a link to a regular file is accepted while a subfolder with a matching name is
    // not.
    if (surveyName(e->d_name) && stat(path.c_str(), &fs) == 0 && S_ISREG(fs.st_mode))
      found.push_back(path);
  }
  closedir(d);
  // readdir promises no order. Only this folder's files are sorted, so the arguments themselves
  // keep the order in which they were given.
  std::sort(found.begin(), found.end());
  if (found.empty()) std::fprintf(err, "svexport: %s: no survey data files in it\n", arg.c_str());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

// Copies the finished GeoPackage into a FIFO or a device.
bool copyInto(const std::string& from, OutputFile& to, std::string* why) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) {
    *why = std::strerror(errno);
    return false;
  }
  char buf[65536];
  size_t n;
  // The loop ends at the end of the input, on a read error or on a short write. Only the read
  // error is told apart below; the outcome of the writing is left to commit.
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0 && std::fwrite(buf, 1, n, to.f) == n) {
  }
  const bool read = !std::ferror(in);
  std::fclose(in);
  if (!read) {
    *why = "cannot read it back";
    // What was read is incomplete, so the output is given up instead of committed.
    to.abandon();
    return false;
  }
  return to.commit(why);
}

// A GeoPackage is made in a private folder beside its place (GDAL writes
// its journal there too) and renamed out of it when complete.  For a FIFO
// or a device the folder is a temporary one, and the finished file is
// copied into it: the database cannot be written to a stream.
int writeGeoPackage(const std::vector<std::string>& files, ExportOptions opt,
                    const std::string& target, bool pointIndex, FILE* err) {
  std::string place, why;
  const OutputKind kind = outputTarget(target, &place, &why);
  if (kind == OUTPUT_REFUSED) {
    std::fprintf(err, "svexport: %s: not written: %s\n", target.c_str(), why.c_str());
    return 2;
  }
  // A folder beside the final place is on the same file system, which rename needs. A stream has
  // no such place, and its file is copied anyway, so the system's temporary folder will do.
  std::string dir = kind == OUTPUT_STREAM
                        ? (std::filesystem::temp_directory_path() / "svexport.XXXXXX").string()
                        : place + ".XXXXXX";
  // mkdtemp replaces the six X in the string itself, so dir holds the real folder name from here
  // on.
  if (!mkdtemp(dir.data())) {
    std::fprintf(err, "svexport: %s: %s\n", target.c_str(), std::strerror(errno));
    return 2;
  }
  const std::string inner = dir + "/out.gpkg";
  // Each return after this point must run cleanup first, or the private folder stays behind.
  auto cleanup = [&] {
    if (std::filesystem::exists(dir)) std::filesystem::remove_all(dir);
  };
  std::unique_ptr<GisSink> sink = createGeoPackage(inner, pointIndex, &why);
  if (!sink) {
    std::fprintf(err, "svexport: %s: not written: %s\n", target.c_str(), why.c_str());
    cleanup();
    return 2;
  }
  opt.gis = sink.get();
  // No output stream is passed: the rows go through opt.gis, and the text buffer stays empty for
  // this format.
  int rc = exportSurveys(files, opt, nullptr, err);
  // The database is closed even after a failed export, and the sink is destroyed before the file
  // is moved or copied, so that the file is finished by then.
  const bool closed = closeGeoPackage(sink.get(), &why);
  sink.reset();
  bool placed = false;
  // Status 1, damaged or unreadable input, still delivers the file with the readable records; only
  // status 2 holds it back.
  if (rc != 2 && closed) {
    if (kind == OUTPUT_STREAM) {
      OutputFile stream;
      placed = stream.open(target, &why) && copyInto(inner, stream, &why);
    } else {
      placed = rename(inner.c_str(), place.c_str()) == 0;
      if (!placed) why = std::strerror(errno);
    }
  }
  if (!placed) {
    std::fprintf(err, "svexport: %s: not written%s%s\n", target.c_str(), why.empty() ? "" : ": ",
                 why.c_str());
    rc = 2;
  }
  cleanup();
  return rc;
}

}  // namespace

// Works in a fixed order: read the options, check how they combine, expand the folders, open the
// outputs, export, then commit or abandon. Usage errors return 2 before an output file is opened.
int svexportMain(int argc, char** argv, FILE* out, FILE* err) {
  ExportOptions opt;
  std::string outPath, commentsPath, linesPath;
  bool pointIndex = false;
  std::vector<std::string> args;
  bool onlyFiles = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    // Takes the next argument whatever it looks like, so "--sideways -2" works. It moves the
    // loop's own i forward, which keeps the value from being read again as an option or a file.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(err, "svexport: %s needs %s\n", a.c_str(), what);
        return nullptr;
      }
      return argv[++i];
    };
    if (onlyFiles || a.empty() || a[0] != '-') {
      args.push_back(a);
    } else if (a == "--") {
      // Everything after "--" is an input, which allows file names that begin with a dash.
      onlyFiles = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, out);
      return 0;
    } else if (a == "--format") {
      const char* v = value("csv or geojson");
      if (!v) return 2;
      if (std::strcmp(v, "csv") == 0) {
        opt.format = FORMAT_CSV;
      } else if (std::strcmp(v, "geojson") == 0) {
        opt.format = FORMAT_GEOJSON;
      } else if (std::strcmp(v, "gpkg") == 0) {
        opt.format = FORMAT_GPKG;
      } else {
        std::fprintf(err, "svexport: unknown format '%s' (csv, geojson or gpkg)\n", v);
        return 2;
      }
    } else if (a == "--crs") {
      const char* v = value("EPSG:NNNN or utm");
      if (!v) return 2;
      opt.crs = v;
      // The system is opened once here only to refuse a bad name early; exportSurveys opens its
      // own. "utm" cannot be tried yet, as the zone depends on the fixes in the files.
      if (opt.crs != "utm") {
        CrsTransform t;
        std::string why;
        if (!t.open(opt.crs, &why)) {
          std::fprintf(err, "svexport: --crs %s: %s\n", v, why.c_str());
          return 2;
        }
      }
    } else if (a == "--comments") {
      const char* v = value("a file name");
      if (!v) return 2;
      commentsPath = v;
    } else if (a == "--lines") {
      const char* v = value("a file name");
      if (!v) return 2;
      linesPath = v;
    } else if (a == "--units-row") {
      opt.unitsRow = true;
    } else if (a == "--spatial-index") {
      pointIndex = true;
    } else if (a == "--summary") {
      opt.summary = true;
    } else if (a == "-o") {
      const char* v = value("a file name");
      if (!v) return 2;
      outPath = v;
    } else if (a == "--svg") {
      const char* v = value("a folder");
      if (!v) return 2;
      opt.svgDir = v;
    } else if (a == "--max-gap") {
      const char* v = value("seconds");
      if (!v) return 2;
      char* end;
      errno = 0;
      const double g = std::strtod(v, &end);
      // An empty value, trailing text, a number out of strtod's range and NaN are all refused; the
      // upper limit is one day.
      if (*v == '\0' || *end != '\0' || errno || !(g >= 0) || g > 86400) {
        std::fprintf(err, "svexport: --max-gap takes seconds from 0 to 86400, not '%s'\n", v);
        return 2;
      }
      opt.maxGap = g;
    } else if (a == "--gps-latency" || a == "--layback" || a == "--sideways") {
      const char* v = value(a == "--gps-latency" ? "seconds" : "metres");
      if (!v) return 2;
      char* end;
      errno = 0;
      const double x = std::strtod(v, &end);
      const double limit = a == "--gps-latency" ? 10 : 1000;
      // Only --sideways has a direction and may be negative: it runs from -1000 to 1000, --layback
      // from 0 to 1000 and --gps-latency from 0 to 10.
      const bool negative = a == "--sideways";
      if (*v == '\0' || *end != '\0' || errno || !(x >= (negative ? -limit : 0)) || x > limit) {
        std::fprintf(err, "svexport: %s takes %s from %g to %g, not '%s'\n", a.c_str(),
                     a == "--gps-latency" ? "seconds" : "metres", negative ? -limit : 0, limit, v);
        return 2;
      }
      (a == "--gps-latency" ? opt.gpsLatency : a == "--layback" ? opt.layback : opt.sideways) = x;
    } else if (a == "--utc-offset") {
      const char* v = value("hours");
      if (!v) return 2;
      if (!parseUtcOffset(v, &opt.utcOffset)) {
        std::fprintf(err, "svexport: --utc-offset takes hours from -14 to +14 (+13, -5:30, 0), not '%s'\n", v);
        return 2;
      }
      opt.haveUtcOffset = true;
    } else if (a == "--clock-right") {
      opt.clockRight = true;
    } else if (a == "--date") {
      const char* v = value("YYYY-MM-DD");
      if (!v) return 2;
      int y, m, d;
      char tail;
      // Exactly three conversions mean that nothing follows the day, as a further character would
      // fill tail and make four. The length test refuses short forms such as "1998-3-15", which
      // has nine characters.
      if (std::sscanf(v, "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || std::strlen(v) != 10 ||
          !dayNumber(y, m, d, &opt.dateShiftFrom)) {
        std::fprintf(err, "svexport: --date takes a date YYYY-MM-DD, not '%s'\n", v);
        return 2;
      }
      // dateShiftFrom now holds the day number wanted for the first line. The reader of each file
      // subtracts the recorded day from it to get the shift for all lines of that file.
      opt.haveDate = true;
    } else {
      std::fprintf(err, "svexport: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // A given offset would win and leave the rounding to quarter hours without effect, so the pair
  // is refused.
  if (opt.haveUtcOffset && opt.clockRight) {
    std::fprintf(err, "svexport: --utc-offset and --clock-right: one or the other\n");
    return 2;
  }
  if (args.empty()) {
    std::fputs(kUsage, err);
    return 2;
  }
  if (!opt.svgDir.empty()) {
    std::string why;
    if (!outputFolder(opt.svgDir, &why)) {
      std::fprintf(err, "svexport: %s: %s\n", opt.svgDir.c_str(), why.c_str());
      return 2;
    }
  }
  std::vector<std::string> files;
  bool listed = true;
  // expand stands before && so that it runs for every argument, even after an earlier folder has
  // failed.
  for (const std::string& a : args) listed = expand(a, files, err) && listed;

  if (opt.format != FORMAT_CSV && (opt.unitsRow || !commentsPath.empty())) {
    std::fprintf(err, "svexport: --units-row and --comments are for CSV\n");
    return 2;
  }
  if (opt.format != FORMAT_GEOJSON && !linesPath.empty()) {
    std::fprintf(err, "svexport: --lines is for GeoJSON\n");
    return 2;
  }
  if (opt.format != FORMAT_GPKG && pointIndex) {
    std::fprintf(err, "svexport: --spatial-index is for --format gpkg\n");
    return 2;
  }
  if (opt.format == FORMAT_GPKG) {
    if (outPath.empty()) {
      std::fprintf(err, "svexport: --format gpkg needs -o FILE.gpkg\n");
      return 2;
    }
    const int rc = writeGeoPackage(files, opt, outPath, pointIndex, err);
    // A folder that could not be listed turns a full success into 1, but never hides a 2.
    return rc == 0 && !listed ? 1 : rc;
  }

  std::string why;
  // One object serves both --comments and --lines: the checks above tie the first to CSV and the
  // second to GeoJSON, so at most one path is set.
  OutputFile comments;
  if (!commentsPath.empty() || !linesPath.empty()) {
    const std::string& side = commentsPath.empty() ? linesPath : commentsPath;
    if (!comments.open(side, &why)) {
      std::fprintf(err, "svexport: %s: %s\n", side.c_str(), why.c_str());
      return 2;
    }
    (commentsPath.empty() ? opt.lines : opt.comments) = comments.f;
  }
  OutputFile main;
  FILE* target = out;
  if (!outPath.empty()) {
    if (!main.open(outPath, &why)) {
      std::fprintf(err, "svexport: %s: %s\n", outPath.c_str(), why.c_str());
      // The side file is already open and must not appear without its main output.
      comments.abandon();
      return 2;
    }
    target = main.f;
  }
  int rc = exportSurveys(files, opt, target, err);
  if (outPath.empty()) {
    // Buffered output may fail only now, on a full disk for example. A status of 2 has already
    // been explained, so no second message is given.
    if (std::fflush(out) != 0 && rc != 2) {
      std::fprintf(err, "svexport: standard output: %s\n", std::strerror(errno));
      rc = 2;
    }
  } else if (rc == 2) {
    main.abandon();
  } else if (!main.commit(&why)) {
    std::fprintf(err, "svexport: %s: not written: %s\n", outPath.c_str(), why.c_str());
    rc = 2;
  }
  // Settled after the main output, so a failed commit there also drops the side file.
  if (comments.f) {
    if (rc == 2) {
      comments.abandon();
    } else if (!comments.commit(&why)) {
      std::fprintf(err, "svexport: %s: not written: %s\n", commentsPath.c_str(), why.c_str());
      rc = 2;
    }
  }
  return rc == 0 && !listed ? 1 : rc;
}

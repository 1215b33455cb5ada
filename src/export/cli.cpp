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

namespace {

const char kUsage[] =
    "Usage: svexport [options] FILE|FOLDER...\n"
    "Exports survey data files: one row per reading, with its line, station, time,\n"
    "decoded channels and GPS position.\n"
    "\n"
    "  --format csv|geojson|gpkg\n"
    "                        CSV (the default, RFC 4180), GeoJSON (RFC 7946) or a\n"
    "                        GeoPackage (points, lines and comments layers; needs -o)\n"
    "  -o FILE               write to FILE (complete or not at all) instead of\n"
    "                        standard output\n"
    "  --crs EPSG:NNNN|utm   add easting and northing in that system (utm: the UTM\n"
    "                        zone of the first fix); a GeoPackage is then in it\n"
    "  --comments FILE       CSV: comments into FILE instead of rows of kind comment\n"
    "  --units-row           CSV: a second row with the unit of every column\n"
    "  --spatial-index       GeoPackage: a spatial index on the points layer too\n"
    "                        (the lines and comments layers always have one; for\n"
    "                        a large survey it takes longer than the export)\n"
    "  --summary             a summary of every survey line on standard error\n"
    "  --svg DIR             one SVG profile picture per survey line into DIR\n"
    "  --max-gap SECONDS     interpolate positions between fixes at most this far\n"
    "                        apart (default 10)\n"
    "  -h, --help            this text\n"
    "      --version         the version of the package\n"
    "\n"
    "A FOLDER stands for every survey data file in it.  Exit status: 0 every input\n"
    "read whole, 1 an input could not be read or was damaged (standard error says\n"
    "which; the readable records are exported), 2 a usage error or output that\n"
    "could not be written.\n";

// The data-file extensions of every family, from the logger's table.
bool surveyName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot);
  for (int i = 0; i < kVariantCount; i++) {
    applyVariant(kVariants[i]);
    if (strcasecmp(ext.c_str(), dataExtension()) == 0) return true;
  }
  return false;
}

// Folders stand for their survey files, in name order.
bool expand(const std::string& arg, std::vector<std::string>& files, FILE* err) {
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
    if (surveyName(e->d_name) && stat(path.c_str(), &fs) == 0 && S_ISREG(fs.st_mode))
      found.push_back(path);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  if (found.empty()) std::fprintf(err, "svexport: %s: no survey data files in it\n", arg.c_str());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

// A file written beside its place and renamed when complete, so a reader
// never sees half of it.
struct Beside {
  std::string path, tmp;
  FILE* f = nullptr;

  bool open(const std::string& target, FILE* err) {
    path = target;
    tmp = target + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
      std::fprintf(err, "svexport: %s: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
    const mode_t m = umask(0);
    umask(m);
    fchmod(fd, 0666 & ~m);
    f = fdopen(fd, "wb");
    if (!f) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    return true;
  }
  // Synced and renamed; false (with the reason on err) when it was not.
  bool commit(FILE* err) {
    int saved = 0;
    if (std::ferror(f)) saved = EIO;
    if (!saved && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) saved = errno;
    if (std::fclose(f) != 0 && !saved) saved = errno;
    f = nullptr;
    if (saved || rename(tmp.c_str(), path.c_str()) != 0) {
      if (!saved) saved = errno;
      unlink(tmp.c_str());
      std::fprintf(err, "svexport: %s: not written: %s\n", path.c_str(),
                   std::strerror(saved ? saved : EIO));
      return false;
    }
    return true;
  }
  void abandon() {
    if (!f) return;
    std::fclose(f);
    f = nullptr;
    unlink(tmp.c_str());
  }
};

// A GeoPackage is made in a private folder beside its place (GDAL writes
// its journal there too) and renamed out of it when complete.
int writeGeoPackage(const std::vector<std::string>& files, ExportOptions opt,
                    const std::string& target, bool pointIndex, FILE* err) {
  std::string dir = target + ".XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::fprintf(err, "svexport: %s: %s\n", target.c_str(), std::strerror(errno));
    return 2;
  }
  const std::string inner = dir + "/out.gpkg";
  std::string why;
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
  int rc = exportSurveys(files, opt, nullptr, err);
  const bool closed = closeGeoPackage(sink.get(), &why);
  sink.reset();
  if (rc == 2 || !closed || rename(inner.c_str(), target.c_str()) != 0) {
    if (closed && rc != 2) why = std::strerror(errno);
    std::fprintf(err, "svexport: %s: not written%s%s\n", target.c_str(), why.empty() ? "" : ": ",
                 why.c_str());
    rc = 2;
  }
  cleanup();
  return rc;
}

}  // namespace

int svexportMain(int argc, char** argv, FILE* out, FILE* err) {
  ExportOptions opt;
  std::string outPath, commentsPath;
  bool pointIndex = false;
  std::vector<std::string> args;
  bool onlyFiles = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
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
      if (*v == '\0' || *end != '\0' || errno || !(g >= 0) || g > 86400) {
        std::fprintf(err, "svexport: --max-gap takes seconds from 0 to 86400, not '%s'\n", v);
        return 2;
      }
      opt.maxGap = g;
    } else {
      std::fprintf(err, "svexport: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (args.empty()) {
    std::fputs(kUsage, err);
    return 2;
  }
  if (!opt.svgDir.empty()) {
    struct stat st;
    if (stat(opt.svgDir.c_str(), &st) != 0 && mkdir(opt.svgDir.c_str(), 0777) != 0) {
      std::fprintf(err, "svexport: %s: %s\n", opt.svgDir.c_str(), std::strerror(errno));
      return 2;
    }
  }
  std::vector<std::string> files;
  bool listed = true;
  for (const std::string& a : args) listed = expand(a, files, err) && listed;

  if (opt.format != FORMAT_CSV && (opt.unitsRow || !commentsPath.empty())) {
    std::fprintf(err, "svexport: --units-row and --comments are for CSV\n");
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
    return rc == 0 && !listed ? 1 : rc;
  }

  Beside comments;
  if (!commentsPath.empty()) {
    if (!comments.open(commentsPath, err)) return 2;
    opt.comments = comments.f;
  }
  Beside main;
  FILE* target = out;
  if (!outPath.empty()) {
    if (!main.open(outPath, err)) {
      comments.abandon();
      return 2;
    }
    target = main.f;
  }
  int rc = exportSurveys(files, opt, target, err);
  if (outPath.empty()) {
    if (std::fflush(out) != 0 && rc != 2) {
      std::fprintf(err, "svexport: standard output: %s\n", std::strerror(errno));
      rc = 2;
    }
  } else if (rc == 2) {
    main.abandon();
  } else if (!main.commit(err)) {
    rc = 2;
  }
  if (comments.f) {
    if (rc == 2)
      comments.abandon();
    else if (!comments.commit(err))
      rc = 2;
  }
  return rc == 0 && !listed ? 1 : rc;
}

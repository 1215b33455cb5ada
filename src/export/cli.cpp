// The command line of svexport.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/families.h"
#include "core/state.h"
#include "export.h"

namespace {

const char kUsage[] =
    "Usage: svexport [options] FILE|FOLDER...\n"
    "Exports survey data files: one row per reading, with its line, station, time,\n"
    "decoded channels and GPS position.\n"
    "\n"
    "  --format csv|geojson  CSV (the default, RFC 4180) or GeoJSON (RFC 7946)\n"
    "  -o FILE               write to FILE (complete or not at all) instead of\n"
    "                        standard output\n"
    "  --svg DIR             one SVG profile picture per survey line into DIR\n"
    "  --max-gap SECONDS     interpolate positions between fixes at most this far\n"
    "                        apart (default 10)\n"
    "  -h, --help            this text\n"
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

}  // namespace

int svexportMain(int argc, char** argv, FILE* out, FILE* err) {
  ExportOptions opt;
  std::string outPath;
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
      } else {
        std::fprintf(err, "svexport: unknown format '%s' (csv or geojson)\n", v);
        return 2;
      }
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

  if (outPath.empty()) {
    const int rc = exportSurveys(files, opt, out, err);
    if (std::fflush(out) != 0 && rc != 2) {
      std::fprintf(err, "svexport: standard output: %s\n", std::strerror(errno));
      return 2;
    }
    return rc == 0 && !listed ? 1 : rc;
  }

  // The output is written beside its place and renamed when complete, so a
  // reader never sees half of it.
  std::string tmp = outPath + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    std::fprintf(err, "svexport: %s: %s\n", outPath.c_str(), std::strerror(errno));
    return 2;
  }
  fchmod(
      fd, 0666 & ~[] {
        const mode_t m = umask(0);
        umask(m);
        return m;
      }());
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return 2;
  }
  int rc = exportSurveys(files, opt, f, err);
  int saved = 0;
  if (std::ferror(f)) saved = EIO;
  if (!saved && (std::fflush(f) != 0 || fsync(fileno(f)) != 0)) saved = errno;
  if (std::fclose(f) != 0 && !saved) saved = errno;
  if (saved || rename(tmp.c_str(), outPath.c_str()) != 0) {
    if (!saved) saved = errno;
    unlink(tmp.c_str());
    std::fprintf(err, "svexport: %s: not written: %s\n", outPath.c_str(),
                 std::strerror(saved ? saved : EIO));
    return 2;
  }
  return rc == 0 && !listed ? 1 : rc;
}

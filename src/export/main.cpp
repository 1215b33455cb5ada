// svexport: survey data files to CSV, GeoJSON and SVG profiles.
#include <cstdio>
#include <cstring>

#include "export.h"
#include "version.h"

int main(int argc, char** argv) {
  // --version (before any "--"): the package's version, nothing else done.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("svexport %s\n", PACKAGE_VERSION_TEXT);
      return 0;
    }
  }
  return svexportMain(argc, argv, stdout, stderr);
}

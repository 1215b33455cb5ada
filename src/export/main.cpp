// svexport: survey data files to CSV, GeoJSON and SVG profiles.
#include <cstdio>

#include "export.h"

int main(int argc, char** argv) {
  return svexportMain(argc, argv, stdout, stderr);
}

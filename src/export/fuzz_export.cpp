// libFuzzer target: arbitrary bytes as a survey data file, exported to CSV,
// GeoJSON and pictures.  Whatever the bytes, the exporter must neither
// crash nor read or write out of bounds.
//
//   build-fuzz/src/export/svexport_fuzz -max_total_time=60 CORPUS_DIR
//   (ctest runs it for 60 s as fuzz.export: src/export/fuzz.sh seeds its
//   corpus with the golden surveys)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "export.h"

namespace {

std::string scratch() {
  static std::string dir;
  if (dir.empty()) {
    char t[] = "/tmp/svexport_fuzz.XXXXXX";
    if (!mkdtemp(t)) std::abort();
    dir = t;
  }
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = scratch();
  const std::string path = dir + "/INPUT.R40";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  FILE* sink = std::fopen("/dev/null", "wb");
  ExportOptions opt;
  // The last byte chooses the output, so one corpus reaches all three.
  const unsigned pick = size ? data[size - 1] % 4 : 0;
  opt.format = pick & 1 ? FORMAT_GEOJSON : FORMAT_CSV;
  if (pick == 3) opt.svgDir = dir;
  opt.maxGap = 10;
  // The sensor behind the antenna and a receiver's delay on two outputs of
  // four, so the geodesic moves and the clock's estimate see the same files.
  if (pick >= 2) opt.layback = 2, opt.sideways = -0.5, opt.gpsLatency = 0.4;
  exportSurveys({path}, opt, sink, sink);
  std::fclose(sink);
  // Pictures are named after the lines; keep the folder from filling up.
  if (pick == 3) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().extension() == ".svg") std::filesystem::remove(e.path(), ec);
  }
  return 0;
}

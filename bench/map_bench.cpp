// svmap's grid and picture on 1,000,000 readings over 1000 x 1000 cells,
// against gdal_grid with the same method and parameters on the same points
// as CSV, both measured in this run.
//
//   map_bench [readings] [method]      (default 1000000 invdist)
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "map.h"

namespace {

// Steady clock, so a change of the system time cannot bend an interval; only differences between
// two calls mean anything.
double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Peak resident memory of this process so far. Linux gives ru_maxrss in kilobytes, hence the
// division. The peak never falls, so a later call returns at least what an earlier one did.
long maxRssMb() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::string method = argc > 2 ? argv[2] : "invdist";
  // Walked lines 1 m apart over 1000 m, a reading every metre, jittered.
  std::mt19937 rng(7);
  // The fixed seed repeats the same points from run to run. Jitter below half the spacing keeps
  // neighbours on a line at least 0.4 m apart.
  std::uniform_real_distribution<double> jit(-0.3, 0.3);
  std::vector<double> x, y, z;
  x.reserve(static_cast<size_t>(n)), y.reserve(static_cast<size_t>(n)), z.reserve(static_cast<size_t>(n));
  const long side = static_cast<long>(std::sqrt(static_cast<double>(n)));
  for (long i = 0; i < n; i++) {
    // The quotient picks the line, the remainder the place along it: with side 1000, reading 2500
    // lies near 500002, 5300500. Readings beyond side * side start further lines.
    const double e = 500000 + static_cast<double>(i / side) + jit(rng);
    const double nn = 5300000 + static_cast<double>(i % side) + jit(rng);
    x.push_back(e), y.push_back(nn);
    const double de = e - 500500, dn = nn - 5300500;
    // A slope of 0.01 per metre eastwards under a round bump of height 15 centred on 500500,
    // 5300500; the value there is about 20 + 5 + 15 = 40.
    z.push_back(20 + 0.01 * (e - 500000) + 15 * std::exp(-(de * de + dn * dn) / (2 * 150.0 * 150.0)));
  }
  GridSpec spec;
  // Keeps about 1000 cells across whatever the count: 250000 readings give side 500 and cells of
  // 0.5 m.
  spec.cell = 1.0 * static_cast<double>(side) / 1000.0;
  spec.radius = 2;
  spec.method = method;
  Grid g;
  g.crs = "EPSG:32632", g.unit = "mS/m", g.name = "bench";
  std::string why;
  // Taken with the point vectors already filled, so their memory is in the figure before gridding
  // too.
  const long rss0 = maxRssMb();
  double t0 = seconds();
  if (!gridPoints(x, y, z, spec, &g, &why)) {
    std::fprintf(stderr, "map_bench: %s\n", why.c_str());
    return 1;
  }
  const double tGrid = seconds() - t0;
  const long rssGrid = maxRssMb();
  std::printf("grid: %ld readings onto %d x %d cells (%s): %.2f s, peak RSS %ld MB (%ld MB before)\n", n,
              g.nx, g.ny, method.c_str(), tGrid, rssGrid, rss0);

  // The same points through gdal_grid.
  const char* dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  const std::string csv = std::string(dir) + "/map_bench.csv", vrt = std::string(dir) + "/map_bench.vrt",
                    tif = std::string(dir) + "/map_bench_gdal.tif";
  FILE* f = std::fopen(csv.c_str(), "w");
  if (!f) return 1;
  std::fputs("x,y,z\n", f);
  for (long i = 0; i < n; i++) std::fprintf(f, "%.3f,%.3f,%.4f\n", x[static_cast<size_t>(i)], y[static_cast<size_t>(i)], z[static_cast<size_t>(i)]);
  std::fclose(f);
  f = std::fopen(vrt.c_str(), "w");
  if (!f) return 1;
  // gdal_grid needs point geometry, which the plain CSV columns lack. The layer name has to match
  // both the CSV's base name and the -l option below.
  std::fprintf(f,
               "<OGRVRTDataSource><OGRVRTLayer name=\"map_bench\"><SrcDataSource>%s</SrcDataSource>"
               "<GeometryType>wkbPoint</GeometryType><GeometryField encoding=\"PointFromColumns\" "
               "x=\"x\" y=\"y\" z=\"z\"/></OGRVRTLayer></OGRVRTDataSource>\n",
               csv.c_str());
  // Closing flushes the buffered text, which gdal_grid reads from another process.
  std::fclose(f);
  const double r = spec.radius, nd = -9999;
  char algo[256];
  if (method == "invdist")
    std::snprintf(algo, sizeof algo, "invdistnn:power=2:smoothing=0:radius=%g:max_points=12:min_points=1:nodata=%g", r, nd);
  else if (method == "nearest")
    std::snprintf(algo, sizeof algo, "nearest:radius1=%g:radius2=%g:nodata=%g", r, r, nd);
  else if (method == "average")
    std::snprintf(algo, sizeof algo, "average:radius1=%g:radius2=%g:min_points=1:nodata=%g", r, r, nd);
  else
    std::snprintf(algo, sizeof algo, "linear:radius=%g:nodata=%g", r, nd);
  char cmd[1024];
  // Running -tye from y1 downwards puts the first row at the top. %.17g carries the doubles over
  // exactly, so both grids cover the same extent.
  std::snprintf(cmd, sizeof cmd,
                "gdal_grid -q -a %s -txe %.17g %.17g -tye %.17g %.17g -outsize %d %d -ot Float32 "
                "-of GTiff -l map_bench %s %s",
                algo, g.x0, g.x0 + g.nx * g.cell, g.y1, g.y1 - g.ny * g.cell, g.nx, g.ny, vrt.c_str(),
                tif.c_str());
  t0 = seconds();
  const int rc = std::system(cmd);
  const double tGdal = seconds() - t0;
  // A ratio below 1 means svmap was faster: 0.5 s against 2 s prints 0.25. The times compare only
  // when rc is 0.
  std::printf("gdal_grid, same method and cells (its CSV read included): %.2f s (rc %d); ratio svmap/gdal_grid %.2f\n",
              tGdal, rc, tGrid / tGdal);

  // The picture of that grid, with no tracks.
  Survey s;
  t0 = seconds();
  if (!drawMap(s, g, "bench", std::string(dir) + "/map_bench.png", &why)) {
    std::fprintf(stderr, "map_bench: %s\n", why.c_str());
    return 1;
  }
  std::printf("map picture of the grid: %.3f s\n", seconds() - t0);
  // The PNG stays behind for viewing.
  std::remove(csv.c_str()), std::remove(vrt.c_str()), std::remove(tif.c_str());
  return 0;
}

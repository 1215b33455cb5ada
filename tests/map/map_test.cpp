// svmap on a survey made from a known field: a linear trend and one round
// anomaly walked over eleven lines, the instrument drifting linearly in
// time, base repeats between the lines and a few spikes.  The grid must
// give the field back, the drift and spikes must be found, the contours
// must close around the anomaly and the picture must match its golden.
#include "map.h"

#include <cairo.h>
#include <sys/wait.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.h"
#include "crs.h"
#include "datafile/datafile.h"
#include "support/logger_machine.h"

namespace {

const double kLat0 = 48.1, kLon0 = 11.5;        // the south-west corner of the area
const double kDriftPerSecond = 0.02;             // mS/m
const int kLines = 11, kStations = 51;           // lines 10 m apart, readings every 2 m
const std::set<std::pair<int, int>> kSpikes = {{2, 10}, {5, 25}, {8, 20}, {9, 5}};

// Stations along line k: the last three lines stop half way, so that the
// walked area is an L and its empty corner lies inside the grid's frame.
int stationsOf(int k) { return k >= 8 ? 26 : kStations; }

// The true field in metres east and north of the corner (UTM).
double field(double e, double n) {
  const double de = e - 50, dn = n - 50;
  return 20 + 0.1 * e + 0.05 * n + 15 * std::exp(-(de * de + dn * dn) / (2 * 20.0 * 20.0));
}

dostime at(long t) {  // t: hundredths of a second since midnight
  dostime d;
  d.ti_hour = static_cast<unsigned char>(t / 360000);
  d.ti_min = static_cast<unsigned char>(t / 6000 % 60);
  d.ti_sec = static_cast<unsigned char>(t / 100 % 60);
  d.ti_hund = static_cast<unsigned char>(t % 100);
  return d;
}

std::string gga(long t, double lat, double lon) {
  char body[160];
  const double am = (lat - static_cast<int>(lat)) * 60, om = (lon - static_cast<int>(lon)) * 60;
  std::snprintf(body, sizeof body, "GPGGA,%02ld%02ld%02ld.00,%02d%08.5f,N,%03d%08.5f,E,1,08,0.9,520.0,M,47.0,M,,",
                t / 360000, t / 6000 % 60, t / 100 % 60, static_cast<int>(lat), am,
                static_cast<int>(lon), om);
  unsigned sum = 0;
  for (const char* p = body; *p; p++) sum ^= static_cast<unsigned char>(*p);
  char s[200];
  std::snprintf(s, sizeof s, "$%s*%02X", body, sum);
  return s;
}

// Local metres to degrees (a sphere is plenty for a 100 m area; the truth
// is taken on the projected positions themselves).
void toDegrees(double e, double n, double* lat, double* lon) {
  *lat = kLat0 + n / 111200.0;
  *lon = kLon0 + e / (111200.0 * std::cos(kLat0 * M_PI / 180));
}

struct Fixture {
  CrsTransform utm;
  double e0 = 0, n0 = 0;
  long start = 9 * 360000;  // 09:00:00 in hundredths
  long now = start;
  std::vector<double> repeatTimes;  // seconds since midnight, of each repeat's mean
  std::set<std::string> spikeTimes;  // "t" in the points file's form

  void local(double lat, double lon, double* e, double* n) const {
    utm.forward(lat, lon, e, n);
    *e -= e0, *n -= n0;
  }
  double drift(long t) const { return kDriftPerSecond * (t - start) / 100.0; }

  void append(const char* rec) { ASSERT_EQ(appendRecord(rec), 0); }
  // A fix at now, at local position (e, n).
  void fix(double e, double n) {
    double lat, lon;
    toDegrees(e, n, &lat, &lon);
    ASSERT_EQ(writegps(gga(now, lat, lon).c_str(), at(now), DLUG), 0);
  }
  void reading(double value) {
    char coded[16], r[DLUG + 1];
    const long digits = std::lround(value / 0.025);
    std::snprintf(coded, sizeof coded, "T$-%04ld-0100", digits);
    makeReadingRecord(r, coded, 1, &dostimeOf(now));
    append(r);
  }
  static const dostime& dostimeOf(long t) {
    static dostime d;
    d = at(t);
    return d;
  }
  void comment(const char* text) {
    char r[DLUG + 1];
    makeCommentRecord(r, text, &dostimeOf(now));
    append(r);
  }
  void newLine(LoggerMachine& m, const char* name) {
    m.setLocalTime(2026, 6, 15, static_cast<int>(now / 360000), static_cast<int>(now / 6000 % 60),
                   static_cast<int>(now / 100 % 60), 0);
    std::strcpy(surLine, name);
    lineDir = 2;
    startStation = currStation = 0;
    stationInc = 2;
    ASSERT_EQ(writeNewLine(), 0);
  }
  // Four readings at the base, 20 m south-west of the area: the base's own
  // value (30) plus the drift.
  void repeat() {
    double sum = 0;
    for (int i = 0; i < 4; i++) {
      fix(-20, -20);
      now += 50;
      sum += now;
      reading(30 + drift(now));
      now += 50;
    }
    fix(-20, -20);
    repeatTimes.push_back(sum / 4 / 100.0);
  }

  void write(LoggerMachine& m, const char* name = "FIELD.R20") {
    std::string why;
    ASSERT_TRUE(utm.open("EPSG:32632", &why)) << why;
    utm.forward(kLat0, kLon0, &e0, &n0);
    applyVariant(*findVariant("KV20pro"));
    resetState();
    m.setLocalTime(2026, 6, 15, 9, 0, 0, 0);
    std::strcpy(datafile, name);
    instrumentMode = instrumentModeSav = 0;
    dipole = component = unitType = 0;
    stategps = 1;
    numofread = 1;
    ASSERT_EQ(openDataFile(), 0);
    ASSERT_EQ(writeHeader(), 0);
    newLine(m, "BASE");
    repeat();
    for (int k = 0; k < kLines; k++) {
      now += 300;
      char name[8];
      std::snprintf(name, sizeof name, "L%d", k * 10);
      newLine(m, name);
      const int ns = stationsOf(k);
      for (int j = 0; j < ns; j++) {
        const int jj = k % 2 ? ns - 1 - j : j;  // back and forth
        const double step = k % 2 ? -1.0 : 1.0;
        const double e = 10.0 * k, n = 2.0 * jj;
        fix(e, n - step);
        now += 50;
        // Where the exporter will place it: half way between the fixes.
        double lat, lon, ue, un;
        toDegrees(e, n, &lat, &lon);
        local(lat, lon, &ue, &un);
        double v = field(ue, un) + drift(now);
        if (kSpikes.count({k, jj})) {
          v += 20;
          char t[32];
          std::snprintf(t, sizeof t, "%.2f", now / 100.0);
          spikeTimes.insert(t);
        }
        reading(v);
        if (k == 4 && j == 30) comment("fence");
        now += 50;
      }
      fix(10.0 * k, 2.0 * (k % 2 ? -1 : ns));
      if (k == 3 || k == 7 || k == kLines - 1) {
        comment("BASE");
        repeat();
      }
    }
    ASSERT_EQ(closeDataFile(), 0);
  }
};

struct Result {
  int rc;
  std::string out, err;
};

Result run(std::vector<std::string> args) {
  args.insert(args.begin(), "svmap");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  char *ob = nullptr, *eb = nullptr;
  size_t on = 0, en = 0;
  FILE* out = open_memstream(&ob, &on);
  FILE* err = open_memstream(&eb, &en);
  Result r;
  r.rc = svmapMain(static_cast<int>(argv.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  r.out.assign(ob, on);
  r.err.assign(eb, en);
  std::free(ob);
  std::free(eb);
  return r;
}

// A GeoTIFF read back through GDAL: its value at a projected position, or
// NaN at nodata, or nothing outside.
struct Raster {
  GDALDatasetH ds = nullptr;
  double gt[6] = {};
  double nodata = 0;
  explicit Raster(const std::string& path) {
    GDALAllRegister();
    ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (ds) {
      GDALGetGeoTransform(ds, gt);
      nodata = GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), nullptr);
    }
  }
  ~Raster() {
    if (ds) GDALClose(ds);
  }
  bool value(double e, double n, double* v) const {
    const int px = static_cast<int>(std::floor((e - gt[0]) / gt[1]));
    const int py = static_cast<int>(std::floor((n - gt[3]) / gt[5]));
    if (px < 0 || py < 0 || px >= GDALGetRasterXSize(ds) || py >= GDALGetRasterYSize(ds))
      return false;
    float f;
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, px, py, 1, 1, &f, 1, 1, GDT_Float32, 0,
                     0) != CE_None)
      return false;
    *v = f == nodata ? NAN : f;
    return true;
  }
};

class MapTest : public ::testing::Test {
 protected:
  LoggerMachine m{"KV20pro"};
  Fixture fx;
  void SetUp() override { fx.write(m); }

  // The largest relative error of the grid at ten check points (cell
  // centres on and between the lines, over the trend and the anomaly).
  double worstError(const std::string& tif) {
    Raster r(tif);
    EXPECT_NE(r.ds, nullptr) << tif;
    if (!r.ds) return 1;
    const double pts[10][2] = {{5, 5},   {20, 40},  {35, 95}, {50, 50}, {45, 55},
                               {60, 30}, {70, 80},  {85, 10}, {95, 45}, {15, 70}};
    double worst = 0;
    for (const auto& p : pts) {
      double v = 0;
      EXPECT_TRUE(r.value(fx.e0 + p[0], fx.n0 + p[1], &v)) << p[0] << "," << p[1];
      EXPECT_FALSE(std::isnan(v)) << "nodata at " << p[0] << "," << p[1];
      // Truth at the centre of the cell that holds the point.
      const double ce = r.gt[0] + (std::floor((fx.e0 + p[0] - r.gt[0]) / r.gt[1]) + 0.5) * r.gt[1];
      const double cn = r.gt[3] + (std::floor((fx.n0 + p[1] - r.gt[3]) / r.gt[5]) + 0.5) * r.gt[5];
      const double truth = field(ce - fx.e0, cn - fx.n0);
      worst = std::max(worst, std::fabs(v - truth) / truth);
    }
    return worst;
  }
};

std::vector<std::vector<std::string>> csvRows(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) row.push_back(cell);
    if (!line.empty() && line.back() == ',') row.push_back("");
    rows.push_back(row);
  }
  return rows;
}

TEST_F(MapTest, DriftSpikesAndGrid) {
  Result r = run({"--drift-base", "BASE", "--despike", "5", "--grid", "field.tif", "--cell", "2",
                  "--method", "linear", "--radius", "8", "--points", "points.csv", "FIELD.R20"});
  ASSERT_EQ(r.rc, 0) << r.err << r.out;
  // Every repeat named, with the drift it found (the base line and three
  // comments), within the readings' resolution.
  ASSERT_EQ(fx.repeatTimes.size(), 4u);
  EXPECT_NE(r.out.find("at 4 base repeats"), std::string::npos) << r.out;
  for (size_t k = 0; k < fx.repeatTimes.size(); k++) {
    const long s = static_cast<long>(fx.repeatTimes[k]);
    char head[128];
    std::snprintf(head, sizeof head, "repeat %zu  2026-06-15 %02ld:%02ld:%02ld", k + 1, s / 3600,
                  s / 60 % 60, s % 60);
    const size_t at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << head << "\n" << r.out;
    const size_t d = r.out.find("drift removed ", at);
    const double found = std::atof(r.out.c_str() + d + 14);
    EXPECT_NEAR(found, kDriftPerSecond * (fx.repeatTimes[k] - fx.repeatTimes[0]), 0.03) << head;
  }
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  // Every spike flagged and nothing else; the points keep every reading.
  EXPECT_NE(r.out.find("spikes of cond_v: 4 flagged"), std::string::npos) << r.out;
  const auto rows = csvRows("points.csv");
  ASSERT_GT(rows.size(), 1u);
  std::set<std::string> flagged;
  long readings = 0;
  for (size_t i = 1; i < rows.size(); i++) {
    readings++;
    char t[32];  // the time of day, as the fixture keeps it
    std::snprintf(t, sizeof t, "%.2f", std::fmod(std::atof(rows[i][0].c_str()), 86400.0));
    if (rows[i][5] == "1") flagged.insert(t);
  }
  EXPECT_EQ(flagged, fx.spikeTimes);
  EXPECT_EQ(readings, 4 * 4 + 8 * kStations + 3 * 26);
  // The measured values stay beside the corrected ones.
  EXPECT_EQ(rows[0][6], "cond_v");
  EXPECT_NE(std::find(rows[0].begin(), rows[0].end(), "cond_v_drift_corrected"), rows[0].end());

  EXPECT_LT(worstError("field.tif"), 0.02);
  Raster t("field.tif");
  ASSERT_NE(t.ds, nullptr);
  // The empty corner of the L is inside the frame but nodata, also where
  // it lies inside the readings' convex hull (85, 70).
  for (const auto& p : {std::make_pair(95.0, 95.0), std::make_pair(85.0, 70.0)}) {
    double v = 0;
    ASSERT_TRUE(t.value(fx.e0 + p.first, fx.n0 + p.second, &v));
    EXPECT_TRUE(std::isnan(v)) << p.first << "," << p.second << ": " << v;
  }
  // The CRS and the units travel with the file.
  const char* wkt = GDALGetProjectionRef(t.ds);
  EXPECT_NE(std::string(wkt).find("32632"), std::string::npos) << wkt;
  EXPECT_STREQ(GDALGetRasterUnitType(GDALGetRasterBand(t.ds, 1)), "mS/m");

  // Without the drift removed the same grid is off by the drift.
  r = run({"--despike", "5", "--grid", "raw.tif", "--cell", "2", "--method", "linear",
           "--radius", "8", "FIELD.R20"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_GT(worstError("raw.tif"), 0.1);
}

TEST_F(MapTest, EveryMethodCoversOnlyTheWalkedArea) {
  for (const char* method : {"invdist", "linear", "nearest", "average"}) {
    SCOPED_TRACE(method);
    const std::string tif = std::string(method) + ".tif";
    Result r = run({"--drift-base", "BASE", "--despike", "5", "--grid", tif, "--cell", "2",
                    "--method", method, "--radius", "6", "FIELD.R20"});
    ASSERT_EQ(r.rc, 0) << r.err;
    Raster t(tif);
    ASSERT_NE(t.ds, nullptr);
    double v = 0;
    for (const auto& p : {std::make_pair(95.0, 95.0), std::make_pair(85.0, 70.0)}) {
      ASSERT_TRUE(t.value(fx.e0 + p.first, fx.n0 + p.second, &v));
      EXPECT_TRUE(std::isnan(v)) << p.first << "," << p.second << ": " << v;
    }
    ASSERT_TRUE(t.value(fx.e0 + 50, fx.n0 + 50, &v));
    EXPECT_NEAR(v, field(50, 50), 0.05 * field(50, 50));
  }
  Result r = run({"--grid", "x.tif", "--cell", "2", "--method", "spline", "FIELD.R20"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("unknown grid method spline"), std::string::npos) << r.err;
}

TEST_F(MapTest, WarnsWithFewerThanTwoRepeats) {
  Result r = run({"--drift-base", "NOSUCH", "FIELD.R20"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.err.find("warning: 0 base repeats found for \"NOSUCH\""), std::string::npos)
      << r.err;
  r = run({"--drift-base", "fence", "FIELD.R20"});  // one run of readings after it
  EXPECT_NE(r.err.find("warning: 1 base repeat found"), std::string::npos) << r.err << r.out;
}

TEST_F(MapTest, ContoursCloseAroundTheAnomaly) {
  Result r = run({"--drift-base", "BASE", "--despike", "5", "--grid", "c.tif", "--cell", "2",
                  "--method", "linear", "--radius", "8", "--contours", "1", "FIELD.R20"});
  ASSERT_EQ(r.rc, 0) << r.err;
  GDALDatasetH ds = GDALOpenEx("c.gpkg", GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(ds, nullptr);
  OGRLayerH l = GDALDatasetGetLayerByName(ds, "contours");
  ASSERT_NE(l, nullptr);
  int closedAround = 0;
  OGRFeatureH f;
  const double ce = fx.e0 + 50, cn = fx.n0 + 50;
  while ((f = OGR_L_GetNextFeature(l)) != nullptr) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    const int n = OGR_G_GetPointCount(g);
    if (n > 3 && OGR_G_GetX(g, 0) == OGR_G_GetX(g, n - 1) && OGR_G_GetY(g, 0) == OGR_G_GetY(g, n - 1)) {
      OGREnvelope env;
      OGR_G_GetEnvelope(g, &env);
      if (env.MinX < ce && ce < env.MaxX && env.MinY < cn && cn < env.MaxY &&
          OGR_F_GetFieldAsDouble(f, OGR_F_GetFieldIndex(f, "value")) > field(50, 50) - 5)
        closedAround++;
    }
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  EXPECT_GE(closedAround, 1);
}

// The picture against its golden, pixel by pixel with a tolerance for
// antialiasing and font rendering.  SVMAP_REGENERATE=1 rewrites it (look at
// it before committing it).
TEST_F(MapTest, MapPictureMatchesGolden) {
  Result r = run({"--drift-base", "BASE", "--despike", "5", "--map", "map.png", "--cell", "2",
                  "--method", "linear", "--radius", "8", "FIELD.R20"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string golden = std::string(MAP_GOLDEN_DIR) + "/field.png";
  if (std::getenv("SVMAP_REGENERATE")) {
    std::ifstream in("map.png", std::ios::binary);
    std::ofstream(golden, std::ios::binary) << in.rdbuf();
  }
  cairo_surface_t* a = cairo_image_surface_create_from_png("map.png");
  cairo_surface_t* b = cairo_image_surface_create_from_png(golden.c_str());
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(b), CAIRO_STATUS_SUCCESS) << golden;
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  ASSERT_EQ(w, cairo_image_surface_get_width(b));
  ASSERT_EQ(h, cairo_image_surface_get_height(b));
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  long off = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w * 4; x++)
      if (std::abs(pa[y * sa + x] - pb[y * sb + x]) > 40) off++;
  EXPECT_LT(off, static_cast<long>(w) * h * 4 / 200) << "pixels off the golden: " << off;
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
}

// ---- The archive, on a PostgreSQL with PostGIS of the test's own ----

std::string shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char b[4096];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class ArchiveTest : public MapTest {
 protected:
  static std::string dir, port;
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/svmap_pg.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(std::system(("chmod 755 " + dir).c_str()), 0);
    port = shell("bash " + std::string(PG_SERVER) + " start " + dir + "/pg");
    ASSERT_FALSE(port.empty()) << shell("cat " + dir + "/pg/*.log");
  }
  static void TearDownTestSuite() {
    shell("bash " + std::string(PG_SERVER) + " stop " + dir + "/pg");
    shell("rm -rf " + dir);
  }
  static std::string pg() { return "PG:dbname=survey host=127.0.0.1 user=svmap port=" + port; }
  static std::string sql(const std::string& q) {
    return shell("psql -At -h 127.0.0.1 -U svmap -d survey -p " + port + " -c \"" + q + "\" 2>&1");
  }
};
std::string ArchiveTest::dir, ArchiveTest::port;

TEST_F(ArchiveTest, EachSurveyOnceQueriedByBoxAndDate) {
  Fixture second;
  second.start = 14 * 360000, second.now = second.start;
  second.write(m, "OTHER.R20");
  const long perSurvey = 4 * 4 + 8 * kStations + 3 * 26;
  for (int pass = 0; pass < 2; pass++) {
    Result r = run({"--format", "postgis", "-o", pg(), "FIELD.R20", "OTHER.R20"});
    ASSERT_EQ(r.rc, 0) << r.err << r.out;
    EXPECT_NE(r.out.find(pass == 0 ? "FIELD.R20: archived" : "FIELD.R20: already archived"),
              std::string::npos) << r.out;
    EXPECT_EQ(sql("SELECT count(*) FROM surveys"), "2");
    EXPECT_EQ(sql("SELECT count(*) FROM readings"), std::to_string(2 * perSurvey));
    EXPECT_EQ(sql("SELECT count(DISTINCT survey_sha256) FROM readings"), "2");
  }
  // Identity in every row; a spatial index on every layer.
  EXPECT_EQ(sql("SELECT count(*) FROM readings WHERE survey_file IS NULL OR survey_date IS NULL"),
            "0");
  EXPECT_EQ(sql("SELECT string_agg(DISTINCT survey_file || ' ' || survey_date, ',') FROM readings"),
            "FIELD.R20 2026-06-15,OTHER.R20 2026-06-15");
  EXPECT_EQ(sql("SELECT count(*) FROM pg_indexes WHERE tablename IN ('readings','comments','lines')"
                " AND indexdef ILIKE '%gist%'"),
            "3");
  // A box over the north-west quarter of the area (lines 0 to 40, north of
  // 50 m) and one survey's afternoon: the readings of lines 0..4 from 52 m.
  double la0, lo0, la1, lo1;
  toDegrees(-3, 51, &la0, &lo0);
  toDegrees(43, 103, &la1, &lo1);
  char q[512];
  std::snprintf(q, sizeof q,
                "SELECT count(*) FROM readings WHERE geom && ST_MakeEnvelope(%.8f,%.8f,%.8f,%.8f,4326)"
                " AND survey_date = '2026-06-15' AND time >= '2026-06-15T14'",
                lo0, la0, lo1, la1);
  EXPECT_EQ(sql(q), std::to_string(5 * 25));
}

// Every row has its own values and nothing of the row before: readings with
// a position, then readings far from any fix (beyond --max-gap, no
// position), then with a position again.
TEST_F(ArchiveTest, RowsCarryNothingOfTheRowBefore) {
  std::strcpy(datafile, "GAP.R20");
  ASSERT_EQ(openDataFile(), 0);
  ASSERT_EQ(writeHeader(), 0);
  fx.newLine(m, "GAP");
  auto placed = [&](int n) {
    for (int i = 0; i < n; i++) {
      fx.fix(0.5 * i, 0);
      fx.now += 50;
      fx.reading(30);
      fx.now += 50;
    }
    fx.fix(0.5 * n, 0);
  };
  placed(10);
  fx.now += 3000;  // 30 s on, 20 readings a second apart: 30 to 50 s from a fix
  for (int i = 0; i < 20; i++) {
    fx.reading(40);
    fx.now += 100;
  }
  fx.now += 3000;
  placed(10);
  ASSERT_EQ(closeDataFile(), 0);
  Result r = run({"--format", "postgis", "-o", pg(), "GAP.R20"});
  ASSERT_EQ(r.rc, 0) << r.err << r.out;
  const std::string gap = "FROM readings WHERE survey_file = 'GAP.R20'";
  EXPECT_EQ(sql("SELECT count(*) " + gap), "40");
  // name | rows expected
  const std::pair<const char*, const char*> cases[] = {
      {"geom IS NULL", "20"},
      {"latitude IS NULL", "20"},
      {"longitude IS NULL AND geom IS NULL AND value = 40", "20"},
      {"geom IS NOT NULL AND latitude IS NOT NULL AND value = 30", "20"},
      {"survey_date = '2026-06-15' AND survey_family = 'R20'", "40"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sql("SELECT count(*) " + gap + " AND " + c.first), c.second) << c.first;
  // The points are where the exporter put them, and the position columns
  // (sent as text) hold the same doubles as the geometry (sent as binary).
  EXPECT_EQ(sql("SELECT count(*) " + gap +
                " AND geom IS NOT NULL AND (ST_X(geom) <> longitude OR ST_Y(geom) <> latitude)"),
            "0");
}

// The server stopped while a survey goes in: a clear error, nothing of that
// survey kept, the one before it whole.
TEST_F(ArchiveTest, ServerStoppedMidImport) {
  // A long survey: one line of 150,000 readings with their fixes.
  std::strcpy(datafile, "LONG.R20");
  ASSERT_EQ(openDataFile(), 0);
  ASSERT_EQ(writeHeader(), 0);
  fx.newLine(m, "LONG");
  for (int i = 0; i < 150000; i++) {
    fx.fix(0.01 * i, 0);
    fx.now += 50;
    fx.reading(30);
    fx.now += 50;
    if (fx.now >= 24 * 360000) fx.now = 0;
  }
  ASSERT_EQ(closeDataFile(), 0);
  // The field first; once LONG.R20 has begun, the server goes down under it.
  const std::string cmd = std::string(SVMAP_PATH) + " --format postgis -o '" + pg() +
                          "' FIELD.R20 LONG.R20 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    out += line;
    if (std::strstr(line, "LONG.R20: going in")) break;
  }
  ASSERT_NE(out.find("LONG.R20: going in"), std::string::npos) << out;
  shell("bash " + std::string(PG_SERVER) + " stop " + dir + "/pg");
  while (std::fgets(line, sizeof line, p)) out += line;
  const int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 2) << out;
  EXPECT_NE(out.find("LONG.R20: not archived, nothing of it kept"), std::string::npos) << out;
  ASSERT_EQ(shell("bash " + std::string(PG_SERVER) + " restart " + dir + "/pg"), "");
  EXPECT_EQ(sql("SELECT count(*) FROM readings WHERE survey_file = 'LONG.R20'"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM surveys WHERE survey_file = 'LONG.R20'"), "0");
  // Taken again whole once the server is back.
  Result r = run({"--format", "postgis", "-o", pg(), "LONG.R20"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM readings WHERE survey_file = 'LONG.R20'"), "150000");
}

}  // namespace

// Gridding and contouring through GDAL, the GeoTIFF and the contours layer.
#include <gdal.h>
#include <gdal_alg.h>
#include <gdalgrid.h>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "map.h"

namespace {

// Owns a spatial reference for the length of a scope. h stays null when the code is empty or GDAL
// cannot interpret it, and users then go on without a reference system.
struct Srs {
  OGRSpatialReferenceH h = nullptr;
  explicit Srs(const std::string& code) {
    if (code.empty()) return;
    h = OSRNewSpatialReference(nullptr);
    // Keeps x as easting and y as northing, whatever axis order the authority defines for the
    // system; the grid's coordinates are stored that way.
    OSRSetAxisMappingStrategy(h, OAMS_TRADITIONAL_GIS_ORDER);
    if (OSRSetFromUserInput(h, code.c_str()) != OGRERR_NONE) {
      OSRDestroySpatialReference(h);
      h = nullptr;
    }
  }
  ~Srs() {
    if (h) OSRDestroySpatialReference(h);
  }
};

// One GDAL grid pass over the whole raster.
bool runGrid(const char* algo, const std::vector<double>& x, const std::vector<double>& y,
             const std::vector<double>& z, const Grid& g, std::vector<float>* out,
             std::string* why) {
  GDALGridAlgorithm a;
  void* opts = nullptr;
  if (ParseAlgorithmAndOptions(algo, &a, &opts) != CE_None) {
    *why = std::string("GDAL does not take the grid method ") + algo;
    return false;
  }
  // The buffer must have its full size before GDAL writes into it, so g.nx and g.ny have to be set
  // by now. out may be the z of the same grid, as in gridPoints.
  out->assign(static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny), g.nodata);
  // The y limits are passed from top to bottom, which makes row 0 the northern one, as Grid::at
  // and the geotransform in memDataset expect.
  const CPLErr e = GDALGridCreate(a, opts, static_cast<GUInt32>(x.size()), x.data(), y.data(),
                                  z.data(), g.x0, g.x0 + g.nx * g.cell, g.y1, g.y1 - g.ny * g.cell,
                                  static_cast<GUInt32>(g.nx), static_cast<GUInt32>(g.ny),
                                  GDT_Float32, out->data(), nullptr, nullptr);
  CPLFree(opts);
  if (e != CE_None) {
    *why = std::string("GDAL could not grid: ") + CPLGetLastErrorMsg();
    return false;
  }
  return true;
}

// Copies the grid into an in-memory raster, the form in which both writers hand it to GDAL. The
// caller closes the result; null means it could not be made.
GDALDatasetH memDataset(const Grid& g) {
  GDALDriverH mem = GDALGetDriverByName("MEM");
  if (!mem) return nullptr;
  GDALDatasetH ds = GDALCreate(mem, "", g.nx, g.ny, 1, GDT_Float32, nullptr);
  if (!ds) return nullptr;
  // The origin is the top left corner and the row step is negative. With x0 1000, y1 2050 and
  // cells of 10, the corner of column 2, row 1 is at 1020, 2040.
  double gt[6] = {g.x0, g.cell, 0, g.y1, 0, -g.cell};
  GDALSetGeoTransform(ds, gt);
  Srs srs(g.crs);
  if (srs.h) GDALSetSpatialRef(ds, srs.h);
  GDALRasterBandH b = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(b, g.nodata);
  GDALSetRasterUnitType(b, g.unit.c_str());
  GDALSetDescription(b, g.name.c_str());
  // GDALRasterIO takes a non-const buffer for both directions; with GF_Write it only reads from
  // it.
  if (GDALRasterIO(b, GF_Write, 0, 0, g.nx, g.ny, const_cast<float*>(g.z.data()), g.nx, g.ny,
                   GDT_Float32, 0, 0) != CE_None) {
    GDALClose(ds);
    return nullptr;
  }
  return ds;
}

}  // namespace

// Looks up the cell that holds the point, without interpolating. With x0 1000, y1 2050, cell 10
// and nx 5, the point 1024, 2033 gives fx 2.4 and fy 1.7, hence z[1 * 5 + 2]. Outside the grid or
// on nodata it returns false and leaves *v alone.
bool Grid::at(double x, double y, double* v) const {
  const double fx = (x - x0) / cell, fy = (y1 - y) / cell;
  // Tested before the casts, which would turn -0.5 into cell 0. The negated form also turns away
  // NaN.
  if (!(fx >= 0 && fy >= 0 && fx < nx && fy < ny)) return false;
  const float f = z[static_cast<size_t>(fy) * static_cast<size_t>(nx) + static_cast<size_t>(fx)];
  if (f == nodata) return false;
  *v = f;
  return true;
}

// Lays out a raster around the points, snapped to multiples of the cell size, and fills it by the
// chosen method. x, y and z run in parallel and must have equal lengths.
bool gridPoints(const std::vector<double>& x, const std::vector<double>& y,
                const std::vector<double>& z, const GridSpec& spec, Grid* g, std::string* why) {
  if (x.empty()) {
    *why = "no readings to grid";
    return false;
  }
  if (!(spec.cell > 0)) {
    *why = "the cell size must be above 0";
    return false;
  }
  const double r = spec.radius > 0 ? spec.radius : 3 * spec.cell;
  double minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
  for (size_t i = 1; i < x.size(); i++) {
    minx = std::min(minx, x[i]), maxx = std::max(maxx, x[i]);
    miny = std::min(miny, y[i]), maxy = std::max(maxy, y[i]);
  }
  g->cell = spec.cell;
  // Snapping outwards makes grids of the same cell size line up. For x from 1003 to 1047 and cells
  // of 10, x0 is 1000 and nx is floor(4.7) + 1 = 5.
  g->x0 = std::floor(minx / spec.cell) * spec.cell;
  g->y1 = std::ceil(maxy / spec.cell) * spec.cell;
  // When the top reading lies exactly on a cell edge, one more row goes above it: a maxy of 2050
  // with cells of 10 gives y1 = 2060.
  if (g->y1 == maxy) g->y1 += spec.cell;
  const double nx = std::floor((maxx - g->x0) / spec.cell) + 1;
  const double ny = std::floor((g->y1 - miny) / spec.cell) + 1;
  // Multiplied as doubles and checked before the casts, so a tiny cell size cannot overflow an
  // int.
  if (nx * ny > 1e9) {
    *why = "the grid would have more than 10^9 cells: choose a larger cell";
    return false;
  }
  g->nx = static_cast<int>(nx), g->ny = static_cast<int>(ny);
  g->points = static_cast<long>(x.size());
  char algo[256];
  // The nodata value goes to GDAL through %g, six significant digits, and is later compared
  // exactly, so it has to survive that printing unchanged.
  const double nd = g->nodata;
  // invdist weighs up to 12 readings within the radius by the inverse square of their distance: 10
  // at 1 m and 20 at 2 m give (10 + 20 / 4) / 1.25 = 12.
  if (spec.method == "invdist")
    std::snprintf(algo, sizeof algo, "invdistnn:power=2:smoothing=0:radius=%.17g:max_points=12:"
                  "min_points=1:nodata=%g", r, nd);
  else if (spec.method == "linear")
    std::snprintf(algo, sizeof algo, "linear:radius=%.17g:nodata=%g", r, nd);
  else if (spec.method == "nearest")
    std::snprintf(algo, sizeof algo, "nearest:radius1=%.17g:radius2=%.17g:nodata=%g", r, r, nd);
  else if (spec.method == "average")
    std::snprintf(algo, sizeof algo, "average:radius1=%.17g:radius2=%.17g:min_points=1:nodata=%g",
                  r, r, nd);
  else {
    *why = "unknown grid method " + spec.method + " (invdist, linear, nearest or average)";
    return false;
  }
  if (!runGrid(algo, x, y, z, *g, &g->z, why)) return false;
  // Only where the crew walked: the cells within the radius of a reading,
  // as GDAL's nearest neighbour within that radius finds them.
  if (spec.method == "linear") {
    std::vector<float> near;
    std::snprintf(algo, sizeof algo, "nearest:radius1=%.17g:radius2=%.17g:nodata=%g", r, r, nd);
    if (!runGrid(algo, x, y, z, *g, &near, why)) return false;
    for (size_t i = 0; i < near.size(); i++)
      if (near[i] == g->nodata) g->z[i] = g->nodata;
  }
  return true;
}

// Grids only positioned survey readings with a finite value; base readings and flagged spikes stay
// out. If none remain, gridPoints reports it. spec.channel must be a valid index into the survey's
// channels.
bool gridSurvey(const Survey& s, const GridSpec& spec, Grid* g, std::string* why) {
  std::vector<double> x, y, z;
  for (size_t i = 0; i < s.r.size(); i++) {
    const MapReading& r = s.r[i];
    const double v = s.best(i, spec.channel);
    if (!r.havePos || r.base || r.spike || !std::isfinite(v)) continue;
    x.push_back(r.x), y.push_back(r.y), z.push_back(v);
  }
  g->crs = s.crs;
  g->unit = s.units[spec.channel];
  g->name = s.channels[spec.channel] + (s.corrected.empty() ? "" : "_drift_corrected");
  return gridPoints(x, y, z, spec, g, why);
}

bool writeGeoTiff(const Grid& g, const std::string& path, std::string* why) {
  GDALAllRegister();
  GDALDatasetH mem = memDataset(g);
  GDALDriverH tif = GDALGetDriverByName("GTiff");
  if (!mem || !tif) {
    if (mem) GDALClose(mem);
    *why = "GDAL has no GeoTIFF driver";
    return false;
  }
  GDALSetMetadataItem(mem, "UNITS", g.unit.c_str(), nullptr);
  GDALSetMetadataItem(mem, "VALUE", g.name.c_str(), nullptr);
  GDALSetMetadataItem(mem, "READINGS", std::to_string(g.points).c_str(), nullptr);
  const char* opts[] = {"COMPRESS=DEFLATE", "TILED=YES", nullptr};
  GDALDatasetH out = GDALCreateCopy(tif, path.c_str(), mem, FALSE, const_cast<char**>(opts),
                                    nullptr, nullptr);
  // GDALCreateCopy has already copied the pixels, so the source can go whether or not the copy
  // succeeded.
  GDALClose(mem);
  if (!out) {
    *why = path + ": " + CPLGetLastErrorMsg();
    return false;
  }
  GDALClose(out);
  return true;
}

// Returns the number of contour lines written, or -1 with *why set.
long writeContours(const Grid& g, double interval, const std::string& path, std::string* why) {
  if (!(interval > 0)) {
    *why = "the contour interval must be above 0";
    return -1;
  }
  GDALAllRegister();
  // An existing file is opened for update, so its other layers are kept; a new GeoPackage is
  // created only if that fails.
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr,
                               nullptr);
  if (!ds) {
    GDALDriverH gpkg = GDALGetDriverByName("GPKG");
    ds = gpkg ? GDALCreate(gpkg, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
  }
  if (!ds) {
    *why = path + ": " + CPLGetLastErrorMsg();
    return -1;
  }
  for (int i = 0; i < GDALDatasetGetLayerCount(ds); i++)
    if (std::strcmp(OGR_L_GetName(GDALDatasetGetLayer(ds, i)), "contours") == 0) {
      // Replaces the contours of an earlier run. Deleting shifts the indexes of the layers behind
      // it, so the loop must stop here.
      GDALDatasetDeleteLayer(ds, i);
      break;
    }
  Srs srs(g.crs);
  OGRLayerH layer =
      GDALDatasetCreateLayer(ds, "contours", srs.h, wkbLineString, nullptr);
  GDALDatasetH mem = memDataset(g);
  long n = -1;
  if (layer && mem) {
    OGRFieldDefnH id = OGR_Fld_Create("id", OFTInteger);
    OGRFieldDefnH val = OGR_Fld_Create("value", OFTReal);
    // The order matters: ID_FIELD=0 and ELEV_FIELD=1 below refer to these fields by position.
    OGR_L_CreateField(layer, id, TRUE);
    OGR_L_CreateField(layer, val, TRUE);
    OGR_Fld_Destroy(id), OGR_Fld_Destroy(val);
    char iv[64], nd[64];
    // Levels are multiples of the interval: 5 over values from 12 to 23 gives lines at 15 and 20.
    std::snprintf(iv, sizeof iv, "LEVEL_INTERVAL=%.17g", interval);
    std::snprintf(nd, sizeof nd, "NODATA=%g", static_cast<double>(g.nodata));
    const char* opts[] = {iv, nd, "ID_FIELD=0", "ELEV_FIELD=1", nullptr};
    // One transaction around all lines spares the GeoPackage a commit per feature. n is set only
    // after the commit succeeds, so any earlier failure leaves it at -1.
    GDALDatasetStartTransaction(ds, FALSE);
    if (GDALContourGenerateEx(GDALGetRasterBand(mem, 1), layer, const_cast<char**>(opts), nullptr,
                              nullptr) == CE_None &&
        GDALDatasetCommitTransaction(ds) == OGRERR_NONE)
      n = static_cast<long>(OGR_L_GetFeatureCount(layer, TRUE));
  }
  // The message is fetched before the datasets are closed, as closing may replace GDAL's last
  // error.
  if (n < 0) *why = path + ": contours: " + CPLGetLastErrorMsg();
  if (mem) GDALClose(mem);
  GDALClose(ds);
  return n;
}

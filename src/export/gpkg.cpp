#include "gpkg.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <memory>

namespace {

// Features are committed in batches: one transaction per feature would
// cost a disk sync each.
constexpr long long BATCH = 200000;

// Gives "what: GDAL's message", or what alone when GDAL has left no message.
std::string lastGdalError(const char* what) {
  const char* m = CPLGetLastErrorMsg();
  return std::string(what) + (m && *m ? std::string(": ") + m : std::string());
}

struct GeoPackage : GisSink {
  GDALDataset* ds = nullptr;
  OGRLayer* layer[LAYERS] = {};
  long long pending = 0;
  bool pointIndex = false;
  bool inTransaction = false;

  // The features go before the data set, as each was built on the definition of one of its layers.
  // Left to the member destructors, they would go after GDALClose.
  ~GeoPackage() override {
    for (auto& f : feature) f.reset();
    if (ds) GDALClose(ds);
  }

  // Returns false in every case, so a caller can write "return fail(...)". Only the first error is
  // kept, because later ones may be mere consequences of it.
  bool fail(const char* what) {
    if (error.empty()) error = lastGdalError(what);
    return false;
  }

  bool begin(const std::vector<GisField> (&fields)[LAYERS], const std::string& crs) override {
    OGRSpatialReference srs;
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (srs.SetFromUserInput(crs.empty() ? "EPSG:4326" : crs.c_str()) != OGRERR_NONE)
      return fail("unknown coordinate reference system");
    static const char* const names[LAYERS] = {"points", "lines", "comments"};
    static const char* const what[LAYERS] = {"Every reading", "The GPS track of every survey line",
                                             "Every comment"};
    for (int l = 0; l < LAYERS; l++) {
      // The units go into the layer's description (gpkg_contents), where
      // a GIS shows them beside the plain field names.
      std::string about = std::string(what[l]) + ". Fields:";
      for (const GisField& f : fields[l])
        if (!f.title.empty()) about += " " + f.name + " = " + f.title + ";";
      const std::string description = "DESCRIPTION=" + about;
      const char* opts[] = {
          "FID=fid", l != LAYER_POINTS || pointIndex ? "SPATIAL_INDEX=YES" : "SPATIAL_INDEX=NO",
          description.c_str(), nullptr};
      layer[l] = ds->CreateLayer(names[l], &srs, l == LAYER_LINES ? wkbLineString : wkbPoint,
                                 const_cast<char**>(opts));
      if (!layer[l]) return fail("cannot create a layer");
      for (const GisField& f : fields[l]) {
        types[l].push_back(f.type);
        OGRFieldDefn d(f.name.c_str(), f.type == GIS_INT        ? OFTInteger
                                       : f.type == GIS_REAL     ? OFTReal
                                       : f.type == GIS_DATETIME ? OFTDateTime
                                                                : OFTString);
        if (!f.title.empty()) d.SetAlternativeName(f.title.c_str());
        if (layer[l]->CreateField(&d) != OGRERR_NONE) return fail("cannot create a field");
      }
    }
    return startBatch();
  }

  bool startBatch() {
    if (ds->StartTransaction() != OGRERR_NONE) return fail("cannot start a transaction");
    inTransaction = true;
    pending = 0;
    return true;
  }

  // Succeeds without doing anything when no transaction is open. The flag is cleared before the
  // attempt, so a failed commit is not tried a second time.
  bool commit() {
    if (!inTransaction) return true;
    inTransaction = false;
    if (ds->CommitTransaction() != OGRERR_NONE) return fail("cannot commit");
    return true;
  }

  std::unique_ptr<OGRFeature> feature[LAYERS];
  std::vector<GisType> types[LAYERS];

  bool store(GisLayer l, const std::vector<GisValue>& values, OGRGeometry* g) {
    // One feature a layer, filled anew for every row.
    if (!feature[l]) feature[l] = std::make_unique<OGRFeature>(layer[l]->GetLayerDefn());
    OGRFeature& f = *feature[l];
    f.SetFID(OGRNullFID);
    for (size_t i = 0; i < values.size() && i < types[l].size(); i++) {
      const GisValue& v = values[i];
      const int k = static_cast<int>(i);
      // Every field is set, NULL or not: GDAL prepares its insert again
      // whenever the set of fields changes from one feature to the next.
      if (v.null) {
        f.SetFieldNull(k);
        continue;
      }
      int y, mo, d, h, mi;
      float sec;
      if (types[l][i] == GIS_TEXT)
        f.SetField(k, v.text.c_str());
      else if (types[l][i] == GIS_DATETIME) {
        // Hundredths kept; the zone flag says UTC (100) or local time (1).
        if (std::sscanf(v.text.c_str(), "%d-%d-%dT%d:%d:%f", &y, &mo, &d, &h, &mi, &sec) == 6)
          f.SetField(k, y, mo, d, h, mi, sec, v.text.back() == 'Z' ? 100 : 1);
        else
          f.SetFieldNull(k);
      }
      else if (types[l][i] == GIS_INT)
        f.SetField(k, static_cast<int>(v.num));
      else
        f.SetField(k, v.num);
    }
    f.SetGeometryDirectly(g);
    if (layer[l]->CreateFeature(&f) != OGRERR_NONE) return fail("cannot write a feature");
    if (++pending >= BATCH) return commit() && startBatch();
    return true;
  }

  bool add(GisLayer l, const std::vector<GisValue>& values, bool havePoint, double x,
           double y) override {
    return store(l, values, havePoint ? new OGRPoint(x, y) : nullptr);
  }

  bool addLine(const std::vector<GisValue>& values, const std::vector<double>& xy) override {
    auto* line = new OGRLineString();
    // xy holds x, y pairs: six numbers give three points.
    const int n = static_cast<int>(xy.size() / 2);
    // FALSE leaves the new points unfilled, as the loop sets each of them at once.
    line->setNumPoints(n, FALSE);
    for (int i = 0; i < n; i++) line->setPoint(i, xy[2 * i], xy[2 * i + 1]);
    return store(LAYER_LINES, values, line);
  }
};

}  // namespace

std::unique_ptr<GisSink> createGeoPackage(const std::string& path, bool pointIndex,
                                          std::string* why) {
  // Only the driver used: registering all of GDAL's costs memory and time.
  if (!GetGDALDriverManager()->GetDriverByName("GPKG")) RegisterOGRGeoPackage();
  // Keeps GDAL from printing its messages; they can still be fetched with CPLGetLastErrorMsg, on
  // which lastGdalError relies.
  CPLSetErrorHandler(CPLQuietErrorHandler);
  // The file is renamed into place only when complete: no need for the
  // journal to survive a crash of its own.
  CPLSetConfigOption("OGR_SQLITE_SYNCHRONOUS", "OFF");
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GPKG");
  if (!drv) {
    *why = "GDAL has no GeoPackage driver";
    return nullptr;
  }
  auto g = std::make_unique<GeoPackage>();
  g->pointIndex = pointIndex;
  // No raster size, bands or pixel type: the data set holds vector layers only.
  g->ds = drv->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!g->ds) {
    *why = lastGdalError("GDAL cannot create it");
    return nullptr;
  }
  return g;
}

// sink must come from createGeoPackage, as the cast is not checked. The rest is committed only if
// nothing failed earlier, but the file is closed either way.
bool closeGeoPackage(GisSink* sink, std::string* why) {
  auto* g = static_cast<GeoPackage*>(sink);
  bool ok = g->error.empty() && g->commit();
  // Clears older errors, so that the check after GDALClose sees only what closing itself raised.
  CPLErrorReset();
  for (auto& f : g->feature) f.reset();
  if (g->ds) {
    // Closing writes the spatial indexes and the extents.
    GDALClose(g->ds);
    // Keeps the destructor from closing the data set a second time.
    g->ds = nullptr;
    if (CPLGetLastErrorType() >= CE_Failure) ok = g->fail("cannot close");
  }
  if (!ok) *why = g->error.empty() ? "not written" : g->error;
  return ok;
}

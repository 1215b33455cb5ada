// The archive of many surveys in PostGIS, through GDAL's PostgreSQL driver:
// readings, lines and comments appended to one layer each, in WGS 84 so
// that every crew's surveys share them, each row carrying its survey's
// identity.  A survey is keyed by the SHA-256 of its bytes and goes in as
// one transaction: a second import changes nothing, a failed one leaves
// nothing behind.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "export.h"
#include "map.h"

namespace {

// ---- SHA-256 (FIPS 180-4) ----
struct Sha256 {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char buf[64];
  size_t fill = 0;
  uint64_t bits = 0;
  static uint32_t rot(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void block(const unsigned char* p) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
      w[i] = static_cast<uint32_t>(p[4 * i]) << 24 | static_cast<uint32_t>(p[4 * i + 1]) << 16 |
             static_cast<uint32_t>(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; i++) {
      const uint32_t s0 = rot(w[i - 15], 7) ^ rot(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rot(w[i - 2], 17) ^ rot(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
      const uint32_t t1 = hh + (rot(e, 6) ^ rot(e, 11) ^ rot(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rot(a, 2) ^ rot(a, 13) ^ rot(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  void add(const unsigned char* p, size_t n) {
    bits += static_cast<uint64_t>(n) * 8;
    while (n--) {
      buf[fill++] = *p++;
      if (fill == 64) block(buf), fill = 0;
    }
  }
  std::string hex() {
    const uint64_t total = bits;
    const unsigned char one = 0x80, zero = 0;
    add(&one, 1);
    while (fill != 56) add(&zero, 1);
    unsigned char len[8];
    for (int i = 0; i < 8; i++) len[i] = static_cast<unsigned char>(total >> (56 - 8 * i));
    add(len, 8);
    char out[65];
    for (int i = 0; i < 8; i++) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
    return out;
  }
};

bool fileSha256(const std::string& path, std::string* hex) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  Sha256 s;
  unsigned char b[65536];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.add(b, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  *hex = s.hex();
  return ok;
}

const char* const kLayerNames[LAYERS] = {"readings", "comments", "lines"};

// The type each numeric column of a layer had before it was told to take
// text (below), by the column's definition: the definitions outlive a
// survey, and a second survey must still know a column is numeric.  Kept
// only while the database is open: a later database's definition may take
// the same address.
std::map<OGRFieldDefnH, OGRFieldType> numericColumn;

// The survey's identity, first in every row.
const char* const kIdentity[] = {"survey_sha256", "survey_file", "survey_family", "survey_date"};

struct PgSink : GisSink {
  GDALDatasetH ds;
  OGRSpatialReferenceH wgs84;
  OGRLayerH layer[LAYERS] = {};
  std::vector<int> map[LAYERS];           // exporter's field -> layer field
  std::vector<OGRFieldType> kind[LAYERS];  // the layer field's type, for each
  std::vector<bool> asText[LAYERS];        // a number given to GDAL as our text
  int idField[LAYERS][4] = {};
  // One feature a layer, filled afresh for every row: a feature made and
  // freed a row, its fields looked up by name, its identity copied in
  // again, cost more than the COPY itself.
  OGRFeatureH feature[LAYERS] = {};
  std::string idDate[LAYERS];  // the survey date the feature carries
  // Layers made by this import: their spatial index is built once their
  // rows are in, in the same transaction, rather than grown a row at a
  // time.
  bool fresh[LAYERS] = {};
  std::string identity[4];
  long rows = 0;

  PgSink(GDALDatasetH d, OGRSpatialReferenceH s) : ds(d), wgs84(s) {}

  static OGRFieldType type(GisType t) {
    return t == GIS_INT ? OFTInteger64 : t == GIS_REAL ? OFTReal : OFTString;
  }

  bool ensureField(OGRLayerH l, const std::string& name, OGRFieldType t, int* index) {
    OGRFeatureDefnH def = OGR_L_GetLayerDefn(l);
    int i = OGR_FD_GetFieldIndex(def, name.c_str());
    if (i < 0) {
      OGRFieldDefnH f = OGR_Fld_Create(name.c_str(), t);
      const OGRErr e = OGR_L_CreateField(l, f, TRUE);
      OGR_Fld_Destroy(f);
      if (e != OGRERR_NONE) return false;
      i = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(l), name.c_str());
    }
    *index = i;
    return i >= 0;
  }

  bool begin(const std::vector<GisField> (&fields)[LAYERS], const std::string&) override {
    for (int k = 0; k < LAYERS; k++) {
      OGRLayerH l = GDALDatasetGetLayerByName(ds, kLayerNames[k]);
      if (!l) {
        const char* opts[] = {"GEOMETRY_NAME=geom", "SPATIAL_INDEX=NONE", "FID=fid", nullptr};
        l = GDALDatasetCreateLayer(ds, kLayerNames[k], wgs84,
                                   k == LAYER_LINES ? wkbLineString : wkbPoint,
                                   const_cast<char**>(opts));
        fresh[k] = l != nullptr;
      }
      if (!l) {
        error = std::string("cannot create the layer ") + kLayerNames[k] + ": " + CPLGetLastErrorMsg();
        return false;
      }
      layer[k] = l;
      for (int i = 0; i < 4; i++)
        if (!ensureField(l, kIdentity[i], OFTString, &idField[k][i])) return fail();
      map[k].clear();
      int idx;
      for (const GisField& f : fields[k]) {
        if (!ensureField(l, f.name, type(f.type), &idx)) return fail();
        map[k].push_back(idx);
      }
    }
    // The columns are all there: the definitions hold still from here on.
    for (int k = 0; k < LAYERS; k++) {
      OGRFeatureDefnH def = OGR_L_GetLayerDefn(layer[k]);
      kind[k].clear();
      asText[k].clear();
      for (int i : map[k]) {
        OGRFieldDefnH fd = OGR_FD_GetFieldDefn(def, i);
        auto known = numericColumn.find(fd);
        OGRFieldType t = known != numericColumn.end() ? known->second : OGR_Fld_GetType(fd);
        // GDAL's COPY writes a number through printf and a copy on the
        // heap, a dozen a row: most of an import's time.  The column takes
        // our own text of the number instead (exact, shortest, as the
        // server reads it back to the same double); the server's column
        // stays numeric.  A GDAL that will not have its definition changed
        // gets numbers as before.
        bool text = false;
        if (t == OFTReal || t == OFTInteger64 || t == OFTInteger) {
          if (OGR_Fld_GetType(fd) != OFTString) OGR_Fld_SetType(fd, OFTString);
          text = OGR_Fld_GetType(fd) == OFTString;
          if (text) numericColumn[fd] = t;
        }
        kind[k].push_back(t);
        asText[k].push_back(text);
      }
      feature[k] = OGR_F_Create(def);
      for (int i = 0; i < 3; i++)
        OGR_F_SetFieldString(feature[k], idField[k][i], identity[i].c_str());
      OGR_F_SetFieldString(feature[k], idField[k][3], "");
    }
    return true;
  }
  bool fail() {
    error = std::string("cannot add a column: ") + CPLGetLastErrorMsg();
    return false;
  }

  // The text of a number as the server reads it back: the shortest that
  // gives the same double, an integer's digits.
  static const char* numberText(OGRFieldType t, double x, char (&b)[40]) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    const std::to_chars_result r =
        t == OFTReal ? std::to_chars(b, b + sizeof b - 1, x)
                     : std::to_chars(b, b + sizeof b - 1, static_cast<long long>(x));
    *r.ptr = 0;
    return b;
  }

  // One row of layer k; g (owned, may be null) its geometry, unless a
  // point (x, y) is given to move the feature's own point to.
  bool put(int k, const std::vector<GisValue>& v, OGRGeometryH g, const double* point = nullptr) {
    OGRFeatureH f = feature[k];
    if (idDate[k] != identity[3]) {
      idDate[k] = identity[3];
      OGR_F_SetFieldString(f, idField[k][3], idDate[k].c_str());
    }
    // Every field of the row is set or cleared: nothing of the row before
    // stays in the feature.
    const size_t n = map[k].size();
    for (size_t i = 0; i < n; i++) {
      const int to = map[k][i];
      if (i >= v.size() || v[i].null) {
        OGR_F_UnsetField(f, to);
        continue;
      }
      const OGRFieldType t = kind[k][i];
      if (asText[k][i]) {
        char b[40];
        OGR_F_SetFieldString(f, to, numberText(t, v[i].num, b));
        continue;
      }
      if (t == OFTString) OGR_F_SetFieldString(f, to, v[i].text.c_str());
      else if (t == OFTReal) OGR_F_SetFieldDouble(f, to, v[i].num);
      else OGR_F_SetFieldInteger64(f, to, static_cast<GIntBig>(v[i].num));
    }
    if (point) {
      OGRGeometryH own = OGR_F_GetGeometryRef(f);
      if (!own || OGR_G_GetGeometryType(own) != wkbPoint) {
        own = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_AssignSpatialReference(own, wgs84);
        OGR_F_SetGeometryDirectly(f, own);
      }
      OGR_G_SetPoint_2D(own, 0, point[0], point[1]);
    } else {
      OGR_F_SetGeometryDirectly(f, g);  // null clears the row before's
    }
    // The feature goes in as a new row each time, with a number of its own.
    OGR_F_SetFID(f, OGRNullFID);
    const OGRErr e = OGR_L_CreateFeature(layer[k], f);
    if (e != OGRERR_NONE) {
      error = CPLGetLastErrorMsg();
      return false;
    }
    rows++;
    return true;
  }

  // Comments and lines wait for the end of the readings: each switch of
  // layer ends GDAL's COPY and starts another, a round trip each.
  struct Pending {
    int layer;
    std::vector<GisValue> values;
    OGRGeometryH geom;
  };
  std::vector<Pending> pending;
  ~PgSink() {
    for (Pending& p : pending)
      if (p.geom) OGR_G_DestroyGeometry(p.geom);
    for (OGRFeatureH f : feature)
      if (f) OGR_F_Destroy(f);
  }
  bool finish() {
    for (Pending& p : pending) {
      OGRGeometryH g = p.geom;
      p.geom = nullptr;
      if (!put(p.layer, p.values, g)) return false;
    }
    pending.clear();
    for (int k = 0; k < LAYERS; k++) {
      if (!fresh[k]) continue;
      // The name GDAL gives its own spatial index.
      const std::string q = std::string("CREATE INDEX ") + kLayerNames[k] + "_geom_geom_idx ON " +
                            kLayerNames[k] + " USING GIST (geom)";
      CPLErrorReset();
      OGRLayerH r = GDALDatasetExecuteSQL(ds, q.c_str(), nullptr, nullptr);
      if (r) GDALDatasetReleaseResultSet(ds, r);
      if (CPLGetLastErrorType() >= CE_Failure) {
        error = std::string("cannot index ") + kLayerNames[k] + ": " + CPLGetLastErrorMsg();
        return false;
      }
    }
    return true;
  }

  bool add(GisLayer k, const std::vector<GisValue>& v, bool havePoint, double x, double y) override {
    if (k == LAYER_POINTS && identity[3].empty())
      for (size_t i = 0; i < v.size(); i++)
        if (!v[i].null && v[i].text.size() >= 10 && v[i].text[4] == '-' && v[i].text[10] == 'T') {
          identity[3] = v[i].text.substr(0, 10);
          break;
        }
    if (k == LAYER_POINTS) {
      const double xy[2] = {x, y};
      return put(k, v, nullptr, havePoint ? xy : nullptr);
    }
    OGRGeometryH g = nullptr;
    if (havePoint) {
      g = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(g, 0, x, y);
      OGR_G_AssignSpatialReference(g, wgs84);
    }
    pending.push_back({k, v, g});
    return true;
  }
  bool addLine(const std::vector<GisValue>& v, const std::vector<double>& xy) override {
    OGRGeometryH g = OGR_G_CreateGeometry(wkbLineString);
    for (size_t i = 0; i + 1 < xy.size(); i += 2) OGR_G_AddPoint_2D(g, xy[i], xy[i + 1]);
    OGR_G_AssignSpatialReference(g, wgs84);
    pending.push_back({LAYER_LINES, v, g});
    return true;
  }
};

std::string baseName(const std::string& p) {
  const size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

}  // namespace

int archiveSurveys(const std::vector<std::string>& files, const std::string& pg, double maxGap,
                   FILE* out, FILE* err) {
  GDALAllRegister();
  numericColumn.clear();
  // GDAL's messages come back as ours, with the survey they concern.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // Features go in through COPY, not one INSERT each.
  CPLSetConfigOption("PG_USE_COPY", "YES");
  const std::string conn = pg.rfind("PG:", 0) == 0 ? pg : "PG:" + pg;
  GDALDatasetH ds = GDALOpenEx(conn.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr,
                               nullptr);
  if (!ds) {
    std::fprintf(err, "svmap: cannot open the database: %s\n", CPLGetLastErrorMsg());
    CPLPopErrorHandler();
    return 2;
  }
  OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
  OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
  OSRImportFromEPSG(wgs84, 4326);
  int rc = 0;
  // The surveys themselves: one row each, keyed by their bytes.
  OGRLayerH surveys = GDALDatasetGetLayerByName(ds, "surveys");
  if (!surveys) {
    const char* opts[] = {"FID=fid", nullptr};
    surveys = GDALDatasetCreateLayer(ds, "surveys", nullptr, wkbNone, const_cast<char**>(opts));
    if (surveys) {
      for (const char* n : kIdentity) {
        OGRFieldDefnH f = OGR_Fld_Create(n, OFTString);
        OGR_L_CreateField(surveys, f, TRUE);
        OGR_Fld_Destroy(f);
      }
      OGRFieldDefnH f = OGR_Fld_Create("rows", OFTInteger64);
      OGR_L_CreateField(surveys, f, TRUE);
      OGR_Fld_Destroy(f);
      OGRLayerH r = GDALDatasetExecuteSQL(
          ds, "CREATE UNIQUE INDEX surveys_sha256 ON surveys (survey_sha256)", nullptr, nullptr);
      if (r) GDALDatasetReleaseResultSet(ds, r);
    }
  }
  if (!surveys) {
    std::fprintf(err, "svmap: cannot create the surveys table: %s\n", CPLGetLastErrorMsg());
    OSRDestroySpatialReference(wgs84);
    GDALClose(ds);
    CPLPopErrorHandler();
    return 2;
  }
  FILE* devnull = std::fopen("/dev/null", "w");
  for (const std::string& file : files) {
    std::string sha;
    if (!fileSha256(file, &sha)) {
      std::fprintf(err, "svmap: %s: cannot be read\n", file.c_str());
      rc = std::max(rc, 1);
      continue;
    }
    // The digest is hexadecimal of our own making: safe in the filter.
    OGR_L_SetAttributeFilter(surveys, ("survey_sha256 = '" + sha + "'").c_str());
    OGR_L_ResetReading(surveys);
    OGRFeatureH have = OGR_L_GetNextFeature(surveys);
    OGR_L_SetAttributeFilter(surveys, nullptr);
    if (have) {
      OGR_F_Destroy(have);
      std::fprintf(out, "%s: already archived (sha256 %s)\n", file.c_str(), sha.c_str());
      std::fflush(out);
      continue;
    }
    PgSink sink(ds, wgs84);
    const std::string name = baseName(file);
    const size_t dot = name.rfind('.');
    sink.identity[0] = sha, sink.identity[1] = name;
    sink.identity[2] = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (GDALDatasetStartTransaction(ds, FALSE) != OGRERR_NONE) {
      std::fprintf(err, "svmap: %s: cannot begin a transaction: %s\n", file.c_str(), CPLGetLastErrorMsg());
      rc = 2;
      break;
    }
    std::fprintf(out, "%s: going in (sha256 %s)\n", file.c_str(), sha.c_str());
    std::fflush(out);
    ExportOptions o;
    o.format = FORMAT_GPKG;
    o.maxGap = maxGap;
    o.gis = &sink;
    const int erc = exportSurveys({file}, o, devnull ? devnull : out, err);
    bool ok = erc != 2 && sink.error.empty() && sink.finish();
    if (ok) {
      OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(surveys));
      for (int i = 0; i < 4; i++) OGR_F_SetFieldString(f, i, sink.identity[i].c_str());
      OGR_F_SetFieldInteger64(f, 4, sink.rows);
      ok = OGR_L_CreateFeature(surveys, f) == OGRERR_NONE;
      OGR_F_Destroy(f);
    }
    if (ok) ok = GDALDatasetCommitTransaction(ds) == OGRERR_NONE;
    if (!ok) {
      const std::string why = !sink.error.empty() ? sink.error : CPLGetLastErrorMsg();
      GDALDatasetRollbackTransaction(ds);
      std::fprintf(err, "svmap: %s: not archived, nothing of it kept: %s\n", file.c_str(),
                   why.empty() ? "the database refused it" : why.c_str());
      rc = 2;
      break;
    }
    rc = std::max(rc, erc);
    std::fprintf(out, "%s: archived, %ld rows (sha256 %s)\n", file.c_str(), sink.rows, sha.c_str());
    std::fflush(out);  // each survey reported as it is in
  }
  if (devnull) std::fclose(devnull);
  OSRDestroySpatialReference(wgs84);
  GDALClose(ds);
  numericColumn.clear();
  CPLPopErrorHandler();
  return rc;
}

/*
 * Projects WGS 84 positions to easting and northing through PROJ and picks the UTM zone of a
 * position. An object must be opened successfully before forward or lastOperation, which use pj
 * unchecked; open it once, as open replaces both pointers without releasing them. lastOperation
 * describes the most recent forward call, while inArea needs only the bounds that open stored.
 * utmCode stands apart and yields a name that open accepts.
 */
#include "crs.h"

#include <proj.h>

#include <cmath>
#include <cstdio>

// The transformation goes before the context it was made in. After a failed open only ctx is set.
CrsTransform::~CrsTransform() {
  if (pj) proj_destroy(static_cast<PJ*>(pj));
  if (ctx) proj_context_destroy(static_cast<PJ_CONTEXT*>(ctx));
}

bool CrsTransform::open(const std::string& crs, std::string* why) {
  PJ_CONTEXT* c = proj_context_create();
  ctx = c;
  // Quiet: failures are told in our own words.
  proj_log_level(c, PJ_LOG_NONE);
  PJ* target = proj_create(c, crs.c_str());
  // proj_create also builds things that are not reference systems, such as pipelines, so the kind
  // is checked too.
  if (!target || !proj_is_crs(target)) {
    if (target) proj_destroy(target);
    *why = "not a coordinate reference system PROJ knows";
    if (!crs.empty() && crs.find_first_not_of("0123456789") == std::string::npos)
      *why += " (EPSG:" + crs + "?)";
    return false;
  }
  const PJ_TYPE type = proj_get_type(target);
  if (type != PJ_TYPE_PROJECTED_CRS) {
    proj_destroy(target);
    *why = "not a projected system (easting and northing are wanted)";
    return false;
  }
  const char* area = nullptr;
  // PROJ reports unknown bounds as -1000.
  haveArea = proj_get_area_of_use(c, target, &west, &south, &east, &north, &area) && west > -1000;
  if (area) areaName = area;
  const char* n = proj_get_name(target);
  name = n ? n : crs;
  const char* auth = proj_get_id_auth_name(target, 0);
  const char* id = proj_get_id_code(target, 0);
  code = auth && id ? std::string(auth) + ":" + id : crs;
  PJ* cs = proj_crs_get_coordinate_system(c, target);
  const char* u = nullptr;
  if (cs &&
      proj_cs_get_axis_info(c, cs, 0, nullptr, nullptr, nullptr, nullptr, &u, nullptr, nullptr) &&
      u)
    unit = u;
  if (cs) proj_destroy(cs);
  PJ* source = proj_create(c, "EPSG:4326");
  PJ* op = source ? proj_create_crs_to_crs_from_pj(c, source, target, nullptr, nullptr) : nullptr;
  if (source) proj_destroy(source);
  // Released only now, because the name and authority texts copied above belong to it.
  proj_destroy(target);
  // Longitude first in, easting first out, whatever axis order the
  // systems declare.
  PJ* norm = op ? proj_normalize_for_visualization(c, op) : nullptr;
  if (op) proj_destroy(op);
  if (!norm) {
    *why = "PROJ has no transformation from WGS 84 to it";
    return false;
  }
  pj = norm;
  return true;
}

bool CrsTransform::forward(double lat, double lon, double* east, double* north) const {
  PJ_COORD a = proj_coord(lon, lat, 0, 0);
  const PJ_COORD b = proj_trans(static_cast<PJ*>(pj), PJ_FWD, a);
  // PROJ marks a failed point with HUGE_VAL; the caller's values then stay untouched.
  if (!std::isfinite(b.xy.x) || !std::isfinite(b.xy.y) || b.xy.x == HUGE_VAL) return false;
  *east = b.xy.x;
  *north = b.xy.y;
  return true;
}

std::string utmCode(double lat, double lon) {
  int zone = static_cast<int>(std::floor((lon + 180) / 6)) + 1;
  // Longitude 180 gives 360 / 6 + 1 = 61 and belongs to zone 60.
  if (zone > 60) zone = 60;
  if (zone < 1) zone = 1;
  // At latitude 60, longitude 5 the rule gives 31, but the zone is 32.
  if (lat >= 56 && lat < 64 && lon >= 3 && lon < 12) zone = 32;
  if (lat >= 72 && lat < 84) {
    if (lon >= 0 && lon < 9)
      zone = 31;
    else if (lon >= 9 && lon < 21)
      zone = 33;
    else if (lon >= 21 && lon < 33)
      zone = 35;
    else if (lon >= 33 && lon < 42)
      zone = 37;
  }
  char t[32];
  std::snprintf(t, sizeof t, "EPSG:%d", (lat >= 0 ? 32600 : 32700) + zone);
  return t;
}

bool CrsTransform::inArea(double lat, double lon) const {
  // Without known bounds no point counts as outside.
  if (!haveArea) return true;
  if (lat < south || lat > north) return false;
  return west <= east ? lon >= west && lon <= east : lon >= west || lon <= east;
}

std::string CrsTransform::lastOperation() const {
  PJ* op = proj_trans_get_last_used_operation(static_cast<PJ*>(pj));
  // Either way op is a separate object, freed once below.
  if (!op) op = proj_clone(static_cast<PJ_CONTEXT*>(ctx), static_cast<PJ*>(pj));
  if (!op) return "an operation PROJ does not name";
  std::string name = proj_get_name(op) ? proj_get_name(op) : "?";
  // The axis swap of our own longitude-first order says nothing.
  const std::string swap = "axis order change (2D) + ";
  if (name.rfind(swap, 0) == 0) name.erase(0, swap.size());
  std::string r = "\"" + name + "\"";
  const double acc = proj_coordoperation_get_accuracy(static_cast<PJ_CONTEXT*>(ctx), op);
  char t[64];
  // PROJ gives a negative accuracy when it knows none.
  if (acc >= 0) {
    std::snprintf(t, sizeof t, ", accuracy %g m", acc);
    r += t;
  } else {
    r += ", of unknown accuracy";
  }
  if (proj_coordoperation_has_ballpark_transformation(static_cast<PJ_CONTEXT*>(ctx), op))
    r += " (a ballpark: no datum shift is applied, which may put it metres off)";
  proj_destroy(op);
  return r;
}

// Projected coordinates of the exported positions, through PROJ: easting
// and northing in the coordinate reference system the user names
// ("EPSG:32632", any text PROJ reads), or the UTM zone of a position.
#pragma once

#include <string>

struct CrsTransform {
  std::string code;  // "EPSG:32632": what the output names as its system
  std::string name;  // "WGS 84 / UTM zone 32N"
  std::string unit;  // of easting and northing: "metre"
  void* ctx = nullptr;
  void* pj = nullptr;

  CrsTransform() = default;
  CrsTransform(const CrsTransform&) = delete;
  CrsTransform& operator=(const CrsTransform&) = delete;
  ~CrsTransform();

  // From WGS 84 to crs.  False with *why set when PROJ does not know it or
  // cannot transform to it.
  bool open(const std::string& crs, std::string* why);
  // Longitude, latitude in degrees to easting, northing; false when the
  // point lies outside what the system can represent.
  bool forward(double lat, double lon, double* east, double* north) const;

  // The system's area of use, in degrees (west may be east of east across
  // the antimeridian); haveArea false when PROJ gives none.
  bool haveArea = false;
  double west = 0, south = 0, east = 0, north = 0;
  std::string areaName;
  bool inArea(double lat, double lon) const;
  // The transformation PROJ took for the last point, with its accuracy:
  // "Inverse of OSGB36 to WGS 84 (9) + British National Grid, accuracy 1 m".
  std::string lastOperation() const;
};

// "EPSG:326zz" / "EPSG:327zz" of the UTM zone that holds the position,
// with the zones of southern Norway and Svalbard that differ from the
// six-degree rule.
std::string utmCode(double lat, double lon);

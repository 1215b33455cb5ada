// The GeoPackage writer of svexport, through GDAL/OGR: points, lines and
// comments layers in one file.
#pragma once

#include <memory>
#include <string>

#include "export.h"

// A new GeoPackage at path (which must not exist).  nullptr with *why set
// when GDAL cannot create it.  The lines and comments layers always get a
// spatial index; the points layer only with pointIndex, as GDAL takes
// several times as long as the whole export to build it for a large file.
std::unique_ptr<GisSink> createGeoPackage(const std::string& path, bool pointIndex,
                                          std::string* why);

// Commits what was written and closes the file.  False with *why set when
// the file is not complete.
bool closeGeoPackage(GisSink* sink, std::string* why);

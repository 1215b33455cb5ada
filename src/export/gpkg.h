// The GeoPackage writer of svexport, through GDAL/OGR: points, lines and
// comments layers in one file.
#pragma once

#include <memory>
#include <string>

#include "export.h"

// A new GeoPackage at path (which must not exist).  nullptr with *why set
// when GDAL cannot create it.
std::unique_ptr<GisSink> createGeoPackage(const std::string& path, std::string* why);

// Commits what was written and closes the file.  False with *why set when
// the file is not complete.
bool closeGeoPackage(GisSink* sink, std::string* why);

/*
 * Turns a palette PNG into plain vectors and uses that to check the current screen against a
 * stored image. The screen goes out to a temporary PNG and comes back through the same reader as
 * the golden file, so both sides are compared in decoded form. Checks run from size and depth to
 * palette to pixels, and the first kind of difference found is the one reported.
 */
#include "support/png_read.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/graphics.h"

bool readPng(const std::string& path, Png& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a fatal error by jumping back here, so a failure
  // in any later png call ends in this cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  out.depth = png_get_bit_depth(png, info);
  png_colorp pal = nullptr;
  int n = 0;
  // Without a palette chunk this leaves pal null and n 0, and the palette comes out empty.
  png_get_PLTE(png, info, &pal, &n);
  out.palette.assign(pal, pal + n);
  // Pixels of 1, 2 or 4 bits are spread to one byte each, which is why a row takes width bytes.
  png_set_packing(png);
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (int y = 0; y < out.height; y++) png_read_row(png, &out.pixels[static_cast<size_t>(y) * out.width], nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

std::string compareWithGolden(const std::string& name) {
  const std::string golden = std::string(TEST_SOURCE_DIR) + "/data/graphic/" + name;
  // Only the variable's presence counts, even with an empty value; nothing is compared in this
  // mode.
  if (std::getenv("LOGGER_UPDATE_GOLDEN") != nullptr) {
    return writeScreenPng(golden.c_str()) == 0 ? "" : "cannot write " + golden;
  }
  char tmpl[] = "/tmp/golden-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) return "no temporary file";
  close(fd);
  const int w = writeScreenPng(tmpl);
  Png now, want;
  const bool readNow = w == 0 && readPng(tmpl, now);
  // Removed before any result is looked at, so every return below leaves no temporary file.
  unlink(tmpl);
  if (!readNow) return "cannot write the screen";
  if (!readPng(golden, want)) return "no golden file " + golden + " (LOGGER_UPDATE_GOLDEN=1 makes it)";
  // Equal sizes also give pixel vectors of equal length, so the loop below can index both with i.
  if (now.width != want.width || now.height != want.height || now.depth != want.depth)
    return "size or depth differs";
  if (now.palette.size() != want.palette.size()) return "palette differs";
  for (size_t i = 0; i < now.palette.size(); i++)
    if (now.palette[i].red != want.palette[i].red || now.palette[i].green != want.palette[i].green ||
        now.palette[i].blue != want.palette[i].blue)
      return "palette differs";
  size_t diff = 0, first = 0;
  for (size_t i = 0; i < now.pixels.size(); i++)
    if (now.pixels[i] != want.pixels[i]) {
      if (diff++ == 0) first = i;
    }
  if (diff == 0) return "";
  char t[96];
  // Row-major index back to coordinates: at width 240, index 500 is x 20, y 2.
  std::snprintf(t, sizeof t, "%zu pixels differ, the first at x %zu y %zu", diff,
                first % static_cast<size_t>(now.width), first / static_cast<size_t>(now.width));
  return t;
}

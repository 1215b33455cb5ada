// The screen as a PNG file, for the operator's notes and for tests: the
// picture of the open graphics mode pixel for pixel in its CGA palette, or
// the text screen drawn in the 8x8 font.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/font8x8.h"
#include "platform/graphics.h"
#include "platform/machine.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// The 16 colours of the CGA, in attribute order.
const Rgb kCga16[16] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},    {170, 170, 170}, {85, 85, 85},    {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};
// Colours 1 to 3 of the four-colour modes (palettes 0 to 3, high intensity
// as the library sets them); colour 0 is the black background.  The
// two-colour mode draws white on black.
const int kPaletteColours[4][3] = {{10, 12, 14}, {11, 13, 15}, {2, 4, 6}, {3, 5, 7}};

struct Image {
  int width = 0, height = 0, depth = 1;
  std::vector<Rgb> palette;
  std::vector<uint8_t> pixels;  // one colour index a byte
};

Image screenImage() {
  Image im;
  const int cols = screenWidth(), rows = screenHeight();
  if (graphicsActive()) {
    // The part of the mode the field computer's display shows.
    im.width = std::min(cols * 8, graphWidth());
    im.height = std::min(rows * 8, graphHeight());
    const int mode = graphMode();
    im.palette.push_back(kCga16[0]);
    if (mode == CGAHI) {
      im.palette.push_back(kCga16[15]);
      im.depth = 1;
    } else {
      for (int i = 0; i < 3; i++) im.palette.push_back(kCga16[kPaletteColours[mode & 3][i]]);
      im.depth = 2;
    }
    im.pixels.resize(static_cast<size_t>(im.width) * im.height);
    for (int y = 0; y < im.height; y++)
      for (int x = 0; x < im.width; x++)
        im.pixels[static_cast<size_t>(y) * im.width + x] = static_cast<uint8_t>(graphPixel(x, y));
    return im;
  }
  im.width = cols * 8;
  im.height = rows * 8;
  im.depth = 4;
  im.palette.assign(kCga16, kCga16 + 16);
  im.pixels.resize(static_cast<size_t>(im.width) * im.height);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      const uint16_t cell = screenCell(r, c);
      const unsigned attr = cell >> 8;
      const uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      const unsigned char* glyph = kFont8x8[cell & 0xFF];
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
          im.pixels[static_cast<size_t>(r * 8 + y) * im.width + c * 8 + x] =
              (glyph[y] & (0x80 >> x)) ? fg : bg;
    }
  return im;
}

// libpng reports failures by longjmp: only plain values live here, the
// caller owns the buffers.
bool writePngRows(FILE* f, int width, int height, int depth, const png_color* pal, int colours,
                  png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, pal, colours);
  png_write_info(png, info);
  png_set_packing(png);  // rows hold one index a byte
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool writePng(FILE* f, const Image& im) {
  std::vector<png_color> pal(im.palette.size());
  for (size_t i = 0; i < pal.size(); i++) pal[i] = png_color{im.palette[i].r, im.palette[i].g, im.palette[i].b};
  std::vector<png_bytep> rows(static_cast<size_t>(im.height));
  for (int y = 0; y < im.height; y++)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(&im.pixels[static_cast<size_t>(y) * im.width]);
  return writePngRows(f, im.width, im.height, im.depth, pal.data(), static_cast<int>(pal.size()), rows.data());
}

int writeTo(FILE* f) {
  const Image im = screenImage();
  if (im.width <= 0 || im.height <= 0) {
    std::fclose(f);
    return EINVAL;
  }
  const bool ok = writePng(f, im);
  const int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (!ok) return err ? err : EIO;
  return closed ? 0 : errno;
}

}  // namespace

int writeScreenPng(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return errno;
  errno = 0;
  const int r = writeTo(f);
  if (r != 0) ::unlink(path);
  return r;
}

std::string saveScreenSnapshot() {
  for (int i = 1; i <= 9999; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "snap%04d.png", i);
    // The name is taken when the file is created, so two snapshots never
    // share one and an existing file is never overwritten.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "";
    }
    FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
      ::close(fd);
      ::unlink(name);
      return "";
    }
    errno = 0;
    if (writeTo(f) != 0) {
      ::unlink(name);
      return "";
    }
    return name;
  }
  return "";
}

std::string takeScreenSnapshot() {
  const std::string name = saveScreenSnapshot();
  if (machineInstalled()) machine().showNote(name.empty() ? "Snapshot failed" : "Snapshot " + name);
  return name;
}

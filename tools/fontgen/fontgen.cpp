// fontgen: writes the 8x8 code page 437 character table of the graphics
// stand-in from the Linux console fonts of a system package (console-setup's
// VGA8 faces, public domain).  Run at build time:
//
//   fontgen OUT.cpp FONT.psf.gz [MORE.psf.gz ...]
//
// Each code page 437 character takes the glyph of the first font whose
// Unicode table names its character.  The fonts lack the two side-pointing
// triangles (0x10, 0x11); they are made by turning the up- and down-pointing
// ones a quarter turn, the reversed not sign by mirroring the not sign, and
// the few others no 8x8 face has (peseta, infinity, intersection, identical
// to) by joining the rows of an 8x16 face of the same family in pairs.  A
// character still missing fails the build.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/tty/cp437.h"

namespace {

struct Font {
  std::string path;
  int height = 8;                  // 8, or 16 for a face only shrunk from
  std::vector<uint8_t> glyphs;     // height bytes each
  std::map<char32_t, int> byCode;  // Unicode character -> glyph index
};

bool readAll(const char* path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return n == 0;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// PSF version 1 (magic 36 04) or 2 (magic 72 B5 4A 86), 8 pixels wide and
// 8 high, with a Unicode table.
bool loadFont(const char* path, Font& font, std::string& why) {
  std::vector<uint8_t> d;
  if (!readAll(path, d)) return why = "cannot read", false;
  font.path = path;
  size_t count, size, at;
  bool v2;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    v2 = false;
    count = (d[2] & 1) ? 512 : 256;
    size = d[3];
    at = 4;
    if (!(d[2] & 2)) return why = "no Unicode table", false;
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
    v2 = true;
    at = le32(d, 8);
    count = le32(d, 16);
    size = le32(d, 20);
    if (le32(d, 28) != 8) return why = "not 8 pixels wide", false;
    if (!(le32(d, 12) & 1)) return why = "no Unicode table", false;
  } else {
    return why = "not a PSF font", false;
  }
  if (size != 8 && size != 16) return why = "neither 8x8 nor 8x16", false;
  font.height = static_cast<int>(size);
  if (d.size() < at + count * size) return why = "truncated", false;
  font.glyphs.assign(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + count * size));
  size_t p = at + count * size;
  for (size_t g = 0; g < count && p < d.size(); g++) {
    bool inSequence = false;  // a combining sequence names no single character
    if (!v2) {
      while (p + 1 < d.size()) {
        const unsigned u = d[p] | d[p + 1] << 8;
        p += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) inSequence = true;
        if (!inSequence && u != 0xFFFE) font.byCode.emplace(u, static_cast<int>(g));
      }
    } else {
      while (p < d.size()) {
        const uint8_t b = d[p];
        if (b == 0xFF) { p++; break; }
        if (b == 0xFE) { inSequence = true; p++; continue; }
        // one UTF-8 character
        char32_t u = b;
        int more = 0;
        if (b >= 0xF0) u = b & 0x07, more = 3;
        else if (b >= 0xE0) u = b & 0x0F, more = 2;
        else if (b >= 0xC0) u = b & 0x1F, more = 1;
        p++;
        for (int i = 0; i < more && p < d.size(); i++) u = u << 6 | (d[p++] & 0x3F);
        if (!inSequence) font.byCode.emplace(u, static_cast<int>(g));
      }
    }
  }
  return true;
}

// A quarter turn clockwise: row r of the result is column r of the source,
// read from the bottom up.  Bit 7 is the leftmost pixel.
void turnClockwise(const uint8_t* in, uint8_t* out) {
  for (int r = 0; r < 8; r++) {
    uint8_t row = 0;
    for (int c = 0; c < 8; c++) {
      const int srcRow = 7 - c, srcCol = r;
      if (in[srcRow] & (0x80 >> srcCol)) row |= static_cast<uint8_t>(0x80 >> c);
    }
    out[r] = row;
  }
}

// The glyph of the first 8x8 face that has u; with shrink, also of an 8x16
// face, its rows joined in pairs.
bool find(const std::vector<Font>& fonts, char32_t u, uint8_t* out, bool shrink = false) {
  for (const Font& f : fonts) {
    if (f.height != 8 && !shrink) continue;
    auto it = f.byCode.find(u);
    if (it == f.byCode.end()) continue;
    const uint8_t* g = &f.glyphs[static_cast<size_t>(it->second) * static_cast<size_t>(f.height)];
    for (int i = 0; i < 8; i++) out[i] = f.height == 8 ? g[i] : static_cast<uint8_t>(g[2 * i] | g[2 * i + 1]);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fontgen OUT.cpp FONT.psf.gz [MORE.psf.gz ...]\n");
    return 2;
  }
  std::vector<Font> fonts;
  for (int i = 2; i < argc; i++) {
    Font f;
    std::string why;
    if (!loadFont(argv[i], f, why)) {
      std::fprintf(stderr, "fontgen: %s: %s\n", argv[i], why.c_str());
      return 1;
    }
    fonts.push_back(std::move(f));
  }
  uint8_t table[256][8] = {};
  int missing = 0;
  for (int c = 0; c < 256; c++) {
    const char32_t u = c == 0 ? U' ' : tty::kCp437[c];
    if (find(fonts, u, table[c])) continue;
    uint8_t base[8];
    if (u == U'\u25BA' && find(fonts, U'\u25B2', base)) {  // right from up
      turnClockwise(base, table[c]);
    } else if (u == U'\u25C4' && find(fonts, U'\u25BC', base)) {  // left from down
      turnClockwise(base, table[c]);
    } else if (u == U'\u2310' && find(fonts, U'\u00AC', base)) {  // reversed not sign
      for (int i = 0; i < 8; i++) {
        uint8_t m = 0;
        for (int b = 0; b < 8; b++)
          if (base[i] & (1 << b)) m |= static_cast<uint8_t>(0x80 >> b);
        table[c][i] = m;
      }
    } else if (find(fonts, u, table[c], true)) {
      // shrunk from an 8x16 face: none of the 8x8 ones has it
    } else {
      std::fprintf(stderr, "fontgen: no glyph for code page 437 character 0x%02X (U+%04X)\n", c,
                   static_cast<unsigned>(u));
      missing++;
    }
  }
  if (missing) return 1;
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Generated by tools/fontgen from:\n");
  for (const Font& f : fonts) std::fprintf(out, "//   %s\n", f.path.c_str());
  std::fprintf(out,
               "// The Linux console fonts are in the public domain (see README, \"Font\").\n"
               "#include \"platform/font8x8.h\"\n\nconst unsigned char kFont8x8[256][8] = {\n");
  for (int c = 0; c < 256; c++) {
    std::fprintf(out, "    {");
    for (int i = 0; i < 8; i++) std::fprintf(out, "0x%02X%s", table[c][i], i < 7 ? ", " : "");
    std::fprintf(out, "},  // 0x%02X\n", c);
  }
  std::fprintf(out, "};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}

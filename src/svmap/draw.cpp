// The map picture with Cairo: the grid in a perceptual colour scale with
// its legend, the tracks and comments on top, a scale bar, north and a
// title line.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "map.h"

namespace {

// A perceptually uniform scale, dark blue through green to yellow, as
// sampled stops (linear in between).
const double kScale[][3] = {{0.267, 0.005, 0.329}, {0.283, 0.141, 0.458}, {0.254, 0.265, 0.530},
                            {0.207, 0.372, 0.553}, {0.164, 0.471, 0.558}, {0.128, 0.567, 0.551},
                            {0.135, 0.659, 0.518}, {0.267, 0.749, 0.441}, {0.478, 0.821, 0.318},
                            {0.741, 0.873, 0.150}, {0.993, 0.906, 0.144}};
const int kStops = sizeof kScale / sizeof kScale[0];

void colour(double f, double* r, double* g, double* b) {
  f = std::clamp(f, 0.0, 1.0) * (kStops - 1);
  const int i = std::min(static_cast<int>(f), kStops - 2);
  const double t = f - i;
  *r = kScale[i][0] + t * (kScale[i + 1][0] - kScale[i][0]);
  *g = kScale[i][1] + t * (kScale[i + 1][1] - kScale[i][1]);
  *b = kScale[i][2] + t * (kScale[i + 1][2] - kScale[i][2]);
}

// A round step (1, 2 or 5 times a power of ten) near span / n.
double niceStep(double span, int n) {
  const double raw = span / n;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

void text(cairo_t* c, double x, double y, const std::string& s, double size, bool right = false) {
  cairo_set_font_size(c, size);
  cairo_text_extents_t e;
  cairo_text_extents(c, s.c_str(), &e);
  cairo_move_to(c, right ? x - e.x_advance : x, y);
  cairo_show_text(c, s.c_str());
}

}  // namespace

bool drawMap(const Survey& s, const Grid& g, const std::string& title, const std::string& path,
             std::string* why) {
  const int mapW = 720, mapH = 720, left = 40, top = 50, legendW = 140, bottom = 40;
  const double scale = std::min(static_cast<double>(mapW) / g.nx, static_cast<double>(mapH) / g.ny);
  const int w = static_cast<int>(std::ceil(g.nx * scale)), h = static_cast<int>(std::ceil(g.ny * scale));
  const int W = left + w + legendW, H = top + h + bottom;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t* c = cairo_create(surf);
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_paint(c);
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  // The value range of the grid.
  float lo = 0, hi = 0;
  bool any = false;
  for (float v : g.z)
    if (v != g.nodata) {
      lo = any ? std::min(lo, v) : v, hi = any ? std::max(hi, v) : v;
      any = true;
    }
  if (hi <= lo) hi = lo + 1;

  // The grid as an image of its cells, scaled without smoothing; nodata
  // light grey.
  cairo_surface_t* cells = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g.nx, g.ny);
  cairo_surface_flush(cells);
  unsigned char* data = cairo_image_surface_get_data(cells);
  const int stride = cairo_image_surface_get_stride(cells);
  for (int j = 0; j < g.ny; j++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(j) * static_cast<size_t>(stride));
    for (int i = 0; i < g.nx; i++) {
      const float v = g.z[static_cast<size_t>(j) * static_cast<size_t>(g.nx) + static_cast<size_t>(i)];
      double r = 0.92, gg = 0.92, b = 0.92;
      if (v != g.nodata) colour((v - lo) / (hi - lo), &r, &gg, &b);
      row[i] = 0xff000000u | static_cast<uint32_t>(r * 255 + 0.5) << 16 |
               static_cast<uint32_t>(gg * 255 + 0.5) << 8 | static_cast<uint32_t>(b * 255 + 0.5);
    }
  }
  cairo_surface_mark_dirty(cells);
  cairo_save(c);
  cairo_translate(c, left, top);
  cairo_scale(c, scale, scale);
  cairo_set_source_surface(c, cells, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
  cairo_rectangle(c, 0, 0, g.nx, g.ny);
  cairo_fill(c);
  cairo_restore(c);
  cairo_surface_destroy(cells);

  // Map coordinates to the picture.
  const double px = scale / g.cell;
  auto X = [&](double x) { return left + (x - g.x0) * px; };
  auto Y = [&](double y) { return top + (g.y1 - y) * px; };

  // The tracks: the positioned survey readings of each line group in order
  // (the walks to the base are not tracks), clipped to the map.
  cairo_save(c);
  cairo_rectangle(c, left, top, w, h);
  cairo_clip(c);
  cairo_set_line_width(c, 1.2);
  cairo_set_source_rgba(c, 0.1, 0.1, 0.1, 0.8);
  int group = -1;
  for (const MapReading& r : s.r) {
    if (!r.havePos || r.base) continue;
    if (r.group != group) {
      cairo_stroke(c);
      cairo_move_to(c, X(r.x), Y(r.y));
      group = r.group;
    } else {
      cairo_line_to(c, X(r.x), Y(r.y));
    }
  }
  cairo_stroke(c);
  // Spikes left out of the grid: small crosses.
  cairo_set_source_rgb(c, 0.85, 0.1, 0.1);
  for (const MapReading& r : s.r)
    if (r.spike && r.havePos) {
      const double x = X(r.x), y = Y(r.y);
      cairo_move_to(c, x - 4, y - 4), cairo_line_to(c, x + 4, y + 4);
      cairo_move_to(c, x - 4, y + 4), cairo_line_to(c, x + 4, y - 4);
    }
  cairo_stroke(c);
  // Comments: a ring and the text.
  for (const MapComment& m : s.c) {
    if (!m.havePos) continue;
    const double x = X(m.x), y = Y(m.y);
    if (x < left || x > left + w || y < top || y > top + h) continue;
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_new_path(c);
    cairo_arc(c, x, y, 4, 0, 2 * M_PI);
    cairo_fill_preserve(c);
    cairo_set_source_rgb(c, 0, 0, 0);
    cairo_set_line_width(c, 1.5);
    cairo_stroke(c);
    text(c, x + 6, y - 4, m.text, 11);
    cairo_new_path(c);
  }
  cairo_restore(c);
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_set_line_width(c, 1);
  cairo_rectangle(c, left + 0.5, top + 0.5, w, h);
  cairo_stroke(c);

  // Title.
  text(c, left, 30, title, 14);

  // Legend: the colour bar with round values and the unit.
  const double lx = left + w + 30, ly = top + 20, lh = std::min(360.0, h - 40.0);
  for (int k = 0; k < static_cast<int>(lh); k++) {
    double r, gg, b;
    colour(1.0 - k / lh, &r, &gg, &b);
    cairo_set_source_rgb(c, r, gg, b);
    cairo_rectangle(c, lx, ly + k, 20, 1);
    cairo_fill(c);
  }
  cairo_set_source_rgb(c, 0, 0, 0);
  cairo_rectangle(c, lx + 0.5, ly + 0.5, 20, lh);
  cairo_stroke(c);
  const double step = niceStep(hi - lo, 6);
  char buf[64];
  for (double v = std::ceil(lo / step) * step; v <= hi + 1e-9; v += step) {
    const double y = ly + lh * (1 - (v - lo) / (hi - lo));
    cairo_move_to(c, lx + 20, y), cairo_line_to(c, lx + 25, y);
    cairo_stroke(c);
    std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < step * 1e-6 ? 0.0 : v);
    text(c, lx + 28, y + 4, buf, 11);
  }
  text(c, lx, ly - 8, g.unit.empty() ? g.name : g.unit, 12);

  // North (grid north of the projection: up) and the scale bar.
  const double nx = lx + 10, ny = ly + lh + 70;
  cairo_move_to(c, nx, ny - 30), cairo_line_to(c, nx - 8, ny), cairo_line_to(c, nx, ny - 8);
  cairo_close_path(c);
  cairo_fill(c);
  cairo_move_to(c, nx, ny - 30), cairo_line_to(c, nx + 8, ny), cairo_line_to(c, nx, ny - 8);
  cairo_close_path(c);
  cairo_stroke(c);
  text(c, nx - 4, ny + 16, "N", 13);
  const double widthM = g.nx * g.cell;
  const double bar = niceStep(widthM, 4);
  const double bx = left, by = top + h + 25;
  cairo_set_line_width(c, 3);
  cairo_move_to(c, bx, by), cairo_line_to(c, bx + bar * px, by);
  cairo_stroke(c);
  cairo_set_line_width(c, 1);
  std::snprintf(buf, sizeof buf, "%g m", bar);
  text(c, bx + bar * px + 8, by + 4, buf, 11);
  text(c, left + w, by + 4, g.crs, 11, true);

  cairo_destroy(c);
  const cairo_status_t st = cairo_surface_write_to_png(surf, path.c_str());
  cairo_surface_destroy(surf);
  if (st != CAIRO_STATUS_SUCCESS) {
    *why = path + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

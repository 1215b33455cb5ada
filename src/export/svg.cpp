/*
 * Draws one survey line as an SVG by reading its spooled points several times instead of holding
 * them in memory. A first read finds the ranges and point counts; from these come the panels,
 * their scales and the picture's height, which the opening tag needs before anything is drawn.
 * Each panel then reads the spool again for its curves, for the dots of sparse curves, and for
 * markers and comments. The output is opened after the first read succeeds and committed at the
 * end.
 */
#include "svg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output.h"

namespace {

const char* const kColors[6] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"};

constexpr double kWidth = 960, kLeft = 90, kRight = 190, kTop = 56, kPanel = 240, kGap = 64,
                 kBottom = 64;

// Works character by character, so the ampersands it adds are not escaped a second time.
std::string xml(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '&')
      r += "&amp;";
    else if (c == '<')
      r += "&lt;";
    else if (c == '>')
      r += "&gt;";
    else if (c == '"')
      r += "&quot;";
    else
      r += c;
  }
  return r;
}

// A step of 1, 2 or 5 times a power of ten giving about five intervals.
double niceStep(double span) {
  // The span must be above zero, which Range::settle sees to. A span of 44 gives raw 8.8, p 1 and
  // m 8.8, so the step is 10; a span of 12 gives m 2.4 and a step of 2.
  const double raw = span / 5;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / p;
  return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}

// Uses as many decimals as the step needs, six at most: 0.05 is not whole at one decimal (0.5) but
// is at two (5), so its labels read like 1.25. A value that is zero but for rounding is set to
// 0.0, or it could print as "-0.00".
std::string number(double v, double step) {
  int decimals = 0;
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) -
                                   std::nearbyint(step * std::pow(10.0, decimals))) > 1e-6)
    decimals++;
  char t[48];
  std::snprintf(t, sizeof t, "%.*f", decimals, std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return t;
}

struct Range {
  // Starting inside out lets the first value set both ends, and marks a range that got none.
  double lo = INFINITY, hi = -INFINITY;
  void add(double v) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // Keeps later divisions by hi - lo away from zero. An empty range becomes 0 to 1, and a single
  // value 5 becomes 4 to 6.
  void settle() {
    if (!(lo <= hi)) lo = 0, hi = 1;
    if (hi - lo < 1e-9 * std::max(1.0, std::fabs(hi))) lo -= 1, hi += 1;
  }
};

}  // namespace

int writeLineSvg(const std::string& path, std::string* why, const std::string& title,
                 const char* stationUnit, const SvgChannel channels[6], FILE* spool,
                 long long count) {
  // First pass: the station range, each channel's range and point count.
  Range xs, ys[6];
  long long n[6] = {};
  std::vector<SvgPoint> chunk(4096);
  // Hands the spooled points to the callback in file order, up to 4096 at a time. It fails when
  // the spool ends before count points. The chunk and the file position are shared, so a callback
  // must not start another pass.
  auto pass = [&](auto&& each) {
    std::rewind(spool);
    for (long long left = count; left > 0;) {
      const size_t want = static_cast<size_t>(std::min<long long>(left, 4096));
      const size_t got = std::fread(chunk.data(), sizeof(SvgPoint), want, spool);
      if (got == 0) return false;
      for (size_t i = 0; i < got; i++) each(chunk[i]);
      left -= static_cast<long long>(got);
    }
    return true;
  };
  // The drawing passes test the same mask bit and finite values, so n[s] matches what they can
  // draw.
  const bool read = pass([&](const SvgPoint& p) {
    if (!std::isfinite(p.station)) return;
    xs.add(p.station);
    for (int s = 0; s < 6; s++)
      if ((p.mask & (1 << s)) && channels[s].name && std::isfinite(p.v[s]))
        ys[s].add(p.v[s]), n[s]++;
  });
  // The output is not open yet, so a short spool leaves a picture already at path as it was.
  if (!read) {
    errno = EIO;
    return -1;
  }
  xs.settle();

  // One panel per unit, in slot order.
  std::vector<std::string> units;
  int panelOf[6];
  // Units "mS/m", "ppt", "mS/m" give panels 0, 1, 0. A slot without points stays at -1, takes no
  // panel and gets no legend row.
  for (int s = 0; s < 6; s++) {
    panelOf[s] = -1;
    if (!n[s]) continue;
    size_t u = 0;
    while (u < units.size() && units[u] != channels[s].unit) u++;
    if (u == units.size()) units.push_back(channels[s].unit);
    panelOf[s] = static_cast<int>(u);
  }
  // With nothing to plot there is still one panel, scaled 0 to 1 before padding, which can carry
  // markers and comments.
  if (units.empty()) units.push_back("");
  const int panels = static_cast<int>(units.size());
  std::vector<Range> pr(panels);
  for (int s = 0; s < 6; s++)
    if (panelOf[s] >= 0) pr[panelOf[s]].add(ys[s].lo), pr[panelOf[s]].add(ys[s].hi);
  for (Range& r : pr) {
    r.settle();
    // Channels sharing a panel share its scale: 2 to 8 and 5 to 20 give 2 to 20, padded by 0.9 to
    // 1.1 to 20.9, which keeps curves off the frame.
    const double pad = (r.hi - r.lo) * 0.05;
    r.lo -= pad;
    r.hi += pad;
  }
  // Gaps lie between panels, hence one fewer: two panels make 56 + 480 + 64 + 64 = 664.
  const double height = kTop + panels * kPanel + (panels - 1) * kGap + kBottom;
  const double plotW = kWidth - kLeft - kRight;

  OutputFile out;
  if (!out.open(path, why)) return -1;
  FILE* f = out.f;
  auto X = [&](double v) { return kLeft + (v - xs.lo) / (xs.hi - xs.lo) * plotW; };
  std::fprintf(f,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
               "<text x=\"%.0f\" y=\"28\" font-size=\"16\" font-weight=\"bold\">%s</text>\n",
               kWidth, height, kWidth, height, kLeft, xml(title).c_str());
  const double xstep = niceStep(xs.hi - xs.lo);
  for (int p = 0; p < panels; p++) {
    const double top = kTop + p * (kPanel + kGap), bottom = top + kPanel;
    const Range& r = pr[p];
    // SVG's y grows downwards, so the value is taken off the bottom edge: r.lo lands on bottom,
    // r.hi on top.
    auto Y = [&](double v) { return bottom - (v - r.lo) / (r.hi - r.lo) * kPanel; };
    std::fprintf(f,
                 "<g>\n<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" "
                 "fill=\"none\" stroke=\"#444\"/>\n",
                 kLeft, top, plotW, kPanel);
    // Grid and tick labels.
    for (double v = std::ceil(xs.lo / xstep) * xstep; v <= xs.hi + xstep * 1e-9; v += xstep)
      std::fprintf(f,
                   "<line x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" stroke=\"#ddd\"/>"
                   "<text x=\"%.2f\" y=\"%.0f\" text-anchor=\"middle\">%s</text>\n",
                   X(v), top, X(v), bottom, X(v), bottom + 16, number(v, xstep).c_str());
    const double ystep = niceStep(r.hi - r.lo);
    for (double v = std::ceil(r.lo / ystep) * ystep; v <= r.hi + ystep * 1e-9; v += ystep)
      std::fprintf(f,
                   "<line x1=\"%.0f\" y1=\"%.2f\" x2=\"%.0f\" y2=\"%.2f\" stroke=\"#ddd\"/>"
                   "<text x=\"%.0f\" y=\"%.2f\" text-anchor=\"end\">%s</text>\n",
                   kLeft, Y(v), kLeft + plotW, Y(v), kLeft - 6, Y(v) + 4, number(v, ystep).c_str());
    std::fprintf(f,
                 "<text transform=\"translate(%.0f %.0f) rotate(-90)\" text-anchor=\"middle\">"
                 "%s</text>\n",
                 kLeft - 60, top + kPanel / 2, xml(units[p]).c_str());
    std::fprintf(f, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">Station (%s)</text>\n",
                 kLeft + plotW / 2, bottom + 36, stationUnit);
    int legend = 0;
    for (int s = 0; s < 6; s++) {
      if (panelOf[s] != p) continue;
      // One polyline per run of stations: a station record breaks the
      // curve, as the logger's own graph does.
      bool open = false;
      pass([&](const SvgPoint& q) {
        // A point without a value here still ends the curve if it carries the break flag. Without
        // the flag it is skipped, and the curve joins its neighbours straight across.
        if (!(q.mask & (1 << s)) || !std::isfinite(q.station) || !std::isfinite(q.v[s])) {
          if (q.flags & SVG_BREAK && open) std::fprintf(f, "\"/>\n"), open = false;
          return;
        }
        if ((q.flags & SVG_BREAK) && open) std::fprintf(f, "\"/>\n"), open = false;
        if (!open)
          std::fprintf(f, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"",
                       kColors[s]);
        open = true;
        std::fprintf(f, "%.2f,%.2f ", X(q.station), Y(q.v[s]));
      });
      // The last run has no break after it, so its points attribute is still open.
      if (open) std::fprintf(f, "\"/>\n");
      // Dots show single readings, including a run of one point, whose polyline has no length.
      if (n[s] <= 200) {
        pass([&](const SvgPoint& q) {
          if ((q.mask & (1 << s)) && std::isfinite(q.station) && std::isfinite(q.v[s]))
            std::fprintf(f, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\" fill=\"%s\"/>", X(q.station),
                         Y(q.v[s]), kColors[s]);
        });
        std::fprintf(f, "\n");
      }
      // The count runs on into the marker and comment rows, so entries stack 20 apart without
      // overlapping.
      const double ly = top + 16 + legend++ * 20;
      std::fprintf(f,
                   "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" "
                   "stroke-width=\"3\"/><text x=\"%.0f\" y=\"%.0f\">%s (%s)</text>\n",
                   kLeft + plotW + 14, ly - 4, kLeft + plotW + 38, ly - 4, kColors[s],
                   kLeft + plotW + 44, ly, xml(channels[s].name).c_str(),
                   xml(channels[s].unit).c_str());
    }
    // Markers on the top edge, comments as dashed lines with their text in
    // the first panel.
    bool markers = false, comments = false;
    pass([&](const SvgPoint& q) {
      if (!std::isfinite(q.station)) return;
      if (q.flags & SVG_MARKER) {
        markers = true;
        std::fprintf(f, "<path class=\"marker\" d=\"M%.2f %.0f l-4 -8 h8 z\" fill=\"#000\"/>\n",
                     X(q.station), top + 8);
      }
      if (q.flags & SVG_COMMENT) {
        comments = true;
        std::fprintf(f,
                     "<line class=\"comment\" x1=\"%.2f\" y1=\"%.0f\" x2=\"%.2f\" y2=\"%.0f\" "
                     "stroke=\"#555\" stroke-dasharray=\"4 3\"/>\n",
                     X(q.station), top, X(q.station), bottom);
        if (p == 0) {
          // The length is bounded by the array, so a text filling all 40 bytes needs no
          // terminator.
          std::string t(q.text, strnlen(q.text, sizeof q.text));
          std::fprintf(f, "<text x=\"%.2f\" y=\"%.0f\" font-size=\"10\">%s</text>\n",
                       X(q.station) + 3, top + 22, xml(t).c_str());
        }
      }
    });
    // These rows appear only when the pass above drew such a mark in this panel.
    if (markers) {
      const double ly = top + 16 + legend++ * 20;
      std::fprintf(f,
                   "<path d=\"M%.0f %.0f l-4 -8 h8 z\" fill=\"#000\"/><text x=\"%.0f\" "
                   "y=\"%.0f\">marker</text>\n",
                   kLeft + plotW + 26, ly, kLeft + plotW + 44, ly);
    }
    if (comments) {
      const double ly = top + 16 + legend++ * 20;
      std::fprintf(f,
                   "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"#555\" "
                   "stroke-dasharray=\"4 3\"/><text x=\"%.0f\" y=\"%.0f\">comment</text>\n",
                   kLeft + plotW + 26, ly - 12, kLeft + plotW + 26, ly + 2, kLeft + plotW + 44, ly);
    }
    std::fprintf(f, "</g>\n");
  }
  std::fprintf(f, "</svg>\n");
  // A regular file takes its name only here, once the closing tag is written.
  return out.commit(why) ? 0 : -1;
}

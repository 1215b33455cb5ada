// The readings through the exporter, drift and spikes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "export.h"
#include "map.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Days since 1970-01-01 of a civil date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so the leap day falls at the end of
  // the counted year.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 gives day 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// 2026-06-15T09:00:01.50 (a zone suffix is ignored: all rows share it).
bool parseTime(const std::string& s, double* t) {
  int Y, M, D, h, m;
  double sec;
  if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%lf", &Y, &M, &D, &h, &m, &sec) != 6) return false;
  if (M < 1 || M > 12 || D < 1 || D > 31) return false;
  *t = static_cast<double>(daysFromCivil(Y, static_cast<unsigned>(M), static_cast<unsigned>(D))) *
           86400.0 +
       h * 3600.0 + m * 60.0 + sec;
  return true;
}

// Turns the exporter's rows into a Survey: begin finds the columns by name, add stores each point
// or comment row under its line group, and addLine marks where a line ends. The column numbers set
// in begin index every later row.
struct Collector : GisSink {
  Survey* s;
  int fFile = -1, fLine = -1, fTime = -1, cFile = -1, cLine = -1, cTime = -1, cText = -1;
  size_t chFirst = 0;
  std::string curFile, curLine;
  bool started = false, lineEnded = false;

  explicit Collector(Survey* sv) : s(sv) {}

  static int find(const std::vector<GisField>& f, const char* name) {
    for (size_t i = 0; i < f.size(); i++)
      if (f[i].name == name) return static_cast<int>(i);
    return -1;
  }

  bool begin(const std::vector<GisField> (&layers)[LAYERS], const std::string& crs) override {
    const std::vector<GisField>& p = layers[LAYER_POINTS];
    fFile = find(p, "file"), fLine = find(p, "line"), fTime = find(p, "time");
    const int tz = find(p, "time_zone"), dip = find(p, "dipole");
    const std::vector<GisField>& c = layers[LAYER_COMMENTS];
    cFile = find(c, "file"), cLine = find(c, "line"), cTime = find(c, "time");
    cText = find(c, "comment");
    // The channels are the columns between time_zone and dipole, so dipole must come after
    // time_zone. A comment layer without file or line is accepted, as add then falls back on the
    // current ones.
    if (fFile < 0 || fLine < 0 || fTime < 0 || tz < 0 || dip <= tz || cText < 0 || cTime < 0) {
      error = "the exporter's points have no time, line or channels";
      return false;
    }
    chFirst = static_cast<size_t>(tz) + 1;
    for (int i = tz + 1; i < dip; i++) {
      s->channels.push_back(p[static_cast<size_t>(i)].name);
      const std::string& title = p[static_cast<size_t>(i)].title;
      s->titles.push_back(title);
      // The unit is what stands in the last parentheses: "Cond/V 20 m (mS/m)" gives mS/m, a title
      // without them an empty unit.
      const size_t a = title.rfind('('), b = title.rfind(')');
      s->units.push_back(a != std::string::npos && b > a ? title.substr(a + 1, b - a - 1) : "");
    }
    s->crs = crs;
    return true;
  }

  // The line group of a row: a new one at a new file or line name, or after
  // the exporter closed a line.
  int group(const std::string& file, const std::string& line) {
    // lineEnded separates two passes along a line of the same name in the same file.
    if (!started || lineEnded || file != curFile || line != curLine) {
      if (file != curFile) s->files.push_back(file);
      curFile = file, curLine = line;
      s->lineNames.push_back(line);
      started = true, lineEnded = false;
    }
    return static_cast<int>(s->lineNames.size()) - 1;
  }

  bool add(GisLayer layer, const std::vector<GisValue>& v, bool havePoint, double x,
           double y) override {
    if (layer == LAYER_POINTS) {
      MapReading r;
      // A row whose time can't be read is dropped before anything is stored, so r and values stay
      // in step, and the export goes on.
      if (!parseTime(v[static_cast<size_t>(fTime)].text, &r.t)) return true;
      if (s->date.empty()) s->date = v[static_cast<size_t>(fTime)].text.substr(0, 10);
      r.havePos = havePoint, r.x = x, r.y = y;
      r.group = group(v[static_cast<size_t>(fFile)].text, v[static_cast<size_t>(fLine)].text);
      s->r.push_back(r);
      for (size_t c = 0; c < s->channels.size(); c++) {
        const GisValue& g = v[chFirst + c];
        s->values.push_back(g.null ? NaN : g.num);
      }
    } else if (layer == LAYER_COMMENTS) {
      MapComment m;
      if (!parseTime(v[static_cast<size_t>(cTime)].text, &m.t)) return true;
      m.havePos = havePoint, m.x = x, m.y = y;
      m.text = v[static_cast<size_t>(cText)].text;
      // A comment can open a group itself; readings that follow with the same file and line then
      // join it.
      m.group = group(cFile >= 0 ? v[static_cast<size_t>(cFile)].text : curFile,
                      cLine >= 0 ? v[static_cast<size_t>(cLine)].text : curLine);
      s->c.push_back(m);
    }
    return true;
  }

  bool addLine(const std::vector<GisValue>&, const std::vector<double>&) override {
    lineEnded = true;
    return true;
  }
};

// Reorders v, which must not be empty. An even count takes the mean of the middle two: 4, 1, 3, 2
// gives 2.5.
double median(std::vector<double>& v) {
  const size_t n = v.size();
  std::nth_element(v.begin(), v.begin() + static_cast<long>(n / 2), v.end());
  double m = v[n / 2];
  if (n % 2 == 0) {
    const double lo = *std::max_element(v.begin(), v.begin() + static_cast<long>(n / 2));
    m = (m + lo) / 2;
  }
  return m;
}

}  // namespace

// Collector appends to *s, so it should come in empty. The exporter's normal output goes to
// /dev/null, and 2 is also returned when that can't be opened.
int readSurveys(const std::vector<std::string>& files, const std::string& crs, double maxGap,
                Survey* s, FILE* err) {
  Collector sink(s);
  ExportOptions o;
  o.format = FORMAT_GPKG;
  o.crs = crs.empty() ? "utm" : crs;
  o.maxGap = maxGap;
  o.gis = &sink;
  FILE* devnull = std::fopen("/dev/null", "w");
  if (!devnull) return 2;
  const int rc = exportSurveys(files, o, devnull, err);
  std::fclose(devnull);
  return rc;
}

std::vector<Repeat> findRepeats(Survey* s, const std::string& text) {
  std::vector<Repeat> reps;
  const size_t nc = s->channels.size();
  // Base readings follow a comment with the text until the next comment or
  // line group; the rows come in the file's order, comments by time.
  size_t ci = 0;
  int openGroup = -1;  // the group a base comment opened, -1 none
  std::vector<double> sum(nc), n(nc);
  int count = 0;
  double tsum = 0;
  auto flush = [&]() {
    // Without readings there is no repeat to close, so flush may be called at every boundary.
    if (count == 0) return;
    Repeat r;
    r.t = tsum / count;
    r.readings = count;
    for (size_t c = 0; c < nc; c++) r.mean.push_back(n[c] > 0 ? sum[c] / n[c] : NaN);
    reps.push_back(r);
    std::fill(sum.begin(), sum.end(), 0.0), std::fill(n.begin(), n.end(), 0.0);
    count = 0, tsum = 0;
  };
  for (size_t i = 0; i < s->r.size(); i++) {
    MapReading& r = s->r[i];
    // Comments up to and including the reading's time are taken first. Each one ends the running
    // repeat, so two base comments with readings after both give two repeats.
    while (ci < s->c.size() && s->c[ci].t <= r.t) {
      flush();
      const MapComment& m = s->c[ci++];
      const bool isBase = !text.empty() && m.text.find(text) != std::string::npos;
      openGroup = isBase ? m.group : -1;
    }
    bool base = openGroup >= 0 && r.group == openGroup;
    if (openGroup >= 0 && r.group != openGroup) flush(), openGroup = -1;
    // A line name must equal the text, while a comment need only contain it.
    if (!base && s->lineNames[static_cast<size_t>(r.group)] == text) base = true;
    if (base && i > 0 && count > 0 && s->r[i - 1].group != r.group) flush();
    if (!base) {
      flush();
      continue;
    }
    r.base = true;
    count++;
    tsum += r.t;
    for (size_t c = 0; c < nc; c++) {
      const double v = s->values[i * nc + c];
      if (std::isfinite(v)) sum[c] += v, n[c]++;
    }
  }
  flush();
  // Drift counts from the first repeat that has the channel: means 10, NaN, 12 give drifts 0, NaN,
  // 2.
  for (size_t c = 0; c < nc; c++) {
    double first = NaN;
    for (Repeat& r : reps) {
      if (std::isnan(first) && std::isfinite(r.mean[c])) first = r.mean[c];
      r.drift.push_back(std::isfinite(r.mean[c]) ? r.mean[c] - first : NaN);
    }
  }
  return reps;
}

// Needs the repeats in time order, as it stops at the first one at or after t. With drifts 0 at
// 100 s and 4 at 300 s, t = 150 gives f = 0.25 and a drift of 1.
double driftAt(const std::vector<Repeat>& reps, size_t ch, double t) {
  const Repeat* prev = nullptr;
  for (const Repeat& r : reps) {
    if (!std::isfinite(r.drift[ch])) continue;
    if (r.t >= t) {
      if (!prev) return r.drift[ch];
      const double f = r.t > prev->t ? (t - prev->t) / (r.t - prev->t) : 1.0;
      return prev->drift[ch] + f * (r.drift[ch] - prev->drift[ch]);
    }
    prev = &r;
  }
  return prev ? prev->drift[ch] : 0.0;
}

// The measured values stay as they are, and a NaN stays NaN. Once corrected is filled, best
// returns it, so despike must run afterwards to judge corrected values.
void correctDrift(Survey* s, const std::vector<Repeat>& reps) {
  const size_t nc = s->channels.size();
  s->corrected.resize(s->values.size());
  for (size_t i = 0; i < s->r.size(); i++)
    for (size_t c = 0; c < nc; c++)
      s->corrected[i * nc + c] = s->values[i * nc + c] - driftAt(reps, c, s->r[i].t);
}

// Flags are set but never cleared here, so calls for several channels add up on the same readings.
long despike(Survey* s, size_t ch, int window, double factor) {
  if (window < 3) window = 3;
  const int half = window / 2;
  long flagged = 0;
  size_t i = 0;
  std::vector<size_t> idx;
  std::vector<double> z, med, dev, w;
  while (i < s->r.size()) {
    const int g = s->r[i].group;
    idx.clear();
    // Base readings and missing values are left out, so the window counts usable neighbours, not
    // rows.
    for (; i < s->r.size() && s->r[i].group == g; i++)
      if (!s->r[i].base && std::isfinite(s->best(i, ch))) idx.push_back(i);
    const size_t n = idx.size();
    if (n < 3) continue;
    z.resize(n), med.resize(n), dev.resize(n);
    for (size_t k = 0; k < n; k++) z[k] = s->best(idx[k], ch);
    for (size_t k = 0; k < n; k++) {
      // The window is cut short at the ends of the line: with half = 2, the first reading is
      // compared with itself and the next two.
      const size_t a = k >= static_cast<size_t>(half) ? k - static_cast<size_t>(half) : 0;
      const size_t b = std::min(n, k + static_cast<size_t>(half) + 1);
      w.assign(z.begin() + static_cast<long>(a), z.begin() + static_cast<long>(b));
      med[k] = median(w);
      dev[k] = std::fabs(z[k] - med[k]);
    }
    // median reorders its argument, and dev must keep the order of idx for the test below.
    w = dev;
    const double spread = 1.4826 * median(w);
    for (size_t k = 0; k < n; k++) {
      // For 10, 10, 30, 10, 10 with window 3 and factor 5, the medians are all 10 and the spread
      // is 0. The percentage term keeps the limit at 0.5, and only the 30, departing by 20, is
      // flagged.
      const double limit = std::max(factor * spread, factor * 0.01 * std::fabs(med[k]));
      if (dev[k] > limit && dev[k] > 0) {
        s->r[idx[k]].spike = true;
        flagged++;
      }
    }
  }
  return flagged;
}

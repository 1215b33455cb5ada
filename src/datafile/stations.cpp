// The station of every reading: the live run's count, the replay after
// deleting readings, and the reconstruction from a file's records.
#include "datafile/stations.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/state.h"

namespace {

const int BASE_FIELD = 1;  // 'B' and 'S' records: station in bytes 1..11
const int BASE_WIDTH = 11;
const int INCREMENT_FIELD = 8;  // 'A' record: increment in bytes 8..18
const int INCREMENT_WIDTH = 11;

// Sums along one base are kept every MARK_EVERY stations, so that stepping
// back through a long line costs no more than MARK_EVERY additions.
const long MARK_EVERY = 4096;
float markBase = 0.0f;
float markIncrement = 0.0f;
std::vector<float> marks;  // marks[i]: station of group i * MARK_EVERY + 1

// The live run's base: the station and start tag of the last line group or
// station record written.
float baseStation = 0.0f;
int baseTag = 0;

}  // namespace

void countReading() {
  if (ireading >= numofread) {
    if (startStationTag == 1) currStation += stationInc;
    ireading = 0;
  }
  startStationTag = 1;
}

void setStationBase() {
  baseStation = currStation;
  baseTag = startStationTag;
}

void stationAfter(int count) {
  currStation = baseStation;
  startStationTag = baseTag;
  ireading = 0;
  for (int i = 0; i < count; ++i) {
    ++ireading;
    countReading();
  }
}

// The station of the k-th reading (from 1) since the base: one reading a
// station moves on with each reading but the first after a start; several
// move on after the last of each station.
float stationOfReading(int k) {
  stationAfter(k - 1);
  float st = currStation;
  if (numofread == 1 && (k > 1 || baseTag == 1)) st += stationInc;
  return st;
}

float recordNumber(const char* field, int width) {
  char text[40];
  int n = 0;
  int i = 0;
  while (i < width && field[i] == ' ') ++i;
  if (i < width && (field[i] == '+' || field[i] == '-')) text[n++] = field[i++];
  bool digits = false;
  while (i < width && n < 30 && field[i] >= '0' && field[i] <= '9') {
    text[n++] = field[i++];
    digits = true;
  }
  if (i < width && field[i] == '.') {
    text[n++] = field[i++];
    while (i < width && n < 38 && field[i] >= '0' && field[i] <= '9') {
      text[n++] = field[i++];
      digits = true;
    }
  }
  if (!digits) return 0.0f;
  text[n] = '\0';
  return static_cast<float>(std::strtod(text, nullptr));
}

void stationReset(StationTrack* t) {
  std::memset(t->line, ' ', 8);
  t->line[8] = '\0';
  t->direction = ' ';
  t->base = 0.0f;
  t->increment = 0.0f;
  t->station = 0.0f;
  t->groups = 0;
  t->index = 0;
  t->expect = 0;
}

int stationFeed(StationTrack* t, const char* rec) {
  const char kind = rec[0];
  if (t->expect != 0 && kind == t->expect) {
    if (kind == 'B') {
      t->base = recordNumber(rec + BASE_FIELD, BASE_WIDTH);
      t->station = t->base;
      t->expect = 'A';
    } else if (kind == 'A') {
      t->direction = rec[1];
      t->increment = recordNumber(rec + INCREMENT_FIELD, INCREMENT_WIDTH);
      t->expect = 'Z';
    } else {
      t->expect = 0;
    }
    return 0;
  }
  t->expect = 0;
  switch (kind) {
    case 'L': {
      StationTrack fresh;
      stationReset(&fresh);
      std::memcpy(fresh.line, rec + 1, 8);
      fresh.expect = 'B';
      *t = fresh;
      return 0;
    }
    case 'S':
      t->base = recordNumber(rec + BASE_FIELD, BASE_WIDTH);
      t->station = t->base;
      t->groups = 0;
      t->index = 0;
      return 0;
    case 'T':
      // The first station after a base is the base itself; every later one
      // is the previous plus the increment, as the logger counted.
      t->station = t->groups == 0 ? t->base : t->station + t->increment;
      ++t->groups;
      t->index = 1;
      return 1;
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
      t->index = kind - '0';
      return 1;
    default:
      return 0;
  }
}

float stationOfGroup(float base, float increment, long groups) {
  if (groups <= 1) return base;
  if (marks.empty() || std::memcmp(&markBase, &base, sizeof base) != 0 ||
      std::memcmp(&markIncrement, &increment, sizeof increment) != 0) {
    markBase = base;
    markIncrement = increment;
    marks.assign(1, base);
  }
  // Start from the last mark at or before the group asked for, making the
  // marks on the way that do not exist yet.
  long mark = (groups - 1) / MARK_EVERY;
  if (mark >= static_cast<long>(marks.size())) mark = static_cast<long>(marks.size()) - 1;
  float s = marks[static_cast<size_t>(mark)];
  for (long g = mark * MARK_EVERY + 1; g < groups; ++g) {
    s += increment;
    if (g % MARK_EVERY == 0 && g / MARK_EVERY == static_cast<long>(marks.size()))
      marks.push_back(s);
  }
  return s;
}

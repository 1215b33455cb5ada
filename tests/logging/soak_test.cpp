// A whole working day on virtual time: an Auto run at ten readings a second
// with a GPS receiver sending GGA and GSA each second, recording for twelve
// hours.  The instrument's and receiver's input is scripted an hour at a
// time, so the test's own memory stays that of one hour.  What comes out
// must be exact: every reading of the day, a GPS block for every GGA, the
// reading times on the 0.1 s grid from the first to the last, the station
// count, and the heap the logger holds flat after the first hour.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "logging/logging.h"
#include "serial/gps.h"
#include "shell/program.h"
#include "support/logger_machine.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapMeasurable = false;  // the sanitizer's allocator keeps freed blocks
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapMeasurable = false;
#else
constexpr bool kHeapMeasurable = true;
#endif
#else
constexpr bool kHeapMeasurable = true;
#endif

constexpr int64_t kHourMs = 3600LL * 1000;
constexpr int kHours = 12;
constexpr int64_t kStartMs = 1000;  // Enter: recording starts
constexpr int64_t kEndMs = kStartMs + kHours * kHourMs;

const char kGga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const char kGsa[] = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";

// Input from `from` to `to`: an instrument line every 100 ms at 30 past,
// GGA at 550 past each second and GSA 60 ms after it.
void feed(LoggerMachine& m, int64_t from, int64_t to) {
  for (int64_t t = from + 30; t < to; t += 100) m.port(0).bytesAt(t, "T4-0123\r\n");
  for (int64_t t = from + 550; t < to; t += 1000) {
    m.port(1).bytesAt(t, kGga);
    m.port(1).bytesAt(t + 60, kGsa);
  }
}

size_t heapInUse() { return mallinfo2().uordblks; }

// Hundredths of a second since midnight of a record's HHMMSShh.
long hundredths(const std::string& rec) {
  const std::string t = rec.substr(13, 8);
  for (char c : t)
    if (c < '0' || c > '9') return -1;
  return std::stol(t.substr(0, 2)) * 360000 + std::stol(t.substr(2, 2)) * 6000 +
         std::stol(t.substr(4, 2)) * 100 + std::stol(t.substr(6, 2));
}

TEST(Soak, TwelveHoursOfAutoWithGpsAreExactAndFlat) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "SOAK.R40");
  resetGpsReader();
  instrumentMode = instrumentModeSav = 0;
  timeInc = 0.1f;
  stationInc = 1.0f;
  stategps = 1;
  portTypeGps = 1;

  std::vector<size_t> heap;  // at the end of each hour
  feed(m, 0, kHourMs);
  m.keysAt(kStartMs, {enter});
  for (int h = 1; h <= kHours; ++h) {
    // Each hour, a little before the input in hand runs out, the next.
    m.callAt(h * kHourMs - 60000, [&m, &heap, h] {
      heap.push_back(heapInUse());
      feed(m, h * kHourMs, (h + 1) * kHourMs);
    });
  }
  m.keysAt(kEndMs, {'p'});
  m.keysAt(kEndMs + 500, {f5});
  m.keysAt(kEndMs + 700, {'y'});
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    FAIL() << "busy loop: " << b.where;
  } catch (const ScriptExhausted&) {
    FAIL() << "the run was still going at " << m.now() << " ms";
  }

  const std::string file = m.readFile("SOAK.R40");
  ASSERT_EQ(file.size() % 22, 0u);
  long readings = 0, gpsBlocks = 0, others = 0, last = -1, gaps = 0;
  for (size_t i = 0; i < file.size(); i += 22) {
    const std::string rec = file.substr(i, 21);
    ASSERT_EQ(file[i + 21], '\n') << "record " << i / 22;
    if (rec[0] == 'T') {
      const long t = hundredths(rec);
      ASSERT_GE(t, 0) << "record " << i / 22 << ": " << rec;
      // The first reading is the line after the one the stand-by's interval
      // ended with at Enter, read by the evaluation at the time it came;
      // from there on, every line.
      if (last < 0) {
        EXPECT_EQ(t, 10 * 360000L + 113) << "the first reading, " << rec;
      }
      if (last >= 0 && t - last != 10) {
        ++gaps;
        if (gaps < 5) ADD_FAILURE() << "reading " << readings << " at " << rec.substr(13, 8)
                                    << ", " << (t - last) << " hundredths after the one before";
      }
      last = t;
      ++readings;
    } else if (rec[0] == '!') {
      ++gpsBlocks;
    } else if (rec[0] != '@' && rec[0] != '#') {
      ++others;
    }
  }
  // Recording from 1.13 s to the pause: one reading every 0.1 s, none
  // missed, none twice.
  const long expectReadings = kHours * 36000L - 1;
  EXPECT_EQ(readings, expectReadings);
  EXPECT_EQ(gaps, 0);
  // A GPS block for every GGA received while recording.
  EXPECT_EQ(gpsBlocks, kHours * 3600L);
  EXPECT_EQ(recordgps, kHours * 3600L);
  EXPECT_EQ(others, 6) << "the identifier, header and line group records";
  // The station moved on by exactly one a reading, from 0 at the first.
  EXPECT_EQ(static_cast<long>(currStation), expectReadings - 1);

  ASSERT_EQ(heap.size(), static_cast<size_t>(kHours));
  if (kHeapMeasurable) {
    // The test holds one hour of scripted input at each sample; the
    // logger's own use must not grow with the hours behind it.
    for (int h = 1; h < kHours; ++h)
      EXPECT_LE(heap[h], heap[0] + 64 * 1024) << "heap at hour " << h + 1 << " against hour 1";
  }
  if (getenv("PRINT_SOAK"))
    for (size_t h = 0; h < heap.size(); ++h) std::printf("hour %zu: heap %zu\n", h + 1, heap[h]);
}

}  // namespace

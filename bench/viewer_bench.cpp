// The data file viewer on a 100 MB survey file (lines of 1000 readings,
// each line with a station record half-way and a comment every 100
// readings): opening it (until the first reading is on screen, with the
// file in the page cache and with it evicted) and each NextStn, PrevStn,
// NextL and PrevL key, in the middle of the file.  Real time, measured
// between the moments the viewer waits for the next key.
//
//   build/bench/viewer_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/viewer.h"
#include "shell/program.h"
#include "support/datafiles.h"
#include "support/logger_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

const long kTarget = 100L * 1000 * 1000;
const int kReadings = 1000;

// The big file, once per run: one line written with the record writers,
// copied until the file holds 100 MB.
std::string bigFile() {
  static std::string path;
  if (!path.empty()) return path;
  std::string header, line;
  {
    LoggerMachine m("KV40pro");
    {
      SurveyFile f("L.R40");
      for (int i = 0; i < kReadings; ++i) {
        if (i == kReadings / 2) f.station(5000);
        if (i % 100 == 50) f.comment("EVERY 100");
        f.reading("T4-0123");
      }
    }
    const std::string all = m.readFile("L.R40");
    header = all.substr(0, 2 * 22);
    line = all.substr(2 * 22);
  }
  char dir[] = "/tmp/viewer-bench-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  path = std::string(dir) + "/BIG.R40";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  long size = static_cast<long>(header.size());
  std::fwrite(header.data(), 1, header.size(), f);
  while (size + static_cast<long>(line.size()) <= kTarget) {
    std::fwrite(line.data(), 1, line.size(), f);
    size += static_cast<long>(line.size());
  }
  if (std::fclose(f) != 0) std::abort();
  std::atexit([] {
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
  });
  return path;
}

// Evicts the file from the page cache, so that opening reads the disk.
void evict(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

void BM_Open(benchmark::State& state, bool cold) {
  const std::string path = bigFile();
  for (auto _ : state) {
    LoggerMachine m("KV40pro");
    m.busyLimit = INT_MAX;
    Pro4000_AutoPanOff();
    if (cold) evict(path);
    Clock::time_point shown;
    m.snapshot([&] { shown = Clock::now(); });
    m.keys({f2});
    const Clock::time_point start = Clock::now();
    viewfile(path.c_str());
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
  }
  state.counters["file_MB"] = static_cast<double>(kTarget) / 1e6;
}

// Goes to the middle of the file with NextL (not timed), then times each of
// the keys.
void BM_Key(benchmark::State& state, Key key, int before) {
  const std::string path = bigFile();
  const int presses = static_cast<int>(state.max_iterations);
  LoggerMachine m("KV40pro");
  m.busyLimit = INT_MAX;
  Pro4000_AutoPanOff();
  std::vector<Clock::time_point> at;
  for (int i = 0; i < 2000; ++i) m.keys({down});
  for (int i = 0; i < before; ++i) m.keys({right});
  m.snapshot([&] { at.push_back(Clock::now()); });
  for (int i = 0; i < presses; ++i) {
    m.keys({key});
    m.snapshot([&] { at.push_back(Clock::now()); });
  }
  m.keys({f2});
  viewfile(path.c_str());
  double worst = 0;
  int i = 0;
  for (auto _ : state) {
    const double s = std::chrono::duration<double>(at[i + 1] - at[i]).count();
    if (s > worst) worst = s;
    state.SetIterationTime(s);
    ++i;
  }
  state.counters["worst_ms"] = worst * 1e3;
}

BENCHMARK_CAPTURE(BM_Open, cached, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Open, evicted, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
// NextStn over 200 readings (a station record and comments among them).
BENCHMARK_CAPTURE(BM_Key, NextStn, right, 400)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
// PrevStn back over 200, the station record (replayed from the line's
// start) among them.
BENCHMARK_CAPTURE(BM_Key, PrevStn, left, 600)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Key, NextL, down, 600)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Key, PrevL, up, 600)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

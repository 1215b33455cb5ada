// What one reading costs the logging loop in the data file: decoding the
// coded reading, assembling its record and appending it (with the reopen
// after every 101 records).  The sync to the disk runs once a second, not
// per reading; its own cost is measured apart.
//
//   build/bench/datafile_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/state.h"
#include "datafile/datafile.h"
#include "datafile/decode.h"
#include "platform/fake/fake_machine.h"
#include "serial/protocol.h"

namespace {

// The fake machine gives a temporary directory on the real disk and a clock
// that stands still, so no once-a-second sync falls into the timed loop; the
// reopen after every 101 records still syncs.  With onTmpfs the file lives
// in /dev/shm, where a sync costs nothing: the figure without fdatasync.
struct Run {
  explicit Run(const char* variant, bool onTmpfs = false) {
    m.busyLimit = INT_MAX;
    if (onTmpfs) {
      char tmpl[] = "/dev/shm/datafile-bench-XXXXXX";
      if (mkdtemp(tmpl) && chdir(tmpl) == 0) shm = tmpl;
    }
    applyVariant(*findVariant(variant));
    resetState();
    std::strcpy(datafile, "BENCH.R40");
    openDataFile();
  }
  ~Run() {
    closeDataFile();
    if (!shm.empty()) {
      std::remove((shm + "/BENCH.R40").c_str());
      if (chdir(m.dir().c_str()) == 0) rmdir(shm.c_str());
    }
  }
  FakeMachine m;
  std::string shm;
};

const dostime kTime = {42, 10, 30, 15};

void BM_Decode(benchmark::State& state, const char* variant, const char* reading) {
  Run run(variant);
  float cht, chb;
  char dip, mkr;
  int gain, compcurr = 0;
  for (auto _ : state) {
    conv20old(reading, &cht, &chb, &dip, &gain, &mkr, &compcurr);
    benchmark::DoNotOptimize(cht);
    benchmark::DoNotOptimize(civh);
  }
}

// One reading as the logging loop handles it: decode, record, append, and
// the loop's datafileTick.
void BM_DecodeAndAppend(benchmark::State& state, const char* variant, const char* reading,
                        bool onTmpfs) {
  Run run(variant, onTmpfs);
  if (onTmpfs && run.shm.empty()) state.SkipWithError("no /dev/shm");
  float cht, chb;
  char dip, mkr;
  int gain, compcurr = 0;
  char rec[DLUG + 1];
  int kind = 0;
  for (auto _ : state) {
    conv20old(reading, &cht, &chb, &dip, &gain, &mkr, &compcurr);
    makeReadingRecord(rec, reading, kind = kind % 6 + 1, &kTime);
    if (appendRecord(rec) != 0 || datafileTick() != 0) state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// The whole chain of one Auto reading after its line arrived: the
// evaluate step's validity and trigger rules, decode, record, append, and
// the loop's datafileTick.
void BM_EvaluateDecodeAppend(benchmark::State& state, const char* variant, const char* reading,
                             bool onTmpfs) {
  Run run(variant, onTmpfs);
  if (onTmpfs && run.shm.empty()) state.SkipWithError("no /dev/shm");
  instrumentMode = 0;
  resetReceive();
  float cht, chb;
  char dip, mkr;
  int gain, compcurr = 0;
  char rec[DLUG + 1];
  int kind = 0;
  const size_t len = std::strlen(reading);
  for (auto _ : state) {
    setReceivedLine(reading, static_cast<int>(len));
    Reading r;
    if (evaluateStep(&r) != LINK_READING) state.SkipWithError("reading not valid");
    conv20old(r.text, &cht, &chb, &dip, &gain, &mkr, &compcurr);
    makeReadingRecord(rec, r.text, kind = kind % 6 + 1, &kTime);
    if (appendRecord(rec) != 0 || datafileTick() != 0) state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// One record and an fdatasync: what the once-a-second sync costs on this
// disk (the temporary directory's).
void BM_AppendAndSync(benchmark::State& state) {
  Run run("KV40pro");
  char rec[DLUG + 1];
  makeReadingRecord(rec, "T4-0123", 1, &kTime);
  for (auto _ : state) {
    appendRecord(rec);
    if (dosfsync(fileptr) != 0) state.SkipWithError("sync failed");
  }
}

BENCHMARK_CAPTURE(BM_Decode, KV40, "KV40pro", "T4-0123");
BENCHMARK_CAPTURE(BM_Decode, KV20, "KV20pro", "T\x64-0400-0200");
BENCHMARK_CAPTURE(BM_DecodeAndAppend, KV40_disk, "KV40pro", "T4-0123", false);
BENCHMARK_CAPTURE(BM_DecodeAndAppend, KV20_disk, "KV20pro", "T\x64-0400-0200", false);
BENCHMARK_CAPTURE(BM_DecodeAndAppend, KV40_tmpfs, "KV40pro", "T4-0123", true);
BENCHMARK_CAPTURE(BM_DecodeAndAppend, KV20_tmpfs, "KV20pro", "T\x64-0400-0200", true);
BENCHMARK_CAPTURE(BM_EvaluateDecodeAppend, KV40_tmpfs, "KV40pro", "T4-0123", true);
BENCHMARK_CAPTURE(BM_EvaluateDecodeAppend, KV20_tmpfs, "KV20pro", "T\x64-0400-0200", true);
BENCHMARK(BM_AppendAndSync)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();

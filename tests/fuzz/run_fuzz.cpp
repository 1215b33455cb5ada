#include "fuzz/run_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int64_t scheduleArrivals(FakePort& port, const uint8_t* data, size_t size, int64_t firstMs) {
  int64_t t = firstMs;
  size_t i = 0;
  while (i + 2 <= size) {
    t += data[i] & 63;
    size_t n = data[i + 1] % 24 + 1;
    i += 2;
    if (n > size - i) n = size - i;
    if (n == 0) break;
    port.bytesAt(t, std::string(reinterpret_cast<const char*>(data + i), n));
    i += n;
  }
  return t;
}

namespace {

[[noreturn]] void finding(const char* what, size_t record, const std::string& file) {
  std::fprintf(stderr, "finding: %s at record %zu of %zu bytes\n", what, record, file.size());
  for (size_t i = 0; i + 22 <= file.size(); i += 22)
    std::fprintf(stderr, "  %3zu %.21s\n", i / 22, file.c_str() + i);
  std::abort();
}

}  // namespace

void checkRecords(const std::string& file) {
  if (file.size() % 22 != 0) finding("a partial record", file.size() / 22, file);
  bool inBlock = false;
  for (size_t i = 0; i < file.size(); i += 22) {
    const char* r = file.data() + i;
    if (r[21] != '\n') finding("a record without its line feed", i / 22, file);
    if (std::memchr(r, '\n', 21) != nullptr) finding("a line feed inside a record", i / 22, file);
    const char k = r[0];
    if (k == '@') {
      if (inBlock) finding("a GPS block inside a GPS block", i / 22, file);
      inBlock = true;
    } else if (k == '#') {
      inBlock = true;  // a sentence shorter than one piece starts with its tail
    } else if (k == '!') {
      if (!inBlock) finding("a GPS block end without its start", i / 22, file);
      inBlock = false;
    } else if (inBlock) {
      finding("a record inside an open GPS block", i / 22, file);
    }
  }
}

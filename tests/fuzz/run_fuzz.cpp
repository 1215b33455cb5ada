#include "fuzz/run_fuzz.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/families.h"
#include "core/state.h"
#include "datafile/decode.h"
#include "fuzz/viewer_fuzz.h"
#include "logging/logging.h"
#include "serial/gps.h"
#include "shell/program.h"
#include "support/logger_machine.h"

int64_t scheduleArrivals(FakePort& port, const uint8_t* data, size_t size, int64_t firstMs,
                         std::string* wire) {
  int64_t t = firstMs;
  size_t i = 0;
  while (i + 2 <= size) {
    t += data[i] & 63;
    size_t n = data[i + 1] % 24 + 1;
    i += 2;
    if (n > size - i) n = size - i;
    if (n == 0) break;
    const std::string bytes(reinterpret_cast<const char*>(data + i), n);
    port.bytesAt(t, bytes);
    if (wire != nullptr) *wire += bytes;
    i += n;
  }
  return t;
}

namespace {

std::string finding(const char* what, size_t record, const std::string& file) {
  char head[128];
  std::snprintf(head, sizeof head, "%s at record %zu of %zu bytes\n", what, record, file.size());
  std::string out = head;
  // Dumps whole 22-byte records without their line feed; a partial tail shows only in the byte
  // count above.
  for (size_t i = 0; i + 22 <= file.size(); i += 22) {
    char number[32];
    std::snprintf(number, sizeof number, "  %3zu ", i / 22);
    out += number + file.substr(i, 21) + "\n";
  }
  return out;
}

}  // namespace

// The size test comes first so that r[21] stays within the file. The first byte drives the block
// state: @ # ! passes, and so does # !, but a lone ! or a second @ before the ! is a finding. An
// empty file passes.
std::string checkRecords(const std::string& file) {
  if (file.size() % 22 != 0) return finding("a partial record", file.size() / 22, file);
  bool inBlock = false;
  for (size_t i = 0; i < file.size(); i += 22) {
    const char* r = file.data() + i;
    if (r[21] != '\n') return finding("a record without its line feed", i / 22, file);
    if (std::memchr(r, '\n', 21) != nullptr) return finding("a line feed inside a record", i / 22, file);
    const char k = r[0];
    if (k == '@') {
      if (inBlock) return finding("a GPS block inside a GPS block", i / 22, file);
      inBlock = true;
    } else if (k == '#') {
      inBlock = true;  // a sentence shorter than one piece starts with its tail
    } else if (k == '!') {
      if (!inBlock) return finding("a GPS block end without its start", i / 22, file);
      inBlock = false;
    } else if (inBlock) {
      return finding("a record inside an open GPS block", i / 22, file);
    }
  }
  return "";
}

std::string checkReadingsSent(const std::string& file, const std::string& wire, int n) {
  std::set<std::string> sent;  // characters 1..n-1 of every whole line of n from a "T"
  size_t start = 0;
  for (size_t i = 0; i <= wire.size(); ++i) {
    if (i < wire.size() && wire[i] != '\r' && wire[i] != '\n' && wire[i] != '\0') continue;
    if (i - start == static_cast<size_t>(n) && wire[start] == 'T')
      sent.insert(wire.substr(start + 1, static_cast<size_t>(n - 1)));
    start = i + 1;
  }
  bool first = true;
  for (size_t i = 0; i + 22 <= file.size(); i += 22) {
    const char k = file[i];
    if (k != 'T' && (k < '0' || k > '9')) continue;
    if (first) {
      first = false;
      continue;
    }
    if (sent.count(file.substr(i + 1, static_cast<size_t>(n - 1))) == 0)
      return finding("a reading that was never sent as a whole line", i / 22, file);
  }
  return "";
}

namespace {

// Runs the prepared run to its end; "" or the finding.
std::string runToEnd(LoggerMachine& m) {
  try {
    logging(-1);
  } catch (const BusyLoop& b) {
    return "busy loop in " + b.where + " at " + std::to_string(m.now()) + " ms\n" + m.dump();
  } catch (const ScriptExhausted&) {
    // the run ended another way (NO CONNECTION) and keys were left over
  }
  return "";
}

// Callers pass an end at least 300 ms after the last fuzzed arrival, so those bytes are due before
// the closing keys.
void endRun(LoggerMachine& m, int64_t end) {
  m.keysAt(end, {'p'});
  m.keysAt(end + 500, {f5});
  m.keysAt(end + 700, {'y'});
}

}  // namespace

std::string lineInput(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  const int variant = data[0] & 7;
  const int mode = (data[0] >> 3) % 3;  // Auto, Manual, Manual averaging 3
  LoggerMachine m(kFuzzVariants[variant]);
  Pro4000_AutoPanOff();

  // The coded reading the input starts with, decoded for the run's family.
  char coded[16] = {0};
  std::memcpy(coded, data + 1, size - 1 < 12 ? size - 1 : 12);
  float cht = 0, chb = 0;
  char dip = 0, mkr = 0;
  int gain = 0, comp = 0;
  conv20old(coded, &cht, &chb, &dip, &gain, &mkr, &comp);

  std::strcpy(datafile, kFuzzFileName[variant]);
  resetGpsReader();
  instrumentMode = instrumentModeSav = mode == 0 ? 0 : 2;
  sampperread = mode == 2 ? 3 : 1;
  timeInc = 0.1f;
  std::string wire;
  int64_t last = scheduleArrivals(m.port(0), data + 1, size - 1, 900, &wire);
  // Then the same bytes again and again, all at once while recording: more
  // than the receive buffer takes, so that it overflows in their middle.
  // A moment later, when the buffer has room again, the flood's end once
  // more, from a little after where the buffer filled (the input's last
  // byte says how far): the two sides of the hole a full buffer leaves.
  if (!wire.empty()) {
    const std::string once = wire;
    std::string flood;
    while (flood.size() < 1300) flood += once;
    last = (last > 1200 ? last : 1200) + 40;
    m.port(0).bytesAt(last, flood);
    const std::string after = flood.substr(1024 + data[size - 1] % 32);
    last += 60;
    m.port(0).bytesAt(last, after);
    wire += flood + after;
  }
  m.keysAt(1000, {enter});
  endRun(m, (last > 1500 ? last : 1500) + 300);
  std::string found = runToEnd(m);
  const std::string file = m.readFile(kFuzzFileName[variant]);
  if (found.empty()) found = checkRecords(file);
  // An average is no line as sent.
  if (found.empty() && mode != 2) found = checkReadingsSent(file, wire, dlugstring());
  return found;
}

namespace {

// The GPS blocks of a file that checkRecords passed: each must hold a whole
// GGA sentence (checksum right, printable, at most 80 characters before the
// line end), no second of the time records more than 20 of them, and the
// run's count must be theirs.  "" or what is wrong.
std::string checkGpsBlocks(const std::string& file) {
  std::map<std::string, int> perSecond;
  std::string text;
  int blocks = 0;
  for (size_t i = 0; i + 22 <= file.size(); i += 22) {
    const char k = file[i];
    if (k == '@' || k == '#') {
      if (k == '@') text.clear();
      text += file.substr(i + 1, 20);
      continue;
    }
    if (k != '!') continue;
    ++blocks;
    if (++perSecond[file.substr(i + 13, 6)] > 20)
      return finding("more than 20 GPS blocks in one second", i / 22, file);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const size_t n = text.size();
    bool whole = n >= 10 && n <= 80 && text[0] == '$' && text.compare(3, 4, "GGA,") == 0 &&
                 text[n - 3] == '*';
    unsigned sum = 0;
    for (size_t j = 1; whole && j < n - 3; ++j) {
      const unsigned char c = static_cast<unsigned char>(text[j]);
      whole = c >= 0x20 && c <= 0x7E && c != '*';
      sum ^= c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    if (whole && (std::toupper(static_cast<unsigned char>(text[n - 2])) != hex[0] ||
                  std::toupper(static_cast<unsigned char>(text[n - 1])) != hex[1]))
      whole = false;
    if (!whole) return finding(("a GPS block that is no whole GGA: " + text).c_str(), i / 22, file);
    text.clear();  // a sentence shorter than a piece starts with '#'
  }
  if (blocks != recordgps)
    return finding(("GPS blocks in the file and the run's count differ: " + std::to_string(blocks) +
                    " and " + std::to_string(recordgps))
                       .c_str(),
                   0, file);
  return "";
}

}  // namespace

std::string nmeaInput(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  const bool manual = data[0] & 1;
  const bool allegro = data[0] & 2;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (int col = 1; col <= 16; ++col) {
    char result[13];
    std::memset(result, 'x', sizeof result);
    result[0] = '\0';
    getgpscolumn(text.c_str(), col, ',', result, sizeof result);
    if (std::memchr(result, '\0', sizeof result) == nullptr)
      return "getgpscolumn left its result unterminated";
  }

  LoggerMachine m(allegro ? "KV40alg" : "KV40pro");
  Pro4000_AutoPanOff();
  std::strcpy(datafile, "F.R40");
  resetGpsReader();
  instrumentMode = instrumentModeSav = manual ? 2 : 0;
  timeInc = 0.1f;
  stategps = 1;
  portTypeGps = 1;
  const int64_t last = scheduleArrivals(m.port(1), data + 1, size - 1, 500);
  const int64_t end = (last > 2000 ? last : 2000) + 300;
  // Valid lines all along; in Manual a press every 0.4 s.
  for (int64_t t = 30, i = 0; t < end + 1000; t += 100, ++i)
    m.port(0).bytesAt(t, manual && i % 4 == 0 ? "Tt-0123\r\n" : "T4-0123\r\n");
  m.keysAt(1000, {enter});
  endRun(m, end);
  std::string found = runToEnd(m);
  if (found.empty()) found = checkRecords(m.readFile("F.R40"));
  if (found.empty()) found = checkGpsBlocks(m.readFile("F.R40"));
  return found;
}

// Writes the seed corpora of the line, NMEA, settings and parsers fuzz
// targets into DIR/line, DIR/nmea, DIR/settings and DIR/parsers: reading
// lines of every family and GPS sentences as the simulators make them,
// settings files as the logger's own writers write them, and the upload's
// and exporter's inputs as the two ends send them.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/families.h"
#include "core/setups.h"
#include "core/state.h"
#include "fuzz/viewer_fuzz.h"
#include "instrument_lines.h"
#include "nmea.h"
#include "setup/settings.h"
#include "support/logger_machine.h"

namespace {

std::string dir;
int written = 0;

void put(const std::string& sub, const std::string& bytes) {
  const std::string d = dir + "/" + sub;
  ::mkdir(d.c_str(), 0755);
  char name[32];
  std::snprintf(name, sizeof name, "/seed%04d", written++);
  FILE* f = std::fopen((d + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Arrivals as the targets cut them: [gap][length - 1][bytes], at most 24.
std::string arrivals(const std::string& stream, int gap, size_t piece) {
  std::string out;
  for (size_t i = 0; i < stream.size(); i += piece) {
    const std::string part = stream.substr(i, piece);
    out += static_cast<char>(gap);
    out += static_cast<char>(part.size() - 1);
    out += part;
  }
  return out;
}

const sim::Family kSimFamily[8] = {sim::Family::KV40,  sim::Family::KV40,  sim::Family::KV20,
                                   sim::Family::KV50B, sim::Family::KV50D, sim::Family::KV50,
                                   sim::Family::KV70,  sim::Family::FLO20};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  dir = argv[1];
  ::mkdir(dir.c_str(), 0755);
  // The fake machines below work in folders of their own.
  if (char* abs = ::realpath(dir.c_str(), nullptr)) {
    dir = abs;
    std::free(abs);
  }

  // Reading lines: each family, each mode, whole and cut small.
  for (int v = 0; v < 8; ++v) {
    sim::InstrumentState s;
    s.family = kSimFamily[v];
    s.jd = v == 5;
    s.ch1 = 25.5;
    s.ch2 = 3.25;
    std::string stream;
    for (int i = 0; i < 8; ++i) {
      s.button = i % 3 == 1;
      stream += sim::codedReading(s) + "\r\n";
    }
    stream += "T\x01\r\nXYZ\r\n";
    for (int mode = 0; mode < 3; ++mode) {
      const std::string head(1, static_cast<char>(v | mode << 3));
      put("line", head + arrivals(stream, 50, 24));
      put("line", head + arrivals(stream, 7, 3));
    }
  }

  // GPS sentences: fix, no fix, a bad checksum, a sentence without its end.
  sim::GpsFix fix;
  std::string nmea;
  for (int i = 0; i < 4; ++i) {
    fix.second = i;
    fix.quality = i == 2 ? 0 : 1;
    nmea += sim::nmeaSentence(sim::ggaBody(fix)) + "\r\n" + sim::nmeaSentence(sim::gsaBody(fix)) +
            "\r\n";
  }
  nmea += "$GPGGA,1,2,3*00\r\n$GPGSA,A,3";
  for (int head = 0; head < 4; ++head) {
    put("nmea", std::string(1, static_cast<char>(head)) + arrivals(nmea, 63, 24));
    put("nmea", std::string(1, static_cast<char>(head)) + arrivals(nmea, 20, 5));
  }
  // A flood of whole sentences (more than a second's blocks), and
  // what is not whole: a wrong checksum, none, GGA inside junk, overlong,
  // a '$' whose end never comes.
  std::string flood;
  for (int i = 0; i < 30; ++i) flood += sim::nmeaSentence(sim::ggaBody(fix)) + "\r\n";
  std::string broken = sim::nmeaSentence(sim::ggaBody(fix));
  broken.back() = broken.back() == '0' ? '1' : '0';
  broken += "\r\n$GPGGA,1,2,3,4,5,1,08\r\n\x55$\xfeGGA,1,08,\xaa\r\n$GPGGA," +
            std::string(90, '9') + "*00\r\n" + sim::nmeaSentence(sim::ggaBody(fix)) + "\r\n$GPGGA,";
  // Line ends alone until the run records (the target presses Enter at
  // 1 s; its arrivals begin at 0.5 s).
  const std::string wait = arrivals(std::string(9, '\n'), 63, 1);
  for (int head = 0; head < 2; ++head) {
    put("nmea", std::string(1, static_cast<char>(head)) + wait + arrivals(flood, 8, 24));
    put("nmea", std::string(1, static_cast<char>(head)) + wait + arrivals(broken, 5, 24));
  }
  put("parsers", "\x03" + sim::nmeaSentence(sim::ggaBody(fix)));
  fix.lat = -33.9;
  fix.lon = -151.2;
  put("parsers", "\x03" + sim::nmeaSentence(sim::ggaBody(fix)));

  // Settings files as the logger writes them: every variant's logger
  // settings and its built-in survey setups.
  for (int v = 0; v < 8; ++v) {
    LoggerMachine m(kFuzzVariants[v]);
    inifile(1);
    put("settings", std::string(1, static_cast<char>(v << 1)) + m.readFile(settingsFileName()));
    for (int n = 0; n <= 10; n += 5) {
      initvalues(n);
      instrumentModeSav = instrumentMode;
      readsurvey(0, 1);
      put("settings", std::string(1, static_cast<char>(v << 1 | 1)) +
                          m.readFile(std::string("SUR") + familyCode() + "0.INI"));
    }
  }

  // The upload: the PC's choices, the logger's list lines, typed choices.
  for (const char* sel : {"1+", "0000003+", "-2+", "12345678+", "1-2+"})
    put("parsers", std::string("\x00", 1) + sel);
  for (const char* line : {"031510A.R40        1234", "A.R40                 40",
                           "ABCDEFGH.R40 123456789", "../x             1"})
    put("parsers", std::string("\x01") + line);
  for (const char* choice : {"a", "1 3-5,7", "2", "0", "9-3"})
    put("parsers", std::string("\x02\x0a") + choice);
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}

// libFuzzer target: the small parsers at the two ends of the upload cable
// and of the exporter: the logger's reading of the PC's file choice, the
// PC end's list lines, name check and typed choice, and the exporter's GGA
// parser.  Each result is checked against what it promises.  A crash, a
// sanitizer report or a broken promise is a finding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gga.h"
#include "protocol.h"
#include "transfer/upload.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      // The logger: bytes from the PC up to its "+".
      SelectionText t;
      for (unsigned char c : text) {
        if (c == '+') break;
        selectionByte(&t, c);
      }
      if (t.len > 7 || t.text[t.len] != '\0') finding("selection text overran");
      const long n = selectionNumber(t);
      if (n != 0 && (t.tooLong || t.len == 0)) finding("a number from a refused selection");
      if (n > 9999999 || n < -999999) finding("a selection beyond seven characters");
      break;
    }
    case 1: {
      recv::ListedFile f;
      if (recv::parseListLine(text, &f)) {
        if (f.size < 0) finding("a listed file of negative size");
        if (f.name.empty() || f.name.find(' ') != std::string::npos)
          finding("a listed name empty or with a space");
      }
      if (recv::safeName(text)) {
        if (text.empty() || text == "." || text == ".." || text[0] == '.')
          finding("an unsafe name passed");
        for (unsigned char c : text)
          if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) finding("an unsafe name passed");
        if (recv::shownName(text) != text) finding("a safe name that is shown otherwise");
      }
      // What reaches the terminal: no control character, C1 control or
      // direction override in any encoding the terminal may read.
      const std::string shown = recv::shownName(text);
      for (unsigned char c : shown)
        if (c < 0x20 || c == 0x7F) finding("a control character shown raw");
      for (size_t i = 0; i + 1 < shown.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(shown[i]);
        const unsigned char b = static_cast<unsigned char>(shown[i + 1]);
        if (a == 0xC2 && b >= 0x80 && b <= 0x9F) finding("a C1 control shown raw");
        if (a == 0xE2 && i + 2 < shown.size()) {
          const unsigned char c = static_cast<unsigned char>(shown[i + 2]);
          if ((b == 0x80 && c >= 0xAA && c <= 0xAE) || (b == 0x81 && c >= 0xA6 && c <= 0xA9))
            finding("a direction override shown raw");
        }
        // A lone 0x9B (CSI to an 8-bit terminal) only inside a sequence.
        if (b == 0x9B && a < 0x80) finding("a lone C1 byte shown raw");
      }
      if (!shown.empty() && static_cast<unsigned char>(shown[0]) >= 0x80 &&
          static_cast<unsigned char>(shown[0]) <= 0xBF)
        finding("a lone continuation byte shown raw");
      break;
    }
    case 2: {
      const size_t count = size > 1 ? data[1] % 200 : 0;
      std::vector<size_t> picks;
      std::string why;
      if (recv::parseChoice(text.substr(text.empty() ? 0 : 1), count, &picks, &why)) {
        if (picks.empty()) finding("a choice that picks nothing");
        for (size_t p : picks)
          if (p < 1 || p > count) finding("a pick outside the list");
      } else if (why.empty()) {
        finding("a refused choice without a reason");
      }
      break;
    }
    default: {
      GgaFix fix{};
      if (parseGga(text.data(), text.size(), &fix) == GGA_OK) {
        if (!(std::fabs(fix.lat) <= 90.0) || !(std::fabs(fix.lon) <= 180.0))
          finding("a fix outside the globe");
        if (fix.quality <= 0) finding("a fix without fix quality");
        if (fix.haveAlt && !std::isfinite(fix.alt)) finding("an altitude that is not finite");
        if (fix.haveHdop && !std::isfinite(fix.hdop)) finding("an HDOP that is not finite");
      }
      break;
    }
  }
  return 0;
}

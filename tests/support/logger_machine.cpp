/*
 * Sets up the fake machine for one variant, translates frame positions to screen cells and prints
 * settings records. The constructor sizes the screen from the variant, then applies the variant
 * and resets the shared state. The frame reads use rowmove and colmove as they stand at the call,
 * so they follow a frame that has moved.
 */
#include "support/logger_machine.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/state.h"
#include "platform/console.h"
#include "shell/program.h"

namespace {

// Throws on an unknown name, before the base machine is built, since the base initializer calls
// this. A null name is printed as (null).
const Variant& variantNamed(const char* name) {
  const Variant* v = findVariant(name);
  if (!v)
    throw std::invalid_argument(std::string("LoggerMachine: unknown variant ") +
                                (name ? name : "(null)"));
  return *v;
}

}  // namespace

LoggerMachine::LoggerMachine(const char* variant)
    : FakeMachine(variantNamed(variant).allegro ? 40 : 24,
                  variantNamed(variant).allegro ? 25 : 16) {
  applyVariant(variantNamed(variant));
  resetState();
}

std::string LoggerMachine::frameText(int row, int col, int len) const {
  return cellText(row - 1 + rowmove, col - 1 + colmove, len);
}

int LoggerMachine::frameAttr(int row, int col) const {
  return cellAttr(row - 1 + rowmove, col - 1 + colmove);
}

// Cells off the screen give false instead of being read. With colmove 0 on a 24-column screen, col
// 5 and len 21 reach cell 24, one past the last.
bool LoggerMachine::frameAttrIs(int row, int col, int len, int attr) const {
  const int r = row - 1 + rowmove;
  for (int c = col - 1 + colmove; c < col - 1 + colmove + len; c++) {
    if (r < 0 || r >= screenHeight() || c < 0 || c >= screenWidth()) return false;
    if (cellAttr(r, c) != attr) return false;
  }
  return true;
}

void runProgram() {
  loggerMain();
}

void PrintTo(const LoggerSettings& s, std::ostream* os) {
  *os << "{units " << s.unitType << ", port " << s.portType << ", audio " << s.audioType
      << ", pause " << s.pauseKey << ", display " << s.displayType << ", channels";
  for (int c : s.ch) *os << ' ' << c;
  *os << ", scale " << s.rmin << ".." << s.rmax << ", gps " << s.stategps << " port "
      << s.portTypeGps << " baud " << s.baudgps << " data " << s.databitgps << " parity "
      << s.paritygps << " stop " << s.stopbitgps << '}';
}

// The line name is cut at the array's size, so one without a terminating zero prints without
// reading past it.
void PrintTo(const SurveySetup& s, std::ostream* os) {
  *os << "{mode " << s.instrumentMode << " (saved " << s.instrumentModeSav << "), component "
      << s.component << ", dipole " << s.dipole << ", wheelInc " << s.wheelInc << ", timeInc "
      << s.timeInc << ", samples " << s.sampperread << ", line \""
      << std::string(s.surLine, strnlen(s.surLine, sizeof s.surLine)) << "\" (" << s.surveyLine
      << ") inc " << s.lineInc << ", sequence " << s.sequence << ", direction " << s.lineDir
      << ", start " << s.startStation << ", station inc " << s.stationInc << ", current "
      << s.currStation << '}';
}

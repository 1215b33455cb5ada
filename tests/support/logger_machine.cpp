#include "support/logger_machine.h"

#include <stdexcept>
#include <string>

#include "core/state.h"
#include "platform/console.h"
#include "shell/kv50.h"

namespace {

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

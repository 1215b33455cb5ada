// Code page 437 on a terminal: the table (platform/cp437.h) and a plain
// ASCII stand-in for terminals that cannot show UTF-8.
#pragma once

#include "platform/cp437.h"

namespace tty {

using ::kCp437;
using ::unicodeToCp437;

// A plain ASCII stand-in for terminals that cannot show UTF-8: lines become
// - | +, blocks #, arrows ^ v < >, anything else foreign '?'.
char asciiFallback(unsigned char b);

}  // namespace tty

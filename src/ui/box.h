// Box outlines (screen cells, no frame shift: callers add rowmove/colmove).
#pragma once

#include <initializer_list>

#include "platform/console.h"

// Double-line box outline in NORMAL.
void DrawBox(int topRow, int topCol, int botRow, int botCol);
// Interactive entry of box coordinates; a developer's helper, not used by
// the screens.
void GetCoords(int* topRow, int* topCol, int* botRow, int* botCol);

// The message box of the screens: a double-line box over frame rows top to
// top + n + 1 and frame columns 2 to 23, with its n lines (20 characters
// each) at frame column 3 on the rows inside it, in attr.
void messageBox(int top, std::initializer_list<const char*> lines, int attr = REVERSE);

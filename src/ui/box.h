// Box outlines (screen cells, no frame shift: callers add rowmove/colmove).
#pragma once

// Double-line box outline in NORMAL.
void DrawBox(int topRow, int topCol, int botRow, int botCol);
// Interactive entry of box coordinates; a developer's helper, not used by
// the screens.
void GetCoords(int* topRow, int* topCol, int* botRow, int* botCol);

// The pieces the option-list menus (logger setup, GPS port setup) share:
// moving between items and stepping an item through its options, both with
// wrap-around, at frame positions.
#pragma once

#include <cstddef>

// An option index that is safe to show and step, whatever a damaged
// settings file left in the global.
int clampIndex(int v, int count);

// The item or option before (back != 0) or after v among count, wrapping
// at both ends.
int wrapStep(int v, int count, int back);

// Left (left != 0) or Right on an option item: the previous or next of its
// count options, wrapping; the text goes into dest (size bytes) and is
// shown in REVERSE over a blanked field.  Returns the new option index.
int stepParam(char* dest, size_t size, const char* const* options, int count, int index, int left,
              int row, int col);

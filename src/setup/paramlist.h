// The option-list menus (logger setup, GPS port setup): one key loop that
// moves between items and steps an item through its options, both with
// wrap-around, at frame positions; what a menu adds to it (a running clock,
// items edited in place, items shown or hidden) comes in through its hook.
#pragma once

#include <cstddef>
#include <cstdint>

// One shown value.  Room for a date whose year has more than four digits,
// so no clock reading can overrun it.
enum { PARAM_TEXT = 16 };

// A menu as its key loop works on it.  ss: labels; string: shown value
// texts; string1: the option list of each item; numpar: option counts (-1:
// an item the hook edits, such as the date); currpar: option indexes; max:
// items shown; min: frame row of item 0; col: value column; mcol: label
// column; current: the highlighted item.
struct ParamList {
  const char* const* ss;
  char (*string)[PARAM_TEXT];
  const char* const* const* string1;
  const int* numpar;
  int* currpar;
  int max, min, col, mcol;
  int current;
};

// What one menu adds to the loop; every member may be null or false.
struct ParamHook {
  // Before every wait for a key: show what changes by itself; returns the
  // clock_ms() time the wait ends at when no key comes, -1 for none.
  int64_t (*refresh)(ParamList& p);
  // Left or Right on an item whose numpar is negative.
  void (*edit)(ParamList& p);
  // The option of the current item has just changed to currpar[current].
  void (*changed)(ParamList& p);
  // F3 ends the menu (result 2); otherwise F3 does nothing.
  bool f3;
};

// The key loop.  Returns 1 for F1, 0 for F2, 2 for F3 when hook.f3.  An
// extended key counts by its scan code alone, so ';' '<' '=' 'H' 'K' 'M'
// 'P' act as F1, F2, F3, Up, Left, Right, Down.
int scrollParam(ParamList& p, const ParamHook& hook);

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

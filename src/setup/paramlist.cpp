/*
 * Moves the highlight and steps option values from the keyboard until a key ends the loop. The
 * highlighted item, option indexes and value texts live in the caller's arrays and change in
 * place, so F2 undoes nothing here. Only what a key changes is redrawn; the first highlight must
 * be drawn elsewhere.
 */
#include "setup/paramlist.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/events.h"
#include "ui/menu.h"

namespace {
const char* const kBlankValue = "          ";  // a value field, 10 columns
}

int clampIndex(int v, int count) {
  if (count <= 0 || v < 0) return 0;
  return v >= count ? count - 1 : v;
}

int wrapStep(int v, int count, int back) {
  if (count <= 0) return 0;
  if (back) return v <= 0 ? count - 1 : v - 1;
  return v >= count - 1 ? 0 : v + 1;
}

int stepParam(char* dest, size_t size, const char* const* options, int count, int index, int left,
              int row, int col) {
  // Clamping comes before the step: a stored 9 among 3 options counts as 2, so Right gives 0 and
  // Left gives 1.
  const int v = wrapStep(clampIndex(index, count), count, left);
  std::snprintf(dest, size, "%s", options[v]);
  // Blanked first, or a shorter text would leave the tail of the longer one before it.
  writeitem(kBlankValue, row, col, NORMAL);
  writeitem(dest, row, col, REVERSE);
  return v;
}

int scrollParam(ParamList& p, const ParamHook& hook) {
  if (p.max < 1) p.max = 1;
  p.current = clampIndex(p.current, p.max);
  for (;;) {
    const int64_t deadline = hook.refresh != nullptr ? hook.refresh(p) : -1;
    if (!kbhit()) {
      // Nothing to do until a key comes or what the menu shows changes.
      waitKey(deadline);
      // Back to the top, so refresh runs again and sets a new deadline after each wait.
      continue;
    }
    int c = getch();
    if (c == 0) c = getch();
    switch (c) {
      case SC_F1:
        return 1;
      case SC_F2:
        return 0;
      case SC_F3:
        if (hook.f3) return 2;
        break;
      case SC_UP:
      case SC_DOWN:
        writeitem(p.string[p.current], p.min + p.current, p.col, NORMAL);
        p.current = wrapStep(p.current, p.max, c == SC_UP);
        writeitem(p.string[p.current], p.min + p.current, p.col, REVERSE);
        break;
      case SC_LEFT:
      case SC_RIGHT: {
        const int n = p.numpar[p.current];
        // Tested before string1, which is null for items edited in place.
        if (n < 0) {
          if (hook.edit != nullptr) hook.edit(p);
          break;
        }
        if (n < 1 || p.string1[p.current] == nullptr) break;
        p.currpar[p.current] =
            stepParam(p.string[p.current], PARAM_TEXT, p.string1[p.current], n,
                      p.currpar[p.current], c == SC_LEFT, p.min + p.current, p.col);
        // Called after the new index is stored, so the hook can read it.
        if (hook.changed != nullptr) hook.changed(p);
        break;
      }
      default:
        break;
    }
  }
}

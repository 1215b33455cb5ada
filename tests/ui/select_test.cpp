// The selection loop, the single-character writer and the file-name window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "ui/menu.h"
#include "ui/select.h"

namespace {

// Drives scrollSelect, writech and pisz on a LoggerMachine and judges them by the text and
// attributes left in its frame. The menu is drawn with genmenu before scrollSelect runs. Keys and
// snapshots must be queued before that call, because it returns only once a key ends the
// selection; a snapshot queued between two keys sees the screen in between.
const char* const items[] = {"Alpha", "Beta", "Gamma", "Delta"};

// Index of the one highlighted item of the list at frame (5 + i, 5), or -1
// when none or several are.
int highlighted(const LoggerMachine& m, int count) {
  int found = -1;
  for (int i = 0; i < count; ++i) {
    if (m.reverse(5 + i, 5)) {
      // Several highlighted rows give -2, which keeps them apart from -1 for none.
      if (found != -1) return -2;
      found = i;
    }
  }
  return found;
}

struct SelectCase {
  const char* name;
  // The list does not own its keys; they live as long as the cases array it is initialised in.
  std::initializer_list<Key> keys;
  int highlightBeforeLast;  // the highlight when the last key is due
  int result;
};

TEST(ScrollSelect, KeysMoveWrapAndChoose) {
  // The highlight starts at 0, so 'P', 'P', 'H' goes 1, 2, 1, and two Ups go 3, 2.
  const SelectCase cases[] = {
      {"enter at once", {enter}, 0, 0},
      {"down", {down, enter}, 1, 1},
      {"up from the first wraps to the last", {up, enter}, 3, 3},
      {"down from the last wraps to the first", {up, down, enter}, 0, 0},
      {"up then up", {up, up, enter}, 2, 2},
      {"H and P act as Up and Down", {'P', 'P', 'H', enter}, 1, 1},
      {"esc", {down, esc}, 1, -1},
      {"f2", {down, f2}, 1, -1},
      {"< acts as F2", {down, '<'}, 1, -1},
      {"left, right and other keys are ignored",
       {down, left, right, 'x', ' ', f1, del, backspace, enter},
       1,
       1},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    genmenu(items, 4, 5, 5, 0, 1, 1);
    const Key* k = c.keys.begin();
    // Queues all keys but the last and leaves k on that one, so the snapshot falls just before it.
    // With a single key the loop does nothing.
    for (size_t i = 0; i + 1 < c.keys.size(); ++i, ++k) m.keys({*k});
    // highlighted cannot return -3, so this value surviving means the snapshot did not run.
    int seen = -3;
    m.snapshot([&] { seen = highlighted(m, 4); });
    m.keys({*k});
    EXPECT_EQ(scrollSelect(items, 4, 5, 5), c.result);
    EXPECT_EQ(seen, c.highlightBeforeLast) << m.dump();
    EXPECT_TRUE(m.scriptDone());
    EXPECT_EQ(currentAttr(), NORMAL);
  }
}

TEST(ScrollSelect, OnlyTheTwoChangedItemsAreRewritten) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  genmenu(items, 4, 5, 5, 0, 1, 1);
  // Four letters over five leave "zzzza"; a redraw of the whole list would bring "Delta" back.
  writeitem("zzzz", 8, 5, NORMAL);  // over "Delta", which Down must not touch
  m.keys({down});
  m.snapshot([&] {
    EXPECT_EQ(m.frameText(5, 5, 5), "Alpha");
    EXPECT_FALSE(m.reverse(5, 5));
    EXPECT_EQ(m.frameText(6, 5, 4), "Beta");
    EXPECT_TRUE(m.frameAttrIs(6, 5, 4, REVERSE));
    // "Beta" covers columns 5 to 8, so the highlight must end with the text.
    EXPECT_FALSE(m.reverse(6, 9));
    EXPECT_EQ(m.frameText(8, 5, 5), "zzzza");
  });
  m.keys({enter});
  EXPECT_EQ(scrollSelect(items, 4, 5, 5), 1);
}

TEST(ScrollSelect, SingleItemStaysHighlighted) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  const char* const one[] = {"Single"};
  genmenu(one, 1, 5, 5, 0, 1, 1);
  // With one item each move wraps back to index 0.
  m.keys({up, down, down, up});
  m.snapshot([&] {
    EXPECT_TRUE(m.frameAttrIs(5, 5, 6, REVERSE));
    EXPECT_EQ(m.frameText(5, 5, 6), "Single");
  });
  m.keys({enter});
  EXPECT_EQ(scrollSelect(one, 1, 5, 5), 0);
}

TEST(Writech, WritesOneCharacterOfTheString) {
  LoggerMachine m("KV40alg");
  Pro4000_AutoPanOff();
  // The index counts from 0, so 2 picks "C".
  writech("ABCDEF", 2, 4, 10, REVERSE);
  EXPECT_EQ(m.frameText(4, 10, 1), "C");
  EXPECT_TRUE(m.reverse(4, 10));
  EXPECT_EQ(m.frameText(4, 11, 1), " ");
  EXPECT_EQ(currentAttr(), NORMAL);
}

TEST(Pisz, WritesAWindowOfNameSlotsWithOneHighlighted) {
  LoggerMachine m("KV40pro");
  Pro4000_AutoPanOff();
  char names[6][22] = {};
  for (int i = 0; i < 6; ++i) std::snprintf(names[i], 22, "FILE%d.R40", i);
  // Being the last slot, it has nothing after it in the array: pisz must stop at 22 characters by
  // itself.
  std::memset(names[5], 'X', 22);  // a damaged slot without its zero
  // The window starts at slot 2, and highlight 1 counts from there, so FILE3 on row 5 is reversed.
  pisz(names, 2, 4, 3, 4, 1);
  EXPECT_EQ(m.frameText(4, 3, 9), "FILE2.R40");
  EXPECT_EQ(m.frameText(5, 3, 9), "FILE3.R40");
  EXPECT_EQ(m.frameText(6, 3, 9), "FILE4.R40");
  EXPECT_EQ(m.frameText(7, 3, 22), std::string(22, 'X'));
  // The rows just above and below the window must stay blank.
  EXPECT_EQ(m.frameText(3, 3, 9), std::string(9, ' '));
  EXPECT_EQ(m.frameText(8, 3, 9), std::string(9, ' '));
  EXPECT_FALSE(m.reverse(4, 3));
  EXPECT_TRUE(m.frameAttrIs(5, 3, 9, REVERSE));
  EXPECT_FALSE(m.reverse(6, 3));
  EXPECT_EQ(currentAttr(), NORMAL);
}

}  // namespace

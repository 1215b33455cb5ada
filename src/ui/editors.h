// Field editors (frame positions); the date and time texts they edit are
// core/clocktext.h.
#pragma once

#include "core/clocktext.h"
#include "platform/dos.h"

// How an editor ended.  EditString: Esc (the text as it was), Up, Down,
// Enter, F1, F2; EditStringGps: Esc or Enter.
enum EditResult {
  EDIT_ESC = 0,
  EDIT_UP = 1,
  EDIT_DOWN = 2,
  EDIT_ENTER = 3,
  EDIT_F1 = 4,
  EDIT_F2 = 5,
};
// EditTime: accepted (F1), or left with F2, Up or Down (text restored).
enum { TIME_LEFT = 0, TIME_ACCEPTED = 1 };

int EditString(char* str, int row, int col, int surveynumber, int value);
int EditStringGps(char* str, int row, int col, int surveynumber, int value, int lenstr, int poz);
int EditTime(char* str, int row, int col);

// The comment of a run typed into text (12 bytes: 11 characters, blank
// padded, and a NUL): characters 0x20..0x7E and the code page's 0x80..0xFF
// (u with diaeresis, the degree sign ...), up to 11, the 11th ending it
// as the box closing itself (ui/keys.h: boxClosedItself); Enter ends it (there
// is no cancel, Esc among the keys that mean nothing), Backspace takes the
// last one back (a bell when there is none); extended keys mean nothing.
// show(i, c) draws character c at place i (a blank where one was taken
// back); cursor(n), when given, puts the cursor at place n after each
// change.  The text and the graphic screen draw it each their own way.
struct CommentField {
  void (*show)(int i, char c);
  void (*cursor)(int n);
};
void editComment(char* text, const CommentField& field);

// (D)elete or (E)xit, in either case: true for D.  Other keys, extended
// ones too, are read and are no answer.
bool askDeleteOrExit();

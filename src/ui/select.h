// The selection loop and the single-character and file-window writers the
// menus and editors share (frame positions).
#pragma once

// Up/Down over max items whose item i sits at frame (min + i, col); returns
// the index chosen with Enter, or -1 for Esc or F2.
int scrollSelect(const char* const* string, int max, int min, int col);
void writech(const char* string, int num, int row, int col, int attr);
// nrow 22-byte name slots from slot n1 on frame rows row.., slot on window
// line hgl in REVERSE.
void pisz(const char (*fn)[22], int n1, int row, int col, int nrow, int hgl);

// Menus, titles, key-label lines and items, at frame positions (1-based,
// shifted by rowmove and colmove).
#pragma once

enum { MINROW = 0, MINCOL = 0, MAXROW = 15, MAXCOL = 23 };

void genmenu(const char* const* string, int n, int row, int col, int current, int clear, int wskaznik);
void gentitle(const char* const* string, int n, int row);
void genlabel(const char* const* string, int n, int row);
void writeitem(const char* string, int row, int col, int attr);

// The settings files (inifile, readsurvey) and the
// one piece the setup menus need beyond them.
#pragma once

#include <string>
#include <vector>

// Writes the survey globals as survey setup n, as readsurvey(n, 1) does;
// false when the file could not be written whole (full or write-protected
// disk), so a menu never reports a save that did not happen.
bool writesurvey(int surveynumber);

// The settings files this program run could not write, one line each:
// which file, in which folder, and why ("settings not saved: KV40.INI in
// /data: Permission denied").  The values stay in memory and the screens
// go on; the variant entry reports these on standard error once the
// terminal is given back.
const std::vector<std::string>& settingsWriteFailures();

// Logger settings file: what 0 reads it (built-in values where missing),
// 1 writes it.
void inifile(int what);
// Survey setup file n: what 0 reads it into the survey globals, 1 writes
// them.
int readsurvey(int surveynumber, int what);

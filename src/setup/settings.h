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

// The settings files read in this run with lines that could not be taken
// as they stood and took their built-in values, one text each ("settings
// damaged: SUR400.INI lines 1,5-7 read as built-in values"); a file read
// whole later takes its text back.  For standard error at the end.
std::vector<std::string> settingsDamage();
// Tells the operator, in one box, of the damaged settings files not told of
// yet (which file, which lines), and waits for a key; nothing when there
// are none.  A file is told of once while its damage stays the same.
void tellSettingsDamage();

// Logger settings file: what 0 reads it (built-in values where missing),
// 1 writes it.
void inifile(int what);
// Survey setup file n: what 0 reads it into the survey globals, 1 writes
// them.
int readsurvey(int surveynumber, int what);

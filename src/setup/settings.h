// The settings files (inifile and readsurvey in shell/operations.h) and the
// one piece the setup menus need beyond them.
#pragma once

// Writes the survey globals as survey setup n, as readsurvey(n, 1) does;
// false when the file could not be written whole (full or write-protected
// disk), so a menu never reports a save that did not happen.
bool writesurvey(int surveynumber);

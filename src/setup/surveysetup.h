// The survey setup menu of setup n (0 the current one, 1..10 the presets);
// also the New Line and New Station menus of a logging run.
#pragma once

void setupSurveyTable(int surveynumber);

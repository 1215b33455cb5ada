// A logging run: logg 0 monitors, -1 records a survey.
#pragma once

void logging(int logg);

// Naming and creating the survey data file (the Create File Menu).
#pragma once

void setfilename();

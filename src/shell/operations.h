// Operations the menus dispatch to, by subsystem.  Each is defined in its
// subsystem's folder.
#pragma once

// setup/
void inifile(int what);
int readsurvey(int surveynumber, int what);
void setupLoggerTable();
int gpsportsetup();
void setupSurveyTable(int surveynumber);
void presetSetup();

// logging/
void logging(int logg);
// datafile/
void setfilename();
// transfer/
int upload_files();
int viewdeletefiles(int what);
void terminal();

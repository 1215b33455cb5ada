// The program-wide state of the logger: build configuration, screen
// geometry, logger and GPS-port settings, survey setup, logging-run state,
// the last decoded reading and the graphic display's state.
//
// Every operation reads and writes these directly.  int is wider here than
// on the field computer; where a 16-bit limit matters the code says so.
// resetState() puts every variable back to its initial value (start-up and
// tests), and with it the state of the modules that registered theirs.
#pragma once

#include <cstdio>
#include <vector>

// ---- Build configuration (set by the variant entry, never changed) ----
extern int mk2;      // family: 0 KV20, 1 KV50B, 2 KV50D, 3 KV50, 4 KV40, 5 KV70, 6 FLO20
extern int type20;   // KV20 sub-model: 0 MK2, 1 SH ("S")
extern int jd;       // KV50 variant: 1 JD
extern int allegro;  // 0 Pro4000 Field PC, 1 Allegro Field PC

// ---- Screen geometry (set once at start-up) ----
extern int rowmove;     // rows added to every menu-frame row
extern int colmove;     // columns added to every menu-frame column (8 on the Allegro)
extern int lastxpixel;  // last pixel column of the graphic display
extern int lastrow;     // last console row

// ---- Logger settings and GPS port settings (logger settings file) ----
// One record, in the order of the file, so a copy, a restore or a
// comparison of all of them is one statement; every value keeps its own
// name as a reference into the record.
struct LoggerSettings {
  int unitType;      // 0 meters, 1 feet
  int portType;      // instrument port 0 COM1 .. 3 COM4
  int audioType;     // 0 No, 1 Yes
  int pauseKey;      // 0 Any key, 1 Alt+F1, 2 Ctrl+F5
  int displayType;   // 0 Text, 1 Graphic
  int ch[6];         // graph channel flags chte, chbl, chthree, chfour, chfive, chsix
  float rmin, rmax;  // vertical range of the graphic display
  int stategps;      // 0 Disabled, 1 Enabled
  int portTypeGps;   // 0 COM1, 1 COM2
  int baudgps;       // 0 1200, 1 2400, 2 4800, 3 9600, 4 19200
  int databitgps;    // 0 seven, 1 eight
  int paritygps;     // 0 No, 1 Even, 2 Odd
  int stopbitgps;    // 0 one, 1 two
};
bool operator==(const LoggerSettings& a, const LoggerSettings& b);
inline bool operator!=(const LoggerSettings& a, const LoggerSettings& b) {
  return !(a == b);
}
extern LoggerSettings loggerSettings;
// The values the program starts with and falls back on.
extern const LoggerSettings kLoggerDefaults;

inline int& displayType = loggerSettings.displayType;
inline int& audioType = loggerSettings.audioType;
inline int& unitType = loggerSettings.unitType;
inline int& portType = loggerSettings.portType;
inline int& pauseKey = loggerSettings.pauseKey;
inline int& chte = loggerSettings.ch[0];
inline int& chbl = loggerSettings.ch[1];
inline int& chthree = loggerSettings.ch[2];
inline int& chfour = loggerSettings.ch[3];
inline int& chfive = loggerSettings.ch[4];
inline int& chsix = loggerSettings.ch[5];
inline float& rmin = loggerSettings.rmin;
inline float& rmax = loggerSettings.rmax;
inline int& stategps = loggerSettings.stategps;
inline int& portTypeGps = loggerSettings.portTypeGps;
inline int& baudgps = loggerSettings.baudgps;
inline int& databitgps = loggerSettings.databitgps;
inline int& paritygps = loggerSettings.paritygps;
inline int& stopbitgps = loggerSettings.stopbitgps;

// ---- Survey setup (survey setup files) ----
// One record as the logger settings are; the file's values in its order,
// then the two the program derives (surveyLine, currStation).
struct SurveySetup {
  int instrumentMode;     // mode the acquisition loop works in right now
  int instrumentModeSav;  // mode of the survey setup: 0 Auto, 1 Wheel, 2 Manual
  int component;          // 0 Both, 1 Inphase, 2 Conduct.
  int dipole;             // 0 Vertical, 1 Horizontal, 2 Both; KV40 configuration 0..5
  float wheelInc;         // distance per wheel reading
  float timeInc;          // seconds between Auto readings
  int sampperread;        // samples averaged per Manual reading, 1..100
  char surLine[10];       // survey line name, up to 9 characters
  float lineInc;          // line name increment
  int sequence;           // 0 Alternate, 1 One Way
  int lineDir;            // 0 West, 1 South, 2 North, 3 East
  float startStation;
  float stationInc;  // signed; in Wheel mode wheelInc times the sign
  float currStation;
  float surveyLine;  // numeric value of the line name
};
// The line names compare as texts (what follows their end does not count).
bool operator==(const SurveySetup& a, const SurveySetup& b);
inline bool operator!=(const SurveySetup& a, const SurveySetup& b) {
  return !(a == b);
}
extern SurveySetup surveySetup;

inline int& instrumentMode = surveySetup.instrumentMode;
inline int& instrumentModeSav = surveySetup.instrumentModeSav;
inline int& component = surveySetup.component;
inline int& dipole = surveySetup.dipole;
inline float& wheelInc = surveySetup.wheelInc;
inline float& timeInc = surveySetup.timeInc;
inline int& sampperread = surveySetup.sampperread;
inline char (&surLine)[10] = surveySetup.surLine;
inline float& lineInc = surveySetup.lineInc;
inline int& sequence = surveySetup.sequence;
inline int& lineDir = surveySetup.lineDir;
inline float& startStation = surveySetup.startStation;
inline float& stationInc = surveySetup.stationInc;
inline float& currStation = surveySetup.currStation;
inline float& surveyLine = surveySetup.surveyLine;

// ---- Logging run ----
// The kind of a run, `logg`, handed down the whole run (the loop, the
// reading path, the displays, the GPS reader): a Monitoring run, a logging
// run standing by, a logging run recording.  Plain ints in the calls, as the
// run has always passed it.
enum RunState { RUN_STANDBY = -1, RUN_MONITOR = 0, RUN_RECORDING = 1 };

extern char datafile[14];       // current data file, "NONE" when none
extern FILE* fileptr;           // open data file during a logging run
extern int dlug;                // record length, 22
extern char directcurrent[80];  // directory current at start-up
extern int numofread;           // readings per station
extern int ireading;            // readings taken at the current station
extern int manual;              // reading-taken flag of the last reading
extern int sampactive;          // 1 when Manual readings are averages
extern int startStationTag;     // 1 after the first recorded reading of a station
extern int curve[6];            // channel slots the graph plots in this run
extern unsigned susptime;       // saved suspend setting
extern int recordgps;           // GPS blocks recorded in this run

// ---- Decoded reading ----
extern float civh[6];
extern int ncivh[6];

// ---- Graphic display ----
extern float scale;
extern int iyp[8];
extern int globalVisible;
extern void* obraz;
extern void* obraz1;
extern int imem, imem1;

// Initial values of everything above except the build configuration, and
// of the state every module that keeps some registered (registerReset):
// the start of a program run, and of every test.
void resetState();

// A module that keeps state of its own (what the operator was told once
// per run, a buffer) registers the function that puts it back; resetState
// runs them all, in the order they registered.  Register from a static
// initialiser of the module:
//   [[maybe_unused]] const bool registered = registerReset(resetClockNotice);
bool registerReset(void (*reset)());

// The exit steps every way out of the program takes (Exit, End Program,
// Esc in either menu, a stop signal).  A subsystem that holds something
// open adds its step (the logging run closes its open data file complete);
// the shell's exitProgram runs the added steps in the order added, then
// saves survey setup 0, clears the screen and shows the cursor.  Add from a
// static initialiser:
//   [[maybe_unused]] const bool added = addExitStep(closeOpenRun);
bool addExitStep(void (*step)());
const std::vector<void (*)()>& addedExitSteps();

// Build configuration by variant name ("KV40pro", "KV50JDa" ...).
struct Variant {
  const char* name;
  int mk2, type20, jd, allegro;
};
extern const Variant kVariants[];
extern const int kVariantCount;
const Variant* findVariant(const char* name);
void applyVariant(const Variant& v);

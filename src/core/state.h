// The program-wide state of the logger: build configuration, screen
// geometry, logger and GPS-port settings, survey setup, logging-run state,
// the last decoded reading and the graphic display's state.
//
// Every operation reads and writes these directly.  int is wider here than
// on the field computer; where a 16-bit limit matters the code says so.
// resetState() puts every variable back to its initial value (start-up and
// tests).
#pragma once

#include <cstdio>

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

// ---- Logger settings (logger settings file) ----
extern int displayType;                                 // 0 Text, 1 Graphic
extern int audioType;                                   // 0 No, 1 Yes
extern int unitType;                                    // 0 meters, 1 feet
extern int portType;                                    // instrument port 0 COM1 .. 3 COM4
extern int pauseKey;                                    // 0 Any key, 1 Alt+F1, 2 Ctrl+F5
extern int chte, chbl, chthree, chfour, chfive, chsix;  // graph channel flags
extern float rmin, rmax;                                // vertical range of the graphic display

// ---- GPS port settings (logger settings file) ----
extern int stategps;     // 0 Disabled, 1 Enabled
extern int portTypeGps;  // 0 COM1, 1 COM2
extern int baudgps;      // 0 1200, 1 2400, 2 4800, 3 9600, 4 19200
extern int databitgps;   // 0 seven, 1 eight
extern int paritygps;    // 0 No, 1 Even, 2 Odd
extern int stopbitgps;   // 0 one, 1 two

// ---- Survey setup (survey setup files) ----
extern int instrumentModeSav;  // mode of the survey setup: 0 Auto, 1 Wheel, 2 Manual
extern int instrumentMode;     // mode the acquisition loop works in right now
extern int component;          // 0 Both, 1 Inphase, 2 Conduct.
extern int dipole;             // 0 Vertical, 1 Horizontal, 2 Both; KV40 configuration 0..5
extern float timeInc;          // seconds between Auto readings
extern float wheelInc;         // distance per wheel reading
extern int sampperread;        // samples averaged per Manual reading
extern char surLine[10];       // survey line name, up to 9 characters
extern float surveyLine;       // numeric value of the line name
extern float lineInc;          // line name increment
extern int sequence;           // 0 Alternate, 1 One Way
extern int lineDir;            // 0 West, 1 South, 2 North, 3 East
extern float startStation;
extern float stationInc;  // signed; in Wheel mode wheelInc times the sign
extern float currStation;

// ---- Logging run ----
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

// Initial values of everything above except the build configuration.
void resetState();

// Build configuration by variant name ("KV40pro", "KV50JDa" ...).
struct Variant {
  const char* name;
  int mk2, type20, jd, allegro;
};
extern const Variant kVariants[];
extern const int kVariantCount;
const Variant* findVariant(const char* name);
void applyVariant(const Variant& v);

// The program-wide state and its initial values.
#include "core/state.h"

#include "core/families.h"

#include <cstring>
#include <vector>

// ---- Build configuration ----
int mk2 = 4;
int type20 = 0;
int jd = 0;
int allegro = 0;

// ---- Screen geometry ----
int rowmove;
int colmove;
int lastxpixel;
int lastrow;

// ---- Logger settings, GPS port settings, survey setup ----
LoggerSettings loggerSettings;
SurveySetup surveySetup;

// Units meters, COM1, no audio, any key pauses, the text display, every
// graph channel, a scale of 0 to 100; GPS disabled on COM1 at 9600 bit/s,
// eight data bits, no parity, one stop bit.
const LoggerSettings kLoggerDefaults = {0, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1}, 0.0f, 100.0f, 0,
                                        0, 3, 1, 0, 0};

bool operator==(const LoggerSettings& a, const LoggerSettings& b) {
  for (int i = 0; i < 6; ++i)
    if (a.ch[i] != b.ch[i]) return false;
  return a.unitType == b.unitType && a.portType == b.portType && a.audioType == b.audioType &&
         a.pauseKey == b.pauseKey && a.displayType == b.displayType && a.rmin == b.rmin &&
         a.rmax == b.rmax && a.stategps == b.stategps && a.portTypeGps == b.portTypeGps &&
         a.baudgps == b.baudgps && a.databitgps == b.databitgps && a.paritygps == b.paritygps &&
         a.stopbitgps == b.stopbitgps;
}

bool operator==(const SurveySetup& a, const SurveySetup& b) {
  return a.instrumentMode == b.instrumentMode && a.instrumentModeSav == b.instrumentModeSav &&
         a.component == b.component && a.dipole == b.dipole && a.wheelInc == b.wheelInc &&
         a.timeInc == b.timeInc && a.sampperread == b.sampperread &&
         std::strncmp(a.surLine, b.surLine, sizeof a.surLine) == 0 && a.lineInc == b.lineInc &&
         a.sequence == b.sequence && a.lineDir == b.lineDir && a.startStation == b.startStation &&
         a.stationInc == b.stationInc && a.currStation == b.currStation &&
         a.surveyLine == b.surveyLine;
}

// ---- Logging run ----
char datafile[14];
FILE* fileptr;
int dlug;
char directcurrent[80];
int numofread;
int ireading;
int manual;
int sampactive;
int startStationTag;
int curve[6];
unsigned susptime;
int recordgps;

// ---- Decoded reading ----
float civh[6];
int ncivh[6];

// ---- Graphic display ----
float scale;
int iyp[8];
int globalVisible;
void* obraz;
void* obraz1;
int imem, imem1;

namespace {

std::vector<void (*)()>& moduleResets() {
  static std::vector<void (*)()> list;
  return list;
}

void resetGlobals() {
  // Pro4000 geometry until start-up has looked at the target.
  rowmove = 0;
  colmove = 0;
  lastxpixel = 191;
  lastrow = 16;

  loggerSettings = kLoggerDefaults;

  instrumentModeSav = 0;
  instrumentMode = 0;
  component = 2;  // Conduct.
  dipole = 0;
  // The nearest floats to 0.2, not 0.2 itself: the Auto interval is timed
  // against this value.
  timeInc = 0.2f;
  wheelInc = 0.2f;
  sampperread = 1;
  std::memset(surLine, 0, sizeof surLine);
  std::memcpy(surLine, "0       ", 8);
  surveyLine = 0.0f;
  lineInc = 1.0f;
  sequence = 0;
  lineDir = 3;  // East
  startStation = 0.0f;
  stationInc = 1.0f;
  currStation = 0.0f;

  std::memset(datafile, 0, sizeof datafile);
  std::memcpy(datafile, "NONE", 4);
  // An open data file belongs to the logging run that opened it; the state
  // only forgets it.
  fileptr = nullptr;
  dlug = 22;
  std::memset(directcurrent, 0, sizeof directcurrent);
  numofread = 1;
  ireading = 0;
  manual = 0;
  sampactive = 0;
  startStationTag = 0;
  std::memset(curve, 0, sizeof curve);
  susptime = 0;
  recordgps = 0;

  std::memset(civh, 0, sizeof civh);
  std::memset(ncivh, 0, sizeof ncivh);

  scale = 0.0f;
  std::memset(iyp, 0, sizeof iyp);
  globalVisible = 0;
  obraz = nullptr;
  obraz1 = nullptr;
  imem = imem1 = 0;
}

// Every variable holds its initial value before main() runs.  The modules'
// own state is theirs to initialise until then.
[[maybe_unused]] const bool stateInitialised = (resetGlobals(), true);

}  // namespace

bool registerReset(void (*reset)()) {
  if (reset != nullptr) moduleResets().push_back(reset);
  return true;
}

void resetState() {
  resetGlobals();
  for (void (*reset)() : moduleResets()) reset();
}

namespace {
std::vector<void (*)()>& exitSteps() {
  static std::vector<void (*)()> steps;
  return steps;
}
}  // namespace

bool addExitStep(void (*step)()) {
  if (step != nullptr) exitSteps().push_back(step);
  return true;
}

const std::vector<void (*)()>& addedExitSteps() {
  return exitSteps();
}

const Variant kVariants[] = {
#define VARIANT(name, family, sub, variant, target) {#name, family, sub, variant, target},
#include "core/variants.def"
#undef VARIANT
};
const int kVariantCount = sizeof kVariants / sizeof kVariants[0];

const Variant* findVariant(const char* name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < kVariantCount; ++i)
    if (std::strcmp(kVariants[i].name, name) == 0) return &kVariants[i];
  return nullptr;
}

void applyVariant(const Variant& v) {
  mk2 = v.mk2;
  type20 = v.type20;
  jd = v.jd;
  allegro = v.allegro;
}

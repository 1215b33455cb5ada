// The program-wide state and its initial values.
#include "core/state.h"

#include <cstring>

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

// ---- Logger settings ----
int displayType;
int audioType;
int unitType;
int portType;
int pauseKey;
int chte, chbl, chthree, chfour, chfive, chsix;
float rmin, rmax;

// ---- GPS port settings ----
int stategps;
int portTypeGps;
int baudgps;
int databitgps;
int paritygps;
int stopbitgps;

// ---- Survey setup ----
int instrumentModeSav;
int instrumentMode;
int component;
int dipole;
float timeInc;
float wheelInc;
int sampperread;
char surLine[10];
float surveyLine;
float lineInc;
int sequence;
int lineDir;
float startStation;
float stationInc;
float currStation;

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

void resetState() {
  // Pro4000 geometry until start-up has looked at the target.
  rowmove = 0;
  colmove = 0;
  lastxpixel = 191;
  lastrow = 16;

  displayType = 0;
  audioType = 0;
  unitType = 0;
  portType = 0;
  pauseKey = 0;
  chte = chbl = chthree = chfour = chfive = chsix = 1;
  rmin = 0.0f;
  rmax = 100.0f;

  stategps = 0;
  portTypeGps = 0;
  baudgps = 3;     // 9600
  databitgps = 1;  // eight
  paritygps = 0;
  stopbitgps = 0;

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

// Every variable holds its initial value before main() runs.
[[maybe_unused]] static const bool stateInitialised = (resetState(), true);

const Variant kVariants[] = {
    {"KV40pro", 4, 0, 0, 0},  {"KV40alg", 4, 0, 0, 1},   //
    {"KV20pro", 0, 0, 0, 0},  {"KV20alg", 0, 0, 0, 1},   //
    {"KV20Spro", 0, 1, 0, 0}, {"KV20Salg", 0, 1, 0, 1},  //
    {"KV50Bpro", 1, 0, 0, 0}, {"KV50Balg", 1, 0, 0, 1},  //
    {"KV50Dpro", 2, 0, 0, 0}, {"KV50Dalg", 2, 0, 0, 1},  //
    {"KV50pro", 3, 0, 0, 0},  {"KV50alg", 3, 0, 0, 1},   //
    {"KV50JDp", 3, 0, 1, 0},  {"KV50JDa", 3, 0, 1, 1},   //
    {"KV70pro", 5, 0, 0, 0},  {"KV70alg", 5, 0, 0, 1},   //
    {"FLO20pro", 6, 0, 0, 0}, {"FLO20alg", 6, 0, 0, 1},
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

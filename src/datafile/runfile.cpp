// What the file and information commands of a run do to the file and the
// station, whatever screen shows them.
#include "datafile/runfile.h"

#include "core/state.h"
#include "datafile/datafile.h"
#include "datafile/stations.h"
#include "platform/dos.h"
#include "ui/editors.h"

namespace {

const long long kTenDigits = 9999999999LL;  // the widest figure the memory box shows

}  // namespace

int writeComment(const char* text) {
  dostime t;
  gettime(&t);
  char rec[DLUG + 1];
  makeCommentRecord(rec, text, &t);
  return appendRecord(rec);
}

int beginNewStation() {
  const int r = writeNewStation();
  startStationTag = 0;
  setStationBase();
  return r;
}

int deletionWalk(const DeletionScreen& screen) {
  int count = readingsSinceBase();  // readings the walk can still reach
  seekDataEnd();
  char rec[DLUG + 1];
  int result = 0;
  while (stepBackRecord(rec) == 0) {
    const char kind = rec[0];
    if (isReadingKind(kind)) {
      screen.reading(rec, stationOfReading(count));
      if (!askDeleteOrExit()) break;
      if (markDeleted(rec) < 0) {
        result = -1;
        break;
      }
      globalVisible = 0;
      --count;
    } else if (kind == 'C') {
      screen.comment(rec);
      if (!askDeleteOrExit()) break;
      if (markDeleted(rec) < 0) {
        result = -1;
        break;
      }
    } else if (kind == 'S' || kind == 'Z') {
      screen.noMore();
      break;
    }
  }
  // "No More Readings" moves nothing: the readings that remain say where
  // the station stands.
  stationAfter(count);
  return result;
}

void memoryFigures(long long* kb, long long* readings) {
  const long long avail = diskcheck() < 0 ? 0 : diskcheck();
  *kb = avail / 1000 > kTenDigits ? kTenDigits : avail / 1000;
  *readings = avail / DLUG > kTenDigits ? kTenDigits : avail / DLUG;
}

double batteryVolts() {
  double volts = 0.0;
  if (!batteryVoltage(&volts)) {
    REGS r;
    r.h.ah = 0x2F;
    r.h.al = 0x08;
    int86(0x10, &r, &r);
    volts = r.h.al * 10.0 / 255.0;
  }
  return volts;
}

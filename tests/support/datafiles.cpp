/*
 * Builds survey data files through the program's own record writers and probes file locks. The
 * SurveyFile constructor saves the shared settings and installs its own before opening the file,
 * later calls add or mark records under those settings, and close puts the saved ones back. There
 * is a single slot for saved settings, so one SurveyFile must be closed before another is
 * constructed.
 */
#include "support/datafiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "core/state.h"
#include "datafile/datafile.h"

// Entries 0 to 2 carry the same digits as 3 to 5; only the second character tells them apart.
const char* const kKV40Reading[6] = {"TT-0123", "TB+0040",  "TY-1000",
                                     "T4-0123", "T\"+0040", "T9-1000"};

namespace {

void check(int r, const char* what) {
  if (r != 0) throw std::runtime_error(std::string("SurveyFile: ") + what + " failed");
}

}  // namespace

namespace {

// The settings a file is written under, put back when it is closed: the
// viewer decodes with the settings of the moment.
struct Saved {
  int instrumentMode, instrumentModeSav, dipole, component, unitType, stategps, lineDir;
  float timeInc, startStation, stationInc, currStation;
  char surLine[10];
};
Saved saved;

}  // namespace

SurveyFile::SurveyFile(const char* name, const SurveyOptions& o) {
  saved = Saved{instrumentMode, instrumentModeSav, dipole,       component,  unitType,    stategps,
                lineDir,        timeInc,           startStation, stationInc, currStation, {}};
  // An array cannot be copied in the list above, so it is copied here; Saved::surLine must be at
  // least as large as surLine.
  std::memcpy(saved.surLine, surLine, sizeof surLine);
  std::snprintf(datafile, sizeof datafile, "%s", name);
  instrumentMode = o.mode;
  instrumentModeSav = o.mode;
  dipole = o.dipole;
  component = o.component;
  unitType = o.unit;
  timeInc = 1.0f;
  stategps = 0;
  std::snprintf(surLine, sizeof surLine, "%s", o.line);
  startStation = o.start;
  stationInc = o.increment;
  lineDir = o.direction;
  check(openDataFile(), "open");
  open_ = true;
  check(writeHeader(), "writeHeader");
  check(writeNewLine(), "writeNewLine");
}

SurveyFile::~SurveyFile() {
  try {
    close();
  } catch (const std::exception&) {
    // a test that failed to write its file has said so already
  }
}

void SurveyFile::reading(const char* coded, int kind) {
  char rec[DLUG + 1];
  dostime t{12, 10, static_cast<unsigned char>(hund_++ % 100), 30};
  makeReadingRecord(rec, coded, kind, &t);
  check(appendRecord(rec), "reading");
}

void SurveyFile::comment(const char* text) {
  char rec[DLUG + 1];
  dostime t{12, 10, 0, 31};
  makeCommentRecord(rec, text, &t);
  check(appendRecord(rec), "comment");
}

void SurveyFile::station(float s) {
  currStation = s;
  check(writeNewStation(), "writeNewStation");
}

void SurveyFile::line(const char* name, float start, float increment) {
  std::snprintf(surLine, sizeof surLine, "%s", name);
  startStation = start;
  stationInc = increment;
  check(writeNewLine(), "writeNewLine");
}

void SurveyFile::gps(const char* sentence) {
  dostime t{12, 10, 0, 32};
  check(writegps(sentence, t, DLUG), "writegps");
}

void SurveyFile::deleteLast() {
  char rec[DLUG + 1];
  check(seekDataEnd(), "seekDataEnd");
  for (;;) {
    check(stepBackRecord(rec), "stepBackRecord");
    // Records starting with anything else are stepped over; a failed step back ends the search
    // with an exception.
    if (rec[0] == 'T' || (rec[0] >= '2' && rec[0] <= '6') || rec[0] == 'C') break;
  }
  check(markDeleted(rec), "markDeleted");
  check(seekDataEnd(), "seekDataEnd");
}

void SurveyFile::close() {
  if (!open_) return;
  // Cleared first, so the destructor does not close again if this call throws. The result of
  // closing is checked last, so the settings are restored even on failure.
  open_ = false;
  const int r = closeDataFile();
  std::snprintf(datafile, sizeof datafile, "NONE");
  instrumentMode = saved.instrumentMode;
  instrumentModeSav = saved.instrumentModeSav;
  dipole = saved.dipole;
  component = saved.component;
  unitType = saved.unitType;
  stategps = saved.stategps;
  lineDir = saved.lineDir;
  timeInc = saved.timeInc;
  startStation = saved.startStation;
  stationInc = saved.stationInc;
  currStation = saved.currStation;
  std::memcpy(surLine, saved.surLine, sizeof surLine);
  check(r, "close");
}

namespace {

struct flock wholeFile(short type) {
  // Start and length stay 0, which covers the file to its end however far it grows.
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

}  // namespace

ForeignHold::ForeignHold(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  struct flock l = wholeFile(F_WRLCK);
  // Does not wait: a conflicting lock leaves taken_ false. Locks of this kind conflict between two
  // opens within one process too, which classic record locks do not.
  taken_ = ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
}

ForeignHold::~ForeignHold() {
  if (fd_ >= 0) ::close(fd_);
}

bool lockedAt(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock l = wholeFile(F_WRLCK);
  // Nothing is locked here: the call overwrites l with a conflicting lock, or sets its type to
  // F_UNLCK. Probing with a write lock meets shared locks too.
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

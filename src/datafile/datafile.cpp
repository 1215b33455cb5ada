// The survey data file: fixed 22-byte records appended one write at a time,
// the periodic close and reopen, GPS blocks with their rolling placement in
// Manual runs, the deletion mark, and the syncs that keep a power cut from
// costing more than the last second or two of readings.
#include "datafile/datafile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/clocktext.h"
#include "core/families.h"
#include "core/state.h"
#include "datafile/stations.h"

int iback = 0;
int gpsster = -1;
int64_t gpsplace = 0;

namespace {

// Data written since the last sync, and when the oldest of it was written.
bool unsynced = false;
int64_t unsyncedSince = 0;
// The oldest unsynced record goes to the disk this long after it was
// written.  The loop passes every 0.1 s or so and a reading is written up
// to one interval after its line came, so a power cut costs at most about
// a second of readings.
const int64_t SYNC_AFTER_MS = 700;
// A sync is done in two passes of the loop when they come this close: the
// first hands the records to the disk, the second waits for them, by then
// written while the loop waited for the next line.  One wait for the disk
// a sync instead of two.
const int64_t SPLIT_SYNC_PASS_MS = 200;
bool syncStarted = false;  // the first half is done; the second is due
bool settleFailed = false;  // datafileSettle's second half failed: the next tick says so
int64_t lastTickMs = -1;

// This logger's hold on its data file (doslock), from Create File or the
// start of the run to the run's end: a second logger started in the same
// folder neither proposes the name nor records into it.
int heldFile = -1;

void letGoOnReset() {
  releaseDataFile();
}
[[maybe_unused]] const bool holdRegistered = registerReset(letGoOnReset);

// The name the file has on the disk: datafile in upper case, as on the DOS
// disk.  The platform finds it without regard to case anyway; creating it
// under this name keeps the disk as the PC software expects it.
std::string diskName() {
  std::string n(datafile, strnlen(datafile, sizeof datafile));
  for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n;
}

FILE* openOnDisk(const char* mode) {
  // Buffered: records gather in the stream's buffer and reach the system a
  // buffer at a time, when the buffer is full, when anything seeks (the
  // readers of the file see every record), at the periodic sync, the reopen
  // and the close.  A failure of any of these is reported there.
  return dosfopen(diskName().c_str(), mode);
}

// The text of a record, cut or padded to its 21 data bytes, and the LF.
void finish(const char* text, char* rec) {
  size_t n = strnlen(text, DLUG - 1);
  std::memcpy(rec, text, n);
  std::memset(rec + n, ' ', DLUG - 1 - n);
  rec[DLUG - 1] = '\n';
  rec[DLUG] = '\0';
}

void noteWritten() {
  if (!unsynced) unsyncedSince = clock_ms();
  unsynced = true;
}

// After a failed write the stream has dropped its buffer, and part of it
// may have reached the file.  The file is cut back to whole records, so the
// records before the failure stay readable on their 22-byte boundaries.
void dropPartialRecord() {
  std::clearerr(fileptr);
  if (fseeko(fileptr, 0, SEEK_END) != 0) return;
  const int64_t size = ftello(fileptr);
  if (size < 0) return;
  const int64_t whole = size - size % DLUG;
  if (whole != size) doschsize(fileptr, whole);
  fseeko(fileptr, whole, SEEK_SET);
}

int syncNow() {
  if (!fileptr) return -1;
  unsynced = false;
  syncStarted = false;
  if (dosfsync(fileptr) == 0) return 0;
  dropPartialRecord();
  return -1;
}

int writeRaw(const char* rec) {
  if (!fileptr) return -1;
  if (std::fwrite(rec, 1, DLUG, fileptr) != static_cast<size_t>(DLUG)) {
    dropPartialRecord();
    return -1;
  }
  noteWritten();
  return 0;
}

// After every 101 appended records the file is closed and opened again, as
// the field computer did to get the directory entry written.  Its data is
// on the disk first.
int reopenTest() {
  if (iback <= 100) return 0;
  int r = syncNow();
  if (std::fclose(fileptr) != 0) r = -1;
  fileptr = openOnDisk("r+b");
  iback = 0;
  diskcheckExpire();
  if (!fileptr) return -1;
  if (fseeko(fileptr, 0, SEEK_END) != 0) r = -1;
  return r;
}

const char DIRECTION[] = "WSNE";

}  // namespace

// ---- Opening and closing ----

int holdDataFile(const char* name) {
  const int h = doslock(name);
  if (h < 0) return -1;
  if (heldFile >= 0 && heldFile != h) dosunlock(heldFile);
  heldFile = h;
  return 0;
}

void releaseDataFile() {
  if (heldFile >= 0) dosunlock(heldFile);
  heldFile = -1;
}

int openDataFile() {
  if (fileptr) closeDataFile();
  iback = 0;
  gpsster = -1;
  gpsplace = 0;
  unsynced = false;
  syncStarted = false;
  settleFailed = false;
  lastTickMs = -1;
  diskcheckExpire();
  // Held before it is emptied: a file another logger records into keeps
  // its survey.
  if (holdDataFile(diskName().c_str()) != 0) return -1;
  fileptr = openOnDisk("w+b");
  if (!fileptr) releaseDataFile();
  return fileptr ? 0 : -1;
}

int closeDataFile() {
  int r = 0;
  if (fileptr) {
    r = syncNow();
    if (std::fclose(fileptr) != 0) r = -1;
    fileptr = nullptr;
  }
  releaseDataFile();
  return r;
}

void manualReadingRecorded() {
  if (gpsster != -1) gpsster = 1;
}

int64_t diskcheck() {
  const int64_t usable = static_cast<int64_t>(dosfreebytes()) - 9900;
  return usable < 0 ? 0 : usable;
}

namespace {
int64_t recentCheckMs = -1;  // when diskcheckRecent last asked; -1: ask next time
int64_t recentUsable = 0;
}  // namespace

int64_t diskcheckRecent() {
  const int64_t now = clock_ms();
  if (recentCheckMs < 0 || now - recentCheckMs >= 1000 || now < recentCheckMs) {
    recentUsable = diskcheck();
    recentCheckMs = now;
  }
  return recentUsable;
}

void diskcheckExpire() { recentCheckMs = -1; }

namespace {

// The second half of a sync begun at the last pass.
int endStartedSync() {
  syncStarted = false;
  if (dosfendsync(fileptr) == 0) return 0;
  dropPartialRecord();
  return -1;
}

}  // namespace

void datafileSettle() {
  if (fileptr && syncStarted && endStartedSync() != 0) settleFailed = true;
}

int64_t datafileSyncDue() {
  if (!fileptr || syncStarted || !unsynced) return -1;
  return unsyncedSince + SYNC_AFTER_MS;
}

void datafileKeep() {
  const int64_t due = datafileSyncDue();
  if (due >= 0 && clock_ms() >= due && syncNow() != 0) settleFailed = true;
}

int datafileTick() {
  const int64_t now = clock_ms();
  const bool passesClose = lastTickMs >= 0 && now >= lastTickMs && now - lastTickMs <= SPLIT_SYNC_PASS_MS;
  lastTickMs = now;
  if (settleFailed) {
    settleFailed = false;
    if (fileptr) return -1;
  }
  if (!fileptr) return 0;
  if (syncStarted) return endStartedSync();
  if (!unsynced || now - unsyncedSince < SYNC_AFTER_MS) return 0;
  // Passes far apart (a slow interval): the next pass would come too late.
  if (!passesClose) return syncNow();
  unsynced = false;
  if (dosfstartsync(fileptr) != 0) {
    dropPartialRecord();
    return -1;
  }
  syncStarted = true;
  return 0;
}

// ---- Record assembly ----

void timeStamp(char* out, const dostime* t) {
  // Two digits each, as %02d gives them: the fields are 0..255, cut to 0..99.
  const unsigned v[4] = {t->ti_hour % 100u, t->ti_min % 100u, t->ti_sec % 100u, t->ti_hund % 100u};
  for (int i = 0; i < 4; i++) {
    out[2 * i] = static_cast<char>('0' + v[i] / 10);
    out[2 * i + 1] = static_cast<char>('0' + v[i] % 10);
  }
  out[8] = '\0';
}

void makeReadingRecord(char* rec, const char* reading, int kind, const dostime* t) {
  int n = dlugstring();
  if (n > 12) n = 12;
  std::memset(rec, ' ', DLUG - 1);
  std::memcpy(rec, reading, static_cast<size_t>(n));
  if (kind >= 2 && kind <= 6) rec[0] = static_cast<char>('0' + kind);
  timeStamp(rec + 13, t);
  rec[DLUG - 1] = '\n';
  rec[DLUG] = '\0';
}

namespace {

// A mean cut toward zero, held inside [lo, hi], printed with fmt into width
// bytes at p.
void putField(char* p, float mean, int lo, int hi, const char* fmt, int width) {
  int v;
  if (std::isnan(mean)) {
    v = 0;  // a NaN has no digits
  } else if (mean <= static_cast<float>(lo)) {
    v = lo;
  } else if (mean >= static_cast<float>(hi)) {
    v = hi;
  } else {
    v = static_cast<int>(mean);
  }
  char text[16];
  std::snprintf(text, sizeof text, fmt, v);
  std::memcpy(p, text, static_cast<size_t>(width));
}

}  // namespace

void putAveragedFields(char* rec, float avg1, float avg2) {
  if (mk2 == FAM_FLO20) {
    putField(rec + 1, avg1, -99, 999, "%03d", 3);
    putField(rec + 5, avg2, -99, 999, "%03d", 3);
    return;
  }
  putField(rec + 2, avg1, -9999, 9999, "%+05d", 5);
  if (dlugstring() > 7) putField(rec + 7, avg2, -9999, 9999, "%+05d", 5);
}

void makeCommentRecord(char* rec, const char* text, const dostime* t) {
  std::memset(rec, ' ', DLUG - 1);
  rec[0] = 'C';
  for (int i = 0; text && i < 11 && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Code page 437 text: its letters and signs from 0x80 are kept.
    rec[1 + i] = c >= 0x20 && c != 0x7F ? static_cast<char>(c) : ' ';
  }
  timeStamp(rec + 13, t);
  rec[DLUG - 1] = '\n';
  rec[DLUG] = '\0';
}

// ---- Writers ----

int appendRecord(const char* rec) {
  if (!fileptr) return -1;
  // A rolling GPS block may only be rewritten while it is the last thing in
  // the file: a record after it would be overwritten by its next rewrite.
  // So this record ends it; the block stays as the GPS position of its time
  // and the next block becomes the new rolling block.
  if (gpsster == 0) gpsster = 2;
  if (writeRaw(rec) != 0) return -1;
  ++iback;
  return reopenTest();
}

int writeHeader() {
  char text[64], rec[DLUG + 1];
  std::snprintf(text, sizeof text, "%s%1d%1d%1d%1d  ", fileIdentifier(stategps), unitType, dipole,
                instrumentMode, component);
  finish(text, rec);
  if (appendRecord(rec) != 0) return -1;

  char base[sizeof datafile];
  size_t n = 0;
  while (n < sizeof datafile - 1 && datafile[n] != '\0' && datafile[n] != '.') {
    base[n] = datafile[n];
    ++n;
  }
  base[n] = '\0';
  char inc[32];
  if (instrumentModeSav == 1)
    std::snprintf(inc, sizeof inc, "%7.3f", stationInc);
  else if (instrumentModeSav == 2)
    std::snprintf(inc, sizeof inc, "%7d", sampperread);
  else
    std::snprintf(inc, sizeof inc, "%7.3f", timeInc);
  std::snprintf(text, sizeof text, "H %-9s%s   ", base, inc);
  finish(text, rec);
  return appendRecord(rec);
}

int writeNewLine() {
  // The line name as the record holds it: exactly eight characters.
  size_t len = strnlen(surLine, sizeof surLine);
  for (size_t i = len; i < 8; ++i) surLine[i] = ' ';
  surLine[8] = '\0';

  char text[96], rec[DLUG + 1];
  std::snprintf(text, sizeof text, "L%s", surLine);
  finish(text, rec);
  if (appendRecord(rec) != 0) return -1;

  dosdate d;
  dostime t;
  getdate(&d);
  gettime(&t);
  std::snprintf(text, sizeof text, "B%11.2f", startStation);
  finish(text, rec);
  if (appendRecord(rec) != 0) return -1;

  const char letter = lineDir >= 0 && lineDir <= 3 ? DIRECTION[lineDir] : ' ';
  std::snprintf(text, sizeof text, "A%c      %11.3f", letter, stationInc);
  finish(text, rec);
  if (appendRecord(rec) != 0) return -1;

  char date[16], clock[16];
  PoraString(date, d, 0, 0);
  CzasString(clock, t, 0);
  std::snprintf(text, sizeof text, "Z%s %s.%2d", date, clock, t.ti_hund);
  finish(text, rec);
  return appendRecord(rec);
}

int writeNewStation() {
  dostime t;
  gettime(&t);
  char stamp[9], text[96], rec[DLUG + 1];
  timeStamp(stamp, &t);
  std::snprintf(text, sizeof text, "S%11.2f %s", currStation, stamp);
  finish(text, rec);
  return appendRecord(rec);
}

int writegps(const char* sss, dostime czasstamp, int dl) {
  (void)dl;  // records are always dlug bytes; a block is cut in 20-character pieces
  if (!fileptr) return -1;
  if (!sss) sss = "";
  const bool manualRun = instrumentModeSav == 2;
  bool rewrite = false;
  switch (gpsster) {
    case 0:
      // The rolling block waiting for the next reading: this one replaces it.
      if (fseeko(fileptr, gpsplace, SEEK_SET) != 0) return -1;
      rewrite = true;
      break;
    case 1:
      gpsster = 2;
      ++recordgps;
      break;
    default:  // -1 and 2
      ++recordgps;
      gpsplace = ftello(fileptr);
      if (gpsplace < 0) return -1;
      if (manualRun) gpsster = 0;
      break;
  }

  const int piece = DLUG - 2;
  const size_t m = std::strlen(sss);
  const size_t q = m / piece;
  char rec[DLUG + 1];
  for (size_t i = 0; i < q; ++i) {
    rec[0] = i == 0 ? '@' : '#';
    std::memcpy(rec + 1, sss + i * piece, piece);
    rec[DLUG - 1] = '\n';
    if (writeRaw(rec) != 0) return -1;
    ++iback;
  }
  std::memset(rec, ' ', DLUG - 1);
  rec[0] = '#';
  std::memcpy(rec + 1, sss + q * piece, m - q * piece);
  rec[DLUG - 1] = '\n';
  if (writeRaw(rec) != 0) return -1;
  ++iback;
  std::memset(rec, ' ', DLUG - 1);
  rec[0] = '!';
  timeStamp(rec + 13, &czasstamp);
  rec[DLUG - 1] = '\n';
  if (writeRaw(rec) != 0) return -1;
  ++iback;

  // A rewritten block shorter than the one it replaced would leave the old
  // block's last records behind it, looking like a block of their own.  The
  // rolling block is always the end of the file (appendRecord sees to it),
  // so the file ends where the new block ends.
  if (rewrite) {
    const int64_t end = ftello(fileptr);
    if (end < 0 || doschsize(fileptr, end) != 0) return -1;
  }
  return reopenTest();
}

// ---- The deletion walk ----

int seekDataEnd() {
  if (!fileptr) return -1;
  return fseeko(fileptr, 0, SEEK_END) == 0 ? 0 : -1;
}

int stepBackRecord(char* rec) {
  if (!fileptr) return -1;
  const int64_t pos = ftello(fileptr);
  if (pos < DLUG) return -1;
  if (fseeko(fileptr, pos - DLUG, SEEK_SET) != 0) return -1;
  const size_t n = std::fread(rec, 1, DLUG, fileptr);
  rec[DLUG] = '\0';
  if (fseeko(fileptr, pos - DLUG, SEEK_SET) != 0) return -1;
  if (n != static_cast<size_t>(DLUG)) {
    std::clearerr(fileptr);
    return -1;
  }
  return 0;
}

int markDeleted(char* rec) {
  if (!fileptr) return -1;
  const int64_t pos = ftello(fileptr);
  if (pos < 0) return -1;
  rec[0] = 'X';
  const size_t n = std::fwrite(rec, 1, DLUG, fileptr);
  // The seek back puts the mark through to the file, and says so when it
  // could not.
  if (n != static_cast<size_t>(DLUG) || fseeko(fileptr, pos, SEEK_SET) != 0) {
    std::clearerr(fileptr);
    fseeko(fileptr, pos, SEEK_SET);
    return -1;
  }
  noteWritten();
  return 0;
}

int readingsSinceBase() {
  char rec[DLUG + 1];
  int count = 0;
  if (seekDataEnd() < 0) return 0;
  while (stepBackRecord(rec) == 0) {
    if (rec[0] == 'S' || rec[0] == 'Z') break;
    if (isReadingKind(rec[0])) ++count;
  }
  seekDataEnd();
  return count;
}

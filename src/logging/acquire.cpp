// The chain of a valid reading: decoded, averaged when a Manual reading is
// several samples, recorded while the run is running and the reading was
// taken, signalled, and shown.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/families.h"
#include "core/state.h"
#include "datafile/datafile.h"
#include "datafile/decode.h"
#include "datafile/filename.h"
#include "display/graphdisplay.h"
#include "display/textdisplay.h"
#include "logging/run.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "serial/protocol.h"
#include "ui/kv50gen.h"
#include "ui/numfmt.h"

namespace {

// Fewer usable bytes than this after a reading record end the run.
const int64_t DISK_RESERVE = 9900;

int samples = 0;
float fieldSum1 = 0, fieldSum2 = 0;  // the raw value fields
float valueSum1 = 0, valueSum2 = 0;  // cht and chb
float fieldAvg1 = 0, fieldAvg2 = 0;
int compcurr = 2;  // set by the KV50D and KV50 decoders only, kept between readings

// A raw value field of the reading line, read within its own width:
// blanks, a sign, digits; whatever follows belongs to the next field.
long intField(const char* s, int width) {
  int i = 0;
  while (i < width && s[i] == ' ') ++i;
  bool neg = false;
  if (i < width && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long v = 0;
  while (i < width && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
  return neg ? -v : v;
}

// Read as the old machine's library read a number: "nan", "inf" or hex in
// a garbled field are no numbers and count 0.
float floatField(const char* s, int width) {
  char text[8];
  int n = width < 7 ? width : 7;
  std::memcpy(text, s, static_cast<size_t>(n));
  text[n] = '\0';
  return static_cast<float>(dosAtof(text));
}

void addFields() {
  if (mk2 == FAM_FLO20) {
    // FLO20: three characters at bytes 1..3 and 5..7.
    fieldSum1 += static_cast<float>(intField(readingText + 1, 3));
    fieldSum2 += static_cast<float>(intField(readingText + 5, 3));
    return;
  }
  fieldSum1 += static_cast<float>(intField(readingText + 2, 5));
  if (dlugstring() > 7) fieldSum2 += floatField(readingText + 7, 5);
}

void showProgress() {
  char t[24];
  if (graphicShown()) {
    graphText(1, lastrow, allegro ? "           Sample    of                 " : "     Sample    of       ");
    fmtInt(t, samples, 2);
    graphText(allegro ? 19 : 13, lastrow, t);
    fmtInt(t, sampperread, 2);
    graphText(allegro ? 26 : 20, lastrow, t);
    return;
  }
  writeitem(" Sample    of     ", 15, 4, NORMAL);
  fmtInt(t, samples, 2);
  writeitem(t, 15, 12, NORMAL);
  fmtInt(t, sampperread, 2);
  writeitem(t, 15, 18, NORMAL);
}

void pauseHint() {
  if (graphicShown()) {
    graphCommand(1);  // the Manual command line of a running run
    return;
  }
  static const char* const hint[] = {"<ANY KEY> to pause", "<Alt><F1> to pause",
                                     "<Ctrl><F5> to pause"};
  static const int col[] = {4, 4, 3};
  const int k = pauseKey >= 0 && pauseKey <= 2 ? pauseKey : 0;
  writeitem(hint[k], 15, col[k], REVERSE);
}

// The tone of a recorded reading: it must not hold up the next one.
void readingTone() {
  shortTone(440, 10);
}

}  // namespace

void resetAcquire() {
  samples = 0;
  fieldSum1 = fieldSum2 = valueSum1 = valueSum2 = 0.0f;
  fieldAvg1 = fieldAvg2 = 0.0f;
  setTakeEveryLine(false);
}

int sampleCount() { return samples; }

int acquireReading(int logg) {
  float cht = 0.0f, chb = 0.0f;
  char dip = 'V', mkr = 'N';
  int gain = 0;
  conv20old(readingText, &cht, &chb, &dip, &gain, &mkr, &compcurr);

  if (sampactive == 1 && logg == 1 && manual == 1) {
    setPollInterval(0.1f);
    setTakeEveryLine(true);  // every line until the average is complete
    ++samples;
    showProgress();
    addFields();
    valueSum1 += cht;
    valueSum2 += chb;
    if (samples < sampperread) return 0;
    const float n = static_cast<float>(sampperread);
    cht = valueSum1 / n;
    chb = valueSum2 / n;
    fieldAvg1 = fieldSum1 / n;
    fieldAvg2 = fieldSum2 / n;
    samples = 0;
    while (kbhit()) getch();  // commands typed during the average are dropped
    flushKeys();
    fieldSum1 = fieldSum2 = valueSum1 = valueSum2 = 0.0f;
    setTakeEveryLine(false);
    pauseHint();
    if (audioType == 1) bell();
  }

  if (logg == 1 && manual == 1) {
    char rec[DLUG + 1];
    ++ireading;
    makeReadingRecord(rec, readingText, ireading, &readingTime);
    if (sampactive == 1) putAveragedFields(rec, fieldAvg1, fieldAvg2);
    if (appendRecord(rec) < 0) {
      outOfDiskSpace(logg);
      return 1;
    }
    if (instrumentModeSav == 2 && gpsster != -1) gpsster = 1;
    if (audioType == 1) readingTone();
    if (diskcheckRecent() < DISK_RESERVE) {
      outOfDiskSpace(logg);
      return 1;
    }
  }
  displayData(logg, cht, chb, gain, mkr, dip, compcurr);
  return 0;
}

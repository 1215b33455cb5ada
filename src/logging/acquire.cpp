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
#include "display/graphdisplay.h"
#include "display/textdisplay.h"
#include "logging/run.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "serial/protocol.h"
#include "ui/menu.h"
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

void addFields(const char* text) {
  if (mk2 == FAM_FLO20) {
    // FLO20: three characters at bytes 1..3 and 5..7.
    fieldSum1 += static_cast<float>(intField(text + 1, 3));
    fieldSum2 += static_cast<float>(intField(text + 5, 3));
    return;
  }
  fieldSum1 += static_cast<float>(intField(text + 2, 5));
  if (dlugstring() > 7) fieldSum2 += floatField(text + 7, 5);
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
    graphCommand(RUN_RECORDING);  // the Manual command line of a running run
    return;
  }
  pauseHintLine();
}

// The tone of a recorded reading: it must not hold up the next one.
void readingTone() {
  shortTone(440, 10);
}

// One sample of a Manual average.  False while the average is not
// complete; then true with the means in *value and the raw fields' means
// kept for the record.
bool averaged(const Reading& reading, ChannelValues* value) {
  setPollInterval(0.1f);
  setTakeEveryLine(true);  // every line until the average is complete
  ++samples;
  showProgress();
  addFields(reading.text);
  valueSum1 += value->cht;
  valueSum2 += value->chb;
  if (samples < sampperread) return false;
  const float n = static_cast<float>(sampperread);
  value->cht = valueSum1 / n;
  value->chb = valueSum2 / n;
  fieldAvg1 = fieldSum1 / n;
  fieldAvg2 = fieldSum2 / n;
  samples = 0;
  while (kbhit()) getch();  // commands typed during the average are dropped
  flushKeys();
  fieldSum1 = fieldSum2 = valueSum1 = valueSum2 = 0.0f;
  setTakeEveryLine(false);
  pauseHint();
  if (audioType == 1) bell();
  return true;
}

// The reading record of a taken reading.  1 when the run ended on it (a
// failed write, or the disk is full after it), else 0.
int recordReading(int logg, const Reading& reading) {
  char rec[DLUG + 1];
  ++ireading;
  makeReadingRecord(rec, reading.text, ireading, &reading.time);
  if (sampactive == 1) putAveragedFields(rec, fieldAvg1, fieldAvg2);
  if (appendRecord(rec) < 0) {
    outOfDiskSpace(logg);
    return 1;
  }
  if (instrumentModeSav == 2) manualReadingRecorded();
  if (audioType == 1) readingTone();
  if (diskcheckRecent() < DISK_RESERVE) {
    outOfDiskSpace(logg);
    return 1;
  }
  return 0;
}

}  // namespace

void resetAcquire() {
  samples = 0;
  fieldSum1 = fieldSum2 = valueSum1 = valueSum2 = 0.0f;
  fieldAvg1 = fieldAvg2 = 0.0f;
  setTakeEveryLine(false);
}

int sampleCount() { return samples; }

// The reading path of a run, top to bottom: the protocol's reading is
// decoded, averaged while a Manual reading is several samples, recorded
// while the run is running and the reading was taken, and shown (the
// display counts a recorded reading against its station first).
int acquireReading(int logg, const Reading& reading) {
  // 1. Decode.
  ChannelValues value;
  value.compcurr = compcurr;
  decodeReading(reading.text, &value);
  compcurr = value.compcurr;
  const bool taken = logg == RUN_RECORDING && reading.taken == 1;
  // 2. Average: the samples of a Manual reading until the last of them.
  if (sampactive == 1 && taken && !averaged(reading, &value)) return 0;
  // 3. Record, with the free-space check after it.
  if (taken && recordReading(logg, reading)) return 1;
  // 4. Station and display.
  displayData(logg, value);
  return 0;
}

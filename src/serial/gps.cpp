// The GPS receiver's sentences in a run.
//
//   $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
//          2      3        4 5         6 7 8  9 ...
// GGA column 7 is the fix quality ('1' GPS fix), column 8 the satellites
// in use; GSA column 16 is the PDOP.  Nothing else is decoded: a GGA
// sentence is stored as received, checksum and all.
//
// A sentence counts only when it is whole: at most 82 bytes from its '$' to
// its line feed, printable text, and the two hex digits after its '*' the
// XOR of everything between '$' and '*'.  Anything else (noise, a line cut
// or run together, a receiver at the wrong rate) is dropped unseen: it
// neither shows a fix nor is recorded nor counts as the receiver heard.
#include "serial/gps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "datafile/datafile.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/serialkit.h"
#include "ui/numfmt.h"

namespace {

// NMEA's longest sentence, '$' to line feed: bytes past it mean the line
// end was lost, and the sentence in hand is dropped.
const int MAX_SENTENCE = 82;
const long GPS_TICKS = 8;  // silence after which the loop goes back to the instrument
// GPS blocks recorded in one second of the clock at most (by the time
// stamps they carry).  A survey receiver sends its GGA at 1 to 10 Hz (a
// 10 Hz one about 20 sentences a second with its GSA); twice the fastest
// leaves room for a second's sentences delayed and delivered together (a
// network port), while a flood grows the file by some 2.6 kB a second at
// most instead of megabytes.
const int MAX_BLOCKS_PER_SECOND = 20;
enum {
  F_FIX = GPS_FIX,
  F_BEAT = GPS_BEAT,
  F_COUNT = GPS_COUNT,
  F_PDOP = GPS_PDOP,
  F_SATS = GPS_SATS,
  F_DROPS = GPS_DROPS
};

// The heartbeat alternates between the lower and the upper half block with
// every GGA sentence; the program's first shows the lower one.
int znaczek = 0xDF;
int satel = 0;
int isgsa = 0;

const GpsStatusView* statusView = nullptr;
bool graphicFields = false;  // the fields of this sentence go to the graph

// The status fields belong to the text screen unless the graphic screen
// is actually shown (its fields come with it): the view says which.
bool onTextScreen(int logg) {
  return statusView == nullptr || !statusView->onGraph(logg);
}

void field(int which, const char* text) {
  if (statusView != nullptr) statusView->field(which, text, graphicFields);
}

// A number that has not changed (the satellites and the PDOP, mostly) is
// neither formatted nor drawn again while the screen still shows it.
bool stillShown(int which, uint64_t key) {
  return statusView != nullptr && statusView->unchanged(which, key, graphicFields);
}

void numberField(int which, uint64_t key, const char* text, int len) {
  if (statusView != nullptr) statusView->number(which, key, text, len, graphicFields);
}

// Numbers in their fields: two digits of satellites, four characters of
// PDOP, five digits of blocks, whatever the receiver or the run says.
void showSatellites(int n) {
  n = n < 0 ? 0 : n > 99 ? 99 : n;
  if (stillShown(F_SATS, static_cast<uint32_t>(n))) return;
  char t[24];
  numberField(F_SATS, static_cast<uint32_t>(n), t, fmtInt(t, n, 2, true));
}

void showPdop(double v) {
  if (!(v >= 0.0)) v = 0.0;
  if (v > 99.9) v = 99.9;
  uint64_t key = 0;
  std::memcpy(&key, &v, sizeof key);
  if (stillShown(F_PDOP, key)) return;
  char t[NUMFMT_MAX];
  numberField(F_PDOP, key, t, fmtFixed(t, v, 4, 1, true));
}

void showCount() {
  const int n = recordgps < 0 ? 0 : recordgps > 99999 ? 99999 : recordgps;
  if (stillShown(F_COUNT, static_cast<uint32_t>(n))) return;
  char t[24];
  numberField(F_COUNT, static_cast<uint32_t>(n), t, fmtInt(t, n, 5, true));
}

// The receiver heard last (clock_ms): the last whole sentence, and whether
// its silence is on the status line.  A receiver sends once a second:
// silence is a second and 8 ticks without a sentence, so the fields never
// flicker between two.  Bytes that make no sentence are no sign of a
// receiver: noise on the line must not keep an old fix on the screen.
const int64_t QUIET_MS = 1000 + GPS_TICKS * 10000 / 182;
int64_t heardMs = 0;
bool quietShown = false;

void timeOutTexts(int logg) {
  graphicFields = !onTextScreen(logg);
  field(F_SATS, "0 ");
  field(F_PDOP, "N/A ");
}

void heard() {
  heardMs = clock_ms();
  quietShown = false;
}

// The bound on GPS blocks: the second of the blocks counted, and the
// GGA sentences not recorded because of it, in this run and in the
// program's life; sentences dropped as not whole, in the program's life.
int64_t boundSecond = -1;
int blocksThisSecond = 0;
long droppedRun = 0;
int64_t droppedMarkSecond = -1;  // the second the mark was drawn last
long droppedTotal = 0;
long brokenTotal = 0;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// text[0..len) from its '$', line end removed: whole when it is printable
// and ends in '*' and the two hex digits of its checksum.
bool wholeSentence(const char* text, int len) {
  // An address at least; the line end's two bytes within the 82 also when
  // only its line feed came.
  if (len < 9 || len > MAX_SENTENCE - 2 || text[0] != '$' || text[len - 3] != '*') return false;
  const int hi = hexValue(text[len - 2]), lo = hexValue(text[len - 1]);
  if (hi < 0 || lo < 0) return false;
  unsigned sum = 0;
  for (int i = 1; i < len - 3; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E || c == '*') return false;
    sum ^= c;
  }
  return sum == static_cast<unsigned>(hi * 16 + lo);
}

// The sentence's kind from its address field: '$', the talker's two
// letters (GP, GN, GL ...) and the three of the sentence.
bool kind(const char* text, int len, const char* what) {
  return len > 7 && std::memcmp(text + 3, what, 3) == 0 && text[6] == ',';
}

// A GGA sentence while recording: stored unless the second of its time
// stamp has its blocks already, so that no second of the file holds more.
void record(const char* text, const dostime& stamp) {
  const int64_t second = stamp.ti_hour * 3600L + stamp.ti_min * 60L + stamp.ti_sec;
  if (second != boundSecond) {
    boundSecond = second;
    blocksThisSecond = 0;
  }
  if (blocksThisSecond < MAX_BLOCKS_PER_SECOND) {
    ++blocksThisSecond;
    writegps(text, stamp, dlug);
    showCount();
    return;
  }
  ++droppedRun;
  ++droppedTotal;
  // The mark once a second of dropping is enough: a box that covered it
  // draws it again from gpsDroppedInRun.
  if (second != droppedMarkSecond) {
    droppedMarkSecond = second;
    field(F_DROPS, "!");
  }
}

void sentence(const char* text, int len, const dostime& stamp, int logg) {
  if (!wholeSentence(text, len)) {
    ++brokenTotal;
    return;
  }
  heard();
  graphicFields = !onTextScreen(logg);
  char col[13];
  if (kind(text, len, "GGA")) {
    znaczek = znaczek == 0xDC ? 0xDF : 0xDC;
    char beat[2] = {static_cast<char>(znaczek), 0};
    field(F_BEAT, beat);
    if (getgpscolumn(text, 8, ',', col, sizeof col)) {
      satel = std::atoi(col);
      showSatellites(satel);
      if (satel == 0 || isgsa == 0) field(F_PDOP, graphicFields && allegro ? "N/A " : " N/A");
    } else {
      field(F_SATS, graphicFields ? "0 " : " 0");
    }
    if (getgpscolumn(text, 7, ',', col, sizeof col)) field(F_FIX, col[0] == '1' ? "A" : "D");
    if (logg == RUN_RECORDING) record(text, stamp);
  } else if (kind(text, len, "GSA")) {
    isgsa = 1;
    if (getgpscolumn(text, 16, ',', col, sizeof col)) showPdop(dosAtof(col));
  }
}

// The next byte, waiting on the events wait no longer than the 8 ticks
// since start allow (the port's own time-out is far longer).  *waiting
// counts the bytes known to be there, so a sentence is not one look at the
// port per byte.
int nextByte(long start, int* waiting) {
  if (*waiting <= 0) *waiting = BytesInReceiveBuffer(portTypeGps);
  if (*waiting > 0) {
    --*waiting;
    return GetByte(portTypeGps);
  }
  long left = GPS_TICKS + 1 - biosElapsed(start, biostime(0, 0));
  if (left < 1) left = 1;
  SetTimeout(portTypeGps, static_cast<int>(left));
  return GetByte(portTypeGps);
}

// The sentence in hand, kept from one pass to the next: a pass gives the
// loop back as soon as the bytes waiting are taken, and the rest of the
// sentence comes with the next.  stamp is the time its first pass began.
char sentenceBuf[MAX_SENTENCE + 1];
int sentenceIndex = -1;  // -1: no sentence started
dostime sentenceStamp;
// Bytes one pass takes at most: a receive buffer's worth.
const int PASS_BYTES = 1024;

}  // namespace

int getgpscolumn(const char* sss, int numcol, char delim, char* result, size_t size) {
  if (sss == nullptr || result == nullptr || size == 0 || numcol < 1) return 0;
  const char* from = sss;  // start of the column
  int count = 0;           // delimiters seen
  const char* p = sss;
  for (;; ++p) {
    if (*p == delim || *p == '\0') {
      if (count == numcol - 1) {
        size_t n = static_cast<size_t>(p - from);
        if (n > size - 1) n = size - 1;
        std::memcpy(result, from, n);
        result[n] = '\0';
        return 1;
      }
      if (*p == '\0') return 0;
      ++count;
      from = p + 1;
    }
  }
}

int readgps(int logg) {
  long start = biostime(0, 0);
  if (sentenceIndex < 0) gettime(&sentenceStamp);
  int waiting = 0;  // bytes known to wait: no look at the port for each
  int taken = 0;
  int processed = 0;
  for (;;) {
    // The pass ends when what was waiting is taken (the loop goes back to
    // the instrument), after its 8 ticks or its bytes however they keep
    // coming, or, when nothing came at all, after 8 ticks of silence.
    // Bytes known to be waiting take no time worth a look at the clock;
    // it is read before the port is looked at again.
    if (taken >= PASS_BYTES) return processed;
    if (taken > 0 && waiting <= 0) {
      if (biosElapsed(start, biostime(0, 0)) > GPS_TICKS) return processed;
      if ((waiting = BytesInReceiveBuffer(portTypeGps)) == 0) return processed;
    }
    const int b = nextByte(start, &waiting);
    if (b < 0) {
      if (biosElapsed(start, biostime(0, 0)) > GPS_TICKS) {
        if (sentenceIndex >= 1) ++brokenTotal;
        sentenceIndex = -1;  // a sentence cut by the time-out is dropped
        timeOutTexts(logg);
        return 0;
      }
      continue;
    }
    ++taken;
    if (b == '$') {
      if (sentenceIndex >= 1) ++brokenTotal;  // a sentence that lost its end
      sentenceBuf[0] = '$';
      sentenceIndex = 1;
      continue;
    }
    if (sentenceIndex < 1) continue;  // between sentences
    if (sentenceIndex >= MAX_SENTENCE) {
      // Longer than any sentence: its line end was lost.
      sentenceIndex = -1;
      ++brokenTotal;
      continue;
    }
    sentenceBuf[sentenceIndex++] = static_cast<char>(b);
    if (b != '\n') continue;
    // Only the line end that is there goes: a sentence ended by a bare LF
    // keeps its last character.
    int len = sentenceIndex - 1;
    if (len > 0 && sentenceBuf[len - 1] == '\r') --len;
    sentenceBuf[len] = '\0';
    sentence(sentenceBuf, len, sentenceStamp, logg);
    processed = 1;
    sentenceIndex = -1;
    if (BytesInReceiveBuffer(portTypeGps) == 0) return 1;
    gettime(&sentenceStamp);
  }
}

void startGpsInput() {
  sentenceIndex = -1;
  boundSecond = -1;
  blocksThisSecond = 0;
  droppedRun = 0;
  droppedMarkSecond = -1;
  heard();
}

void flushGps() {
  // What the buffer held came while the loop was away (a dialog): it can
  // no longer be checked, so the receiver's silence counts from now, and a
  // sentence cut by the flush would join the next one into one never sent.
  FlushReceiveBuffer(portTypeGps);
  sentenceIndex = -1;
  heardMs = clock_ms();
}

int64_t watchGps(int logg) {
  if (quietShown) return -1;
  const int64_t now = clock_ms();
  if (portLost(portTypeGps) || now - heardMs > QUIET_MS) {
    timeOutTexts(logg);
    quietShown = true;
    return -1;
  }
  return heardMs + QUIET_MS + 1;
}

long gpsDroppedInRun() {
  return droppedRun;
}

std::vector<std::string> gpsNotesAtExit() {
  std::vector<std::string> out;
  char line[160];
  if (droppedTotal > 0) {
    std::snprintf(line, sizeof line,
                  "GPS: %ld GGA sentences not recorded: the receiver sent more than %d a second",
                  droppedTotal, MAX_BLOCKS_PER_SECOND);
    out.push_back(line);
  }
  if (brokenTotal > 0) {
    std::snprintf(line, sizeof line,
                  "GPS: %ld sentences ignored: a wrong or missing checksum, or longer than %d "
                  "bytes",
                  brokenTotal, MAX_SENTENCE);
    out.push_back(line);
  }
  return out;
}

bool setGpsStatusView(const GpsStatusView* view) {
  statusView = view;
  return true;
}

void resetGpsReader() {
  znaczek = 0xDF;
  satel = 0;
  isgsa = 0;
  sentenceIndex = -1;
  heardMs = 0;
  quietShown = false;
  boundSecond = -1;
  blocksThisSecond = 0;
  droppedRun = 0;
  droppedMarkSecond = -1;
  droppedTotal = 0;
  brokenTotal = 0;
}

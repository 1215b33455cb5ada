// Upload of the survey data files to a PC over the instrument's port.  The
// logger is the passive end: it answers the PC's call, agrees on the fastest
// speed both ends carry, sends the list of its files and then each file the
// PC asks for by number, until the operator leaves with Esc.  A PC that ends
// its session (a negative number) finds the upload waiting for its next call.
#include "transfer/upload.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/families.h"
#include "core/state.h"
#include "files/createfile.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/serialkit.h"
#include "serial/ports.h"
#include "ui/box.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {

const char LIST_FILE[] = "filename.$$$";
const char BLANK[] = "                    ";  // one box line, 20 characters
const unsigned char MARK = 0xB1;              // the speed test's progress mark

// Speed index 1..5 (the digit on the wire): the kit's rate code and the
// line that shows it.
const int kRateCode[6] = {0, 11, 10, 9, 8, 7};
const char* const kRateText[6] = {"",
                                  "       115200       ",
                                  "        57600       ",
                                  "        38400       ",
                                  "        19200       ",
                                  "         9600       "};
const int CODE_9600 = 7;
// The line's speed once the trials have set it.
long currentRate = 9600;

// While a file goes out the line keeps this much of its time queued: enough
// that it never runs dry between two wake-ups, little enough that Esc stops
// the file within some 10 ms of line time.  The queue is topped up when
// less than REFILL_US is left.
const int64_t QUEUE_US = 8000;
const int64_t REFILL_US = 4000;

// How the upload ended, for the caller's cleanup.  AGAIN: the PC ended its
// session, and the upload starts over for the next one.
enum { GO_ON = 0, END = 1, AGAIN = 2 };

// ---- screen ----

// The double-line box of every upload screen is frame (11, 2) to (15,
// 23); the file-selection box is one row taller, from frame row 10.

// Text padded or cut to one 20-character box line.
std::string boxLine(const std::string& s) {
  std::string t = s.substr(0, 20);
  t.resize(20, ' ');
  return t;
}

void mark(int col) {
  const char s[2] = {static_cast<char>(MARK), '\0'};
  writeitem(s, 14, col, REVERSE);
}

// ---- keys ----

// The key waiting, or -1: an extended key counts as 0x100 + its scan code,
// so it never reads as Esc.
int takeKey() {
  if (!kbhit()) return -1;
  const int c = getch();
  return c == 0 ? 0x100 + getch() : c;
}

// True when Esc was among the keys waiting; other keys are read and ignored.
bool escPressed() {
  for (int k = takeKey(); k >= 0; k = takeKey())
    if (k == K_ESC) return true;
  return false;
}

// ---- the port ----

bool portGone() {
  return portLost(portType) || portErrorReason(portType)[0] != '\0';
}

// The next received byte, or -1 once the deadline (-1: none) has passed or,
// with keys, as soon as a key is waiting.  Blocks on the events wait.
int nextByte(int64_t deadline, bool keys) {
  for (;;) {
    if (BytesInReceiveBuffer(portType) > 0) return GetByte(portType);
    if (keys && kbhit()) return -1;
    if (deadline >= 0 && clock_ms() >= deadline) return -1;
    // A port that has gone wakes nothing: then only a key or the deadline.
    waitEventFor(deadline, portGone() ? EV_KEY : EV_SOURCE | (keys ? EV_KEY : 0));
  }
}

// Sends one byte, again and again while the transmit buffer refuses it (the
// kit waits for room before it refuses).  A port that has gone takes
// nothing: the byte is dropped rather than repeated for ever.
void sendByte(int c) {
  while (PutByte(portType, c) != 0)
    if (portGone()) return;
}

// Bytes for a while, noting whether want came; every byte is taken.
bool heardWithin(int64_t until, int want) {
  bool heard = false;
  for (int c = nextByte(until, false); c >= 0; c = nextByte(until, false)) heard |= c == want;
  return heard;
}

// Sends c every 100 ms and reads what comes, until want is read (true) or
// the time is up (false).  With esc, Esc ends it too (*esc set).
bool repeatUntil(int c, int want, int64_t until, bool* esc) {
  for (;;) {
    sendByte(c);
    const int64_t next = clock_ms() + 100;
    for (int b = nextByte(next, esc != nullptr); b >= 0 || clock_ms() < next;
         b = nextByte(next, esc != nullptr)) {
      if (b == want) return true;
      if (b < 0 && esc && escPressed()) {
        *esc = true;
        return false;
      }
    }
    if (until >= 0 && clock_ms() >= until) return false;
  }
}

// ---- the ends of the upload ----

// Every way out: nothing more goes out or comes in, the link goes back to
// 9600 for whoever opens the port next, the port is closed and the list
// file deleted.
void cleanup() {
  FlushTransmitBuffer(portType);
  FlushReceiveBuffer(portType);
  SetBaud(portType, CODE_9600);
  openClosePort(0);
  dosremove(LIST_FILE);
}

int failBox(const char* a, const char* b) {
  bell();
  messageBox(11, {a, b, "   press any key    "});
  waitAnyKey();
  delay(100);
  return END;
}

int cantEstablish() {
  return failBox("  Can't establish   ", "     connection     ");
}
int commError() {
  return failBox("   Communication    ", "        error       ");
}
int commAborted() {
  return failBox("   Communication    ", "      aborted       ");
}

// ---- the steps ----

// 2. Waiting for the PC's call, up to 61 s.
int waitForPc() {
  messageBox(11, {"   Waiting for PC   ", "  0  of 60 seconds  ", "    <Esc> to exit   "});
  openClosePort(1);
  if (portErrorReason(portType)[0] != '\0') {
    // The port did not open: say why at once rather than wait a minute.
    return failBox("  Can't establish   ", boxLine(portErrorReason(portType)).c_str());
  }
  FlushReceiveBuffer(portType);
  const int64_t start = clock_ms();
  for (;;) {
    const int64_t elapsed = (clock_ms() - start) / 1000;
    if (elapsed >= 61) return cantEstablish();
    char counter[16];
    std::snprintf(counter, sizeof counter, "  %2d", static_cast<int>(elapsed > 60 ? 60 : elapsed));
    writeitem(counter, 13, 3, REVERSE);
    if (escPressed()) {
      bell();
      return END;
    }
    const int64_t nextSecond = start + (elapsed + 1) * 1000;
    const int c = nextByte(nextSecond, true);
    if (c == '$') return GO_ON;
  }
}

// 3. The answer, then the PC's "C" within 10 s.
int answer() {
  sendByte('$');
  delay(10);
  const int64_t until = clock_ms() + 10000;
  for (;;) {
    const int c = nextByte(until, true);
    if (c == 'C') return GO_ON;
    if (c < 0 && escPressed()) {
      bell();
      return END;
    }
    if (c < 0 && clock_ms() >= until) return cantEstablish();
  }
}

// 4. The speed test: the logger's and the PC's highest speeds.  Gives the
// index of the first trial.
int speedTest(int* trialIndex) {
  bell();
  messageBox(11, {" COMMUNICATION TEST ", "    <ESC> to exit   ", BLANK});
  mark(3);
  int mine = 5;
  for (int i = 1; i <= 5; ++i) {
    delay(100);
    const bool ok = SetBaud(portType, kRateCode[i]) == 0;
    delay(100);
    if (ok) {
      mine = i;
      break;
    }
  }
  SetBaud(portType, CODE_9600);
  delay(100);
  FlushReceiveBuffer(portType);
  FlushTransmitBuffer(portType);
  delay(100);

  int theirs = 0;
  const int64_t until = clock_ms() + 20000;
  while (theirs == 0) {
    const int c = nextByte(until, true);
    if (c >= '1' && c <= '5') theirs = c - '0';
    if (c < 0 && escPressed()) return commAborted();
    if (c < 0 && clock_ms() >= until) return commError();
  }
  mark(4);
  mark(5);
  mark(6);
  bool esc = false;
  repeatUntil('0' + mine, '$', clock_ms() + 20000, &esc);
  if (esc) return commAborted();
  delay(500);
  FlushReceiveBuffer(portType);
  FlushTransmitBuffer(portType);
  delay(500);
  mark(7);
  mark(8);
  *trialIndex = mine > theirs ? mine : theirs;
  return GO_ON;
}

// 5. Speed trials from the first index down to 9600, until one works.
// Gives the index the link stays at.
int trials(int first, int* established) {
  int col = 9;  // the next progress mark on row 14
  for (int index = first;; ++index) {
    if (index > first) SetBaud(portType, CODE_9600);
    delay(100);
    for (bool d = false; !d;) {
      sendByte('G');
      if (col > 22) {
        writeitem(BLANK, 14, 3, REVERSE);
        col = 3;
      }
      mark(col++);
      const int64_t next = clock_ms() + 100;
      for (int c = nextByte(next, true); !d && (c >= 0 || clock_ms() < next);
           c = nextByte(next, true)) {
        if (c == 'D') d = true;
        if (c < 0 && escPressed()) return commAborted();
      }
    }
    writeitem(kRateText[index], 14, 3, REVERSE);
    SetBaud(portType, kRateCode[index]);
    delay(200);
    FlushReceiveBuffer(portType);
    FlushTransmitBuffer(portType);
    delay(100);
    const bool probe = heardWithin(clock_ms() + 2000, '$');
    const bool ok = probe && repeatUntil('$', '#', clock_ms() + 2000, nullptr);
    if (ok || index == 5) {
      *established = index;
      return GO_ON;
    }
    writeitem(BLANK, 14, 3, REVERSE);
    col = 3;
  }
}

// Names compared as DOS does, without regard to case.
bool sameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && b[i] == '\0';
}

// A list line's file name: its first 12 characters up to a space.
std::string lineName(const char* line) {
  const size_t n = std::strcspn(line, " \r\n");
  return std::string(line, n < 12 ? n : 12);
}

// A file another logger holds (it records into it) is marked in the list
// with a '*' right after its name, in the padding before the size, so the
// line keeps its 21 characters and the name its field: a '*' is in no DOS
// name.  A 12-character name takes the size field's first blank; with a
// size of 9 digits there is no room, and the refusal alone says it.
void markHeld(char* line) {
  const std::string name = lineName(line);
  if (name.empty() || !dosheld(name.c_str())) return;
  const size_t at = name.size();
  if (std::strlen(line) > 21 && line[at] == ' ') line[at] = '*';
}

// 7. The list, character by character, then "+".
void sendList() {
  FILE* f = dosfopen(LIST_FILE, "r");
  if (f) {
    char line[64];
    while (std::fgets(line, sizeof line, f)) {
      markHeld(line);
      for (const char* c = line; *c; ++c) {
        sendByte(static_cast<unsigned char>(*c));
        delay(1);
      }
    }
    std::fclose(f);
  }
  sendByte('+');
}

// 8 and 9. The PC's choice: a number ended by "+".  Gives it (0 or less for
// nothing sensible), or END on Esc.
int waitForSelection(const char* note, long* number) {
  bell();
  messageBox(10, {"  Waiting for file  ", "  selection in PC   ", note, "   <ESC> to exit    "});
  SelectionText typed;
  for (;;) {
    const int c = nextByte(-1, true);
    if (escPressed()) return END;
    if (c < 0) continue;
    if (c == '+') break;
    selectionByte(&typed, c);
  }
  *number = selectionNumber(typed);
  return GO_ON;
}

// Line n of the list (1-based): the name and the size the PC was promised.
bool listedFile(long n, std::string* name, int64_t* size) {
  FILE* f = dosfopen(LIST_FILE, "r");
  if (!f) return false;
  char line[320];
  bool found = false;
  for (long i = 1; std::fgets(line, sizeof line, f); ++i) {
    if (std::strchr(line, '\n') == nullptr && !std::feof(f)) {
      // A line longer than the buffer: skip the rest of it.
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (i < n) continue;
    // The name is the first 12 characters up to a space, the size what
    // follows: a 12-character name and a 9-digit size meet with no space.
    const std::string text(line, std::strcspn(line, "\n"));
    if (text.size() <= 12) break;
    const std::string field = text.substr(0, 12);
    const std::string fileName = field.substr(0, field.find(' '));
    const char* digits = text.c_str() + 12;
    while (*digits == ' ') ++digits;
    char* end = nullptr;
    const long long bytes = std::strtoll(digits, &end, 10);
    found = !fileName.empty() && *digits >= '0' && *digits <= '9' && *end == '\0';
    if (found) {
      *name = fileName;
      *size = bytes;
    }
    break;
  }
  std::fclose(f);
  return found;
}

// The file's name centred on its 20-character line.
std::string centredName(const std::string& name) {
  std::string s = " ";
  const int more = (21 - static_cast<int>(name.size())) / 2 - 2;
  if (more > 0) s.append(static_cast<size_t>(more), ' ');
  return boxLine(s + name);
}

int sendListed(const std::string& name, int64_t size, std::string* note);

// 10. Sends file n, held from the look to the last byte.  END on Esc;
// otherwise the note for the selection box ("" when the file went whole).
int sendFile(long n, std::string* note) {
  std::string name;
  int64_t size = 0;
  note->clear();
  if (!listedFile(n, &name, &size)) {
    *note = boxLine(" No file " + std::to_string(n));
    return GO_ON;
  }
  // The file another logger records into is refused: what it holds now is
  // not its survey yet.  Held while it goes out, no logger starts a run on
  // it (and empties it) half way; this program's own data file it holds
  // already.
  if (dosfilesize(name.c_str()) < 0) {
    *note = boxLine(" " + name + " gone");  // and not made again, empty, by the hold
    return GO_ON;
  }
  const bool own = sameName(name, datafile);
  const int hold = own ? -1 : doslock(name.c_str());
  if (!own && hold < 0 && errno == EWOULDBLOCK) {
    *note = boxLine(" " + name + " in use");
    return GO_ON;
  }
  const int result = sendListed(name, size, note);
  if (hold >= 0) dosunlock(hold);
  return result;
}

int sendListed(const std::string& name, int64_t size, std::string* note) {
  // Never stale or missing bytes: a file gone or shorter than its listed
  // size sends nothing; one that grew sends exactly what the list promised.
  const int64_t now = dosfilesize(name.c_str());
  FILE* f = now >= 0 ? dosfopen(name.c_str(), "rb") : nullptr;
  if (!f || now < size) {
    const bool opened = f != nullptr;
    if (opened) std::fclose(f);
    *note = boxLine(" " + name + (opened ? " changed" : " gone"));
    return GO_ON;
  }

  // Counted in 64 bits: a file of over 3 MB overflows the old 16-bit count.
  const int64_t perPercent = size / 100;
  int percent = 0;
  int64_t sinceStep = 0;
  writeitem("   Transferring:    ", 11, 3, REVERSE);
  writeitem(centredName(name).c_str(), 12, 3, REVERSE);
  writeitem(BLANK, 13, 3, REVERSE);
  writeitem("   <ESC> to exit    ", 14, 3, REVERSE);

  // The line's own model of what it still has to send (10 bit times a byte):
  // a pty, or an adapter whose driver counts nothing queued, must not be
  // handed the whole file at once.
  const int64_t byteUs = 10 * 1000000 / currentRate;
  int64_t lineFreeUs = 0;

  unsigned char buf[4096];
  size_t have = 0, at = 0;
  int64_t sent = 0;
  bool cut = false;
  while (sent < size) {
    if (escPressed()) {
      // What is still queued never reaches the PC.
      FlushTransmitBuffer(portType);
      std::fclose(f);
      bell();
      return END;
    }
    if (portGone()) {
      cut = true;
      break;
    }
    const int64_t nowUs = clock_ms() * 1000;
    int64_t queuedUs = BytesInTransmitBuffer(portType) * byteUs;
    if (lineFreeUs - nowUs > queuedUs) queuedUs = lineFreeUs - nowUs;
    if (queuedUs >= QUEUE_US) {
      const int64_t waitMs = (queuedUs - REFILL_US) / 1000;
      waitEventFor(clock_ms() + (waitMs > 0 ? waitMs : 1), EV_KEY);
      continue;
    }
    for (int64_t room = (QUEUE_US - queuedUs) / byteUs + 1; room > 0 && sent < size; --room) {
      if (at == have) {
        at = 0;
        have = std::fread(buf, 1, sizeof buf, f);
        if (have == 0) break;
      }
      sendByte(buf[at++]);
      ++sent;
      lineFreeUs = (lineFreeUs > nowUs ? lineFreeUs : nowUs) + byteUs;
      // A file under 100 bytes has no bytes per percent: every byte counts one.
      if (++sinceStep >= perPercent) {
        sinceStep = 0;
        if (percent < 100) {
          ++percent;
          char text[24];
          std::snprintf(text, sizeof text, "        %d%%", percent);
          writeitem(text, 13, 11, REVERSE);
        }
      }
    }
    if (at == have && sent < size && std::feof(f)) {
      cut = true;  // the file shrank while it went out
      break;
    }
  }
  delay(100);
  std::fclose(f);
  writeitem(BLANK, 13, 3, REVERSE);
  if (cut) *note = boxLine(" " + name + " cut");
  return GO_ON;
}

int upload() {
  // 1. The list; none: the list builder has said so.
  if (create_filename(dataPattern(), 1) == 0) return END;
  if (waitForPc() == END) return END;
  if (answer() == END) return END;
  int first = 5, index = 5;
  if (speedTest(&first) == END) return END;
  if (trials(first, &index) == END) return END;
  currentRate = kSpeedTable[kRateCode[index]];

  // 6. Established.
  delay(100);
  FlushReceiveBuffer(portType);
  FlushTransmitBuffer(portType);
  delay(5000);
  messageBox(11, {"    COMMUNICATION   ", "     ESTABLISHED    ", "     please wait    "});
  delay(100);
  sendList();

  std::string note = BLANK;
  for (;;) {
    long n = 0;
    if (waitForSelection(note.c_str(), &n) == END) return END;
    note = BLANK;
    // A number below 0 is the PC's end of its session (a PC of the old kind
    // never sends one): back to waiting for a call, with the list made
    // afresh, rather than for a selection that will never come.
    if (n < 0) return AGAIN;
    if (n == 0) continue;
    if (sendFile(n, &note) == END) return END;
    if (note.empty()) note = BLANK;
  }
}

}  // namespace

void selectionByte(SelectionText* t, int c) {
  if (c == '-' || (c >= '0' && c <= '9')) {
    // At most 7 characters: a longer number is no number of ours.
    if (t->len < 7)
      t->text[t->len++] = static_cast<char>(c);
    else
      t->tooLong = true;
    t->text[t->len] = '\0';
  }
}

long selectionNumber(const SelectionText& t) {
  // Only a sign and digits make a number ("1-2" is none).
  bool valid = t.len > 0 && !t.tooLong;
  for (size_t i = 0; i < t.len; ++i)
    if (!((t.text[i] >= '0' && t.text[i] <= '9') || (i == 0 && t.text[i] == '-'))) valid = false;
  return valid ? std::strtol(t.text, nullptr, 10) : 0;
}

int upload_files() {
  currentRate = 9600;
  try {
    while (upload() == AGAIN) {
      cleanup();
      currentRate = 9600;
    }
  } catch (...) {
    // A signal that ends the program ends the upload too: the list file
    // and the port must not outlive it.
    cleanup();
    throw;
  }
  cleanup();
  return 0;
}

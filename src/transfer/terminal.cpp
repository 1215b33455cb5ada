// The GPS terminal: the receiver's sentences scroll in a window of ten
// lines, and a command line typed by the operator goes out to it.
#include "transfer/terminal.h"

#include <cstdio>
#include <cstring>

#include "core/state.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/serialkit.h"
#include "serial/ports.h"
#include "ui/crt.h"
#include "ui/editors.h"
#include "ui/kv50gen.h"

namespace {

const int LINES = 10;
const int WIDTH = 22;
const int FIRST_ROW = 2;  // frame row of display line 0
const int MAX_POS = 196;  // the last position a sentence byte is stored at
const long SENTENCE_TICKS = 8;
const int64_t SILENCE_MS = 6000;
const char BLANK[] = "                      ";  // 22 spaces

const char* const kTitle[] = {" Receive GPS Data "};
const char* const kCommandTitle[] = {" NMEA Command "};
const char* const kReceiving[] = {"F1", "Stop ", "F2", "Send ", "F3", "Exit"};
const char* const kStopped[] = {"F1", "Go  ", "F2", "Send ", "F3", "Exit"};
const char* const kEditing[] = {"\x11\xD9", "Send ", "Esc", "Cancel"};

struct Display {
  char line[LINES][WIDTH + 1];
};

void separator(int row) {
  char s[25];
  s[0] = static_cast<char>(0xC7);
  std::memset(s + 1, 0xC4, 22);
  s[23] = static_cast<char>(0xB6);
  s[24] = '\0';
  writeitem(s, row, 1, NORMAL);
}

void labels(bool receiving) {
  writeitem(BLANK, 15, 2, NORMAL);
  genlabel(receiving ? kReceiving : kStopped, 6, 15);
}

// A new line at the bottom: the others move up, and all ten are written
// again on blanked rows.  Only the characters received are shown.
void scroll(Display* d, const char* text, size_t len) {
  for (int i = 0; i < LINES - 1; ++i) std::memcpy(d->line[i], d->line[i + 1], WIDTH + 1);
  if (len > WIDTH) len = WIDTH;
  std::memcpy(d->line[LINES - 1], text, len);
  d->line[LINES - 1][len] = '\0';
  for (int i = 0; i < LINES; ++i) {
    writeitem(BLANK, FIRST_ROW + i, 2, NORMAL);
    writeitem(d->line[i], FIRST_ROW + i, 2, NORMAL);
  }
}

void noData(Display* d) {
  dostime t;
  gettime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "NO DATA   %02u:%02u:%02u", t.ti_hour, t.ti_min, t.ti_sec);
  scroll(d, text, std::strlen(text));
}

}  // namespace

void terminal() {
  Display display;
  for (auto& l : display.line) std::snprintf(l, sizeof l, "%s", BLANK);
  // The command line, kept through the call: "$PASHS," and what was typed.
  char command[WIDTH + 1] = "$PASHS,";
  // The sentence being received: "$" and up to 196 more characters.
  char rx[200];
  int pos = 0;
  bool inside = false;
  bool receiving = true;

  clrscr();
  CrtHideCursor();
  genmenu(kTitle, 0, 1, 1, -90, 1, 1);
  labels(true);
  gentitle(kTitle, 1, 1);
  separator(12);
  separator(14);
  gentitle(kCommandTitle, 1, 12);

  openClosePortGps(1);
  try {
    const int port = portTypeGps;
    FlushReceiveBuffer(port);
    CdrvSetTimerResolution(port, 1);
    SetTimeout(port, 30);
    // The window holds only what the receiver sends and NO DATA lines: why
    // a port did not open is told on standard error when the program ends.
    int64_t lastLine = clock_ms();
    // A flush throws away what belongs to a sentence under way: its end
    // must not be joined to the start of another one.
    auto flush = [&] {
      FlushReceiveBuffer(port);
      inside = false;
    };

    for (;;) {
      if (receiving) {
        if (BytesInReceiveBuffer(port) > 0) {
          const long began = biostime(0, 0);
          for (;;) {
            const int c = GetByte(port);
            bool stray = c < 0;
            if (c == '$') {
              rx[0] = '$';
              pos = 1;
              inside = true;
            } else if (c >= 0 && !inside) {
              stray = true;
            } else if (c >= 0) {
              if (pos <= MAX_POS) rx[pos++] = static_cast<char>(c);
              if (c == '\n') {
                // The sentence without its CR LF, as far as it was kept.
                inside = false;
                scroll(&display, rx, pos >= 2 ? static_cast<size_t>(pos - 2) : 0);
                lastLine = clock_ms();
                break;
              }
            }
            // A stream that never ends its sentence (a receiver on other
            // settings) must not keep the keys from being read.
            if (biosElapsed(began, biostime(0, 0)) > SENTENCE_TICKS && (stray || kbhit())) {
              // Nothing complete in time; a sentence under way goes on
              // with the bytes that follow.
              noData(&display);
              lastLine = clock_ms();
              break;
            }
          }
        } else if (clock_ms() - lastLine > SILENCE_MS) {
          noData(&display);
          lastLine = clock_ms();
        }
      }

      if (!kbhit()) {
        // Stopped, the bytes that come wait in the buffer and wake nothing.
        if (receiving && BytesInReceiveBuffer(port) == 0)
          waitEvent(lastLine + SILENCE_MS + 1);
        else if (!receiving)
          waitKey(-1);
        continue;
      }
      int key = getch();
      if (key != 0) continue;  // plain characters do nothing here
      key = getch();
      if (key == SC_F1) {
        receiving = !receiving;
        labels(receiving);
        flush();
        if (receiving) lastLine = clock_ms();
      } else if (key == SC_F2) {
        writeitem(BLANK, 15, 2, NORMAL);
        genlabel(kEditing, 4, 15);
        writeitem(command, 13, 2, REVERSE);
        const int r = EditStringGps(command, 13, 2, -3, 0, WIDTH, 7);
        writeitem(BLANK, 13, 2, NORMAL);
        if (r == 3) {
          // The text sent is built apart: the edited line has room for
          // its 22 characters and no more.
          char out[WIDTH + 3];
          std::snprintf(out, sizeof out, "%s\r\n", command);
          if (!receiving) flush();
          PutString(port, out);
          receiving = true;
        }
        flush();
        lastLine = clock_ms();
        labels(receiving);
      } else if (key == SC_F3) {
        break;
      }
    }
  } catch (...) {
    openClosePortGps(0);
    throw;
  }
  openClosePortGps(0);
}

// DOS services as the logger uses them: clock, files, disk, sound, BIOS.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- Clock ---------------------------------------------------------------

// DOS time and date records.  Named dostime/dosdate so they do not collide
// with the C library's time().
struct dostime {
  unsigned char ti_min;
  unsigned char ti_hour;
  unsigned char ti_hund;
  unsigned char ti_sec;
};
struct dosdate {
  int16_t da_year;
  signed char da_day;
  signed char da_mon;
};

void gettime(dostime* t);
void getdate(dosdate* d);
// Setting the clock: the system clock when the program may set it; where it
// may not, the logger keeps its own offset from the system clock (stored in
// CLOCK_OFFSET_FILE in the user's state folder, Machine::stateDir, one for
// every folder the logger runs in) so every time it shows or stores follows
// what the operator set.  Return 0 when the system clock
// itself was set, 1 when only the logger's offset was changed, -1 when the
// clock shows the new time now but will not at the next start (the offset
// file could not be written or removed), -2 when the time was refused and
// nothing changed (a year outside 1980..2099, as DOS refused it).
int settime(const dostime* t);
int setdate(const dosdate* d);
// Load the stored clock offset (start-up).
void loadClockOffset();
#define CLOCK_OFFSET_FILE "CLOCK.OFS"
// Seconds the logger's clock is ahead of the system clock.
int64_t clockOffsetSeconds();

// BIOS time-of-day tick count: 18.2 ticks per second counted from midnight,
// starting again from 0 there.  Elapsed ticks across midnight need
// biosElapsed.
long biostime(int cmd, long newtime);
long biosElapsed(long since, long now);
#define BIOS_TICKS_PER_DAY 1573040L

// Milliseconds.  delay waits on the events primitive; clock_ms is the
// program's monotonic millisecond clock (the DOS program's clock()).
void delay(unsigned ms);
int64_t clock_ms();

// ---- Files ---------------------------------------------------------------

#define FA_NORMAL 0x00
#define FA_RDONLY 0x01
#define FA_HIDDEN 0x02
#define FA_SYSTEM 0x04
#define FA_DIREC 0x10
#define FA_ARCH 0x20

// Directory search in the current directory.  Names match without regard
// to case, as on a FAT disk; ff_name holds the name as it is on the disk.
struct ffblk {
  char ff_name[256];
  unsigned char ff_attrib;
  int64_t ff_fsize;
  std::vector<std::string> matches_;  // search state
  size_t next_ = 0;
};
int findfirst(const char* pattern, ffblk* blk, int attrib);  // 0 found, -1 not
int findnext(ffblk* blk);
bool dosMatch(const char* pattern, const char* name);  // case-insensitive ? *

// Resolve a DOS name in the current directory: the existing file whose name
// matches without regard to case, else the name as given.
std::string dosName(const char* name);

// fopen with DOS semantics: the name is resolved as above; text modes ("r",
// "w", "a", "r+" ... without "b") write CR LF for every LF and read CR LF
// back as LF; binary modes translate nothing.  The FILE* works with the
// whole C stdio API.
FILE* dosfopen(const char* name, const char* mode);
int dosremove(const char* name);
// Puts a binary-mode file's written data on the disk (stdio buffer, then
// fdatasync; a text-mode file gives -1).
// Returns 0, or -1 when it could not, or when the file has been removed
// from its directory meanwhile (its data would be lost at the close).
int dosfsync(FILE* f);
// dosfsync in two steps, so that the disk writes while the caller waits
// for something else: dosfstartsync hands the stdio buffer to the system
// and starts the writing; dosfendsync waits until what was handed over is
// on the disk (what was written to the stream since stays in its buffer).
// Each returns 0 or -1 as dosfsync does.
int dosfstartsync(FILE* f);
int dosfendsync(FILE* f);
// Sets a file's length (DOS chsize): cuts it or extends it with zeros.
// Returns 0 or -1.
int doschsize(FILE* f, int64_t size);
// Size in bytes, -1 when the file does not exist.
int64_t dosfilesize(const char* name);
// Current directory (the real path), as getcwd.
char* dosgetcwd(char* buf, int len);

// Holding a file against other programs (a second logger started in the
// same folder): an exclusive lock on the file for as long as the handle is
// kept.  The system lets it go when the program ends, however it ends, so
// a logger that crashed or was killed leaves nothing behind that blocks.
// The lock is advisory: it keeps out only programs that ask for it.
//
// doslock holds the file of this name (found without regard to case,
// created empty when there is none): a handle >= 0, or -1 with errno
// EWOULDBLOCK when another program holds it, or with the reason the file
// could not be opened (EISDIR, EACCES ...).  A file this program holds
// already gives the handle it holds.  Where the file system keeps no
// locks, the handle is given all the same.
int doslock(const char* name);
void dosunlock(int handle);
// True when another program holds the file of this name, as doslock would
// find it; false when nobody does, this program does, or there is no such
// file.
bool dosheld(const char* name);

// Free space of the current disk.  The DOS figures are kept, widened: a
// cluster count times sectors times bytes.  Use dosfreebytes for the product.
struct dfree {
  uint64_t df_avail;
  uint64_t df_total;
  unsigned df_bsec;
  unsigned df_sclus;
};
void getdfree(unsigned char drive, dfree* d);
uint64_t dosfreebytes();

// ---- Numbers in texts ------------------------------------------------------

// atof as the DOS library read a number: leading blanks, a sign, digits
// with one decimal point, an exponent; anything else ends it, and a text
// that does not start like a number is 0 (no "inf", "nan" or hex).
double dosAtof(const char* s);
// atol likewise, digits only; held at a billion so it never overflows.
long dosAtol(const char* s);
// atoi with the field computer's 16-bit int: the value wraps at 16 bits.
int16_t dosAtoi(const char* s);

// ---- Sound ---------------------------------------------------------------

void sound(unsigned hz);
void nosound();
// A tone of hz for ms that plays on by itself: the caller goes on at once.
void shortTone(unsigned hz, unsigned ms);
// One BEL: the logger's "\a" on the standard output.
void bell();

// ---- BIOS ----------------------------------------------------------------

union REGS {
  struct {
    uint16_t ax, bx, cx, dx, si, di, cflag, flags;
  } x;
  struct {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
  } h;
};
// Software interrupt.  Only the video BIOS (10h) services the logger uses
// exist: AH = 2Fh with AL = 1Ah (auto-pan off), 00h (read the suspend
// setting, in AL's high nibble), 15h (set it from BL), 08h (battery level in
// AL, 0..255 for 0..10 V; carry set when the machine has no battery to read).
// Anything else sets the carry flag and changes nothing.
int int86(int intno, REGS* in, REGS* out);

// The battery voltage, when the machine has a battery it can read.  The
// 0..255 byte of int86 cannot carry a laptop's 12 V, so screens use this.
bool batteryVoltage(double* volts);

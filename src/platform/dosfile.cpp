// DOS files on a Linux disk: names without regard to case as on a FAT disk,
// directory search, and the DOS text mode (CR LF on disk, LF in the
// program).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"

namespace {

bool globMatch(const char* p, const char* n) {
  // Iterative * and ? matching with one back-track point, case folded.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '?') {
      p++;
      n++;
    } else if (*p == '*') {
      star = ++p;
      resume = n;
    } else if (std::tolower(static_cast<unsigned char>(*p)) ==
               std::tolower(static_cast<unsigned char>(*n))) {
      p++;
      n++;
    } else if (star) {
      p = star;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == '\0';
}

bool sameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool lessNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// "dir/pattern" into its directory ("." when none) and last component.
void splitPath(const std::string& path, std::string* dir, std::string* base) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end(), lessNoCase);
  return names;
}

// The directory a search ran in travels in the ffblk's state: the first
// entry of matches_ is the directory, the names follow.
bool fillNext(ffblk* blk) {
  if (blk->matches_.empty()) return false;
  const std::string& dir = blk->matches_[0];
  if (blk->next_ == 0) blk->next_ = 1;
  while (blk->next_ < blk->matches_.size()) {
    const std::string& name = blk->matches_[blk->next_++];
    struct stat st;
    if (stat(joinPath(dir, name).c_str(), &st) != 0) continue;  // gone meanwhile
    std::snprintf(blk->ff_name, sizeof blk->ff_name, "%s", name.c_str());
    unsigned char a = S_ISDIR(st.st_mode) ? FA_DIREC : FA_ARCH;
    if (!(st.st_mode & S_IWUSR)) a |= FA_RDONLY;
    blk->ff_attrib = a;
    blk->ff_fsize = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    return true;
  }
  return false;
}

// ---- DOS text mode over a raw descriptor ----

struct TextFile {
  int fd;
  // Raw bytes read ahead of what was handed out: a CR at the end of a chunk
  // needs the next byte to tell CR LF from a lone CR.
  std::vector<char> raw = std::vector<char>(4096);
  size_t pos = 0;
  size_t len = 0;
  bool writeFailed = false;  // reported again by fclose
};

ssize_t writeAll(int fd, const char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

// Keep the unread tail of the buffer, read more after it.  Returns the
// bytes read, 0 at the end of the file, -1 on error.
ssize_t refill(TextFile* f) {
  const size_t keep = f->len - f->pos;
  std::memmove(f->raw.data(), f->raw.data() + f->pos, keep);
  f->pos = 0;
  f->len = keep;
  ssize_t n;
  do {
    n = ::read(f->fd, f->raw.data() + keep, f->raw.size() - keep);
  } while (n < 0 && errno == EINTR);
  if (n > 0) f->len += static_cast<size_t>(n);
  return n;
}

// Drop the read-ahead so the descriptor's offset is the program's position.
bool dropReadAhead(TextFile* f) {
  const size_t ahead = f->len - f->pos;
  f->pos = f->len = 0;
  if (ahead == 0) return true;
  return lseek64(f->fd, -static_cast<off64_t>(ahead), SEEK_CUR) >= 0;
}

ssize_t textRead(void* cookie, char* buf, size_t size) {
  TextFile* f = static_cast<TextFile*>(cookie);
  size_t out = 0;
  while (out < size) {
    if (f->pos == f->len) {
      if (out > 0) break;  // hand out what we have rather than block
      const ssize_t n = refill(f);
      if (n < 0) return -1;
      if (n == 0) break;
    }
    const char c = f->raw[f->pos];
    // Ctrl-Z ends a DOS text file: old editors and copies left one after
    // the last line.  The position stays on it, so every later read ends
    // there too.
    if (c == '\x1a') break;
    if (c == '\r') {
      if (f->pos + 1 == f->len) {
        const ssize_t n = refill(f);
        if (n < 0) return out > 0 ? static_cast<ssize_t>(out) : -1;
        // n == 0: a CR at the very end of the file is data.
      }
      if (f->pos + 1 < f->len && f->raw[f->pos + 1] == '\n') {
        f->pos++;  // CR LF: only the LF goes through
        continue;
      }
    }
    buf[out++] = c;
    f->pos++;
  }
  return static_cast<ssize_t>(out);
}

ssize_t textWrite(void* cookie, const char* buf, size_t size) {
  TextFile* f = static_cast<TextFile*>(cookie);
  if (!dropReadAhead(f)) {
    f->writeFailed = true;
    return -1;
  }
  std::string raw;
  raw.reserve(size + size / 8 + 2);
  for (size_t i = 0; i < size; i++) {
    if (buf[i] == '\n') raw.push_back('\r');
    raw.push_back(buf[i]);
  }
  if (writeAll(f->fd, raw.data(), raw.size()) < 0) {
    f->writeFailed = true;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

// Positions are raw file offsets, as DOS gave them; callers seek only to
// offsets they computed from the bytes on disk.
int textSeek(void* cookie, off64_t* offset, int whence) {
  TextFile* f = static_cast<TextFile*>(cookie);
  off64_t off = *offset;
  if (whence == SEEK_CUR) off -= static_cast<off64_t>(f->len - f->pos);
  const off64_t r = lseek64(f->fd, off, whence);
  if (r < 0) return -1;
  f->pos = f->len = 0;
  *offset = r;
  return 0;
}

int textClose(void* cookie) {
  TextFile* f = static_cast<TextFile*>(cookie);
  const int r = ::close(f->fd);
  const bool failed = f->writeFailed;
  delete f;
  return r == 0 && !failed ? 0 : -1;
}

FILE* openText(const std::string& path, const char* mode) {
  int flags;
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  TextFile* tf = new TextFile;
  tf->fd = fd;
  cookie_io_functions_t io{};
  io.read = textRead;
  io.write = textWrite;
  io.seek = textSeek;
  io.close = textClose;
  const char* cmode = mode[0] == 'r' ? (plus ? "r+" : "r") : mode[0] == 'w' ? (plus ? "w+" : "w") : (plus ? "a+" : "a");
  FILE* fp = fopencookie(tf, cmode, io);
  if (!fp) {
    ::close(fd);
    delete tf;
    return nullptr;
  }
  // The cookie buffers reads itself.  A stdio buffer on top would hold
  // translated bytes, and stdio positions inside its buffer by raw counts:
  // a seek would land beside the line asked for.  Unbuffered, every seek
  // and ftell reaches the cookie and speaks raw file offsets, as on DOS, and
  // a full disk fails the very fprintf that met it.
  setvbuf(fp, nullptr, _IONBF, 0);
  return fp;
}

}  // namespace

bool dosMatch(const char* pattern, const char* name) {
  if (globMatch(pattern, name)) return true;
  // DOS: "NAME.*" also finds a name with no extension at all ("*.*" finds
  // every file).
  const size_t len = std::strlen(pattern);
  if (len >= 2 && std::strcmp(pattern + len - 2, ".*") == 0 && !std::strchr(name, '.')) {
    const std::string stem(pattern, len - 2);
    return globMatch(stem.c_str(), name);
  }
  return false;
}

int findfirst(const char* pattern, ffblk* blk, int attrib) {
  std::string dir, base;
  splitPath(pattern ? pattern : "", &dir, &base);
  blk->matches_.clear();
  blk->next_ = 0;
  blk->ff_name[0] = '\0';
  blk->ff_attrib = 0;
  blk->ff_fsize = 0;
  blk->matches_.push_back(dir);
  for (const std::string& name : listDir(dir)) {
    if (!dosMatch(base.c_str(), name.c_str())) continue;
    struct stat st;
    if (stat(joinPath(dir, name).c_str(), &st) != 0) continue;
    const bool wanted = S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && (attrib & FA_DIREC));
    if (wanted) blk->matches_.push_back(name);
  }
  return fillNext(blk) ? 0 : -1;
}

int findnext(ffblk* blk) { return fillNext(blk) ? 0 : -1; }

std::string dosName(const char* name) {
  if (!name) return std::string();
  const std::string given(name);
  if (access(given.c_str(), F_OK) == 0) return given;
  std::string dir, base;
  splitPath(given, &dir, &base);
  if (base.empty()) return given;
  for (const std::string& n : listDir(dir))
    if (sameNameNoCase(n, base)) return joinPath(dir, n);
  return given;
}

FILE* dosfopen(const char* name, const char* mode) {
  if (!name || !mode || !mode[0]) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string path = dosName(name);
  if (std::strchr(mode, 'b')) return std::fopen(path.c_str(), mode);
  return openText(path, mode);
}

int dosremove(const char* name) { return std::remove(dosName(name).c_str()); }

int dosfsync(FILE* f) {
  if (!f) return -1;
  if (std::fflush(f) != 0) return -1;
  return dosfendsync(f);
}

int dosfstartsync(FILE* f) {
  if (!f) return -1;
  if (std::fflush(f) != 0) return -1;
  const int fd = fileno(f);
  if (fd < 0) return -1;
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a head start: where the system cannot, dosfendsync does it all.
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return 0;
}

int dosfendsync(FILE* f) {
  if (!f) return -1;
  const int fd = fileno(f);
  if (fd < 0) return -1;
  int r;
  do {
    r = fdatasync(fd);
  } while (r < 0 && errno == EINTR);
  if (r != 0) return -1;
  // A file unlinked under us still takes writes, but they go nowhere the
  // operator can find: say so rather than report them as kept.
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_nlink == 0) return -1;
  return 0;
}

int doschsize(FILE* f, int64_t size) {
  if (!f || size < 0) return -1;
  if (std::fflush(f) != 0) return -1;
  const int fd = fileno(f);
  if (fd < 0) return -1;
  return ftruncate64(fd, static_cast<off64_t>(size)) == 0 ? 0 : -1;
}

int64_t dosfilesize(const char* name) {
  struct stat st;
  if (stat(dosName(name).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

char* dosgetcwd(char* buf, int len) {
  if (!buf || len <= 0) return nullptr;
  return getcwd(buf, static_cast<size_t>(len));
}

// ---- Holds on files ----
//
// Open file description locks (F_OFD_SETLK): they belong to the descriptor
// that took them, not to the process, so closing another descriptor of the
// same file (the data file's periodic reopen) never drops them, and they go
// when that descriptor closes, at the latest when the process ends.

namespace {

std::vector<int> holds;  // descriptors holding a lock, one per file

struct flock wholeFile(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;  // from the start, length 0: to the end, however it grows
}

// The hold of this program on the file at path, or -1.
int ownHold(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  for (int fd : holds) {
    struct stat h;
    if (fstat(fd, &h) == 0 && h.st_dev == st.st_dev && h.st_ino == st.st_ino) return fd;
  }
  return -1;
}

}  // namespace

int doslock(const char* name) {
  if (!name || !*name) {
    errno = EINVAL;
    return -1;
  }
  const std::string path = dosName(name);
  const int own = ownHold(path);
  if (own >= 0) return own;
  // Non-blocking: a FIFO of that name must not hold the program up here.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct flock l = wholeFile(F_WRLCK);
  if (fcntl(fd, F_OFD_SETLK, &l) != 0) {
    const int e = errno;
    if (e == EAGAIN || e == EACCES) {
      ::close(fd);
      errno = EWOULDBLOCK;
      return -1;
    }
    // ENOLCK, EINVAL, EOPNOTSUPP: a file system without locks.  The file
    // is usable; only the guard against a second logger is missing there.
  }
  holds.push_back(fd);
  return fd;
}

void dosunlock(int handle) {
  const auto it = std::find(holds.begin(), holds.end(), handle);
  if (it == holds.end()) return;
  holds.erase(it);
  ::close(handle);
}

bool dosheld(const char* name) {
  if (!name || !*name) return false;
  const std::string path = dosName(name);
  if (ownHold(path) >= 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock l = wholeFile(F_WRLCK);
  const bool held = fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// The DOS figures: 512-byte sectors, 8 sectors a cluster.
void getdfree(unsigned char drive, dfree* d) {
  (void)drive;  // one disk: the current directory's
  Machine& m = machine();
  d->df_bsec = 512;
  d->df_sclus = 8;
  const uint64_t cluster = static_cast<uint64_t>(d->df_bsec) * d->df_sclus;
  d->df_avail = m.freeBytes(".") / cluster;
  d->df_total = m.totalBytes(".") / cluster;
}

uint64_t dosfreebytes() { return machine().freeBytes("."); }

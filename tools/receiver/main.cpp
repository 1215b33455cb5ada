// kvrecv: fetches survey data files from the field computer's logger over a
// serial cable (the logger's "Upload Files").
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "link.h"
#include "protocol.h"
#include "session.h"
#include "version.h"

using namespace recv;

namespace {

const char* const kUsage =
    "Usage: kvrecv [OPTION]... PORT\n"
    "Fetch survey data files from the field logger's Upload Files over the serial\n"
    "port PORT (/dev/ttyUSB0, /dev/ttyS0, /dev/serial/by-id/...).\n"
    "\n"
    "Without --all, --file or --list the logger's files are listed and you choose.\n"
    "\n"
    "  -a, --all              fetch every file the logger lists\n"
    "  -f, --file NAME        fetch NAME (may be given more than once)\n"
    "  -l, --list             show the logger's files and fetch nothing\n"
    "  -d, --dir DIR          put the files in DIR (default: the current folder)\n"
    "  -s, --max-speed RATE   offer at most RATE bit/s: 115200, 57600, 38400,\n"
    "                         19200 or 9600 (default 115200)\n"
    "      --overwrite        replace files that already exist in DIR\n"
    "      --skip-existing    leave files that already exist in DIR and go on\n"
    "  -w, --wait SECONDS     how long to call the logger (default 90)\n"
    "      --archive PG       hand each file, once it is in place, to the survey\n"
    "                         archive PG ('PG:dbname=... host=...'), with svmap\n"
    "  -h, --help             show this help\n"
    "      --version          show the version\n"
    "\n"
    "An existing file is never replaced without --overwrite.  The exit status is 0\n"
    "when every chosen file came whole (and, with --archive, is in the archive), 1 on\n"
    "any failure, 2 for a bad command line.\n";

const char* kProg = "kvrecv";

int usageError(const std::string& msg) {
  std::cerr << kProg << ": " << msg << "\n" << kUsage;
  return 2;
}

// Makes DIR and the folders above it that are missing (as mkdir -p);
// true when DIR is a folder afterwards, else *why says what stopped it.
bool makeFolders(const std::string& dir, std::string* why) {
  // stat follows symbolic links, so a link to an existing folder is accepted as the folder itself.
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *why = "not a folder";
    return false;
  }
  // Trailing slashes are passed over before the parent's slash is looked for: in "a/b/" the last
  // other character is at 2 and the slash before it at 1, so the parent is "a". A path of slashes
  // alone has no parent to make.
  const size_t slash = dir.find_last_not_of('/') == std::string::npos
                           ? std::string::npos
                           : dir.rfind('/', dir.find_last_not_of('/'));
  // A slash at position 0 means the parent is the root, which needs no making.
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = dir.substr(0, slash);
    if (!makeFolders(parent, why)) {
      // Only the innermost failure gets the prefix. For "a/b/c" where "a" is a plain file, the
      // level of "a/b" writes "cannot make the folder: a: not a folder", and the level of "a/b/c"
      // sees "cannot" and passes it on unchanged.
      if (why->compare(0, 6, "cannot") != 0)
        *why = "cannot make the folder: " + parent + ": " + *why;
      return false;
    }
  }
  // EEXIST is let through because another process may have made the folder since the stat above;
  // the second stat then decides whether it really is one.
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *why = std::string("cannot make the folder: ") + std::strerror(errno);
    return false;
  }
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = "not a folder";
    return false;
  }
  return true;
}

// Returns the exit status 1 so that main can report and leave in one statement. The interrupted
// paths drop that value and return 130.
int fail(const std::string& msg) {
  std::cerr << kProg << ": " << msg << "\n";
  return 1;
}

// The temporary file of the transfer under way, removed on every way out.
std::string partPath;

// Only sets a flag, as little else is allowed inside a signal handler. The waits in the port code
// and the checks in main act on it later, so the part file is still removed by the ordinary error
// path.
void onSignal(int) {
  interrupted = 1;
}

void installSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocked poll or write returns and sees the flag.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
  // With SIGPIPE ignored, output to a closed pipe fails with an error instead of killing the
  // process and leaving a part file behind.
  signal(SIGPIPE, SIG_IGN);
}

// Falls back to 80 columns when output is not a terminal or it reports 20 columns or fewer, which
// includes terminals that report 0.
int terminalWidth() {
  winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
  return 80;
}

// lstat looks at the link itself, so a dangling symbolic link also counts as existing and its name
// is not taken for free.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Moves the finished file into place without ever replacing an existing one
// unless asked: rename would replace silently.
// Neither follows a link planted at the name: link() takes a link there as
// a name already taken, and rename() replaces the link itself.
bool place(const std::string& from, const std::string& to, const std::string& shown, bool overwrite,
           std::string* why) {
  if (overwrite) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
  } else if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  } else if (errno == EEXIST) {
    *why = shown + " appeared meanwhile; not replaced (use --overwrite)";
    return false;
  }
  *why = shown + ": " + std::strerror(errno);
  return false;
}

struct Options {
  bool all = false, list = false, overwrite = false, skipExisting = false;
  std::vector<std::string> files;
  std::string dir = ".";
  std::string archive;  // the archive's connection, empty for none
  long maxRate = 115200;
  int wait = 90;
  std::string port;
};

// Compares without regard to case, so --file data.txt finds DATA.TXT. The casts are needed because
// tolower is undefined for negative char values.
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// svmap beside our own executable (the build folder, an installed bin),
// else the first on PATH; empty when there is none.
std::string findSvmap() {
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    self.resize(static_cast<size_t>(n));
    const std::string here = self.substr(0, self.rfind('/') + 1) + "svmap";
    if (access(here.c_str(), X_OK) == 0) return here;
  }
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (dir.empty()) dir = ".";
    const std::string cand = dir + "/svmap";
    struct stat st;
    if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0)
      return cand;
  }
  return "";
}

std::string readAll(int fd) {
  std::string text;
  char b[4096];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(b, static_cast<size_t>(n));
  }
  return text;
}

// A file in place handed to the archive: svmap as a child of ours, run
// while the next file comes over the cable so that the logger is not kept
// waiting on the database.  Never through a shell: the connection comes
// from the user and the name from the other end of the cable.  One child at
// a time: two imports of the same bytes side by side would race for the
// survey's key.  The child's words go to memory files, read when it ends.
struct Archiver {
  std::string svmap, conn;
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string shown, kept;
  bool failed = false;

  // Waits for the child under way and says how it went.
  void finish() {
    if (pid < 0) return;
    int status = 0;
    bool told = false;
    for (;;) {
      const pid_t r = waitpid(pid, &status, 0);
      if (r == pid) break;
      if (r < 0 && errno != EINTR) {
        status = -1;
        break;
      }
      // Interrupted: our own child, not yet waited for, goes too.
      if (interrupted && !told) kill(pid, SIGTERM), told = true;
    }
    pid = -1;
    const std::string said = readAll(out), why = readAll(err);
    ::close(out), ::close(err);
    out = err = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      if (said.find(": already archived") != std::string::npos)
        std::cout << shown << ": already in the archive" << std::endl;
      else
        std::cout << shown << ": archived" << std::endl;
      return;
    }
    // svmap's own words on one line, without its name (the database's
    // message runs over several).
    std::string reason;
    for (char c : why.rfind("svmap: ", 0) == 0 ? why.substr(7) : why) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      if (c != ' ' || (!reason.empty() && reason.back() != ' ')) reason += c;
    }
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    if (reason.empty())
      reason = WIFSIGNALED(status) ? "svmap ended by signal " + std::to_string(WTERMSIG(status))
               : WIFEXITED(status)
                   ? "svmap ended with status " + std::to_string(WEXITSTATUS(status))
                   : "svmap could not be waited for";
    std::cerr << kProg << ": " << shown << ": not archived (the file is kept, " << kept
              << "): " << reason << "\n";
    failed = true;
  }

  void start(const std::string& path, const std::string& shownName, const std::string& keptAs) {
    finish();
    shown = shownName, kept = keptAs;
    out = memfd_create("kvrecv-archive-out", MFD_CLOEXEC);
    err = memfd_create("kvrecv-archive-err", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
      std::cerr << kProg << ": " << shown << ": not archived (the file is kept, " << kept
                << "): " << std::strerror(errno) << "\n";
      if (out >= 0) ::close(out);
      if (err >= 0) ::close(err);
      out = err = -1;
      failed = true;
      return;
    }
    // A name svmap would read as an option is given as ./NAME.
    const std::string arg = !path.empty() && path[0] == '-' ? "./" + path : path;
    std::vector<const char*> argv = {"svmap",      "--format",  "postgis", "-o",
                                     conn.c_str(), arg.c_str(), nullptr};
    const pid_t child = fork();
    if (child == 0) {
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      const int devnull = ::open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, STDIN_FILENO);
      signal(SIGPIPE, SIG_DFL);
      execv(svmap.c_str(), const_cast<char* const*>(argv.data()));
      const std::string m = "svmap: cannot run " + svmap + ": " + std::strerror(errno) + "\n";
      if (::write(STDERR_FILENO, m.data(), m.size()) < 0) _exit(127);
      _exit(127);
    }
    if (child < 0) {
      std::cerr << kProg << ": " << shown << ": not archived (the file is kept, " << kept
                << "): " << std::strerror(errno) << "\n";
      ::close(out), ::close(err);
      out = err = -1;
      failed = true;
      return;
    }
    pid = child;
  }
  ~Archiver() { finish(); }
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* out) {
      const size_t eq = a.find('=');
      if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
        *out = a.substr(eq + 1);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    const std::string key = a.rfind("--", 0) == 0 ? a.substr(0, a.find('=')) : a;
    std::string v;
    if (key == "-h" || key == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (key == "--version") {
      std::cout << "kvrecv " PACKAGE_VERSION_TEXT "\n";
      return 0;
    } else if (key == "-a" || key == "--all") {
      o.all = true;
    } else if (key == "-l" || key == "--list") {
      o.list = true;
    } else if (key == "--overwrite") {
      o.overwrite = true;
    } else if (key == "--skip-existing") {
      o.skipExisting = true;
    } else if (key == "-f" || key == "--file") {
      if (!value(&v) || v.empty()) return usageError("--file needs a NAME");
      o.files.push_back(v);
    } else if (key == "-d" || key == "--dir") {
      if (!value(&v) || v.empty()) return usageError("--dir needs a DIR");
      o.dir = v;
    } else if (key == "-s" || key == "--max-speed") {
      if (!value(&v)) return usageError("--max-speed needs a RATE");
      char* end = nullptr;
      const long r = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || indexOfRate(r) == 0)
        return usageError("--max-speed: " + v + " is not 115200, 57600, 38400, 19200 or 9600");
      o.maxRate = r;
    } else if (key == "--archive") {
      if (!value(&v) || v.empty()) return usageError("--archive needs a connection (PG:...)");
      o.archive = v;
    } else if (key == "-w" || key == "--wait") {
      if (!value(&v)) return usageError("--wait needs SECONDS");
      char* end = nullptr;
      const long s = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || s < 1 || s > 86400)
        return usageError("--wait: " + v + " is not 1..86400");
      o.wait = static_cast<int>(s);
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option " + a);
    } else if (o.port.empty()) {
      o.port = a;
    } else {
      return usageError("one PORT only (" + o.port + ", " + a + ")");
    }
  }
  if (o.port.empty()) return usageError("no PORT given");
  if (o.overwrite && o.skipExisting)
    return usageError("--overwrite and --skip-existing exclude each other");
  if ((o.all ? 1 : 0) + (o.list ? 1 : 0) + (o.files.empty() ? 0 : 1) > 1)
    return usageError("--all, --file and --list exclude each other");
  const bool interactive = !o.all && !o.list && o.files.empty();
  if (interactive && !isatty(STDIN_FILENO))
    return usageError("standard input is not a terminal: say what to fetch with --all or --file");
  // A folder named for this day's files need not be there yet.
  std::string dirWhy;
  if (!makeFolders(o.dir, &dirWhy)) return fail(o.dir + ": " + dirWhy);
  if (access(o.dir.c_str(), W_OK) != 0) return fail(o.dir + ": cannot write there");
  // A file named on the command line that is here already stops us before
  // the logger is called at all.
  if (!o.overwrite && !o.skipExisting)
    for (const std::string& want : o.files)
      if (safeName(want) && exists(o.dir + "/" + want))
        return fail(o.dir + "/" + shownName(want) +
                    " already exists (use --overwrite or --skip-existing)");

  // Without svmap nothing could be archived: say so before the logger is called.
  Archiver archiver;
  if (!o.archive.empty()) {
    archiver.svmap = findSvmap();
    if (archiver.svmap.empty())
      return fail("--archive: no svmap beside kvrecv or on PATH to archive with");
    archiver.conn = o.archive;
  }

  installSignals();
  const bool tty = isatty(STDOUT_FILENO);
  Link port;
  std::string why;
  if (!port.open(o.port, &why)) return fail(why);

  SessionOptions so;
  so.maxRate = o.maxRate;
  so.waitSeconds = o.wait;
  so.note = [](const std::string& s) { std::cout << s << std::endl; };
  Session session(port, so);
  if (!session.connect(&why)) {
    if (interrupted) {
      fail("interrupted");
      return 130;
    }
    return fail(why);
  }
  // From here on every way out ends the session on the logger too.
  struct Ender {
    Session& s;
    ~Ender() { s.end(); }
  } ender{session};
  const std::vector<ListedFile>& files = session.files();

  if (o.list || interactive) {
    std::cout << files.size() << (files.size() == 1 ? " file" : " files") << " on the logger:\n";
    for (size_t i = 0; i < files.size(); ++i) {
      char line[128];
      // A name is shown escaped: it comes from the other end of a cable.
      std::snprintf(line, sizeof line, "%4zu  %-12s %12lld bytes", i + 1,
                    shownName(files[i].name).c_str(), static_cast<long long>(files[i].size));
      std::cout << line << (safeName(files[i].name) ? "" : "  (not a safe file name here)")
                << (files[i].held ? "  (in use by another logger)" : "") << "\n";
    }
  }
  if (o.list) return 0;

  std::vector<size_t> picks;
  if (o.all) {
    for (size_t i = 1; i <= files.size(); ++i) picks.push_back(i);
  } else if (!o.files.empty()) {
    for (const std::string& want : o.files) {
      size_t found = 0;
      for (size_t i = 0; i < files.size() && !found; ++i)
        if (sameName(files[i].name, want)) found = i + 1;
      if (!found) return fail(shownName(want) + " is not on the logger's list");
      picks.push_back(found);
    }
  } else {
    for (;;) {
      std::cout << "Fetch which files? (numbers, ranges such as 2-4, a for all, q to quit): "
                << std::flush;
      std::string answer;
      if (!std::getline(std::cin, answer) || interrupted) {
        fail("nothing fetched");
        return 1;
      }
      if (answer == "q" || answer == "Q" || answer.empty()) {
        std::cout << "nothing fetched\n";
        return 0;
      }
      if (parseChoice(answer, files.size(), &picks, &why)) break;
      std::cout << why << "\n";
    }
  }

  // Names first: an unsafe one or one already here stops us before any
  // transfer, unless told to replace or skip.
  // A name listed twice is one file here: it is fetched once, the first
  // time it is listed.
  std::vector<size_t> todo;
  size_t heldSkipped = 0;
  for (size_t p : picks) {
    const ListedFile& f = files[p - 1];
    const std::string shown = shownName(f.name);
    if (!safeName(f.name)) return fail("the logger lists a name that is not safe here: " + shown);
    // The logger would refuse it: asking for it only waits for nothing.
    if (f.held) {
      std::cerr << "kvrecv: " << shown
                << ": in use by another logger on the field computer, not fetched\n";
      ++heldSkipped;
      continue;
    }
    bool twice = false;
    for (size_t t : todo) twice = twice || files[t - 1].name == f.name;
    if (twice) {
      std::cout << shown << ": listed twice, fetched once\n";
      continue;
    }
    const std::string target = o.dir + "/" + f.name;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
      if (o.skipExisting) {
        std::cout << shown << ": already here, skipped\n";
        continue;
      }
      if (!o.overwrite)
        return fail(o.dir + "/" + shown + " already exists (use --overwrite or --skip-existing)");
      // Only a file is replaced: a link planted here, a folder or a device
      // stays as it is.
      if (!S_ISREG(st.st_mode))
        return fail(o.dir + "/" + shown + " already exists and is not a plain file; not replaced");
    }
    todo.push_back(p);
  }

  int64_t total = 0;
  const int64_t began = nowMs();
  for (size_t p : todo) {
    const ListedFile& f = files[p - 1];
    const std::string shown = shownName(f.name);
    const std::string target = o.dir + "/" + f.name;
    // A fresh name, made exclusively: never a file or link already there,
    // whoever else may write into this folder.
    partPath = o.dir + "/." + f.name + ".XXXXXX.part";
    const int fd = mkostemps(partPath.data(), 5, O_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      partPath.clear();
      return fail(o.dir + "/." + shown + ".part: " + std::strerror(e));
    }
    // mkostemps makes it private; the file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const int64_t start = nowMs();
    int64_t lastShown = -1000;
    const int width = terminalWidth();
    if (!tty) std::cout << shown << ": fetching " << f.size << " bytes" << std::endl;
    auto show = [&](int64_t done) {
      const int64_t now = nowMs();
      if (!tty || (now - lastShown < 100 && done < f.size)) return;
      lastShown = now;
      std::cout << "\r" << progressLine(shown, done, f.size, (now - start) / 1000.0, width - 1)
                << "\x1b[K" << std::flush;
    };
    show(0);
    const bool ok = session.fetch(
        p,
        [fd](const char* d, size_t n) {
          while (n > 0) {
            const ssize_t w = ::write(fd, d, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            d += w;
            n -= static_cast<size_t>(w);
          }
          return true;
        },
        show, &why);
    const bool synced = ok && fsync(fd) == 0;
    ::close(fd);
    if (tty) std::cout << "\n";
    if (!ok || !synced || !place(partPath, target, o.dir + "/" + shown, o.overwrite, &why)) {
      unlink(partPath.c_str());
      if (interrupted) {
        fail("interrupted; " + shown + " not kept");
        return 130;
      }
      if (ok && !synced) why = o.dir + "/" + shown + ": " + std::strerror(errno);
      return fail(why);
    }
    partPath.clear();
    const double secs = (nowMs() - start) / 1000.0;
    char line[160];
    std::snprintf(line, sizeof line, "%s: %lld bytes in %.1f s (%s/s)\n", shown.c_str(),
                  static_cast<long long>(f.size), secs,
                  humanBytes(secs > 0 ? f.size / secs : 0).c_str());
    std::cout << line;
    total += f.size;
    if (!o.archive.empty()) archiver.start(target, shown, "in " + o.dir + "/" + shown);
  }
  char line[160];
  std::snprintf(line, sizeof line, "%zu %s, %lld bytes in %.1f s at %ld bit/s\n", todo.size(),
                todo.size() == 1 ? "file" : "files", static_cast<long long>(total),
                (nowMs() - began) / 1000.0, session.rate());
  std::cout << line;
  // The session on the logger ends first; the last archive is waited for
  // after.
  session.end();
  archiver.finish();
  if (interrupted) {
    fail("interrupted");
    return 130;
  }
  // Not every chosen file came: say so in the status as well.
  if (heldSkipped > 0)
    return fail(std::to_string(heldSkipped) + (heldSkipped == 1 ? " file" : " files") +
                " in use, not fetched");
  return archiver.failed ? 1 : 0;
}

#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

OutputKind outputTarget(const std::string& path, std::string* target, std::string* why) {
  struct stat st;
  *target = path;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return OUTPUT_BESIDE;  // a missing folder shows when it is made
    *why = std::strerror(errno);
    return OUTPUT_REFUSED;
  }
  if (S_ISLNK(st.st_mode)) {
    // Followed by the kernel first: where it refuses to follow a link (one
    // planted by another user in a shared folder such as /tmp), so do we.
    const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (probe < 0) {
      *why = errno == ENOENT ? "a symbolic link to nothing: not written through it"
                             : std::strerror(errno);
      return OUTPUT_REFUSED;
    }
    ::close(probe);
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
      *why = errno == ENOENT ? "a symbolic link to nothing: not written through it"
                             : std::strerror(errno);
      return OUTPUT_REFUSED;
    }
    *target = real;
    std::free(real);
    if (stat(target->c_str(), &st) != 0) {
      *why = std::strerror(errno);
      return OUTPUT_REFUSED;
    }
  }
  if (S_ISREG(st.st_mode)) return OUTPUT_BESIDE;
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return OUTPUT_STREAM;
  *why = S_ISDIR(st.st_mode) ? "is a folder" : "not a file, FIFO or character device";
  return OUTPUT_REFUSED;
}

bool OutputFile::open(const std::string& name, std::string* why) {
  path = name;
  tmp.clear();
  const OutputKind kind = outputTarget(name, &target, why);
  if (kind == OUTPUT_REFUSED) return false;
  int fd;
  if (kind == OUTPUT_STREAM) {
    // Never made: what is there is opened as it is (a FIFO waits for its
    // reader here), and must still be what it was when looked at.
    fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))) {
      ::close(fd);
      *why = "changed while it was opened";
      return false;
    }
  } else {
    tmp = target + ".XXXXXX";
    fd = mkstemp(tmp.data());
    if (fd >= 0) {
      // mkstemp makes the file private; an export gets the usual permissions.
      const mode_t m = umask(0);
      umask(m);
      fchmod(fd, 0666 & ~m);
    }
  }
  if (fd < 0) {
    *why = std::strerror(errno);
    tmp.clear();
    return false;
  }
  f = fdopen(fd, "wb");
  if (!f) {
    *why = std::strerror(errno);
    ::close(fd);
    if (!tmp.empty()) unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string* why) {
  int e = 0;
  if (std::ferror(f)) e = EIO;
  if (!e && std::fflush(f) != 0) e = errno;
  // Only a file of its own is synced: a FIFO or a device cannot be.
  if (!e && !tmp.empty() && fsync(fileno(f)) != 0) e = errno;
  if (std::fclose(f) != 0 && !e) e = errno;
  f = nullptr;
  if (!e && !tmp.empty() && rename(tmp.c_str(), target.c_str()) != 0) e = errno;
  if (e) {
    if (!tmp.empty()) unlink(tmp.c_str());
    *why = std::strerror(e);
    return false;
  }
  return true;
}

void OutputFile::abandon() {
  if (!f) return;
  std::fclose(f);
  f = nullptr;
  if (!tmp.empty()) unlink(tmp.c_str());
}

bool outputFolder(const std::string& dir, std::string* why) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *why = "not a folder";
    return false;
  }
  if (errno != ENOENT) {
    *why = std::strerror(errno);
    return false;
  }
  if (lstat(dir.c_str(), &st) == 0) {
    *why = "a symbolic link to nothing: no folder made through it";
    return false;
  }
  if (mkdir(dir.c_str(), 0777) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

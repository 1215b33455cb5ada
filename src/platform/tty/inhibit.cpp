// A minimal client of the system bus, enough for one method call that
// returns a file descriptor: org.freedesktop.login1.Manager.Inhibit.
//
// Wire format (little endian): a 12-byte fixed header (endianness 'l',
// message type, flags, version 1, body length, serial), an array of header
// fields (code byte, variant) padded to 8, then the body.
#include "platform/tty/inhibit.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tty {

namespace {

const int REPLY_WAIT_MS = 500;  // the bus answers in microseconds when it is there

enum { MSG_CALL = 1, MSG_RETURN = 2, MSG_ERROR = 3 };
enum { F_PATH = 1, F_INTERFACE = 2, F_MEMBER = 3, F_ERROR_NAME = 4, F_REPLY_SERIAL = 5,
       F_DESTINATION = 6, F_SENDER = 7, F_SIGNATURE = 8, F_UNIX_FDS = 9 };

// Milliseconds on the monotonic clock, so a deadline built from it keeps its length when the wall
// clock is set meanwhile.
int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Builds wire data in order. Padding is counted from the start of b, so a Buf must land at a
// multiple of 8 in the finished message for its alignment to hold there.
struct Buf {
  std::string b;
  void align(size_t n) {
    while (b.size() % n) b.push_back('\0');
  }
  void u8(uint8_t v) { b.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  // Length without the NUL, the text, then the NUL. "sleep" takes 4 + 5 + 1 = 10 bytes, so the
  // next string's length is first padded to offset 12.
  void str(const char* s) {
    u32(static_cast<uint32_t>(std::strlen(s)));
    b.append(s);
    b.push_back('\0');
  }
  // A signature has a one-byte length and so needs no padding, unlike str().
  void sig(const char* s) {
    u8(static_cast<uint8_t>(std::strlen(s)));
    b.append(s);
    b.push_back('\0');
  }
  // One header field: each starts on 8, then code, variant type and value. Code and a one-letter
  // type fill 4 bytes, so the string length that follows is already aligned.
  void field(uint8_t code, const char* type, const char* value) {
    align(8);
    u8(code);
    sig(type);
    if (type[0] == 'g')
      sig(value);
    else
      str(value);  // 's' and 'o'
  }
};

// Returns the complete bytes of one method call. The serial is what the reply will quote, so it
// must differ between calls on a connection.
std::string call(uint32_t serial, const char* path, const char* iface, const char* member,
                 const char* dest, const char* signature, const std::string& body) {
  Buf h;
  h.u8('l');
  h.u8(MSG_CALL);
  h.u8(0);
  h.u8(1);
  h.u32(static_cast<uint32_t>(body.size()));
  h.u32(serial);
  Buf f;  // the field array, counted from its own start (which is 8-aligned at 16)
  f.field(F_PATH, "o", path);
  f.field(F_INTERFACE, "s", iface);
  f.field(F_MEMBER, "s", member);
  f.field(F_DESTINATION, "s", dest);
  // A call without arguments, such as Hello, carries no signature field.
  if (signature && *signature) f.field(F_SIGNATURE, "g", signature);
  // The array length leaves out the padding added below, which the reader has to work out for
  // itself.
  h.u32(static_cast<uint32_t>(f.b.size()));
  h.b += f.b;
  h.align(8);
  return h.b + body;
}

bool sendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
    // program.
    const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Receives into buf until it holds at least want bytes, keeping any
// descriptor that comes with the data.  Bounded by the deadline.
bool recvSome(int fd, std::string& buf, size_t want, int64_t deadline, int* passedFd) {
  while (buf.size() < want) {
    const int64_t left = deadline - nowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char data[4096];
    char ctrl[CMSG_SPACE(sizeof(int) * 4)];
    iovec iov{data, sizeof data};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = ctrl;
    m.msg_controllen = sizeof ctrl;
    // Close-on-exec from the start: a child process that inherited the descriptor would keep the
    // inhibitor alive after its release here.
    const ssize_t n = recvmsg(fd, &m, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The header's own size is taken off first: with 4-byte ints, 4 bytes left mean one
      // descriptor.
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int got;
        std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
        // The first descriptor goes to the caller, who must close it; further ones are closed here
        // so they don't leak.
        if (passedFd && *passedFd < 0)
          *passedFd = got;
        else
          close(got);
      }
    }
    buf.append(data, static_cast<size_t>(n));
  }
  return true;
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// One message: its type and reply serial.  Returns false on a bad or
// missing message.
bool readMessage(int fd, std::string& buf, int64_t deadline, int* type, uint32_t* replyTo,
                 int* passedFd) {
  // 16 bytes are the fixed header plus the length of the field array, enough to work out the full
  // size. Bytes beyond this message may arrive too and stay in buf.
  if (!recvSome(fd, buf, 16, deadline, passedFd)) return false;
  if (buf[0] != 'l') return false;
  const uint32_t bodyLen = le32(buf, 4);
  const uint32_t fieldsLen = le32(buf, 12);
  if (bodyLen > (1u << 20) || fieldsLen > (1u << 20)) return false;
  size_t headerEnd = 16 + fieldsLen;
  // Rounds up to the body's start: 61 bytes of fields end at 77, so the body begins at 80.
  headerEnd = (headerEnd + 7) & ~static_cast<size_t>(7);
  const size_t total = headerEnd + bodyLen;
  if (!recvSome(fd, buf, total, deadline, passedFd)) return false;
  *type = static_cast<unsigned char>(buf[1]);
  *replyTo = 0;
  // Walk the fields for the reply serial.
  size_t p = 16;
  while (p + 4 <= 16 + fieldsLen) {
    p = (p + 7) & ~static_cast<size_t>(7);
    if (p >= 16 + fieldsLen) break;
    const uint8_t code = static_cast<uint8_t>(buf[p++]);
    const uint8_t slen = static_cast<uint8_t>(buf[p++]);
    // Only one-letter types are understood; the length of any other value is unknown, so the walk
    // cannot go on.
    if (slen != 1 || p + 2 > buf.size()) return false;
    const char t = buf[p];
    p += 2;
    if (t == 'u' || t == 'h') {
      p = (p + 3) & ~static_cast<size_t>(3);
      if (code == F_REPLY_SERIAL) *replyTo = le32(buf, p);
      p += 4;
    } else if (t == 's' || t == 'o') {
      p = (p + 3) & ~static_cast<size_t>(3);
      p += 4 + le32(buf, p) + 1;
    } else if (t == 'g') {
      p += 1 + static_cast<unsigned char>(buf[p]) + 1;
    } else {
      return false;
    }
  }
  // Removes just this message, leaving the start of the next one for the following call.
  buf.erase(0, total);
  return true;
}

// Takes the socket path from the environment up to the first comma, where further address keys
// begin; other kinds of address fall back to the usual path.
std::string busPath() {
  const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (env && std::strncmp(env, "unix:path=", 10) == 0) {
    std::string p = env + 10;
    const size_t comma = p.find(',');
    if (comma != std::string::npos) p.erase(comma);
    return p;
  }
  return "/run/dbus/system_bus_socket";
}

// Reads whole chunks and looks for CR LF only at their end. That works because the handshake waits
// for each answer before sending the next command.
bool readLine(int fd, std::string& line, int64_t deadline) {
  line.clear();
  while (line.size() < 512) {
    std::string one;
    if (!recvSome(fd, one, 1, deadline, nullptr)) return false;
    line += one;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return true;
  }
  return false;
}

}  // namespace

int takeSleepInhibitor(const char* who, const char* why) {
  const std::string path = busPath();
  if (access(path.c_str(), F_OK) != 0) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int inhibitor = -1;
  // One deadline for all the reads together, not one for each.
  const int64_t deadline = nowMs() + REPLY_WAIT_MS;
  // Runs once; any failed step breaks out to the close below with inhibitor still -1.
  do {
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) break;
    char uid[32];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
    std::string hex;
    // EXTERNAL wants the decimal user id as hex of its characters: 1000 becomes 31303030.
    for (const char* c = uid; *c; ++c) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(*c));
      hex += h;
    }
    std::string line;
    // The protocol starts with a single NUL byte, built separately because a literal would end at
    // it.
    if (!sendAll(fd, std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n")) break;
    if (!readLine(fd, line, deadline) || line.compare(0, 3, "OK ") != 0) break;
    // Descriptor passing must be agreed before BEGIN, or the reply could not carry the inhibitor.
    if (!sendAll(fd, "NEGOTIATE_UNIX_FD\r\n")) break;
    if (!readLine(fd, line, deadline) || line.compare(0, 13, "AGREE_UNIX_FD") != 0) break;
    if (!sendAll(fd, "BEGIN\r\n")) break;
    // Hello has to be the first call on a bus connection. Its answer is not awaited here; the loop
    // below skips it.
    if (!sendAll(fd, call(1, "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
                          "org.freedesktop.DBus", "", std::string())))
      break;
    Buf body;
    body.str("sleep");
    body.str(who);
    body.str(why);
    body.str("block");
    if (!sendAll(fd, call(2, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                          "Inhibit", "org.freedesktop.login1", "ssss", body.b)))
      break;
    std::string buf;
    // Passes over Hello's reply and any signals until the answer to serial 2, the deadline or a
    // bad message.
    for (;;) {
      int type = 0;
      uint32_t replyTo = 0;
      int passed = -1;
      if (!readMessage(fd, buf, deadline, &type, &replyTo, &passed)) break;
      if (replyTo == 2) {
        if (type == MSG_RETURN) inhibitor = passed;
        else if (passed >= 0) close(passed);
        break;
      }
      if (passed >= 0) close(passed);
    }
  } while (false);
  // Only the bus connection ends here; the inhibitor lives on in its own descriptor.
  close(fd);
  return inhibitor;
}

// Accepts the -1 of a failed take, so the caller need not check.
void releaseSleepInhibitor(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace tty

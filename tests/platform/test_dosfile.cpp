// DOS files on the fake machine's temp directory: text mode, positioning,
// names without regard to case, directory search, free space, holds on
// files against other programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/fake/fake_machine.h"

namespace {

std::string readAllText(const char* name, size_t chunk) {
  FILE* f = dosfopen(name, "r");
  if (!f) return "<no file>";
  std::string out;
  std::vector<char> buf(chunk);
  size_t n;
  while ((n = std::fread(buf.data(), 1, chunk, f)) > 0) out.append(buf.data(), n);
  std::fclose(f);
  return out;
}

// What DOS text mode hands the program for raw file bytes.
std::string dropCrOfCrLf(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); i++)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) out.push_back(raw[i]);
  return out;
}

TEST(TextMode, WritesCrLfAndReadsItBackAsLf) {
  FakeMachine m;
  FILE* f = dosfopen("KV40.INI", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_GT(std::fprintf(f, "%d\n%s\n\nend", 1, "two"), 0);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(m.readFile("KV40.INI"), "1\r\ntwo\r\n\r\nend");

  f = dosfopen("kv40.ini", "a");
  ASSERT_NE(f, nullptr);
  std::fputs("!\n", f);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(m.readFile("KV40.INI"), "1\r\ntwo\r\n\r\nend!\r\n");

  f = dosfopen("Kv40.Ini", "r");
  ASSERT_NE(f, nullptr);
  char line[32];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "1\n");
  int n = 0;
  char word[16];
  EXPECT_EQ(std::fscanf(f, "%15s %d", word, &n), 1);
  EXPECT_STREQ(word, "two");
  std::fclose(f);
}

TEST(TextMode, CrLfSplitAcrossReadsAndLoneCrs) {
  // CR LF pairs straddling the 4096 and 8192 byte marks, lone CRs (data),
  // CR CR LF, and a CR as the very last byte.
  std::string raw(4095, 'a');
  raw += "\r\n";
  while (raw.size() < 8191) raw += "line of text\r\n";
  raw.resize(8191);
  raw += "\r\nlone\rcr\r\r\nmore";
  for (int i = 0; raw.size() < 20000; i++) raw += std::string(static_cast<size_t>(i % 37), 'z') + "\r\n";
  raw += "\r";
  ASSERT_EQ(raw[4095], '\r');
  ASSERT_EQ(raw[8191], '\r');
  const std::string want = dropCrOfCrLf(raw);
  for (size_t chunk : {size_t(1), size_t(7), size_t(4096), size_t(5000), size_t(30000)}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    FakeMachine m;
    m.writeFile("BIG.TXT", raw);
    EXPECT_EQ(readAllText("BIG.TXT", chunk), want);
  }
  FakeMachine m;
  m.writeFile("SMALL.TXT", std::string(5000, 'q').replace(4095, 2, "\r\n"));
  EXPECT_EQ(readAllText("SMALL.TXT", 4096).size(), 4999u);
}

TEST(TextMode, CtrlZEndsTheTextAsOnDos) {
  FakeMachine m;
  m.writeFile("KV40.INI", std::string("1\r\n2\r\n\x1a") + "junk\r\n");
  EXPECT_EQ(readAllText("KV40.INI", 1), "1\n2\n");
  EXPECT_EQ(readAllText("KV40.INI", 4096), "1\n2\n");
  FILE* f = dosfopen("KV40.INI", "r");
  ASSERT_NE(f, nullptr);
  int a = 0, b = 0, c = 7;
  EXPECT_EQ(std::fscanf(f, "%d %d %d", &a, &b, &c), 2);
  EXPECT_EQ(c, 7);
  std::fclose(f);
}

TEST(TextMode, SeeksGoToRawOffsetsOfTheListFile) {
  // The file list: 21-character lines, 23 bytes each on disk.
  FakeMachine m;
  FILE* f = dosfopen("filename.$$$", "w");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 6; i++) std::fprintf(f, "FILE%04d.R40 %8d\n", i, i * 1000);
  ASSERT_EQ(std::fclose(f), 0);
  ASSERT_EQ(m.readFile("filename.$$$").size(), 6u * 23);

  f = dosfopen("FILENAME.$$$", "r+");
  ASSERT_NE(f, nullptr);
  char line[32];
  for (int i : {3, 0, 5, 1}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(std::fseek(f, 23L * i, SEEK_SET), 0);
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    char want[32];
    std::snprintf(want, sizeof want, "FILE%04d.R40 %8d\n", i, i * 1000);
    EXPECT_STREQ(line, want);
    EXPECT_EQ(std::strlen(line), 22u);
  }
  // Overwrite one line in place; its line end stays CR LF.
  ASSERT_EQ(std::fseek(f, 23L * 2, SEEK_SET), 0);
  std::fprintf(f, "%-21s\n", "DELETED");
  ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(f), 6L * 23);
  ASSERT_EQ(std::fclose(f), 0);
  const std::string disk = m.readFile("filename.$$$");
  EXPECT_EQ(disk.substr(46, 23), "DELETED              \r\n");
  EXPECT_EQ(disk.substr(69, 23), "FILE0003.R40     3000\r\n");
}

TEST(TextMode, WriteErrorsReachTheCaller) {
  FakeMachine m;
  FILE* f = dosfopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "a record\n");
  EXPECT_NE(std::fclose(f), 0);

  f = dosfopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  const std::string big(20000, 'x');
  EXPECT_LT(std::fprintf(f, "%s\n", big.c_str()), 0);
  std::fclose(f);

  EXPECT_EQ(dosfopen("NOSUCH.INI", "r"), nullptr);
}

TEST(BinaryMode, TranslatesNothing) {
  FakeMachine m;
  FILE* f = dosfopen("A.R40", "w+b");
  ASSERT_NE(f, nullptr);
  std::fputs("T4-0123\r\nX\n", f);
  std::rewind(f);
  char buf[16] = {0};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 11u);
  EXPECT_STREQ(buf, "T4-0123\r\nX\n");
  std::fclose(f);
  EXPECT_EQ(m.readFile("A.R40"), "T4-0123\r\nX\n");
}

TEST(DosNames, MatchWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.R40", "a.r40", true},          {"*.R40", "A.R400", false},     {"?.R40", "ab.r40", false},
      {"??.R40", "ab.R40", true},        {"SUR40*.INI", "sur4010.ini", true},
      {"SUR40?.INI", "SUR4010.INI", false}, {"*.*", "README", true},    {"*.*", "a.b", true},
      {"KV40.*", "kv40", true},          {"*", "", true},                {"A*B*C", "aXXbYYc", true},
      {"A*B*C", "aXXbYY", false},        {"*.R40", ".r40", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dosMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;

  FakeMachine m;
  m.writeFile("kv40.ini", "12345");
  EXPECT_EQ(dosName("KV40.INI"), "kv40.ini");
  EXPECT_EQ(dosName("NEW.INI"), "NEW.INI");
  EXPECT_EQ(dosfilesize("KV40.ini"), 5);
  EXPECT_EQ(dosfilesize("MISSING.INI"), -1);
  EXPECT_EQ(dosremove("KV40.INI"), 0);
  EXPECT_FALSE(m.exists("kv40.ini"));
  EXPECT_NE(dosremove("KV40.INI"), 0);

  char cwd[512];
  ASSERT_NE(dosgetcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), m.dir());
}

TEST(FindFirst, ListsMatchesSortedWithDiskNamesAndSizes) {
  FakeMachine m;
  m.writeFile("b.r40", std::string(22 * 3, 'x'));
  m.writeFile("A.R40", "");
  m.writeFile("C.r40", "x");
  m.writeFile("c.txt", "x");
  ASSERT_EQ(mkdir((m.dir() + "/d.r40").c_str(), 0755), 0);

  auto list = [](const char* pattern, int attrib) {
    std::vector<std::string> names;
    ffblk blk;
    for (int r = findfirst(pattern, &blk, attrib); r == 0; r = findnext(&blk)) names.push_back(blk.ff_name);
    return names;
  };
  EXPECT_EQ(list("*.R40", 0), (std::vector<std::string>{"A.R40", "b.r40", "C.r40"}));
  EXPECT_EQ(list("*.R40", FA_DIREC), (std::vector<std::string>{"A.R40", "b.r40", "C.r40", "d.r40"}));
  EXPECT_EQ(list("*.X", 0), std::vector<std::string>{});

  ffblk blk;
  ASSERT_EQ(findfirst("B.R40", &blk, 0), 0);
  EXPECT_STREQ(blk.ff_name, "b.r40");
  EXPECT_EQ(blk.ff_fsize, 66);
  EXPECT_EQ(findnext(&blk), -1);
}

// A hold is seen by other programs and not by this one; it survives the
// holder's other descriptors of the file closing (the data file's periodic
// reopen); and a holder that dies, killed outright, leaves nothing behind
// that blocks.
TEST(FileHolds, HeldAgainstOthersUntilTheHolderLetsGoOrDies) {
  FakeMachine m;
  int ready[2], stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other logger: holds the file and waits to be killed.
    const char ok = doslock("other.r40") >= 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    while (::read(stop[0], &c, 1) != 0) {
    }
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_TRUE(dosheld("OTHER.R40"));  // any case, as every DOS name
  errno = 0;
  EXPECT_EQ(doslock("OTHER.R40"), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(m.readFile("other.r40"), "");  // made empty by the hold, left as it is
  ::kill(other, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(dosheld("other.r40"));
  const int h = doslock("other.r40");
  ASSERT_GE(h, 0);
  EXPECT_FALSE(dosheld("other.r40"));      // this program's own hold
  EXPECT_EQ(doslock("OTHER.R40"), h);      // asked again: the same hold
  FILE* f = dosfopen("other.r40", "r+b");  // another descriptor, closed again
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // What another program sees: a description of its own meets the lock.
  const int probe = ::open(m.path("other.r40").c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  struct flock l {};
  l.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(probe, F_OFD_GETLK, &l), 0);
  EXPECT_NE(l.l_type, F_UNLCK);
  dosunlock(h);
  l = {};
  l.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(probe, F_OFD_GETLK, &l), 0);
  EXPECT_EQ(l.l_type, F_UNLCK);
  ::close(probe);
  for (int fd : {ready[0], ready[1], stop[0], stop[1]}) ::close(fd);
  // A name that is a folder cannot be held (nor created as a file).
  ASSERT_EQ(::mkdir(m.path("DIR.R40").c_str(), 0755), 0);
  EXPECT_EQ(doslock("DIR.R40"), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(dosheld("NOFILE.R40"));
}

TEST(FreeSpace, FiguresAboveFourGigabytesStayExact) {
  FakeMachine m;
  m.freeSpace = 5ull * 1024 * 1024 * 1024 + 123;
  m.totalSpace = 64ull * 1024 * 1024 * 1024;
  EXPECT_EQ(dosfreebytes(), 5ull * 1024 * 1024 * 1024 + 123);
  dfree d;
  getdfree(0, &d);
  EXPECT_EQ(d.df_bsec, 512u);
  EXPECT_EQ(d.df_sclus, 8u);
  EXPECT_EQ(d.df_avail, 5ull * 1024 * 1024 * 1024 / 4096);
  EXPECT_EQ(d.df_total, 64ull * 1024 * 1024 * 1024 / 4096);
}

}  // namespace

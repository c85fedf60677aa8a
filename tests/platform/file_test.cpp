/*
 * Runs the file layer against real files in a temporary directory and checks the DOS error codes,
 * contents and names that come back. Most tests use one fixture, which gives each test its own
 * directory and its own file context, so that the hard error handler and the injected failures
 * reach the File calls made while the test runs. Faults come either from the file system itself
 * (absent directories, modes, locks, FIFOs, links) or from injections, which are armed before the
 * call they are to hit. Where a limit, a user id or a lock must belong to another process, the
 * test forks and the child reports through its exit status, since an expectation failing in the
 * child would not reach the parent's results.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kx::platform {
namespace {

namespace fs = std::filesystem;

// googletest builds a new object of this class for each TEST_F, so neither the directory nor the
// armed failures carry over from one test to the next.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx_file_XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer;
    // afterwards tmpl holds the real name.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // ReplaceFileLeavesOldOrNewAndNothingElse takes write permission off the directory for a
    // moment. If it stopped there, the entries could not be removed without giving the rights back
    // first. The error_code overloads keep TearDown from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string make(const std::string& name, const std::string& content = "0123456789") const {
    // Lets a name carry directories, as in "Data/Ac.Mem"; for a bare name the parent is dir_,
    // which exists already, and nothing is created.
    fs::create_directories(fs::path(path(name)).parent_path());
    // The stream is a temporary, destroyed at the end of the statement, so the content is flushed
    // and the file closed before the path is returned. An existing file is truncated.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_;
  // The file state of this test alone: its handler and injections end with it.
  FileContext files_;
  // Must stay declared after files_: members are built in order and destroyed in reverse, so the
  // scope ends before the context it refers to.
  FileContextScope files_scope_{files_};
};

TEST(DosErrors, FromErrno) {
  struct Case {
    int err, code, extended;
  };
  // EAGAIN is the row where the two numbers differ: a lock that cannot be had is access denied (5)
  // in code, and extended tells it apart from a permission problem by 32.
  const Case cases[] = {
      {0, 0, 0},
      {ENOENT, 2, 2},
      {ENOTDIR, 3, 3},
      {EMFILE, 4, 4},
      {ENFILE, 4, 4},
      {EACCES, 5, 5},
      {EPERM, 5, 5},
      {EROFS, 5, 5},
      {EISDIR, 5, 5},
      {EAGAIN, 5, 32},
      {EBADF, 6, 6},
      {ENOMEM, 8, 8},
  };
  for (const auto& c : cases) {
    DosError e = dos_error_from_errno(c.err);
    EXPECT_EQ(e.code, c.code) << c.err;
    EXPECT_EQ(e.extended, c.extended) << c.err;
  }
}

// Code 2 says that the file is not there, 3 that the directory before it is not. The system
// reports ENOENT both for "DC.DAT" and for "nodir/AC.DAT", and ENOENT by itself maps to 2, so the
// open has to look at the directory as well to answer 3.
TEST_F(FileTest, OpenErrorsSayWhatIsMissing) {
  make("AC.DAT");
  fs::create_directory(path("sub"));
  struct Case {
    std::string name;
    Access access;
    int code;
  };
  const Case cases[] = {
      {"DC.DAT", Access::kRead, 2},          // missing file, existing directory
      {"nodir/AC.DAT", Access::kRead, 3},    // missing directory
      {"a/b/AC.DAT", Access::kReadWrite, 3},
      {"AC.DAT/X", Access::kRead, 3},        // a file used as a directory
      {"sub", Access::kRead, 5},             // a directory
      {"sub", Access::kReadWrite, 5},
      {"SUB", Access::kRead, 5},             // also when found by letter case
  };
  for (const auto& c : cases) {
    File f;
    DosError e = f.open(path(c.name), c.access, Share::kDenyWrite);
    EXPECT_EQ(e.code, c.code) << c.name;
    EXPECT_FALSE(f.is_open()) << c.name;
  }
  // Appending and creating make an absent file but not an absent directory, so the answer here is
  // 3; a directory standing under the name is refused with 5.
  File f;
  EXPECT_EQ(f.open_append(path("nodir/TAVORIN.DMP")).code, 3);
  EXPECT_EQ(f.open_append(path("sub")).code, 5);
  EXPECT_EQ(f.create(path("nodir/X")).code, 3);
}

TEST_F(FileTest, TooManyOpenFilesGivesFour) {
  std::string p = make("AC.DAT");
  // The limit is lowered in a child so that the test process keeps its own descriptors. The child
  // leaves by _exit, which skips destructors and exit handlers that belong to the parent's run.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim{32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(100);
    // 64 files against a limit of 32 descriptors: the vector keeps each opened one open, so an
    // open must fail before the loop ends. The child then exits with that DOS code; 100 means the
    // limit could not be set and 101 that no open failed.
    std::vector<File> files(64);
    for (auto& f : files) {
      DosError e = f.open(p, Access::kRead, Share::kCompat);
      if (e.failed()) ::_exit(e.code);
    }
    ::_exit(101);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDosTooManyOpenFiles);
}

// The checks of a read-only open; returns a bit for every one that failed.
int read_only_faults(const std::string& p) {
  // Each check has its own bit, so the result fits an exit status: checks 1 and 8 failing give 9,
  // and all six give 63, clear of the 200 and 201 that the forked caller uses for its own reports.
  int faults = 0;
  File f;
  DosError e = f.open(p, Access::kReadWrite, Share::kDenyWrite);
  // Both numbers must be access denied; a refusal caused by a lock would carry the sharing
  // violation in extended.
  if (e.code != kDosAccessDenied || e.extended != kDosAccessDenied) faults |= 1;
  // Without an open file the remaining checks would say nothing about read-only behaviour, so this
  // one ends the function.
  if (!f.open(p, Access::kRead, Share::kDenyWrite).ok()) return faults | 2;
  if (!f.read_only()) faults |= 4;
  char buf[4];
  size_t got = 0;
  if (!f.read_at(0, buf, 4, got).ok() || got != 4) faults |= 8;
  if (f.write_at(0, "x", 1).code != kDosAccessDenied) faults |= 16;
  if (f.append("x", 1).code != kDosAccessDenied) faults |= 32;
  return faults;
}

TEST_F(FileTest, ReadOnlyFileOpensOnlyForReading) {
  std::string p = make("AC.DAT");
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  // A plain open tells whether the mode bits bind this user at all. If it fails, the checks can
  // run right here; if it succeeds, either the user is root or the file system does not enforce
  // the bits.
  int probe = ::open(p.c_str(), O_RDWR);
  if (probe < 0) {
    EXPECT_EQ(read_only_faults(p), 0);
    return;
  }
  ::close(probe);
  if (::geteuid() != 0) GTEST_SKIP() << "this file system lets a mode-0444 file be opened for writing";
  // As root the permission bits do not stop an open: check as an ordinary user instead.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // By now the directory has mode 0755. mkdtemp had made it 0700, and the child, once it is no
  // longer root, could not have reached the file inside.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: after setuid has given up root, the process may no longer change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(200);
    // Probes again as the ordinary user. If the bits still do not stop the open, 201 makes the
    // parent skip the test instead of counting failures that the file system causes.
    int fd = ::open(p.c_str(), O_RDWR);
    if (fd >= 0) ::_exit(201);
    ::_exit(read_only_faults(p));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "running as root and cannot change to an ordinary user";
  if (WEXITSTATUS(status) == 201) GTEST_SKIP() << "permission bits do not stop opening a mode-0444 file here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits of the failed checks (see read_only_faults)";
}

// Both files are opened in one process. Traditional fcntl record locks belong to the process and
// would not conflict here, so the refusals require locks that belong to the open file.
TEST_F(FileTest, SharingModes) {
  std::string p = make("AC.DAT");
  struct Case {
    Access first_access;
    Share first_share;
    Access second_access;
    Share second_share;
    bool refused;
  };
  using enum Access;
  using enum Share;
  // The order of the two opens matters: a first kRead with kDenyWrite refuses a later kReadWrite
  // even under kCompat, whereas a first kReadWrite under kCompat leaves nothing that stops a later
  // kExclusive.
  const Case cases[] = {
      {kRead, kDenyWrite, kReadWrite, kExclusive, true},
      {kReadWrite, kDenyWrite, kReadWrite, kExclusive, true},
      {kRead, kDenyWrite, kRead, kDenyWrite, false},       // two readers coexist
      {kReadWrite, kDenyWrite, kRead, kDenyWrite, false},
      {kReadWrite, kDenyWrite, kReadWrite, kDenyWrite, true},  // would write what the first denies
      {kRead, kDenyWrite, kReadWrite, kCompat, true},
      {kReadWrite, kExclusive, kRead, kDenyWrite, true},
      {kReadWrite, kExclusive, kRead, kCompat, false},     // no lock asked, none met
      {kReadWrite, kCompat, kReadWrite, kExclusive, false},
  };
  for (const auto& c : cases) {
    std::string what = std::to_string(static_cast<int>(c.first_access)) + std::to_string(static_cast<int>(c.first_share)) +
                       " then " + std::to_string(static_cast<int>(c.second_access)) +
                       std::to_string(static_cast<int>(c.second_share));
    // New objects for each case, so that no case meets a lock held by the one before.
    File first, second;
    ASSERT_TRUE(first.open(p, c.first_access, c.first_share).ok()) << what;
    DosError e = second.open(p, c.second_access, c.second_share);
    if (c.refused) {
      EXPECT_EQ(e.code, kDosAccessDenied) << what;
      EXPECT_EQ(e.extended, kDosSharingViolation) << what;
      EXPECT_FALSE(second.is_open()) << what;
      // Closing the first lets the second in.
      ASSERT_TRUE(first.close().ok());
      EXPECT_TRUE(second.open(p, c.second_access, c.second_share).ok()) << what;
    } else {
      EXPECT_TRUE(e.ok()) << what << ": " << e.code;
    }
  }
}

TEST_F(FileTest, DenyWriteHoldsAgainstAnotherProcess) {
  std::string p = make("AC.DAT");
  File held;
  ASSERT_TRUE(held.open(p, Access::kReadWrite, Share::kDenyWrite).ok());
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Exit status: bit 0 set when the write lock was granted, bit 1 when the read lock
    // was refused, 64 when the file could not be opened.
    int fd = ::open(p.c_str(), O_RDWR);
    if (fd < 0) ::_exit(64);
    int status = 0;
    // The empty braces set l_pid to 0, which F_OFD_SETLK requires, and l_start and l_len to 0,
    // which covers the file from its first byte to its end, however far that moves.
    struct flock fl {};
    fl.l_whence = SEEK_SET;
    fl.l_type = F_WRLCK;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) status |= 1;
    fl.l_type = F_RDLCK;
    // The holder opened the file for reading and writing, yet a read lock over the whole file must
    // be granted. The lock it keeps therefore has to be a shared one, which is enough to refuse
    // the write lock above.
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) status |= 2;
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: write lock granted, 2: read lock refused";
}

TEST_F(FileTest, LetterCaseFallback) {
  struct Case {
    std::string on_disk;
    std::string asked;
  };
  const Case cases[] = {
      {"ac.dat", "AC.DAT"},
      {"DC.DAT", "dc.dat"},
      {"Data/Ac.Mem", "DATA/AC.MEM"},
      {"CAT/sub/x.k01", "cat/SUB/X.K01"},
  };
  for (const auto& c : cases) {
    // The file's content is its own name as spelled on disk, so the read below proves which file
    // was opened. The cases differ in both directions, and the last two in their directories too.
    make(c.on_disk, c.on_disk);
    File f;
    ASSERT_TRUE(f.open(path(c.asked), Access::kRead, Share::kDenyWrite).ok()) << c.asked;
    // path() gives the spelling found on disk, not the one asked for.
    EXPECT_EQ(f.path(), path(c.on_disk));
    char buf[32];
    size_t got = 0;
    ASSERT_TRUE(f.read_at(0, buf, sizeof buf, got).ok());
    EXPECT_EQ(std::string(buf, got), c.on_disk);
    EXPECT_TRUE(file_exists(path(c.asked))) << c.asked;
    EXPECT_EQ(resolve_case(path(c.asked)), path(c.on_disk));
  }
  // An exact match wins over a case-insensitive one.
  make("both.dat", "lower");
  // On a file system that tells letter case apart this is a second file beside both.dat, so the
  // lookup has two candidates to choose from.
  make("BOTH.DAT", "upper");
  EXPECT_EQ(resolve_case(path("BOTH.DAT")), path("BOTH.DAT"));
  // Nothing matching: the path as given, and file not found.
  EXPECT_EQ(resolve_case(path("NONE.DAT")), path("NONE.DAT"));
  File f;
  EXPECT_EQ(f.open(path("NONE.DAT"), Access::kRead, Share::kCompat).code, kDosFileNotFound);
  EXPECT_FALSE(file_exists(path("Data")));  // a directory is not a file
  EXPECT_TRUE(is_directory(path("Data")));
}

TEST_F(FileTest, ShortReadsAtTheEnd) {
  File f;
  ASSERT_TRUE(f.open(make("AC.DAT"), Access::kRead, Share::kCompat).ok());
  struct Case {
    uint64_t offset;
    size_t n;
    std::string data;
  };
  const Case cases[] = {{0, 4, "0123"}, {4, 100, "456789"}, {10, 5, ""}, {1000, 5, ""}, {9, 0, ""}};
  for (const auto& c : cases) {
    char buf[128];
    // Starts at a value no case expects, so a read that stored no count would show. At or past the
    // end, and for n = 0, the count must become 0; from offset 4 with 100 asked, 10 - 4 = 6 bytes
    // arrive.
    size_t got = 99;
    ASSERT_TRUE(f.read_at(c.offset, buf, c.n, got).ok()) << c.offset;
    EXPECT_EQ(std::string(buf, got), c.data) << c.offset;
  }
  uint64_t size = 0;
  ASSERT_TRUE(f.size(size).ok());
  EXPECT_EQ(size, 10u);
}

TEST_F(FileTest, OpenAppendCreatesAndAppends) {
  std::string p = path("TAVORIN.DMP");
  // The file is closed and opened again between the parts: the first round has to create it, the
  // second must neither truncate it nor write at its start.
  for (const char* part : {"first\n", "second\n"}) {
    File f;
    ASSERT_TRUE(f.open_append(p).ok());
    ASSERT_TRUE(f.append(part, std::strlen(part)).ok());
    ASSERT_TRUE(f.close().ok());
  }
  EXPECT_EQ(contents(p), "first\nsecond\n");
  // An existing file of another letter case is appended to, not shadowed.
  make("other.dmp", "old\n");
  File f;
  ASSERT_TRUE(f.open_append(path("OTHER.DMP")).ok());
  ASSERT_TRUE(f.append("new\n", 4).ok());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(contents(path("other.dmp")), "old\nnew\n");
  EXPECT_FALSE(fs::exists(path("OTHER.DMP")));
}

TEST_F(FileTest, WritesAndClosedFiles) {
  File f;
  ASSERT_TRUE(f.open(make("AC.DAT"), Access::kReadWrite, Share::kDenyWrite).ok());
  ASSERT_TRUE(f.write_at(2, "ab", 2).ok());
  ASSERT_TRUE(f.sync().ok());
  // Offsets count from 0, so writing at 2 replaces the bytes "23" and leaves the length at 10.
  EXPECT_EQ(contents(path("AC.DAT")), "01ab456789");
  ASSERT_TRUE(f.close().ok());
  char buf[2];
  size_t got = 0;
  EXPECT_EQ(f.read_at(0, buf, 2, got).code, kDosInvalidHandle);
  EXPECT_EQ(f.write_at(0, "x", 1).code, kDosInvalidHandle);
  // A second close reports the invalid handle. Passing the old descriptor number to the system
  // again could close another file that has received it since.
  EXPECT_EQ(f.close().code, kDosInvalidHandle);
}

TEST_F(FileTest, InjectedFailuresHitTheNthCall) {
  File f;
  ASSERT_TRUE(f.open(make("AC.DAT"), Access::kRead, Share::kCompat).ok());
  // Two failures of one operation can be pending together, and reads are counted across both: the
  // 2nd and 4th fail with their own errors, while the 1st, 3rd and 5th succeed.
  inject_failure(FileOp::kRead, 2, EBADF);
  inject_failure(FileOp::kRead, 4, ENOMEM);
  std::vector<int> codes;
  for (int i = 0; i < 5; ++i) {
    char buf[100];  // a short read: still one call
    size_t got = 0;
    codes.push_back(f.read_at(0, buf, sizeof buf, got).code);
  }
  EXPECT_EQ(codes, (std::vector<int>{0, kDosInvalidHandle, 0, kDosInsufficientMemory, 0}));

  // Counting starts when the failure is armed: f was opened before, yet n = 1 means the next open.
  // With a length of 2 it hits open and open_append alike, and the third attempt goes through.
  inject_failure(FileOp::kOpen, 1, EMFILE, 2);
  File g;
  EXPECT_EQ(g.open(path("AC.DAT"), Access::kRead, Share::kCompat).code, kDosTooManyOpenFiles);
  EXPECT_EQ(g.open_append(path("X")).code, kDosTooManyOpenFiles);
  EXPECT_TRUE(g.open(path("AC.DAT"), Access::kRead, Share::kCompat).ok());
  // A close that reports an error still leaves the File closed, so the caller must not expect to
  // try it again.
  inject_failure(FileOp::kClose, 1, EIO);
  EXPECT_FALSE(g.close().ok());
  EXPECT_FALSE(g.is_open());
}

TEST_F(FileTest, HardErrorsGoThroughTheHandler) {
  std::string p = make("AC.DAT");
  struct Case {
    FileOp op;
    int times;                 // EIO this many calls in a row
    HardErrorAction action;    // the handler's answer (kFail also stands for no handler)
    bool with_handler;
    int code;                  // the call's result
    int asked;                 // how often the handler was asked
  };
  const Case cases[] = {
      {FileOp::kRead, 1, HardErrorAction::kRetry, true, 0, 1},
      {FileOp::kRead, 3, HardErrorAction::kRetry, true, 0, 3},
      {FileOp::kRead, 1, HardErrorAction::kFail, true, kDosFailOnCritical, 1},
      {FileOp::kRead, 1, HardErrorAction::kFail, false, kDosFailOnCritical, 0},
      {FileOp::kWrite, 2, HardErrorAction::kRetry, true, 0, 2},
      {FileOp::kWrite, 1, HardErrorAction::kFail, true, kDosFailOnCritical, 1},
      {FileOp::kWrite, 1, HardErrorAction::kFail, false, kDosFailOnCritical, 0},
  };
  for (const auto& c : cases) {
    // Restores the ten bytes, since a write case before this one may have left "abcd456789".
    std::ofstream(p, std::ios::binary) << "0123456789";
    int asked = 0;
    HardError seen;
    // The handler captures this round's asked and seen by reference, so each round installs its
    // own, or clears the last one, before its File is opened.
    if (c.with_handler)
      set_hard_error_handler([&](const HardError& e) {
        ++asked;
        seen = e;
        return c.action;
      });
    else
      set_hard_error_handler({});
    File f;
    ASSERT_TRUE(f.open(p, Access::kReadWrite, Share::kDenyWrite).ok());
    // Armed after the open. With 3 failures and kRetry, tries 1 to 3 fail and the handler is asked
    // after each; try 4 succeeds, giving code 0 and asked 3. With kFail the first answer ends the
    // call.
    inject_failure(c.op, 1, EIO, c.times);
    char buf[4] = {};
    size_t got = 0;
    DosError e = c.op == FileOp::kRead ? f.read_at(0, buf, 4, got) : f.write_at(0, "abcd", 4);
    std::string what = std::to_string(static_cast<int>(c.op)) + " x" + std::to_string(c.times);
    EXPECT_EQ(e.code, c.code) << what;
    EXPECT_EQ(asked, c.asked) << what;
    if (c.asked > 0) {
      EXPECT_EQ(seen.writing, c.op == FileOp::kWrite) << what;
      EXPECT_EQ(seen.path, p) << what;
    }
    if (c.code == 0 && c.op == FileOp::kRead) {
      EXPECT_EQ(std::string(buf, got), "0123") << what;
    }
    if (c.code == 0 && c.op == FileOp::kWrite) {
      EXPECT_EQ(contents(p), "abcd456789") << what;
    }
    // Keeps a failure that a case did not use up from hitting the next case.
    clear_injected_failures();
  }
}

TEST_F(FileTest, IgnoredHardErrorsLeaveAShortReadAndASkippedWrite) {
  std::string p = make("AC.DAT");
  set_hard_error_handler([](const HardError&) { return HardErrorAction::kIgnore; });
  File f;
  ASSERT_TRUE(f.open(p, Access::kReadWrite, Share::kDenyWrite).ok());
  inject_failure(FileOp::kRead, 1, EIO);
  char buf[4];
  size_t got = 99;
  // An ignored read error looks like success to the caller; the count, reset from 99 to 0, is the
  // sign that nothing was read.
  EXPECT_TRUE(f.read_at(0, buf, 4, got).ok());
  EXPECT_EQ(got, 0u);
  inject_failure(FileOp::kWrite, 1, EIO);
  EXPECT_TRUE(f.write_at(0, "abcd", 4).ok());
  // write_at returned ok although nothing was written, so after kIgnore the result code does not
  // prove that data reached the file.
  EXPECT_EQ(contents(p), "0123456789");
}

TEST_F(FileTest, WholeFilesForTools) {
  std::string out, why;
  EXPECT_TRUE(read_whole_file(make("a.txt", "abc"), out, why)) << why;
  EXPECT_EQ(out, "abc");
  struct Refused {
    const char* what;
    std::string path;
    size_t max_bytes;
    const char* why;
  };
  fs::create_directories(path("sub"));
  // The kinds differ in why they are refused: /dev/zero by its type, as reading it would not end,
  // and b.txt by its size, its 10 bytes being one over the limit of 9.
  for (const Refused& r : {Refused{"a directory", path("sub"), kMaxWholeFile, "Is a directory"},
                           Refused{"a missing file", path("gone"), kMaxWholeFile, "No such file"},
                           Refused{"a device without end", "/dev/zero", kMaxWholeFile, "not a regular file"},
                           Refused{"too large", make("b.txt", "0123456789"), 9, "larger than 9 bytes"}}) {
    SCOPED_TRACE(r.what);
    // A failed read has to empty the output, so that a caller who overlooks the result does not go
    // on with old contents.
    out = "old";
    EXPECT_FALSE(read_whole_file(r.path, out, why, r.max_bytes));
    EXPECT_NE(why.find(r.why), std::string::npos) << why;
    EXPECT_TRUE(out.empty());
  }
  // A pipe is read to its end.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Opening a FIFO for writing waits for a reader, and the reader waits for data, so the writer
  // needs a process of its own.
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open(path("fifo").c_str(), O_WRONLY);
    // More than a Linux pipe holds by default (65,536 bytes), so the text cannot arrive in one
    // piece: the reader must go on until the writer closes its end.
    const std::string big(200'000, 'p');
    ::_exit(fd >= 0 && ::write(fd, big.data(), big.size()) == static_cast<ssize_t>(big.size()) ? 0 : 1);
  }
  EXPECT_TRUE(read_whole_file(path("fifo"), out, why)) << why;
  EXPECT_EQ(out, std::string(200'000, 'p'));
  int status = 0;
  ::waitpid(writer, &status, 0);
}

// Nothing waits on a FIFO without a writer: File::open opens it at once and says it is no
// regular file, its reads do not wait, and read_regular_file refuses it.
TEST_F(FileTest, FifosAreNeverWaitedOn) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // A regression would block in open() or read(): the alarm ends the test instead.
  ::alarm(20);
  for (Access access : {Access::kRead, Access::kReadWrite}) {
    SCOPED_TRACE(access == Access::kRead ? "read" : "read-write");
    File f;
    ASSERT_TRUE(f.open(path("fifo"), access, Share::kCompat).ok());
    EXPECT_FALSE(f.regular());
    char buf[8];
    size_t got = 99;
    // The outcome depends on the access. Read-only, the FIFO has no writer and the read finds the
    // end of the file; read-write, the File is itself a writer, so a read that does not wait gets
    // an error. Just the count is fixed: 0 in both.
    static_cast<void>(f.read_at(0, buf, sizeof buf, got));  // an error or nothing, at once
    EXPECT_EQ(got, 0u);
  }
  // Whatever keeps FIFOs from blocking must leave ordinary files as they are, so one is read in
  // full here.
  File regular;
  ASSERT_TRUE(regular.open(make("a.txt", "abc"), Access::kRead, Share::kCompat).ok());
  EXPECT_TRUE(regular.regular());
  char buf[8];
  size_t got = 0;
  ASSERT_TRUE(regular.read_at(0, buf, sizeof buf, got).ok());
  EXPECT_EQ(std::string(buf, got), "abc");

  std::string out, why;
  EXPECT_FALSE(read_regular_file(path("fifo"), out, why));
  EXPECT_EQ(why, "is not a regular file");
  EXPECT_FALSE(read_regular_file("/dev/zero", out, why));
  EXPECT_EQ(why, "is not a regular file");
  EXPECT_FALSE(read_regular_file(path("gone"), out, why));
  EXPECT_EQ(why, std::strerror(ENOENT));
  EXPECT_TRUE(read_regular_file(path("a.txt"), out, why)) << why;
  EXPECT_EQ(out, "abc");
  ::alarm(0);
}

TEST_F(FileTest, ReplaceFileLeavesOldOrNewAndNothingElse) {
  std::string why;
  const std::string target = make("out.bin", "old");
  EXPECT_TRUE(replace_file(target, "new contents", why)) << why;
  EXPECT_EQ(contents(target), "new contents");
  EXPECT_TRUE(replace_file(path("fresh.bin"), "x", why)) << why;
  EXPECT_EQ(contents(path("fresh.bin")), "x");
  fs::create_directories(path("sub"));
  // The target is a directory, which a file cannot replace; the reason handed back is the system's
  // own text.
  EXPECT_FALSE(replace_file(path("sub"), "x", why));
  EXPECT_EQ(why, std::strerror(EISDIR));
  EXPECT_FALSE(replace_file(path("none/x.bin"), "x", why));
  EXPECT_EQ(why, std::strerror(ENOENT));
  // A directory that refuses new entries keeps its old file.
  if (::geteuid() != 0) {
    // Read and execute without write: the directory can be listed and entered, but no entry can be
    // added or renamed. Root is not bound by this, hence the test of the user id.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(replace_file(target, "newer", why));
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(contents(target), "new contents");
  }
  // Lists the whole directory, so a temporary file left by a replacement, successful or failed,
  // would appear as an extra name. The sort is needed because directory_iterator promises no
  // order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fresh.bin", "out.bin", "sub"}));
}

// A file made without a name shows nothing in its directory until it is named, keeps what
// was written before and after, replaces a file standing under the name, and is gone when
// closed unnamed.
TEST_F(FileTest, UnnamedFilesAppearOnlyWhenNamed) {
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  {
    // The block ends this File's life without give_name or close, so its destructor has to drop
    // the data.
    File dropped;
    ASSERT_TRUE(dropped.create_unnamed(path("dropped.bin")).ok());
    ASSERT_TRUE(dropped.write_at(0, "gone", 4).ok());
    EXPECT_TRUE(dropped.unnamed());
    EXPECT_EQ(names(), std::vector<std::string>{});
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
  // The old text is 20 bytes and the new one 13, so overwriting the old file in place would leave
  // its last 7 bytes behind and fail the comparison below.
  make("kept.bin", "old contents, longer");
  File f;
  // The final path is given here because give_name takes none. Until that call the old file keeps
  // its name and contents.
  ASSERT_TRUE(f.create_unnamed(path("kept.bin")).ok());
  ASSERT_TRUE(f.write_at(0, "before", 6).ok());
  EXPECT_EQ(contents(path("kept.bin")), "old contents, longer");
  ASSERT_TRUE(f.give_name().ok());
  EXPECT_FALSE(f.unnamed());
  // Naming does not end the use of the File: offset 6 is the length of "before", so this continues
  // where the earlier write stopped.
  ASSERT_TRUE(f.write_at(6, ", after", 7).ok());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(contents(path("kept.bin")), "before, after");
  EXPECT_EQ(names(), std::vector<std::string>{"kept.bin"});
  EXPECT_EQ(File().create_unnamed(path("none/x.bin")).code, kDosPathNotFound);
}

// A file created under a name where a link was planted (to an existing file elsewhere, or
// dangling) is a new file under that name: the link is removed, never written through.
TEST_F(FileTest, CreatedFilesNeverFollowALink) {
  // Also creates the directory "outside", so that following the dangling link could really create
  // outside/none and be noticed.
  const std::string outside = make("outside/target", "keep me");
  struct Case {
    const char* name;
    std::string points_to;
    bool unnamed;
  };
  const Case cases[] = {
      {"created", outside, false},
      {"created-dangling", path("outside/none"), false},
      {"named", outside, true},
      {"named-dangling", path("outside/none"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(c.points_to, path(c.name));
    File f;
    ASSERT_TRUE((c.unnamed ? f.create_unnamed(path(c.name)) : f.create(path(c.name))).ok());
    ASSERT_TRUE(f.write_at(0, "new", 3).ok());
    if (c.unnamed) {
      ASSERT_TRUE(f.give_name().ok());
    }
    ASSERT_TRUE(f.close().ok());
    // Needed beside the check of the contents, which follows links and would read "new" as well if
    // the data had gone through the link.
    EXPECT_FALSE(fs::is_symlink(path(c.name)));
    EXPECT_EQ(contents(path(c.name)), "new");
    EXPECT_EQ(contents(outside), "keep me");
    EXPECT_FALSE(fs::exists(path("outside/none")));
  }
  // A directory under the name is not removed.
  fs::create_directories(path("adir"));
  EXPECT_EQ(File().create(path("adir")).code, kDosAccessDenied);
  EXPECT_TRUE(fs::is_directory(path("adir")));
}

TEST(AbsolutePath, ResolvesDotsTextually) {
  char buf[4096];
  ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
  const std::string cwd = buf;
  // The root is its own parent, so ".." from there stays "/".
  const std::string parent = cwd == "/" ? "/" : fs::path(cwd).parent_path().string();
  struct Case {
    std::string in, out;
  };
  // The directories named need not exist: "x/../AC.DAT" loses x by its text alone, and ".." at the
  // root adds nothing. The rows that start from the current directory treat "/" apart, as cwd +
  // "/AC.DAT" would otherwise expect "//AC.DAT".
  const Case cases[] = {
      {"/a/b/../c/./d", "/a/c/d"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/", "/"},
      {"/a//b/", "/a/b"},
      {"/a/./././b", "/a/b"},
      {"AC.DAT", cwd == "/" ? "/AC.DAT" : cwd + "/AC.DAT"},
      {"./AC.DAT", cwd == "/" ? "/AC.DAT" : cwd + "/AC.DAT"},
      {"x/../AC.DAT", cwd == "/" ? "/AC.DAT" : cwd + "/AC.DAT"},
      {".", cwd},
      {"", cwd},
      {"..", parent},
  };
  for (const auto& c : cases) EXPECT_EQ(absolute_path(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kx::platform

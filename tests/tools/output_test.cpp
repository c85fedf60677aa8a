// The tools' standard output layer: what goes through an FdWriter arrives whole and in order
// whatever the sizes of the pieces and of the block, a terminal's lines as they end; a write
// that fails leaves the stream bad with the system's reason; writes interrupted by signals
// and cut short are carried on.

#include "tools/common/output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace kx::tools {
namespace {

// A file of its own, removed at the end: what was written to it is read back.
class TempFile {
 public:
  TempFile() {
    path_ = testing::TempDir() + "output_test_XXXXXX";
    fd_ = ::mkstemp(path_.data());
    EXPECT_GE(fd_, 0);
  }
  ~TempFile() {
    ::close(fd_);
    std::remove(path_.c_str());
  }
  int fd() const { return fd_; }
  std::string text() const {
    std::string out;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
      at += n;
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// A text of n bytes that shows where each byte came from.
std::string piece(size_t n, char first) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

struct PiecesCase {
  const char* name;
  size_t block;
  std::vector<size_t> pieces;  // 1: one character through the stream's put
};

class FdWriterPieces : public testing::TestWithParam<PiecesCase> {};

// Pieces smaller than the room left, larger than it, as large as the block and larger, one
// character at a time past the block's end; by block and by line alike.
TEST_P(FdWriterPieces, ArriveWholeAndInOrder) {
  for (bool by_line : {false, true}) {
    TempFile file;
    std::string want;
    {
      FdWriter writer(file.fd(), GetParam().block, by_line);
      std::ostream out(&writer);
      char first = 'a';
      for (size_t n : GetParam().pieces) {
        std::string p = piece(n, first++);
        if (by_line && n > 3) p[n / 2] = '\n';
        if (n == 1) out.put(p[0]);
        else out << p;
        want += p;
      }
      out.flush();
      EXPECT_TRUE(out.good());
      EXPECT_EQ(writer.error(), 0);
    }
    EXPECT_EQ(file.text(), want) << (by_line ? "by line" : "by block");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FdWriterPieces,
                         testing::Values(PiecesCase{"small", 16, {3, 4, 5, 1, 1, 2}},
                                         PiecesCase{"past_the_room", 16, {10, 10, 10, 15}},
                                         PiecesCase{"block_sized", 16, {16, 5, 16, 16}},
                                         PiecesCase{"larger_than_the_block", 16, {5, 100, 3, 1000, 1}},
                                         PiecesCase{"characters_past_the_block", 4, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
                                         PiecesCase{"large_block", FdWriter::kBlock, {70000, 10, 200000, 1}}),
                         [](const testing::TestParamInfo<PiecesCase>& i) { return std::string(i.param.name); });

// What is held is written when the writer goes, without a flush.
TEST(FdWriter, WritesWhatItHoldsWhenDestroyed) {
  TempFile file;
  {
    FdWriter writer(file.fd(), 64);
    std::ostream(&writer) << "held";
    EXPECT_EQ(file.text(), "");
  }
  EXPECT_EQ(file.text(), "held");
}

// By line, a line is written when it ends, with what came before it; text with no line
// end yet waits.
TEST(FdWriter, ByLineWritesEachLineAsItEnds) {
  TempFile file;
  FdWriter writer(file.fd(), 64, true);
  std::ostream out(&writer);
  out << "ab";
  EXPECT_EQ(file.text(), "");
  out << 'c' << '\n';
  EXPECT_EQ(file.text(), "abc\n");
  out << "d\ne";
  EXPECT_EQ(file.text(), "abc\nd\ne");
  out << "f";
  EXPECT_EQ(file.text(), "abc\nd\ne");
}

// A full device: the stream goes bad with ENOSPC as the reason, whichever way the text came,
// and stays so; nothing is taken after it.
TEST(FdWriter, AFullDeviceLeavesTheStreamBadWithItsReason) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  for (bool by_line : {false, true}) {
    for (size_t n : {size_t{10}, size_t{100}}) {
      FdWriter writer(fd, 32, by_line);
      std::ostream out(&writer);
      out << piece(n, 'a') << "\n";
      out.flush();
      EXPECT_FALSE(out.good()) << n;
      EXPECT_EQ(writer.error(), ENOSPC) << n;
      out.clear();
      out << "more";
      out.put('x');
      EXPECT_FALSE(out.good()) << n;
      EXPECT_EQ(writer.error(), ENOSPC) << n;
    }
  }
  ::close(fd);
}

TEST(WriteAll, GivesTheReasonOfAWriteThatFails) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(platform::write_fd(fd, "x", 1), ENOSPC);
  ::close(fd);
  EXPECT_EQ(platform::write_fd(-1, "x", 1), EBADF);
  EXPECT_EQ(platform::write_fd(-1, "", 0), 0);
}

void on_alarm(int) {}

// Into a pipe read slowly, with a signal every millisecond (no SA_RESTART): the writes
// block, and the signals end them early, with EINTR or with part of the text written. Every
// byte arrives, in order.
TEST(WriteAll, CarriesOnWritesThatSignalsInterrupt) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  struct sigaction sa {}, old {};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
  // The reader does not take the signals: only the writer's calls are interrupted.
  sigset_t alarm, was;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &was);
  std::string got;
  std::thread reader([&] {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(p[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      got.append(buf, static_cast<size_t>(n));
      ::usleep(50);
    }
  });
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  itimerval every{{0, 1000}, {0, 1000}}, stop{};
  ::setitimer(ITIMER_REAL, &every, nullptr);
  const std::string text = piece(size_t{4} << 20, 'a');
  const int written = platform::write_fd(p[1], text.data(), text.size());
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  ::sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

}  // namespace
}  // namespace kx::tools

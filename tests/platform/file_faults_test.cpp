// The file layer's fault seam: what an injected fault does to the call it hits (an
// interrupted system call is made again, a short transfer is finished, a hard error goes
// to the handler), the counting of calls, and a context handed to another thread.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/file.h"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;

class FileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx_faults_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::ofstream(path("a.bin"), std::ios::binary) << kText;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Reads all of a.bin with one read_at, and closes it.
  DosError read_all(std::string& out) {
    File f;
    if (DosError e = f.open(path("a.bin"), Access::kRead, Share::kCompat); e.failed()) return e;
    out.assign(64, '\0');
    size_t got = 0;
    const DosError e = f.read_at(0, out.data(), out.size(), got);
    out.resize(got);
    const DosError closed = f.close();
    return e.failed() ? e : closed;
  }

  static constexpr const char* kText = "The quick brown fox jumps over the lazy dog";
  std::string dir_;
  FileContext files_;
  FileContextScope files_scope_{files_};
};

// A read or an open whose system call a signal interrupted is made again: the caller sees
// the whole result, as without the signal. A short read is read on to the end.
TEST_F(FileFaultsTest, InterruptedAndShortCallsComplete) {
  struct Case {
    const char* what;
    FileOp op;
    bool short_transfer;
  };
  const Case cases[] = {
      {"open interrupted", FileOp::kOpen, false},
      {"read interrupted", FileOp::kRead, false},
      {"short read", FileOp::kRead, true},
      {"close interrupted", FileOp::kClose, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.short_transfer) {
      files_.inject_short_transfer(c.op, 1);
    } else {
      files_.inject_failure(c.op, 1, EINTR);
    }
    std::string out;
    const DosError e = read_all(out);
    EXPECT_TRUE(e.ok()) << e.code;
    EXPECT_EQ(out, kText);
    files_.clear_injected_failures();
  }
}

TEST_F(FileFaultsTest, InterruptedAndShortWritesComplete) {
  for (const bool short_write : {false, true}) {
    SCOPED_TRACE(short_write ? "short write" : "write interrupted");
    for (const bool appending : {false, true}) {
      File f;
      ASSERT_TRUE(f.create(path("w.bin")).ok());
      if (short_write) {
        files_.inject_short_transfer(FileOp::kWrite, 1);
      } else {
        files_.inject_failure(FileOp::kWrite, 1, EINTR);
      }
      const std::string text = kText;
      const DosError e = appending ? f.append(text.data(), text.size()) : f.write_at(0, text.data(), text.size());
      EXPECT_TRUE(e.ok()) << e.code;
      EXPECT_TRUE(f.close().ok());
      EXPECT_EQ(contents(path("w.bin")), kText);
    }
  }
}

// A read that finds the end of the file returns what it has, without an error: the
// caller sees the short count, as when another program has just cut the file short.
TEST_F(FileFaultsTest, AReadCanFindTheFileCutShort) {
  files_.inject_end_of_file(1);
  std::string out;
  EXPECT_TRUE(read_all(out).ok());
  EXPECT_EQ(out, "");
  EXPECT_TRUE(read_all(out).ok());
  EXPECT_EQ(out, kText);
}

// Other errors end the call as that system call's failure would; a hard error is the
// handler's to retry or fail.
TEST_F(FileFaultsTest, FailuresAreTheSystemCallsOwn) {
  files_.inject_failure(FileOp::kOpen, 1, EMFILE);
  std::string out;
  EXPECT_EQ(read_all(out).code, kDosTooManyOpenFiles);

  int offered = 0;
  HardErrorAction answer = HardErrorAction::kRetry;
  files_.set_hard_error_handler([&](const HardError& e) {
    EXPECT_EQ(e.path, path("a.bin"));
    EXPECT_FALSE(e.writing);
    ++offered;
    return answer;
  });
  files_.inject_failure(FileOp::kRead, 1, EIO, 2);  // the retry fails too: offered again
  EXPECT_TRUE(read_all(out).ok());
  EXPECT_EQ(out, kText);
  EXPECT_EQ(offered, 2);
  answer = HardErrorAction::kFail;
  files_.inject_failure(FileOp::kRead, 1, EIO);
  EXPECT_EQ(read_all(out).code, kDosFailOnCritical);
  EXPECT_EQ(offered, 3);
}

TEST_F(FileFaultsTest, CountsTheCallsOfEachKind) {
  std::string out;
  ASSERT_TRUE(read_all(out).ok());  // not counted yet
  files_.count_calls();
  ASSERT_TRUE(read_all(out).ok());
  ASSERT_TRUE(read_all(out).ok());
  EXPECT_EQ(files_.calls(FileOp::kOpen), 2u);
  EXPECT_EQ(files_.calls(FileOp::kRead), 2u);
  EXPECT_EQ(files_.calls(FileOp::kClose), 2u);
  EXPECT_EQ(files_.calls(FileOp::kWrite), 0u);
  files_.count_calls();
  EXPECT_EQ(files_.calls(FileOp::kRead), 0u);
}

// A thread sees no context of its own; handed one, its calls count and fail there.
// A file keeps the context it was opened under: read and closed on a thread where no
// context is current, its calls still meet that context's injections and are counted
// there; a file opened on that thread, under none, meets nothing.
TEST_F(FileFaultsTest, AFileKeepsTheContextItWasOpenedUnder) {
  File opened_here;
  ASSERT_TRUE(opened_here.open(path("a.bin"), Access::kRead, Share::kCompat).ok());
  files_.count_calls();
  files_.inject_failure(FileOp::kRead, 1, EACCES);
  DosError read_there, opened_there;
  std::thread([&] {
    ASSERT_EQ(current_file_context(), nullptr);
    char buf[8];
    size_t got = 0;
    read_there = opened_here.read_at(0, buf, sizeof buf, got);
    std::string out;
    opened_there = read_all(out);
  }).join();
  EXPECT_EQ(read_there.code, kDosAccessDenied);
  EXPECT_TRUE(opened_there.ok());
  EXPECT_EQ(files_.calls(FileOp::kRead), 1u);  // the other thread's own file counts nowhere
  ASSERT_TRUE(opened_here.close().ok());
  EXPECT_EQ(files_.calls(FileOp::kClose), 1u);
}

TEST_F(FileFaultsTest, AContextHandedToAThreadReachesIt) {
  EXPECT_EQ(current_file_context(), &files_);
  files_.count_calls();
  files_.inject_failure(FileOp::kOpen, 1, EACCES, 2);
  FileContext* const handed = current_file_context();
  DosError alone, with_context;
  std::thread([&] {
    EXPECT_EQ(current_file_context(), nullptr);
    std::string out;
    alone = read_all(out);
    {
      const FileContextScope scope(handed);
      with_context = read_all(out);
    }
    EXPECT_EQ(current_file_context(), nullptr);
  }).join();
  EXPECT_TRUE(alone.ok());
  EXPECT_EQ(with_context.code, kDosAccessDenied);
  EXPECT_EQ(files_.calls(FileOp::kOpen), 1u);
  std::string out;
  EXPECT_EQ(read_all(out).code, kDosAccessDenied);  // the second of the two, here
}

}  // namespace
}  // namespace kx::platform

/*
 * Checks that a runtime's state lives and dies with its RuntimeScope. A test sets tables, a slot
 * value or a read failure inside one scope, then looks from a later scope, a nested one or one on
 * another thread. The two predicates on the tables and read_fails turn that hidden state into
 * yes-or-no answers. The order of reads matters, because an injected failure counts reads from the
 * moment it is set.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/file.h"
#include "platform/headless.h"
#include "runtime/text.h"

namespace kx::runtime {
namespace {

namespace fs = std::filesystem;

// Tables that sort "-" below the blank and make "x" the upper case of "q".
Localisation odd_tables() {
  // Starts from the default letters and collation, then changes just enough to be told apart from
  // them.
  Localisation l;
  l.collate = true;
  for (int c = 0; c < 256; ++c) l.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
  // The weight 1 puts '-' under the blank, which keeps its own code 32; by default '-' weighs 45
  // and sorts above it.
  l.collating['-'] = 1;
  l.upper = "X";
  l.lower = "q";
  return l;
}

// The shorter text reads as blank-padded, so "A-" against "A" compares '-' with a blank: 1 against
// 32 is less here, 45 against 32 is greater under the defaults.
bool odd_tables_in_force() { return localisation().collate && to_upper('q') == 'X' && compare_text("A-", "A") < 0; }
bool defaults_in_force() { return !localisation().collate && to_upper('q') == 'Q' && compare_text("A-", "A") > 0; }

// A file of 7 bytes, read once: whether the read failed.
bool read_fails(const std::string& path) {
  // Opens the file anew and makes one read per call, so the calls of a test can be counted against
  // an injection's read number.
  platform::File f;
  if (f.open(path, platform::Access::kRead, platform::Share::kCompat).failed()) return true;
  char buf[7];
  size_t got = 0;
  // A short read counts as a failure too, so a false result means that all 7 bytes of "CATALOG"
  // came back.
  return !f.read_at(0, buf, sizeof buf, got).ok() || got != sizeof buf;
}

// A slot type of these tests' own; a new one holds 0, which shows that nothing was carried over.
struct Counter {
  int value = 0;
};

class RunStateTest : public ::testing::Test {
 protected:
  RunStateTest() {
    std::string tmpl = (fs::temp_directory_path() / "kx_run_XXXXXX").string();
    // mkdtemp writes the final name into the buffer, so dir_ is taken from tmpl afterwards. A
    // constructor cannot use ASSERT, which returns from the function.
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/DATA.BIN";
    std::ofstream(file_, std::ios::binary) << "CATALOG";
  }
  ~RunStateTest() override {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which would end the process from a
    // destructor.
    fs::remove_all(dir_, ec);
  }

  std::string dir_, file_;
};

TEST_F(RunStateTest, RunsOneAfterTheOtherStartFresh) {
  {
    platform::HeadlessBackend backend;
    RuntimeScope scope(backend);
    set_localisation(odd_tables());
    // No read follows in this scope, so the injection is still pending when the run ends.
    platform::inject_failure(platform::FileOp::kRead, 2, EBADF);
    platform::set_hard_error_handler([](const platform::HardError&) { return platform::HardErrorAction::kIgnore; });
    rt().slots.slot<Counter>().value = 7;
    ASSERT_TRUE(odd_tables_in_force());
  }
  EXPECT_TRUE(defaults_in_force()) << "no runtime: the default tables";
  EXPECT_THROW(platform::inject_failure(platform::FileOp::kRead, 1, EIO), std::logic_error);
  EXPECT_THROW(set_localisation(odd_tables()), std::logic_error);

  platform::HeadlessBackend backend;
  RuntimeScope scope(backend);
  EXPECT_TRUE(defaults_in_force());
  EXPECT_EQ(rt().slots.slot<Counter>().value, 0);
  // The first run's injection (its second read) and its handler are gone with it: two
  // reads pass, and a hard error fails at once instead of being ignored.
  EXPECT_FALSE(read_fails(file_));
  EXPECT_FALSE(read_fails(file_));
  platform::inject_failure(platform::FileOp::kRead, 1, EIO);
  EXPECT_TRUE(read_fails(file_));
}

TEST_F(RunStateTest, ARunInsideAnotherSharesNothingWithIt) {
  platform::HeadlessBackend outer_backend;
  RuntimeScope outer(outer_backend);
  set_localisation(odd_tables());
  rt().slots.slot<Counter>().value = 1;
  platform::inject_failure(platform::FileOp::kRead, 1, EBADF);
  {
    platform::HeadlessBackend inner_backend;
    RuntimeScope inner(inner_backend);
    EXPECT_TRUE(defaults_in_force());
    EXPECT_EQ(rt().slots.slot<Counter>().value, 0);
    EXPECT_FALSE(read_fails(file_)) << "the outer run's injection";
    rt().slots.slot<Counter>().value = 2;
  }
  EXPECT_TRUE(odd_tables_in_force());
  EXPECT_EQ(rt().slots.slot<Counter>().value, 1);
  // Reading once more after this failure shows that the injection was used up by one read.
  EXPECT_TRUE(read_fails(file_)) << "the injection waited for the outer run's own read";
  EXPECT_FALSE(read_fails(file_));
}

// Two runs on two threads at once: each sees only its own tables, slots and injections.
TEST_F(RunStateTest, RunsOnTwoThreadsAtOnceShareNothing) {
  // Each thread meets the other twice: after setting its state and after checking it.
  std::barrier sync(2);
  bool saw_own[2] = {false, false};
  auto run = [&](int me) {
    platform::HeadlessBackend backend;
    RuntimeScope scope(backend);
    if (me == 0) {
      set_localisation(odd_tables());
      platform::inject_failure(platform::FileOp::kRead, 1, EBADF, 100);
    }
    rt().slots.slot<Counter>().value = 10 + me;
    sync.arrive_and_wait();  // both runs have set their state
    bool ok = rt().slots.slot<Counter>().value == 10 + me;
    ok = ok && (me == 0 ? odd_tables_in_force() : defaults_in_force());
    // Run 0 must fail its read and run 1 must not.
    ok = ok && read_fails(file_) == (me == 0);
    // Neither scope ends before both runs have checked, so the states really exist side by side.
    sync.arrive_and_wait();
    // Each thread writes its own element, and the main thread reads them after the joins.
    saw_own[me] = ok;
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_TRUE(saw_own[0]);
  EXPECT_TRUE(saw_own[1]);
}

}  // namespace
}  // namespace kx::runtime

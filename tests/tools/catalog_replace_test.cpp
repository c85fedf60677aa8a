// A build killed before each step of putting its catalog in place, and what a reader and
// the next build find: the old catalog or the new one, never a mix, and nothing left over.
#include "tests/tools/kxcat_fixture.h"
#include "tools/kxcat/catalog_replace.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/kxcat/catalog_output.h"

namespace kx::kxcat {
namespace {

namespace fs = std::filesystem;
using fixture::Result;
using fixture::run_kxcat;
using fixture::slurp;
using fixture::spit;

using Files = std::vector<std::string>;  // AC.DAT, AC.MEM, AC.K01

Files contents(const fs::path& dir) { return {slurp(dir / "AC.DAT"), slurp(dir / "AC.MEM"), slurp(dir / "AC.K01")}; }

std::vector<std::string> listing(const fs::path& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> kCatalogNames = {"AC.DAT", "AC.K01", "AC.MEM"};

// A build killed leaves its lock file (nobody holds it then): the next build takes it and
// removes it when it lets go. What a recovery made here without the lock leaves.
std::vector<std::string> listing_but_lock(const fs::path& d) {
  std::vector<std::string> names = listing(d);
  std::erase(names, ".AC.lock");
  return names;
}
constexpr int kKilled = 42;

class CatalogReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kx_replace_XXXXXX";
    root_ = mkdtemp(tmpl);
    write(root_ / "old", {"OLD-1", "OLD-2", "OLD-3"});
    write(root_ / "new", {"NEW-1", "NEW-2"});
    old_ = contents(root_ / "old");
    new_ = contents(root_ / "new");
    ASSERT_NE(old_, new_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a catalog of the given models into dir (made when missing).
  static void write(const fs::path& dir, const std::vector<std::string>& models,
                    CatalogReplacement::BeforeStep before_step = {}) {
    fs::create_directories(dir);
    CatalogOutput out(ac_catalog(), dir.string());
    out.set_before_step(std::move(before_step));
    std::string error;
    ASSERT_TRUE(out.open(error)) << error;
    for (const std::string& m : models) {
      app::AcRecord r;
      r.set_model(m);
      r.set_outs(1);
      ASSERT_TRUE(out.add(r.bytes(), "memo of " + m, error)) << error;
    }
    ASSERT_TRUE(out.commit(error)) << error;
  }

  // In a child process: f, which is to end the child itself (as a kill -9 does: no
  // destructor runs, no file is cleaned up). Returns the child's exit status.
  static int in_child(const std::function<void()>& f) {
    const pid_t pid = fork();
    if (pid == 0) {
      f();
      _exit(1);  // f did not stop where it was to
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Builds the new catalog into dir, stopped dead before step k.
  static int build_killed_before(const fs::path& dir, int k) {
    return in_child([&] {
      write(dir, {"NEW-1", "NEW-2"}, [k](int step, const std::string&) {
        if (step == k) _exit(kKilled);
      });
    });
  }

  Result kxcat(const std::string& args) { return run_kxcat(root_, args); }

  // What a reader finds in dir: no data file, or a data file with its own memo and key.
  void expect_no_mix(const fs::path& dir) {
    if (!fs::exists(dir / "AC.DAT")) return;
    const Files now = contents(dir);
    EXPECT_TRUE(now == old_ || now == new_) << "AC.DAT stands beside files of another build";
  }

  fs::path root_;
  Files old_, new_;
};

// The steps of replacing a catalog: the journal, three renames aside, three into place,
// three removals of the old files, the journal's removal.
constexpr int kSteps = 11;

TEST_F(CatalogReplaceTest, TheStepsAreCounted) {
  std::vector<std::string> steps;
  fs::copy(root_ / "old", root_ / "d");
  write(root_ / "d", {"NEW-1", "NEW-2"}, [&](int, const std::string& what) { steps.push_back(what); });
  ASSERT_EQ(steps.size(), static_cast<size_t>(kSteps));
  EXPECT_EQ(steps.front(), "write .AC.journal");
  EXPECT_EQ(steps[1], "rename AC.DAT to .AC.DAT.old");
  EXPECT_EQ(steps[6], "rename .AC.DAT.tmp to AC.DAT");
  EXPECT_EQ(steps.back(), "remove .AC.journal");
  EXPECT_EQ(contents(root_ / "d"), new_);
}

TEST_F(CatalogReplaceTest, AKillBeforeAnyStepEndsInTheOldOrTheNewCatalog) {
  const std::string third = std::string(KX_SOURCE_DIR) + "/data/catalog/AC.csv";
  for (int k = 1; k <= kSteps; ++k) {
    SCOPED_TRACE("killed before step " + std::to_string(k));
    const fs::path dir = root_ / ("k" + std::to_string(k)), copy = root_ / ("c" + std::to_string(k));
    fs::copy(root_ / "old", dir);
    ASSERT_EQ(build_killed_before(dir, k), kKilled);
    expect_no_mix(dir);

    // check names an interrupted build as such, and checks a whole catalog as usual.
    const bool journal = fs::exists(dir / ".AC.journal");
    EXPECT_EQ(journal, k >= 2 && k < kSteps + 1);
    Result check = kxcat("check " + (dir / "AC.DAT").string());
    if (journal) {
      EXPECT_EQ(check.status, 1);
      EXPECT_NE(check.err.find(".AC.journal: a build was interrupted while it put a new catalog in place"),
                std::string::npos)
          << check.err;
      EXPECT_NE(check.out.find("an interrupted build"), std::string::npos) << check.out;
    } else {
      EXPECT_EQ(check.status, 0) << check.err;
    }

    // The next build's first act: the new catalog once the journal was written, else the old.
    fs::copy(dir, copy);
    CatalogReplacement r(dir.string(), "AC");
    std::string done, error;
    ASSERT_TRUE(r.recover(done, error)) << error;
    EXPECT_EQ(contents(dir), k >= 2 ? new_ : old_);
    EXPECT_EQ(listing_but_lock(dir), kCatalogNames) << "nothing left over";
    EXPECT_EQ(r.state(), CatalogReplacement::State::kClean);

    // And the next kxcat build itself, with another CSV: that catalog, nothing left over.
    Result build = kxcat("build ac " + third + " " + copy.string());
    EXPECT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(listing(copy), kCatalogNames);
    EXPECT_EQ(kxcat("dump " + (copy / "AC.DAT").string()).out, slurp(third));
  }
}

TEST_F(CatalogReplaceTest, AFirstBuildKilledLeavesNoCatalogOrTheNewOne) {
  for (int k = 1; k <= 5; ++k) {  // the journal, three renames into place, its removal
    SCOPED_TRACE("killed before step " + std::to_string(k));
    const fs::path dir = root_ / ("f" + std::to_string(k));
    fs::create_directories(dir);
    ASSERT_EQ(build_killed_before(dir, k), kKilled);
    expect_no_mix(dir);
    CatalogReplacement r(dir.string(), "AC");
    std::string done, error;
    ASSERT_TRUE(r.recover(done, error)) << error;
    if (k == 1) EXPECT_EQ(listing_but_lock(dir), std::vector<std::string>{});
    else EXPECT_EQ(contents(dir), new_);
  }
}

// The recovery itself killed before each of its steps: the one after it still finishes.
TEST_F(CatalogReplaceTest, ARecoveryKilledIsFinishedByTheNext) {
  // Killed right after the journal: the recovery has every rename and removal left to do.
  const fs::path start = root_ / "start";
  fs::copy(root_ / "old", start);
  ASSERT_EQ(build_killed_before(start, 2), kKilled);
  for (int j = 1; j <= 10; ++j) {
    SCOPED_TRACE("recovery killed before its step " + std::to_string(j));
    const fs::path dir = root_ / ("r" + std::to_string(j));
    fs::copy(start, dir);
    const int status = in_child([&] {
      CatalogReplacement r(dir.string(), "AC");
      r.set_before_step([j](int step, const std::string&) {
        if (step == j) _exit(kKilled);
      });
      std::string done, error;
      r.recover(done, error);
      _exit(0);
    });
    expect_no_mix(dir);
    CatalogReplacement r(dir.string(), "AC");
    std::string done, error;
    ASSERT_TRUE(r.recover(done, error)) << error;
    EXPECT_EQ(contents(dir), new_);
    EXPECT_EQ(listing_but_lock(dir), kCatalogNames);
    if (status == 0) break;  // the recovery has fewer steps than j: all are covered
  }
}

// Killed while the new files are still being written: the old catalog stands, check says
// so with a note, and the temporary files go with the next build.
TEST_F(CatalogReplaceTest, AKillWhileWritingLeavesTheOldCatalog) {
  const fs::path dir = root_ / "w";
  fs::copy(root_ / "old", dir);
  ASSERT_EQ(in_child([&] {
              CatalogOutput out(ac_catalog(), dir.string());
              std::string error;
              if (!out.open(error)) _exit(1);
              app::AcRecord r;
              r.set_model("NEW-1");
              r.set_outs(1);
              if (!out.add(r.bytes(), "memo", error)) _exit(1);
              _exit(kKilled);
            }),
            kKilled);
  EXPECT_EQ(contents(dir), old_);
  Result check = kxcat("check " + (dir / "AC.DAT").string());
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.err.find("note: " + (dir / ".AC.DAT.tmp").string() + ": left by a build that did not finish"),
            std::string::npos)
      << check.err;
  CatalogReplacement r(dir.string(), "AC");
  std::string done, error;
  ASSERT_TRUE(r.recover(done, error)) << error;
  EXPECT_EQ(contents(dir), old_);
  EXPECT_EQ(listing_but_lock(dir), kCatalogNames);
}

// A build whose rows are still being read (begin(), before open()) writes files without
// names: killed then, or dropped, it leaves the folder as it found it, even a folder with an
// interrupted build in it, which only open() finishes; and a CSV with a problem leaves that
// folder as it is too.
TEST_F(CatalogReplaceTest, ABuildStillReadingItsRowsChangesNothing) {
  const fs::path interrupted = root_ / "i";
  fs::copy(root_ / "old", interrupted);
  ASSERT_EQ(build_killed_before(interrupted, 4), kKilled);  // journal written, the data file aside
  const std::vector<std::string> before = listing(interrupted);
  auto add_new = [](CatalogOutput& out) {
    std::string error;
    for (const char* m : {"NEW-1", "NEW-2"}) {
      app::AcRecord r;
      r.set_model(m);
      r.set_outs(1);
      if (!out.add(r.bytes(), std::string("memo of ") + m, error)) return false;
    }
    return true;
  };
  for (const fs::path& dir : {root_ / "old", interrupted}) {
    SCOPED_TRACE(dir.string());
    const std::vector<std::string> names = listing(dir);
    ASSERT_EQ(in_child([&] {
                CatalogOutput out(ac_catalog(), dir.string());
                std::string error;
                if (!out.begin(error) || !add_new(out)) _exit(1);
                _exit(kKilled);
              }),
              kKilled);
    EXPECT_EQ(listing(dir), names);
    {
      CatalogOutput dropped(ac_catalog(), dir.string());
      std::string error;
      ASSERT_TRUE(dropped.begin(error)) << error;
      ASSERT_TRUE(add_new(dropped));
    }
    EXPECT_EQ(listing(dir), names);
  }
  EXPECT_EQ(contents(root_ / "old"), old_);
  const fs::path bad = root_ / "bad.csv";
  std::ofstream(bad) << "MODEL\nQSA-1\n";
  Result r = kxcat("build ac " + bad.string() + " " + interrupted.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
  EXPECT_EQ(listing(interrupted), before);

  // Begun, then opened: the interrupted build is finished first, then this one's catalog.
  CatalogOutput out(ac_catalog(), interrupted.string());
  std::string error;
  ASSERT_TRUE(out.begin(error)) << error;
  ASSERT_TRUE(add_new(out));
  ASSERT_TRUE(out.open(error)) << error;
  EXPECT_NE(out.recovered().find("is finished"), std::string::npos) << out.recovered();
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(contents(interrupted), new_);
  EXPECT_EQ(listing(interrupted), kCatalogNames);
}

// A journal whose new files are not all there (removed by hand) is not guessed at.
TEST_F(CatalogReplaceTest, AJournalWithoutItsFilesIsRefused) {
  const fs::path dir = root_ / "j";
  fs::copy(root_ / "old", dir);
  ASSERT_EQ(build_killed_before(dir, 5), kKilled);  // the old files aside, nothing placed
  fs::remove(dir / ".AC.MEM.tmp");
  CatalogReplacement r(dir.string(), "AC");
  std::string done, error;
  EXPECT_FALSE(r.recover(done, error));
  EXPECT_NE(error.find("neither " + (dir / ".AC.MEM.tmp").string() + " nor " + (dir / "AC.MEM").string()),
            std::string::npos)
      << error;
  EXPECT_TRUE(fs::exists(dir / ".AC.journal"));
}

}  // namespace
}  // namespace kx::kxcat

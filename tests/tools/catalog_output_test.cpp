// The catalog output's replacement of a catalog standing in the directory, with the rename
// failing at each step.
#include "tools/kxcat/catalog_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "storage/catalog_access.h"
#include "storage/catalog_edition.h"
#include "storage/data_store.h"
#include "tools/kxcat/commands.h"

namespace kx::kxcat {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CatalogOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kx_output_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a catalog of the given models; the rename calls numbered in fail (from 1) fail
  // with EACCES. Returns commit()'s result, error its message.
  bool write(const std::vector<std::string>& models, std::set<int> fail, std::string& error) {
    CatalogOutput out(ac_catalog(), dir_.string());
    int calls = 0;
    out.set_rename([&](const std::string& from, const std::string& to) {
      if (fail.count(++calls)) {
        errno = EACCES;
        return -1;
      }
      return std::rename(from.c_str(), to.c_str());
    });
    if (!out.open(error)) return false;
    for (const std::string& m : models) {
      app::AcRecord r;
      r.set_model(m);
      r.set_outs(1);
      if (!out.add(r.bytes(), "memo of " + m, error)) return false;
    }
    renames_ = calls;
    const bool ok = out.commit(error);
    renames_ = calls;
    return ok;
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> contents() const {
    return {slurp(dir_ / "AC.DAT"), slurp(dir_ / "AC.MEM"), slurp(dir_ / "AC.K01")};
  }

  fs::path dir_;
  int renames_ = 0;
};

const std::vector<std::string> kCatalogNames = {"AC.DAT", "AC.K01", "AC.MEM"};

TEST_F(CatalogOutputTest, AFailedRenameLeavesTheOldCatalogAsItWas) {
  std::string error;
  ASSERT_TRUE(write({"OLD-1", "OLD-2"}, {}, error)) << error;
  const std::vector<std::string> old = contents();
  // Three renames aside (data, memo, key file), then three into place (memo, key, data).
  struct Case {
    int fail;
    const char* message;
  };
  const Case cases[] = {
      {1, "AC.DAT: cannot be moved aside: Permission denied; the catalog there is as it was"},
      {2, "AC.MEM: cannot be moved aside"},
      {3, "AC.K01: cannot be moved aside"},
      {4, "AC.MEM: cannot be replaced: Permission denied; the catalog there is as it was"},
      {5, "AC.K01: cannot be replaced"},
      {6, "AC.DAT: cannot be replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    EXPECT_FALSE(write({"NEW-1"}, {c.fail}, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(contents(), old);
    EXPECT_EQ(listing(), kCatalogNames) << "nothing aside, no temporary file";
  }
  ASSERT_TRUE(write({"NEW-1"}, {}, error)) << error;
  EXPECT_EQ(renames_, 6);
  EXPECT_NE(contents(), old);
  EXPECT_EQ(listing(), kCatalogNames);
}

TEST_F(CatalogOutputTest, AFailedFirstBuildLeavesNoCatalog) {
  std::string error;
  for (int fail = 1; fail <= 3; ++fail) {
    SCOPED_TRACE(fail);
    EXPECT_FALSE(write({"NEW-1"}, {fail}, error));
    EXPECT_NE(error.find("cannot be replaced"), std::string::npos) << error;
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

// A failed rename whose undo fails too leaves the replacement under way, with its journal:
// no data file beside files of another build, and the next build finishes it first.
TEST_F(CatalogOutputTest, AReplacementThatCannotBeUndoneIsFinishedByTheNextBuild) {
  std::string error;
  ASSERT_TRUE(write({"OLD-1"}, {}, error)) << error;
  const std::vector<std::string> old = contents();
  // The key file fails to come into place (5), and taking the new memo file back (6) fails.
  EXPECT_FALSE(write({"NEW-1"}, {5, 6}, error));
  EXPECT_NE(error.find("AC.K01: cannot be replaced: Permission denied; putting " + (dir_ / "AC.MEM").string() +
                       " back failed too (Permission denied): the next kxcat build finishes putting the new "
                       "catalog in place"),
            std::string::npos)
      << error;
  const std::vector<std::string> left = {".AC.DAT.old", ".AC.DAT.tmp", ".AC.K01.old", ".AC.K01.tmp",
                                         ".AC.MEM.old", ".AC.journal", "AC.MEM"};
  EXPECT_EQ(listing(), left) << "the temporary files stay: the journal needs them";
  EXPECT_EQ(slurp(dir_ / ".AC.DAT.old"), old[0]);
  // The next build puts NEW-1 in place, then writes its own.
  CatalogOutput next(ac_catalog(), dir_.string());
  ASSERT_TRUE(next.open(error)) << error;
  EXPECT_NE(next.recovered().find("the build that was interrupted while it put its catalog in place is finished"),
            std::string::npos)
      << next.recovered();
  EXPECT_NE(slurp(dir_ / "AC.DAT").find("NEW-1"), std::string::npos);
  EXPECT_TRUE(next.commit(error)) << error;
  EXPECT_EQ(listing(), kCatalogNames);
}

// A write that fails says the system's reason, not the DOS code it maps to: a full disk
// and a read-only file system are both ACCESS DENIED to DOS.
TEST_F(CatalogOutputTest, AFailedWriteGivesTheSystemsReason) {
  struct Case {
    platform::FileOp op;
    int err;
    const char* message;
  };
  const Case cases[] = {
      {platform::FileOp::kWrite, ENOSPC, ".AC.DAT.tmp: No space left on device"},
      {platform::FileOp::kOpen, EROFS, ".AC.DAT.tmp: Read-only file system"},
      {platform::FileOp::kOpen, EACCES, ".AC.DAT.tmp: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    platform::FileContext context;
    platform::FileContextScope scope(context);
    context.inject_failure(c.op, 1, c.err);
    std::string error;
    EXPECT_FALSE(write({"NEW-1"}, {}, error));
    EXPECT_EQ(error, (dir_ / c.message).string());
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

// A build writes its rows as it reads them: a write that fails stops the writing, not the
// checking. A CSV with a problem further on reports that problem, as if nothing had been
// written; a good one reports the failed write. Either way nothing is left in the folder.
TEST_F(CatalogOutputTest, AWriteThatFailsWhileTheRowsAreReadIsReportedOnceTheyAreAllChecked) {
  std::string csv;
  for (const std::string& h : header_row(ac_catalog())) csv += (csv.empty() ? "" : ",") + h;
  csv += "\n";
  // Enough rows for the data file's first write (a megabyte) to come before the end.
  for (int i = 0; i < 20000; ++i) csv += "M-" + std::to_string(i) + ",+,5,1.00,,,,,,,,,,,,,1,,,,,0,,S,1.00,1.00,1.00,,5,\n";
  const std::string path = dir_.string() + ".csv";
  struct Case {
    std::string tail;
    std::string expected;
  };
  const Case cases[] = {
      {"", "kxcat: " + (dir_ / ".AC.DAT.tmp").string() + ": No space left on device\n"},
      {"M-0,+,5,1.00,,,,,,,,,,,,,1,,,,,0,,S,1.00,1.00,1.00,,5,\n",
       "kxcat: " + path + ":20002: MODEL \"M-0\" is already on line 2\nkxcat: " + path + ": 1 problem, nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    std::ofstream(path, std::ios::binary) << csv << c.tail;
    platform::FileContext context;
    platform::FileContextScope scope(context);
    context.inject_failure(platform::FileOp::kWrite, 1, ENOSPC);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(build_command(ac_catalog(), path, dir_.string()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
  std::remove(path.c_str());
}

// What a reader finds in the folder: the models with their memos ("MODEL=memo"), or the
// reader's error.
std::vector<std::string> read_catalog(const fs::path& dir) {
  storage::CatalogAccess access(*ac_catalog().decl, dir.string());
  access.open_for_reading_only();
  const storage::CatalogError opened = access.open();
  if (!access.is_open()) return {"error: " + opened.message()};
  std::vector<std::string> rows;
  const size_t offset = ac_catalog().columns.at(0).field->offset, length = ac_catalog().columns.at(0).field->length;
  const storage::CatalogError e = access.load([&](uint32_t, std::span<const uint8_t> image) {
    std::string m(reinterpret_cast<const char*>(image.data()) + offset, length);
    m.erase(m.find_last_not_of(' ') + 1);
    std::string_view memo;
    static_cast<void>(access.memo_text(memo));
    std::string text(memo);
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(m + "=" + text);
  });
  if (e.failed()) rows.push_back("error: " + e.message());
  return rows;
}

// Two builds into one folder: the second, and a key file rebuild, are refused while the
// first holds the build lock, naming it, and change nothing of the first's files; a reader
// at any step of the replacement gets one whole catalog, or an error that says a build is
// putting one in place.
TEST_F(CatalogOutputTest, ABuildExcludesAnotherAndReadersSeeOneCatalog) {
  storage::EditionLock::set_default_wait_ms(0);
  storage::DataStore::set_edition_attempts(1);
  std::string error;
  ASSERT_TRUE(write({"OLD-1", "OLD-2", "OLD-3"}, {}, error)) << error;
  const std::vector<std::string> old_rows = {"OLD-1=memo of OLD-1", "OLD-2=memo of OLD-2", "OLD-3=memo of OLD-3"};
  const std::vector<std::string> new_rows = {"NEW-1=memo of NEW-1", "NEW-2=memo of NEW-2"};
  ASSERT_EQ(read_catalog(dir_), old_rows);
  const std::string holder = ".AC.lock: another program (pid " + std::to_string(::getpid());
  const std::string csv = dir_.string() + ".csv";
  {
    std::string text;
    for (const std::string& h : header_row(ac_catalog())) text += (text.empty() ? "" : ",") + h;
    std::ofstream(csv) << text << "\nOTHER-1,+,5,1.00,,,,,,,,,,,,,1,,,,,0,,S,1.00,1.00,1.00,,5,\n";
  }

  CatalogOutput first(ac_catalog(), dir_.string());
  int steps = 0;
  first.set_before_step([&](int step, const std::string& what) {
    SCOPED_TRACE("before step " + std::to_string(step) + ": " + what);
    ++steps;
    const std::vector<std::string> names = listing();
    std::string why;
    CatalogOutput second(ac_catalog(), dir_.string());
    EXPECT_FALSE(second.open(why));
    EXPECT_NE(why.find(holder), std::string::npos) << why;
    EXPECT_NE(why.find("holds the build lock of AC.DAT in " + dir_.string()), std::string::npos) << why;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(build_command(ac_catalog(), csv, dir_.string()), 1);
    EXPECT_EQ(reindex_command((dir_ / "AC.DAT").string()), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(holder), std::string::npos) << err;
    EXPECT_NE(err.find("; the key file is not rebuilt"), std::string::npos) << err;
    EXPECT_EQ(listing(), names) << "the refused ones leave the first's files alone";

    const std::vector<std::string> rows = read_catalog(dir_);
    if (fs::exists(dir_ / "AC.DAT")) {
      EXPECT_TRUE(rows == old_rows || rows == new_rows) << ::testing::PrintToString(rows);
    } else {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_NE(rows[0].find("AC.DAT is being replaced by a kxcat build in " + dir_.string()), std::string::npos)
          << rows[0];
    }
  });
  ASSERT_TRUE(first.open(error)) << error;
  for (const char* m : {"NEW-1", "NEW-2"}) {
    app::AcRecord r;
    r.set_model(m);
    r.set_outs(1);
    ASSERT_TRUE(first.add(r.bytes(), std::string("memo of ") + m, error)) << error;
  }
  ASSERT_TRUE(first.commit(error)) << error;
  EXPECT_EQ(steps, 11);
  EXPECT_EQ(first.left_over(), "");
  EXPECT_EQ(read_catalog(dir_), new_rows);
  EXPECT_EQ(listing(), kCatalogNames) << "the lock file goes with the build";

  // The lock let go: the next build goes ahead.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(build_command(ac_catalog(), csv, dir_.string()), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_catalog(dir_), std::vector<std::string>{"OTHER-1="});
  fs::remove(csv);
  storage::EditionLock::set_default_wait_ms(5000);
  storage::DataStore::set_edition_attempts(100);
}

// A build whose files are in place but whose old files and journal cannot be removed (the
// folder read-only by then) says what is left and that the next build finishes it, and
// does not end as a success.
TEST_F(CatalogOutputTest, ABuildThatCannotCleanUpSaysSo) {
  std::string error;
  ASSERT_TRUE(write({"OLD-1"}, {}, error)) << error;
  CatalogOutput out(ac_catalog(), dir_.string());
  ASSERT_TRUE(out.open(error)) << error;
  app::AcRecord r;
  r.set_model("NEW-1");
  r.set_outs(1);
  ASSERT_TRUE(out.add(r.bytes(), "memo", error)) << error;
  out.set_remove([](const std::string&) {
    errno = EROFS;
    return -1;
  });
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(out.left_over(), dir_.string() + ": the new catalog is in place, but .AC.DAT.old, .AC.MEM.old, "
                                             ".AC.K01.old and .AC.journal cannot be removed (Read-only file "
                                             "system): the next kxcat build finishes it (in a writable folder)");
  EXPECT_NE(slurp(dir_ / "AC.DAT").find("NEW-1"), std::string::npos);
  // And the next build does.
  ASSERT_TRUE(write({"NEW-2"}, {}, error)) << error;
  EXPECT_EQ(listing(), kCatalogNames);
}

// Links planted where a build and a key file rebuild create their files (after the build
// has finished what an earlier one left) point outside the folder: the files there are
// unchanged, and the catalog comes into place whole, of regular files.
TEST_F(CatalogOutputTest, LinksPlantedUnderTheTemporaryNamesAreNotWrittenThrough) {
  std::string error;
  ASSERT_TRUE(write({"OLD-1"}, {}, error)) << error;
  const fs::path outside = dir_.string() + ".outside";
  auto plant = [&](const char* name) {
    std::ofstream(outside) << "outside";
    fs::remove(dir_ / name);
    fs::create_symlink(outside, dir_ / name);
  };
  CatalogOutput out(ac_catalog(), dir_.string());
  ASSERT_TRUE(out.open(error)) << error;
  app::AcRecord r;
  r.set_model("NEW-1");
  r.set_outs(1);
  ASSERT_TRUE(out.add(r.bytes(), "memo of NEW-1", error)) << error;
  plant(".AC.K01.tmp");
  fs::create_symlink(outside, dir_ / ".AC.journal");
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ(slurp(outside), "outside");
  EXPECT_EQ(read_catalog(dir_), std::vector<std::string>{"NEW-1=memo of NEW-1"});
  EXPECT_EQ(listing(), kCatalogNames);
  for (const std::string& name : kCatalogNames) EXPECT_FALSE(fs::is_symlink(dir_ / name)) << name;

  plant(".AC.K01.tmp");
  const std::string key = slurp(dir_ / "AC.K01");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(reindex_command((dir_ / "AC.DAT").string()), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(slurp(outside), "outside");
  EXPECT_FALSE(fs::is_symlink(dir_ / "AC.K01"));
  EXPECT_EQ(slurp(dir_ / "AC.K01"), key);
  EXPECT_EQ(listing(), kCatalogNames);
  fs::remove(outside);
}

}  // namespace
}  // namespace kx::kxcat

// One edition of a catalog's files: a reader gets the three files of one build or none, it
// names an interrupted build as such, and the build lock keeps writers apart.
#include "storage/catalog_edition.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/catalog_access.h"
#include "storage/data_file_writer.h"
#include "storage/data_store.h"
#include "storage/key_writer.h"
#include "tests/storage/test_files.h"

namespace kx::storage {
namespace {

namespace fs = std::filesystem;
namespace err = runtime::err;

FileDeclaration declaration() { return testing::short_catalog_declaration(); }
using testing::slurp;

std::vector<std::string> listing(const fs::path& d) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The models and memos a reader got, as "MODEL=memo" lines.
struct Read {
  CatalogError error;
  std::vector<std::string> rows;
};

class CatalogEditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kx_edition_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // Edition A in the folder, edition B beside it, ready to be put in place. A has more
    // records and longer memos than B, so that A's records read with B's memo file fail or
    // read another's text.
    write(dir_, {"A1", "A2", "A3", "A4", "A5", "A6"}, 3);
    write(dir_ / "b", {"B1", "B2"}, 1);
    DataStore::set_edition_attempts(100);
    EditionLock::set_default_wait_ms(0);
  }
  void TearDown() override {
    DataStore::set_edition_attempts(100);
    EditionLock::set_default_wait_ms(5000);
    fs::remove_all(dir_);
  }

  void write(const fs::path& dir, const std::vector<std::string>& models, int memo_lines) {
    fs::create_directories(dir);
    DataFileWriter w;
    ASSERT_TRUE(w.create(decl_, {}, (dir / "AC.DAT").string(), (dir / "AC.MEM").string()).ok());
    KeyFileBuilder key(decl_.keys[0]);
    uint32_t n = 0;
    for (const std::string& m : models) {
      std::string image = m;
      image.resize(decl_.record_length, ' ');
      const Bytes bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size());
      std::string memo;
      for (int i = 0; i < memo_lines; ++i) memo += "memo of " + m + " line " + std::to_string(i) + " ";
      ASSERT_TRUE(w.add(bytes, memo).ok());
      key.add_record(bytes, ++n);
    }
    ASSERT_TRUE(w.finish().ok());
    ASSERT_TRUE(key.write((dir / "AC.K01").string()).ok());
  }

  // Puts edition B in place as a build does: memo and key file, the data file last.
  void put_b_in_place() {
    for (const char* name : {"AC.MEM", "AC.K01", "AC.DAT"}) fs::rename(dir_ / "b" / name, dir_ / name);
  }

  // Every record with its memo, through the tools' reader (hook: after each of its opens).
  Read read_all(std::function<void(const std::string&)> hook = {}) {
    Read r;
    CatalogAccess access(decl_, dir_.string());
    access.open_for_reading_only();
    access.file().set_after_each_open(std::move(hook));
    r.error = access.open();
    if (r.error.failed() && !(r.error.code == err::kFileOpenedReadOnly && access.is_open())) return r;
    r.error = access.load([&](uint32_t, std::span<const uint8_t> image) {
      std::string_view memo;
      const CatalogError e = access.memo_text(memo);
      std::string model(reinterpret_cast<const char*>(image.data()), 2);
      r.rows.push_back(model + "=" + (e.ok() ? std::string(memo.substr(0, memo.find("line") - 1)) : "?"));
    });
    return r;
  }

  FileDeclaration decl_ = declaration();
  fs::path dir_;
};

// Whether the rows are those of one edition, each model with its own memo.
::testing::AssertionResult one_edition(const Read& r) {
  if (r.error.failed()) return ::testing::AssertionFailure() << r.error.message();
  if (r.rows.empty()) return ::testing::AssertionFailure() << "no rows";
  const char edition = r.rows.front()[0];
  for (const std::string& row : r.rows) {
    const std::string model = row.substr(0, 2);
    if (row[0] != edition || row != model + "=memo of " + model)
      return ::testing::AssertionFailure() << "row " << row << " among rows of edition " << edition;
  }
  return ::testing::AssertionSuccess();
}

// A build puts its edition in place between the reader's opens of the data, memo and key
// file: the reader gets one whole edition, never A's records with B's memos.
TEST_F(CatalogEditionTest, AReplacementBetweenTheOpensGivesOneEdition) {
  for (const char* after : {"AC.DAT", "AC.MEM", "AC.K01"}) {
    SCOPED_TRACE(std::string("replaced after the open of ") + after);
    fs::remove_all(dir_);
    write(dir_, {"A1", "A2", "A3", "A4", "A5", "A6"}, 3);
    write(dir_ / "b", {"B1", "B2"}, 1);
    bool replaced = false;
    const Read r = read_all([&](const std::string& path) {
      if (!replaced && fs::path(path).filename() == after) {
        put_b_in_place();
        replaced = true;
      }
    });
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(one_edition(r));
    EXPECT_EQ(r.rows.size(), 2u) << "the edition in place when the reader is done: B";
  }
}

// A file env whose waits run a step of the test (a build going on while the reader waits).
class StepEnv : public FileEnv {
 public:
  std::function<void()> on_wait;
  int waits = 0;
  void wait_ms(int) override {
    ++waits;
    if (on_wait) on_wait();
  }
};

// While a build holds the lock with its journal standing, the reader makes no open and
// waits; the build done, it reads the new edition. A build that never lets go: at its last
// attempt the reader reads what stands if it is one edition (the data file present always
// has its own files beside it), or says that a build is under way.
TEST_F(CatalogEditionTest, AReaderWaitsWhileABuildHoldsTheLock) {
  const CatalogEdition edition(dir_.string(), "AC");
  auto build = std::make_unique<EditionLock>();
  runtime::Status locked;
  ASSERT_TRUE((locked = build->lock_exclusive(edition, 0)).ok()) << locked.message();
  ASSERT_TRUE((locked = build->lock_renames(0)).ok()) << locked.message();
  std::ofstream(edition.journal_path()) << "journal\n";

  StepEnv env;
  env.on_wait = [&] {
    if (env.waits < 3) return;
    put_b_in_place();
    fs::remove(edition.journal_path());
    build.reset();
  };
  DataStore store(decl_, env);
  store.set_directory(dir_.string());
  store.set_reading_only(true);
  store.set_repairs(false);
  int opens = 0;
  store.set_after_each_open([&](const std::string&) { ++opens; });
  const Status s = store.open();
  EXPECT_EQ(s.code, err::kFileOpenedReadOnly) << s.context << ": " << s.reason;
  EXPECT_EQ(env.waits, 3);
  EXPECT_EQ(opens, 3) << "one open of each file, once the build had let go";
  EXPECT_EQ(store.header().record_count, 2u) << "edition B";
  static_cast<void>(store.close());

  // A build holding on: the last attempt reads the whole edition standing, or names the build.
  fs::remove_all(dir_);
  write(dir_, {"A1", "A2", "A3", "A4", "A5", "A6"}, 3);
  build = std::make_unique<EditionLock>();
  ASSERT_TRUE((locked = build->lock_exclusive(edition, 0)).ok()) << locked.message();
  ASSERT_TRUE((locked = build->lock_renames(0)).ok()) << locked.message();
  std::ofstream(edition.journal_path()) << "journal\n";
  DataStore::set_edition_attempts(4);
  Read r = read_all();
  EXPECT_TRUE(one_edition(r));
  EXPECT_EQ(r.rows.size(), 6u);
  fs::rename(dir_ / "AC.DAT", edition.aside_path("DAT"));
  r = read_all();
  EXPECT_EQ(r.error.code, err::kFileNotFound);
  EXPECT_NE(r.error.message().find("is being replaced by a kxcat build in " + dir_.string()), std::string::npos)
      << r.error.message();
}

// The parallel readers open the data and memo file by name again: once another edition is
// in place they refuse it (or go back to the catalog's own handle) instead of reading its
// records against the header of the one open.
TEST_F(CatalogEditionTest, AHandleOpenedByNameAgainIsOfTheSameEdition) {
  CatalogAccess access(decl_, dir_.string());
  access.open_for_reading_only();
  const CatalogError opened = access.open();
  ASSERT_TRUE(access.is_open()) << opened.message();
  uint32_t last = 0;
  ASSERT_TRUE(access.scan_extent(last));
  EXPECT_EQ(last, 6u);
  CatalogAccess::MemoReader before(access);
  EXPECT_TRUE(before.open());

  put_b_in_place();
  std::vector<uint32_t> seen;
  const CatalogError e =
      access.scan_range(1, 6, [&](uint32_t record, std::span<const uint8_t>, uint32_t) { seen.push_back(record); });
  EXPECT_EQ(e.code, err::kSharingViolation);
  EXPECT_NE(e.message().find("was replaced by a build while it was being read"), std::string::npos) << e.message();
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(access.scan_extent(last));
  CatalogAccess::MemoReader after(access);
  EXPECT_FALSE(after.open());
  // The catalog's own handles still read edition A whole.
  ASSERT_TRUE(access.get(6).ok());
  std::string_view memo;
  ASSERT_TRUE(access.memo_text(memo).ok());
  EXPECT_EQ(memo.substr(0, 20), "memo of A6 line 0 me");
}

// A build interrupted while it put its files in place (killed, the journal standing): a
// reader names it and says what to do, and changes nothing in the folder. A journal that
// stands beside a whole catalog with no build running (its removal failed) does not stop a
// reader.
TEST_F(CatalogEditionTest, AnInterruptedBuildIsNamedAsSuch) {
  const CatalogEdition edition(dir_.string(), "AC");
  const std::string message = "an interrupted build of AC.DAT: run kxcat build again (or kxcat check " +
                              (dir_ / "AC.DAT").string() + ")";
  EXPECT_EQ(edition.interrupted_message(), message);
  std::ofstream(edition.journal_path()) << "journal\n";
  for (const char* ext : {"DAT", "MEM", "K01"}) fs::copy(dir_ / "b" / ("AC." + std::string(ext)), edition.temp_path(ext));
  // A's data file aside: the journal, AC.MEM and AC.K01 of A, B's files under their temporary names.
  fs::rename(dir_ / "AC.DAT", edition.aside_path("DAT"));
  const std::vector<std::string> before = listing(dir_);
  Read r = read_all();
  EXPECT_EQ(r.error.code, err::kFileNotFound);
  EXPECT_EQ(r.error.reason, message);
  EXPECT_TRUE(edition.interrupted());
  EXPECT_EQ(listing(dir_), before) << "a reader creates nothing in the folder";

  // Without the journal, a missing data file is just that.
  fs::remove(edition.journal_path());
  r = read_all();
  EXPECT_EQ(r.error.code, err::kFileNotFound);
  EXPECT_EQ(r.error.reason.find("interrupted"), std::string::npos) << r.error.reason;

  // A whole catalog with a stale journal beside it and nobody building: read as it is.
  fs::rename(edition.aside_path("DAT"), dir_ / "AC.DAT");
  std::ofstream(edition.journal_path()) << "journal\n";
  r = read_all();
  EXPECT_TRUE(one_edition(r));
  EXPECT_EQ(r.rows.size(), 6u);
}

// The build lock: the second writer is refused naming the first, and the lock file goes
// with the lock. A reader shares the folder's lock, which keeps a writer's renames out while
// it opens, and creates nothing.
TEST_F(CatalogEditionTest, TheBuildLockKeepsWritersApart) {
  const CatalogEdition edition(dir_.string(), "AC");
  const std::vector<std::string> names = listing(dir_);
  EditionLock reader;
  EXPECT_EQ(reader.try_lock_shared(edition), EditionLock::Shared::kHeld);
  EXPECT_EQ(listing(dir_), names) << "a reader creates nothing";
  reader.release();

  EditionLock first, second;
  runtime::Status s;
  std::string why;
  ASSERT_TRUE((s = first.lock_exclusive(edition, 0)).ok()) << s.message();
  EXPECT_NE(slurp(edition.lock_path()).find("pid " + std::to_string(::getpid())), std::string::npos);
  EXPECT_TRUE((s = second.lock_exclusive(edition, 0)).failed());
  EXPECT_EQ(s.code, err::kSharingViolation);
  EXPECT_EQ(s.file(), edition.lock_path());
  why = s.message();
  EXPECT_NE(why.find(edition.lock_path() + ": another program (pid " + std::to_string(::getpid())),
            std::string::npos)
      << why;
  EXPECT_NE(why.find("holds the build lock of AC.DAT in " + dir_.string()), std::string::npos) << why;

  // A reader waits only while the writer renames, and a reader in its opens holds the renames off.
  ASSERT_EQ(reader.try_lock_shared(edition), EditionLock::Shared::kHeld);
  EXPECT_TRUE((s = first.lock_renames(0)).failed());
  EXPECT_EQ(s.code, err::kSharingViolation);
  why = s.message();
  EXPECT_NE(why.find(dir_.string() + ": a program reading the catalog keeps its files from being put in place"),
            std::string::npos)
      << why;
  reader.release();
  ASSERT_TRUE((s = first.lock_renames(0)).ok()) << s.message();
  EXPECT_EQ(reader.try_lock_shared(edition), EditionLock::Shared::kBusy);
  first.unlock_renames();
  EXPECT_EQ(reader.try_lock_shared(edition), EditionLock::Shared::kHeld);
  reader.release();
  first.release();
  EXPECT_EQ(listing(dir_), names) << "the writer removes its lock file";
  ASSERT_TRUE((s = second.lock_exclusive(edition, 0)).ok()) << s.message();
  second.release();

  // A link planted under the lock file's name is refused, and what it points at is unchanged.
  const fs::path outside = dir_ / "b" / "outside";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, edition.lock_path());
  EXPECT_TRUE((s = first.lock_exclusive(edition, 0)).failed());
  EXPECT_EQ(s.code, err::kSuppliedMessage);
  why = s.message();
  EXPECT_NE(why.find("the build lock cannot be made"), std::string::npos) << why;
  EXPECT_EQ(slurp(outside), "keep");
  // Nor is a hard link to a file elsewhere written into.
  fs::remove(edition.lock_path());
  fs::create_hard_link(outside, edition.lock_path());
  EXPECT_TRUE((s = first.lock_exclusive(edition, 0)).failed());
  why = s.message();
  EXPECT_NE(why.find("the build lock is not a file of its own"), std::string::npos) << why;
  EXPECT_EQ(slurp(outside), "keep");
}

}  // namespace
}  // namespace kx::storage

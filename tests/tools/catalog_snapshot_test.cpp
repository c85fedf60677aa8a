// Loaded catalogs shared between threads: two editions (two folders, or one folder before
// and after a build) open at once, read on threads, closed in either order while the other
// is read; a fault injected for one catalog reaches every thread that works for it, and
// no other catalog.
#include <cerrno>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "search/catalog_source.h"
#include "tests/tools/kxfind_fixture.h"
#include "tools/kxcat/commands.h"

namespace kx::search::testing {
namespace {

// Four threads given parts of 64 records: a catalog of a few thousand is read in parts.
constexpr CatalogSource::Split kFourThreads{4, 64};

void generate(const fs::path& dir, uint64_t count) {
  fs::create_directories(dir);
  std::ostringstream said;
  std::streambuf* was = std::cout.rdbuf(said.rdbuf());
  const int status = kxcat::gen_command(kxcat::ac_catalog(), count, dir.string());
  std::cout.rdbuf(was);
  ASSERT_EQ(status, 0);
}

// What a reader sees of a loaded catalog through its const views.
struct Seen {
  std::vector<int32_t> recnos;
  std::string models;
  uint64_t images = 0;  // a hash of the record images in entry order
  bool operator==(const Seen&) const = default;
};

Seen read_all(const CatalogSource& s) {
  Seen seen;
  for (int64_t e = 1; e <= s.count(); ++e) {
    seen.recnos.push_back(s.recno(e));
    seen.models += s.model(e);
    for (uint8_t b : s.image(e)) seen.images = seen.images * 1099511628211ULL + b;
  }
  return seen;
}

std::unique_ptr<CatalogSource> loaded(const fs::path& dir) {
  auto s = std::make_unique<CatalogSource>(app::CatalogKind::kAc, runtime::TextTables{}, kFourThreads);
  std::string problem;
  EXPECT_FALSE(failed(s->load(dir.string()), problem)) << problem;
  return s;
}

TEST(SnapshotThreads, TwoEditionsOpenAtOnceAreReadOnThreadsAndClosedInEitherOrder) {
  enum class Editions { kTwoFolders, kOneFolderRebuilt };
  for (const Editions editions : {Editions::kTwoFolders, Editions::kOneFolderRebuilt}) {
    for (const bool first_closes_first : {true, false}) {
      SCOPED_TRACE(std::string(editions == Editions::kTwoFolders ? "two folders" : "one folder rebuilt") +
                   (first_closes_first ? ", the first closed first" : ", the second closed first"));
      TempDir dir;
      std::unique_ptr<CatalogSource> first, second;
      if (editions == Editions::kTwoFolders) {
        generate(dir.path() / "one", 2000);
        generate(dir.path() / "two", 1500);
        // Opened and loaded at once, each on a thread of its own.
        std::thread a([&] { first = loaded(dir.path() / "one"); });
        std::thread b([&] { second = loaded(dir.path() / "two"); });
        a.join();
        b.join();
      } else {
        generate(dir.path(), 2000);
        first = loaded(dir.path());
        // A build puts a new edition in place while the first is open.
        generate(dir.path(), 1500);
        second = loaded(dir.path());
      }
      ASSERT_TRUE(first && second);
      ASSERT_GT(first->count(), 1900);
      ASSERT_GT(second->count(), 1400);
      ASSERT_LT(second->count(), 1501);
      const Seen first_seen = read_all(*first), second_seen = read_all(*second);

      // Each read by four threads at once, both catalogs at the same time.
      std::vector<Seen> seen(8);
      std::vector<std::thread> readers;
      for (size_t k = 0; k < seen.size(); ++k)
        readers.emplace_back([&, k] { seen[k] = read_all(k % 2 ? *second : *first); });
      for (std::thread& t : readers) t.join();
      for (size_t k = 0; k < seen.size(); ++k) EXPECT_TRUE(seen[k] == (k % 2 ? second_seen : first_seen)) << k;

      // One closed on a thread while the other is read on another; the one left still reads
      // its own files (its memos), then is closed in turn.
      std::unique_ptr<CatalogSource>& gone = first_closes_first ? first : second;
      std::unique_ptr<CatalogSource>& kept = first_closes_first ? second : first;
      Seen during;
      std::thread closer([&] { gone.reset(); });
      std::thread reader([&] { during = read_all(*kept); });
      closer.join();
      reader.join();
      EXPECT_TRUE(during == (first_closes_first ? second_seen : first_seen));
      MemoTexts memos;
      std::string problem;
      const std::vector<int32_t> recnos(during.recnos.begin(), during.recnos.begin() + 300);
      std::thread memo_reader([&] { EXPECT_FALSE(failed(kept->read_memos(recnos, memos), problem)) << problem; });
      memo_reader.join();
      std::thread last([&] { kept.reset(); });
      last.join();
    }
  }
}

// Two catalogs scanned at once in parts, each on threads of its own: the faults injected
// into the file context of one reach the parts' threads of that scan (every read fails,
// each thread offers its hard error), and the other, under a context of its own, meets
// none and reads every record.
TEST(SnapshotThreads, AFaultInjectedForOneCatalogReachesEveryThreadWorkingForIt) {
  TempDir dir;
  generate(dir.path(), 2000);
  platform::FileContext faulty, clean;
  std::mutex offered;
  std::set<std::thread::id> faulty_threads;
  int clean_offers = 0;
  faulty.set_hard_error_handler([&](const platform::HardError&) {
    const std::lock_guard lock(offered);
    faulty_threads.insert(std::this_thread::get_id());
    return platform::HardErrorAction::kFail;
  });
  clean.set_hard_error_handler([&](const platform::HardError&) {
    const std::lock_guard lock(offered);
    ++clean_offers;
    return platform::HardErrorAction::kFail;
  });
  CatalogSource hit(app::CatalogKind::kAc, {}, kFourThreads, &faulty);
  CatalogSource spared(app::CatalogKind::kAc, {}, kFourThreads, &clean);
  struct Scan {
    bool ok = false;
    size_t parts = 0, records = 0;
    std::string problem;
    std::thread::id caller;
  };
  Scan hit_scan, spared_scan;
  auto scan = [&](CatalogSource& source, platform::FileContext& files, bool inject, Scan& out) {
    out.caller = std::this_thread::get_id();
    std::mutex counted;
    out.ok = !failed(source.scan_parts<app::AcKind>(
        dir.str(),
        [&](size_t parts, size_t) {
          out.parts = parts;
          // Opened: from here on every read of this catalog fails, on whichever thread.
          if (inject) files.inject_failure(platform::FileOp::kRead, 1, EIO, 1 << 20);
        },
        [&](size_t, std::span<const app::AcEntry> chunk, std::span<const uint32_t>) {
          const std::lock_guard lock(counted);
          out.records += chunk.size();
        }),
        out.problem);
  };
  std::thread a([&] { scan(hit, faulty, true, hit_scan); });
  std::thread b([&] { scan(spared, clean, false, spared_scan); });
  a.join();
  b.join();

  EXPECT_EQ(hit_scan.parts, 4u);
  EXPECT_FALSE(hit_scan.ok);
  EXPECT_EQ(hit_scan.records, 0u);
  EXPECT_NE(hit_scan.problem.find("ends the program with error 83"), std::string::npos) << hit_scan.problem;
  // The parts past the first run on the workers: their reads met the fault too.
  EXPECT_GE(faulty_threads.size(), 2u);
  EXPECT_TRUE(std::any_of(faulty_threads.begin(), faulty_threads.end(),
                          [&](std::thread::id t) { return t != hit_scan.caller; }));

  EXPECT_EQ(spared_scan.parts, 4u);
  EXPECT_TRUE(spared_scan.ok) << spared_scan.problem;
  EXPECT_GT(spared_scan.records, 1900u);
  EXPECT_EQ(clean_offers, 0);
}

}  // namespace
}  // namespace kx::search::testing

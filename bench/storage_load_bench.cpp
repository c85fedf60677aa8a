// Loading a one-million-record catalog with SET and NEXT until EOF (memos included),
// against reading the bytes of its .DAT, .MEM and .K01 files sequentially in 1 MiB chunks.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/headless.h"
#include "runtime/runtime.h"
#include "storage/file_ops.h"
#include "tests/storage/test_files.h"

namespace {

using namespace kx;
using namespace kx::storage;

constexpr int kRecords = 1'000'000;

// The catalog in a directory of its own, built once per process: every fourth record has a
// memo, every tenth is deleted.
const std::string& catalog_dir() {
  static const std::string dir = [] {
    std::string d = std::filesystem::temp_directory_path() / ("kxbench" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::vector<testing::TestRecord> recs(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      char model[16];
      std::snprintf(model, sizeof model, "M%08d", static_cast<int>((int64_t{i} * 7919) % kRecords));
      recs[i].image = testing::image_of(82, {{0, model}, {77, "100"}});
      if (i % 4 == 0) recs[i].memo = "Comment for " + std::string(model) + std::string(i % 3 ? 20 : 300, '.');
      recs[i].deleted = i % 10 == 9;
    }
    const FileDeclaration decl = testing::catalog_declaration("AC");
    testing::CatalogFiles files = testing::build_catalog(decl, recs);
    std::filesystem::current_path(d);
    testing::write_catalog("AC", decl, files);
    return d;
  }();
  return dir;
}

void BM_LoadWithSetAndNext(benchmark::State& state) {
  std::filesystem::current_path(catalog_dir());
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope(backend);
  int64_t records = 0;
  for (auto _ : state) {
    DataFile f(testing::catalog_declaration("AC"));
    if (!f.open().ok()) state.SkipWithError("open failed");
    f.set();
    while (!f.eof()) {
      if (!f.next().ok()) break;
      benchmark::DoNotOptimize(f.record().data());
      ++records;
    }
    f.close();
  }
  state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadWithSetAndNext)->Unit(benchmark::kMillisecond);

void BM_ReadFilesSequentially(benchmark::State& state) {
  std::filesystem::current_path(catalog_dir());
  std::vector<uint8_t> chunk(1 << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const char* name : {"AC.DAT", "AC.MEM", "AC.K01"}) {
      platform::File f;
      if (f.open(name, platform::Access::kRead, platform::Share::kCompat)) state.SkipWithError("open failed");
      uint64_t at = 0;
      for (;;) {
        size_t got = 0;
        f.read_at(at, chunk.data(), chunk.size(), got);
        benchmark::DoNotOptimize(chunk.data());
        at += got;
        if (got < chunk.size()) break;
      }
      bytes += static_cast<int64_t>(at);
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadFilesSequentially)->Unit(benchmark::kMillisecond);

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("kxbench" + std::to_string(::getpid())),
                                ec);
  }
} cleanup;

}  // namespace

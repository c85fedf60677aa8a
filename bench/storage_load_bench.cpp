// Loading a one-million-record catalog with SET and NEXT until EOF (memos included),
// against reading the bytes of its .DAT, .MEM and .K01 files sequentially in 1 MiB chunks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/file.h"
#include "platform/headless.h"
#include "runtime/runtime.h"
#include "storage/catalog_access.h"
#include "storage/data_file.h"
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

// The selector's load: SET, then NEXT until EOF. NEXT checks every memo chain; the memo
// text is copied into the memo field only when asked for, which the load doesn't.
void load(benchmark::State& state, bool memo_text) {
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
      if (memo_text) benchmark::DoNotOptimize(f.memo_text().data());
      ++records;
    }
    if (f.close().failed()) state.SkipWithError("close failed");
  }
  state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
}

void BM_LoadWithSetAndNext(benchmark::State& state) { load(state, false); }
BENCHMARK(BM_LoadWithSetAndNext)->Unit(benchmark::kMillisecond);

// The same with every memo's text copied into the memo field as well.
void BM_LoadWithSetAndNextAndMemoText(benchmark::State& state) { load(state, true); }
BENCHMARK(BM_LoadWithSetAndNextAndMemoText)->Unit(benchmark::kMillisecond);

// The same load through the catalog access of the tools (no runtime of the caller's, the
// errors as values): what it costs beyond the file layer's own load.
void BM_LoadThroughCatalogAccess(benchmark::State& state) {
  int64_t records = 0;
  for (auto _ : state) {
    CatalogAccess c(testing::catalog_declaration("AC"), catalog_dir());
    if (c.open().failed()) state.SkipWithError("open failed");
    if (c.load([&](uint32_t, std::span<const uint8_t> image) {
           benchmark::DoNotOptimize(image.data());
           ++records;
         }).failed())
      state.SkipWithError("load failed");
  }
  state.counters["records"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadThroughCatalogAccess)->Unit(benchmark::kMillisecond);

void BM_ReadFilesSequentially(benchmark::State& state) {
  std::filesystem::current_path(catalog_dir());
  // A page-aligned buffer: the kernel copies into a misaligned one several times slower, and
  // the baseline must not depend on where the heap happens to put it.
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::aligned_alloc(4096, kChunk)),
                                                        &std::free);
  std::span<uint8_t> chunk(buffer.get(), kChunk);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const char* name : {"AC.DAT", "AC.MEM", "AC.K01"}) {
      platform::File f;
      if (f.open(name, platform::Access::kRead, platform::Share::kCompat).failed()) state.SkipWithError("open failed");
      uint64_t at = 0;
      for (;;) {
        size_t got = 0;
        if (f.read_at(at, chunk.data(), chunk.size(), got).failed()) state.SkipWithError("read failed");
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

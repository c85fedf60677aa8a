// OPENFILES on a catalog of 1,000,000 AC/DC models (and 1,000 DC/DC models) made by kxcat's
// generator: both catalogs opened and both tables built, against the baseline of reading
// the catalog files' bytes sequentially plus a stable sort of the 1,000,000 model numbers.
// One benchmark measures both in each iteration and reports their ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/kx.h"
#include "app/session.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "runtime/runtime.h"
#include "tools/kxcat/commands.h"

namespace {

using namespace kx;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kAcModels = 1'000'000;
constexpr uint64_t kDcModels = 1'000;

std::string bench_dir() {
  return std::filesystem::temp_directory_path() / ("kxopen" + std::to_string(::getpid()));
}

// The catalog, generated once per process.
const std::string& catalog_dir() {
  static const std::string dir = [] {
    const std::string d = bench_dir();
    std::filesystem::create_directories(d);
    std::streambuf* quiet = std::cout.rdbuf(nullptr);
    const int ac = kxcat::gen_command(kxcat::ac_catalog(), kAcModels, d);
    const int dc = kxcat::gen_command(kxcat::dc_catalog(), kDcModels, d);
    std::cout.rdbuf(quiet);
    if (ac != 0 || dc != 0) std::abort();
    return d;
  }();
  return dir;
}

// Reads the named files whole in 1 MiB chunks into a page-aligned buffer; returns the bytes.
int64_t read_files(std::initializer_list<const char*> names) {
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::aligned_alloc(4096, kChunk)),
                                                        &std::free);
  int64_t bytes = 0;
  for (const char* name : names) {
    platform::File f;
    if (!f.open(name, platform::Access::kRead, platform::Share::kCompat).ok()) std::abort();
    uint64_t at = 0;
    for (;;) {
      size_t got = 0;
      if (f.read_at(at, buffer.get(), kChunk, got).failed()) std::abort();
      benchmark::DoNotOptimize(buffer.get());
      at += got;
      if (got < kChunk) break;
    }
    bytes += static_cast<int64_t>(at);
  }
  return bytes;
}

using ModelKey = std::array<char, 15>;

// The model numbers of the AC table in record order (the sort's input).
std::vector<ModelKey> model_keys() {
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope(backend);
  app::Session s;
  app::openfiles(s);
  std::vector<ModelKey> keys(static_cast<size_t>(s.ac_table.count()));
  for (const app::AcEntry& e : s.ac_table.view())
    std::memcpy(keys[static_cast<size_t>(e.recno - 1)].data(), e.model.data(), 15);
  return keys;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void BM_OpenFilesAgainstBaseline(benchmark::State& state) {
  std::filesystem::current_path(catalog_dir());
  const std::vector<ModelKey> unsorted = model_keys();
  double open_ms = 0, base_ms = 0;
  int64_t entries = 0;
  for (auto _ : state) {
    {
      platform::HeadlessBackend backend;
      runtime::RuntimeScope scope(backend);
      app::Session s;
      const auto t = Clock::now();
      app::openfiles(s);
      open_ms += ms_since(t);
      entries = s.ac_table.count() + s.dc_table.count();
      if (!s.files_loaded || s.ac_table.count() != static_cast<long>(kAcModels)) state.SkipWithError("load failed");
    }
    std::vector<ModelKey> keys = unsorted;
    const auto t = Clock::now();
    read_files({"AC.DAT", "AC.MEM", "AC.K01", "DC.DAT", "DC.MEM", "DC.K01"});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ModelKey& a, const ModelKey& b) { return std::memcmp(a.data(), b.data(), 15) < 0; });
    base_ms += ms_since(t);
    benchmark::DoNotOptimize(keys.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["openfiles_ms"] = open_ms / n;
  state.counters["baseline_ms"] = base_ms / n;
  state.counters["ratio"] = open_ms / base_ms;
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_OpenFilesAgainstBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(bench_dir(), ec);
  }
} cleanup;

}  // namespace

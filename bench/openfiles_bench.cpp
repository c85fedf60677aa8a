// OPENFILES on a catalog of 1,000,000 AC/DC models (and 1,000 DC/DC models) made by kxcat's
// generator: both catalogs opened and both tables built, against a baseline that does the
// least the load must do, in the fastest way we have: read the six catalog files whole,
// sequentially in 1 MiB chunks, and order the 1,000,000 model numbers as the table orders
// them (their collated key prefixes, then the table's own radix ordering of the prefixes).
// Each iteration measures both; the ratio is openfiles over the baseline. The second
// benchmark does the same with the large-page hint turned off (for the load and the
// baseline alike).
#include <benchmark/benchmark.h>

#include <unistd.h>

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
#include "platform/memory.h"
#include "runtime/memtable.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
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
    std::memcpy(keys[static_cast<size_t>(e.recno - 1)].data(), e.key().data(), 15);
  return keys;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The baseline's ordering: the prefixes of the keys (collated as the runtime's tables say)
// and their order, as a table's load makes them.
size_t order_keys(const std::vector<ModelKey>& keys) {
  std::vector<runtime::KeyPrefix> prefixes;
  prefixes.reserve(keys.size());
  platform::prefer_large_pages(prefixes.data(), keys.size() * sizeof(runtime::KeyPrefix));
  const runtime::TextTables& tables = runtime::text_tables();
  for (const ModelKey& k : keys) prefixes.push_back(runtime::key_prefix({k.data(), k.size()}, tables));
  const std::unique_ptr<uint32_t[]> places = runtime::detail::prefix_places(prefixes);
  return places[0];
}

void open_files_against_baseline(benchmark::State& state, bool large_pages) {
  std::filesystem::current_path(catalog_dir());
  const std::vector<ModelKey> keys = model_keys();
  platform::set_large_pages(large_pages);
  double open_ms = 0, base_ms = 0, read_ms = 0, order_ms = 0;
  int64_t entries = 0;
  for (auto _ : state) {
    platform::HeadlessBackend backend;
    runtime::RuntimeScope scope(backend);
    {
      app::Session s;
      const auto t = Clock::now();
      app::openfiles(s);
      open_ms += ms_since(t);
      entries = s.ac_table.count() + s.dc_table.count();
      if (!s.files_loaded || s.ac_table.count() != static_cast<long>(kAcModels)) state.SkipWithError("load failed");
    }
    const auto t = Clock::now();
    read_files({"AC.DAT", "AC.MEM", "AC.K01", "DC.DAT", "DC.MEM", "DC.K01"});
    const double read = ms_since(t);
    benchmark::DoNotOptimize(order_keys(keys));
    const double both = ms_since(t);
    read_ms += read;
    order_ms += both - read;
    base_ms += both;
  }
  platform::set_large_pages(true);
  const double n = static_cast<double>(state.iterations());
  state.counters["openfiles_ms"] = open_ms / n;
  state.counters["baseline_ms"] = base_ms / n;
  state.counters["read_ms"] = read_ms / n;
  state.counters["order_ms"] = order_ms / n;
  state.counters["ratio"] = open_ms / base_ms;
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_OpenFilesAgainstBaseline(benchmark::State& state) { open_files_against_baseline(state, true); }
BENCHMARK(BM_OpenFilesAgainstBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenFilesAgainstBaselineNoLargePages(benchmark::State& state) { open_files_against_baseline(state, false); }
BENCHMARK(BM_OpenFilesAgainstBaselineNoLargePages)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(bench_dir(), ec);
  }
} cleanup;

}  // namespace

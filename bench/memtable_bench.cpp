// Loading a catalog index table of a million models and reading it back.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "runtime/memtable.h"

namespace {

// The shape of an AC/DC index entry: record number and record image, the model number its
// first 15 bytes.
struct AcEntry {
  int32_t recno = 0;
  std::array<uint8_t, 82> image{};
  std::string_view key() const { return {reinterpret_cast<const char*>(image.data()), 15}; }
};

std::vector<AcEntry> random_entries(size_t n) {
  std::mt19937 random(2108);
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-";
  std::vector<AcEntry> out(n);
  for (size_t i = 0; i < n; ++i) {
    out[i].recno = static_cast<int32_t>(i + 1);
    for (size_t j = 0; j < 15; ++j) out[i].image[j] = static_cast<uint8_t>(kChars[random() % kChars.size()]);
    out[i].image[81] = static_cast<uint8_t>(i);
  }
  return out;
}

// Adds every entry, then reads them all by number. With reserve, the table is told the
// number of entries first, as a loader that knows its file's record count can.
void load_and_read(benchmark::State& state, bool reserve) {
  const auto entries = random_entries(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    kx::runtime::MemTable<AcEntry> table;
    if (reserve) table.reserve(entries.size());
    for (const AcEntry& e : entries) table.add(e);
    AcEntry out;
    int64_t sum = 0;
    for (long n = 1; n <= table.count(); ++n) {
      if (table.get(n, out).failed()) state.SkipWithError("get failed");
      sum += out.recno;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadAndReadAllByNumber(benchmark::State& state) { load_and_read(state, false); }
BENCHMARK(BM_LoadAndReadAllByNumber)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_LoadReservedAndReadAllByNumber(benchmark::State& state) { load_and_read(state, true); }
BENCHMARK(BM_LoadReservedAndReadAllByNumber)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same entries loaded as a catalog load makes them: keys first, then each entry made in
// its place (MemTable::add_all), then all read by number.
void BM_AddAllAndReadAllByNumber(benchmark::State& state) {
  const auto entries = random_entries(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    kx::runtime::MemTable<AcEntry> table;
    table.add_all(
        entries.size(), [&](const auto& on_key) { for (const AcEntry& e : entries) on_key(e.key()); },
        [&](const auto& make) { for (const AcEntry& e : entries) make(e); });
    AcEntry out;
    int64_t sum = 0;
    for (long n = 1; n <= table.count(); ++n) {
      if (table.get(n, out).failed()) state.SkipWithError("get failed");
      sum += out.recno;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddAllAndReadAllByNumber)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_GetByKey(benchmark::State& state) {
  const auto entries = random_entries(static_cast<size_t>(state.range(0)));
  kx::runtime::MemTable<AcEntry> table;
  for (const AcEntry& e : entries) table.add(e);
  table.position();  // sorted before the timing starts
  AcEntry out;
  for (auto _ : state) {
    int found = 0;
    for (const AcEntry& e : entries) found += table.get_by_key(e.key(), out).ok();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetByKey)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

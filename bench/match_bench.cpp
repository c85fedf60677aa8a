// The AC/DC matching over a one-million-model catalog (made by "kxcat gen ac 1000000" and
// loaded into AC_TABLE with SET and NEXT, as the selector loads it), against one plain pass
// over the same table that reads, from every entry, the fields the matching reads of a
// model that gets as far as its outputs: OUTS, TECH, the sign byte and the two volts bytes
// of each of the five OUTPUT entries, and the five WATTS characters, summed without tests
// or decoding. (The matching reads the model number too, of the models it lists.) Each
// run of a request times both, back to back, and reports their ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/catalog.h"
#include "app/match.h"
#include "app/records.h"
#include "platform/headless.h"
#include "runtime/runtime.h"
#include "storage/data_file.h"
#include "tools/kxcat/commands.h"

namespace {

using namespace kx;
using namespace kx::app;

constexpr uint64_t kModels = 1'000'000;

// The generated catalog, loaded once per process.
AcTable& table() {
  static AcTable* t = [] {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("kxmatch" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    if (kxcat::gen_command(kxcat::ac_catalog(), kModels, dir) != 0) std::abort();
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    platform::HeadlessBackend backend;
    runtime::RuntimeScope scope(backend);
    auto* out = new AcTable;
    out->reserve(kModels);
    {
      storage::DataFile f(ac_declaration());
      if (!f.open().ok()) std::abort();
      f.set();
      while (!f.eof() && f.next().ok()) {
        out->add(AcEntry(static_cast<int32_t>(f.pointer()), f.record()));
      }
    }
    out->view();  // sorted once, before any timing
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    return out;
  }();
  return *t;
}

// The plain pass: the fields above, of every entry, in table order. The five outputs are
// written out rather than looped over, so that the pass is bound by reading the table and
// not by how its code happens to be laid out.
uint64_t plain_pass(std::span<const AcEntry> entries) {
  uint64_t sum = 0;
  auto output = [](const uint8_t* o) { return o[0] + o[1] + o[2]; };
  for (const AcEntry& e : entries) {
    const uint8_t* p = e.image.data();
    const uint8_t* o = p + AcRecord::kOutput;
    uint32_t w;
    std::memcpy(&w, p + AcRecord::kWatts, 4);
    sum += p[AcRecord::kOuts] + p[AcRecord::kTech] + output(o) + output(o + kOutputSize) +
           output(o + 2 * kOutputSize) + output(o + 3 * kOutputSize) + output(o + 4 * kOutputSize) + w +
           p[AcRecord::kWatts + 4];
  }
  return sum;
}

AcKind::Request request(char tech, std::initializer_list<WantOutput> outs) {
  AcKind::Request r;
  r.tech = tech;
  r.want_count = static_cast<int>(outs.size());
  size_t i = 0;
  for (const WantOutput& o : outs) r.want_output[i++] = o;
  return r;
}

void BM_PlainPass(benchmark::State& state) {
  const auto entries = table().view();
  for (auto _ : state) benchmark::DoNotOptimize(plain_pass(entries));
  state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

// Each iteration: one plain pass, then the matching, each timed; the iteration's time is the
// matching's, and "ratio" is the matching's total time over the plain passes'.
void match_against_plain(benchmark::State& state, const AcKind::Request& r) {
  const auto entries = table().view();
  using clock = std::chrono::steady_clock;
  double plain_s = 0, match_s = 0;
  size_t exact = 0, alternate = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(plain_pass(entries));
    const auto t1 = clock::now();
    const MatchResult m = match<AcKind>(r, entries, Collation{});
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(m.exact.data());
    exact = m.exact.size();
    alternate = m.alternate.size();
    plain_s += std::chrono::duration<double>(t1 - t0).count();
    const double this_match = std::chrono::duration<double>(t2 - t1).count();
    match_s += this_match;
    state.SetIterationTime(this_match);
  }
  state.counters["plain_ms"] = 1000 * plain_s / static_cast<double>(state.iterations());
  state.counters["ratio"] = match_s / plain_s;
  state.counters["exact"] = static_cast<double>(exact);
  state.counters["alternate"] = static_cast<double>(alternate);
}

void BM_MatchAc_S_p5(benchmark::State& state) { match_against_plain(state, request('S', {{'+', 5}})); }
void BM_MatchAc_S_p5_p12(benchmark::State& state) { match_against_plain(state, request('S', {{'+', 5}, {'+', 12}})); }
void BM_MatchAc_L_p5_p5_m12(benchmark::State& state) {
  match_against_plain(state, request('L', {{'+', 5}, {'+', 5}, {'-', 12}}));
}
void BM_MatchAc_S_p24x5(benchmark::State& state) {
  match_against_plain(state, request('S', {{'+', 24}, {'+', 24}, {'+', 24}, {'+', 24}, {'+', 24}}));
}
BENCHMARK(BM_MatchAc_S_p5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchAc_S_p5_p12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchAc_L_p5_p5_m12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchAc_S_p24x5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Help file reading: loading a large index, finding topics, reading and building a
// full-screen topic.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "help/help_file.h"
#include "help/help_writer.h"

namespace {

using namespace kx::help;

// Builds a help file in memory with n topics named T0 to T(n-1), each 20 x 5 = 100 cells. A failed
// write aborts, so no benchmark runs on a broken file.
std::vector<uint8_t> many_topics(int n) {
  std::vector<TopicSource> topics;
  for (int i = 0; i < n; ++i) {
    TopicSource t;
    t.name = "T";
    t.name += std::to_string(i);  // appended (here and below): GCC 12 misreads an insert at the front
    t.width = 20;
    t.height = 5;
    t.cells.assign(100, {' ', 0x17});
    topics.push_back(std::move(t));
  }
  std::vector<uint8_t> bytes;
  if (write_help_file(topics, Encoding::kPlanar, bytes).failed()) std::abort();
  return bytes;
}

void BM_LoadIndex(benchmark::State& state) {
  const auto bytes = many_topics(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new HelpFile for each pass keeps one load from building on the last; its construction and
    // destruction are timed too.
    HelpFile help;
    benchmark::DoNotOptimize(help.load_index_from_memory(bytes));
  }
  // Counts topics, not loads, so the rates for 100 and 10000 topics can be compared.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadIndex)->Arg(100)->Arg(10000);

void BM_Find(benchmark::State& state) {
  HelpFile help;
  help.load_index_from_memory(many_topics(10000));
  int i = 0;
  for (auto _ : state) {
    std::string name = "T";
    // The number wraps at 10000, so each name is one that was written and the lookups succeed.
    // Building the name is part of the time.
    name += std::to_string(i++ % 10000);
    benchmark::DoNotOptimize(help.find(name));
  }
}
BENCHMARK(BM_Find);

void BM_ReadAndBuildFullScreen(benchmark::State& state) {
  TopicSource t;
  t.name = "FULL";
  t.width = 80;
  t.height = 25;
  // Every seventh cell holds a letter, the rest blanks: i = 7 gives 'h', i = 28 gives 'c'.
  for (int i = 0; i < 2000; ++i) t.cells.push_back({static_cast<uint8_t>(i % 7 ? ' ' : 'a' + i % 26), 0x17});
  t.flags.assign(2000, 0);
  for (int i = 0; i < 80; ++i) t.flags[i] = 0x20;
  const bool paired = state.range(0) != 0;
  // The same encoding must go to the writer and to build_cells below.
  const Encoding enc = paired ? Encoding::kPaired : Encoding::kPlanar;
  HelpFile help;
  std::vector<uint8_t> bytes;
  if (write_help_file({t}, enc, bytes).failed()) std::abort();
  help.load_index_from_memory(bytes);
  kx::platform::Screen screen;
  IndexEntry entry = *help.find("FULL");
  for (auto _ : state) {
    auto topic = help.read_topic(entry);
    auto image = build_cells(*topic, enc, screen, 1, 1, 3);
    benchmark::DoNotOptimize(image.cells.data());
  }
}
BENCHMARK(BM_ReadAndBuildFullScreen)->Arg(0)->Arg(1);

}  // namespace

// Linking the neighbours of a topic's hot spots is quadratic in their number; a topic holds
// at most 254. This shows the worst case stays far below what a key press could notice.
#include <benchmark/benchmark.h>

#include <vector>

#include "help/hot_spots.h"

namespace {

std::vector<kx::help::HotSpot> full_topic() {
  // 254 hot spots of 3 cells over a 25 x 80 window: rows of 20, staggered so that spans
  // overlap between rows and both passes have work.
  std::vector<kx::help::HotSpot> spots;
  for (int i = 0; i < 254; ++i) {
    kx::help::HotSpot s;
    s.row = 1 + i / 20 * 2 % 25;
    s.col = 1 + (i % 20) * 4 + (i / 20) % 2;
    s.length = 3;
    spots.push_back(s);
  }
  return spots;
}

void BM_LinkNeighbours254(benchmark::State& state) {
  const auto spots = full_topic();
  for (auto _ : state) {
    auto copy = spots;
    kx::help::link_neighbours(copy);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_LinkNeighbours254)->Unit(benchmark::kMicrosecond);

}  // namespace

// The string operations on the paths that run once per catalog record or list cell:
// comparing and upper-casing 15-character model numbers, and writing ratings as text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/text.h"

namespace {

std::vector<std::string> models() {
  std::vector<std::string> v;
  for (int i = 0; i < 1000; ++i) v.push_back(kx::runtime::pad("sws" + std::to_string(100 + i * 7) + "-12", 15));
  return v;
}

void BM_CompareModels(benchmark::State& state) {
  auto v = models();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kx::runtime::compare_text(v[i % v.size()], v[(i + 1) % v.size()]));
    ++i;
  }
}
BENCHMARK(BM_CompareModels);

void BM_UpperModel(benchmark::State& state) {
  auto v = models();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kx::runtime::upper(v[i++ % v.size()]));
}
BENCHMARK(BM_UpperModel);

void BM_NumberToText(benchmark::State& state) {
  const double values[] = {2.5, 5, 0.1 + 0.2, 12.75, 150, 0.33};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kx::runtime::number_to_text(values[i++ % 6]));
}
BENCHMARK(BM_NumberToText);

}  // namespace

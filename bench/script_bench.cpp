// Parsing a long key script (a headless session of many screens).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/script.h"

namespace {

void BM_ParseScript(benchmark::State& state) {
  std::string script;
  for (int i = 0; i < state.range(0); ++i) script += "snap:\"page\" \"A\" Enter wait 2600 Esc # back\n";
  for (auto _ : state) benchmark::DoNotOptimize(kx::platform::parse_script(script));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_ParseScript)->Arg(1000);

}  // namespace

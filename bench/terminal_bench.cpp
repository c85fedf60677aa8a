// How fast a frame is built and keys are decoded.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace {

using namespace kx::platform;

Screen busy_screen() {
  Screen s;
  s.fill(Rect::full(), {' ', 0x17});
  for (int r = 1; r <= kRows; ++r) s.write(r, 1, "\xba AC/DC  12.5  +5V \xb3 -12V \xb3 \xdb\xdc\xdf  page 104 \xf1\xfb", static_cast<uint8_t>(0x10 + r % 16));
  return s;
}

// A whole screen from nothing (start, resume, resize).
void BM_RenderFullFrame(benchmark::State& state) {
  const Screen s = busy_screen();
  Renderer r({ColourMode::kSixteen, false});
  std::string out;
  for (auto _ : state) {
    r.invalidate();
    out.clear();
    r.render(s, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RenderFullFrame);

// A menu bar moving one row: two rows of 72 cells change colour.
void BM_RenderBarMove(benchmark::State& state) {
  Screen s = busy_screen();
  Renderer r({ColourMode::kSixteen, false});
  std::string out;
  r.render(s, out);
  int row = 5;
  for (auto _ : state) {
    s.paint({row, 4, 1, 72}, 0x17);
    row = row == 15 ? 5 : row + 1;
    s.paint({row, 4, 1, 72}, 0x70);
    out.clear();
    r.render(s, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RenderBarMove);

// The per-present cost when nothing changed (the key reader presents before every wait).
void BM_RenderUnchanged(benchmark::State& state) {
  const Screen s = busy_screen();
  Renderer r({ColourMode::kSixteen, false});
  std::string out;
  r.render(s, out);
  for (auto _ : state) {
    out.clear();
    r.render(s, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderUnchanged);

// A burst of typed and pasted input with cursor and function keys among it.
void BM_DecodeKeys(benchmark::State& state) {
  std::string input;
  for (int i = 0; i < 100; ++i) input += "abc\x1b[A\x1b[1;5D\x1bOP\x1b[15~\xc3\xa9\r";
  KeyDecoder d;
  size_t keys = 0;
  for (auto _ : state) {
    d.feed(input, 0);
    while (d.has_key()) keys += static_cast<size_t>(d.take_key() != 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  benchmark::DoNotOptimize(keys);
}
BENCHMARK(BM_DecodeKeys);

}  // namespace

// One key to the next presented frame in a result list of a million rows: find_ac runs on a
// thread of its own over a headless backend that hands it one key at a time; a benchmark
// iteration gives it a key and waits until it has presented its screen and waits for the
// next key. The time therefore includes the hand-over between the two threads (and whatever
// the machine's scheduler adds to it: see the percentiles).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/result_lists.h"
#include "app/session.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/runtime.h"

namespace {

using namespace kx;
using namespace kx::app;
namespace key = platform::key;

constexpr int kExact = 1'000'000;   // one +5 output: the exact list for +5
constexpr int kAlternate = 200'000;  // +5 and +12: the alternate list

class HandOverBackend : public platform::HeadlessBackend {
 public:
  int read_key(int) override {
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock l(m_);
    if (given_) work_us_.push_back(std::chrono::duration<double, std::micro>(now - *given_).count());
    waiting_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return pending_ != 0; });
    const int k = pending_;
    pending_ = 0;
    waiting_ = false;
    given_ = std::chrono::steady_clock::now();
    return k;
  }
  // The program's own time for each key since the last call: from getting the key to asking
  // for the next one, the frame presented in between.
  std::vector<double> take_work() {
    std::unique_lock l(m_);
    std::vector<double> out;
    out.swap(work_us_);
    return out;
  }
  bool key_waiting() override { return false; }

  // Gives the program a key and returns once it waits for the next one.
  void press(int k) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return waiting_ && pending_ == 0; });
    pending_ = k;
    cv_.notify_all();
    cv_.wait(l, [&] { return waiting_ && pending_ == 0; });
  }
  // Gives the last key without waiting for another wait.
  void finish(int k) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return waiting_ && pending_ == 0; });
    pending_ = k;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool waiting_ = false;
  int pending_ = 0;
  std::optional<std::chrono::steady_clock::time_point> given_;
  std::vector<double> work_us_;
};

AcEntry model(int i, bool two_outputs) {
  AcRecord r;
  char name[16];
  std::snprintf(name, sizeof name, "%c%09d", two_outputs ? 'B' : 'A', i);
  r.set_model(name);
  r.set_output(1, {'+', 5, 100 + i % 5000});
  r.set_output(2, {two_outputs ? '+' : ' ', two_outputs ? 12 : 0, 250});
  for (int k = 3; k <= kAcOutputs; ++k) r.set_output(k, {' ', 0, 0});
  r.set_outs(two_outputs ? 2 : 1);
  r.set_mark_u('Y');
  r.set_mark_t(i % 2 ? 'Y' : 'N');
  r.set_page(static_cast<int16_t>(i % 400));
  r.set_rating_unit("A");
  r.set_tech('S');
  r.set_watts(std::to_string(i % 100000));
  return AcEntry(i + 1, r.bytes());
}

// The program: find_ac over the million-row list, started once per process.
class ListProgram {
 public:
  ListProgram() {
    thread_ = std::thread([this] {
      runtime::RuntimeScope scope(backend);
      scope.runtime().sound = false;
      runtime::alert_keys(key::kEsc, key::kEsc);
      Session s;
      s.ac_table.reserve(kExact + kAlternate);
      for (int i = 0; i < kExact; ++i) s.ac_table.add(model(i, false));
      for (int i = 0; i < kAlternate; ++i) s.ac_table.add(model(i, true));
      s.want_tech = "Switcher";
      s.want_count = 1;
      s.want_output[0] = {'+', 5};
      find_ac(s);
    });
  }
  ~ListProgram() {
    backend.finish(key::kEsc);
    thread_.join();
  }
  HandOverBackend backend;

 private:
  std::thread thread_;
};

ListProgram& program() {
  static ListProgram p;
  return p;
}

// Times each key; reset (untimed) brings the list back where the key can act again.
template <class Key, class Reset>
void keys(benchmark::State& state, Key&& next_key, Reset&& reset, int64_t reset_every) {
  ListProgram& p = program();
  using clock = std::chrono::steady_clock;
  std::vector<double> us;
  us.reserve(1 << 20);
  p.backend.take_work();
  int64_t n = 0;
  for (auto _ : state) {
    const int k = next_key(n);
    const auto t0 = clock::now();
    p.backend.press(k);
    us.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
    if (++n % reset_every == 0) {
      state.PauseTiming();
      reset(p);
      state.ResumeTiming();
    }
  }
  // Key to frame as the benchmark thread sees it (hand-over included), and the program's own
  // part of it (the resets' keys included, which are of the same kinds).
  std::vector<double> work = p.backend.take_work();
  auto report = [&](std::vector<double>& v, const std::string& name) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
      return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
    };
    state.counters[name + "_p50_us"] = at(0.5);
    state.counters[name + "_p99_us"] = at(0.99);
    state.counters[name + "_p999_us"] = at(0.999);
    state.counters[name + "_max_us"] = v.empty() ? 0.0 : v.back();
  };
  report(us, "key");
  report(work, "work");
}

void top_with_bar_on_row_11(ListProgram& p) {
  p.backend.press(key::kCtrlPgUp);
  p.backend.press(key::kEnd);
}

void BM_DownAtLastRow(benchmark::State& state) {
  top_with_bar_on_row_11(program());
  keys(state, [](int64_t) { return key::kDown; }, top_with_bar_on_row_11, kExact - 20);
}
void BM_PgDn(benchmark::State& state) {
  program().backend.press(key::kCtrlPgUp);
  keys(state, [](int64_t) { return key::kPgDn; }, [](ListProgram& p) { p.backend.press(key::kCtrlPgUp); },
       kExact / 11 - 2);
}
void BM_CtrlPgDnCtrlPgUp(benchmark::State& state) {
  program().backend.press(key::kCtrlPgUp);
  keys(state, [](int64_t n) { return n % 2 ? key::kCtrlPgUp : key::kCtrlPgDn; }, [](ListProgram&) {}, 1 << 30);
}
void BM_F2(benchmark::State& state) { keys(state, [](int64_t) { return key::kF2; }, [](ListProgram&) {}, 1 << 30); }

BENCHMARK(BM_DownAtLastRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PgDn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CtrlPgDnCtrlPgUp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_F2)->Unit(benchmark::kMicrosecond);

}  // namespace

// A race on purpose, for the ThreadSanitizer build only: four threads count into one plain
// integer once all four have started (the relaxed counter they wait on orders nothing). The
// test around it passes when ThreadSanitizer reports the race, so that a build whose flags
// lost the instrumentation cannot pass unseen. It uses nothing of the code base, which
// may change shape freely.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

int main() {
  constexpr int kThreads = 4;
  std::atomic<int> started{0};
  long counted = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      started.fetch_add(1, std::memory_order_relaxed);
      while (started.load(std::memory_order_relaxed) < kThreads) {
      }
      for (int i = 0; i < 1000; ++i) ++counted;
    });
  for (std::thread& t : threads) t.join();
  std::printf("%ld\n", counted);
  return 0;
}

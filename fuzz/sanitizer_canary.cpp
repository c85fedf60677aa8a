// A program with undefined behaviour that a sanitizer build must stop at: it ends normally
// (exit 0) only when the sanitizer's report did not end the run.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
  volatile int big = INT_MAX;
  volatile int step = argc;  // 1: not known at compile time
  const int sum = big + step;
  std::printf("the overflow was not stopped: %d\n", sum);
  return 0;
}

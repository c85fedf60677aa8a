#include "platform/clock.h"

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

struct TenthsCase {
  uint32_t from;
  uint32_t to;
  uint32_t tenths;
};

TEST(Clock, ElapsedTenths) {
  constexpr uint32_t kLast = kTicksPerDay - 1;
  const TenthsCase cases[] = {
      {1000, 1000, 0},
      {1000, 1001, 0},        // 100 / 182
      {1000, 1002, 1},        // 200 / 182
      {1000, 1045, 24},       // 45 ticks: not more than 25 tenths
      {1000, 1046, 25},
      {1000, 1047, 25},
      {1000, 1048, 26},       // 48 ticks: the first count above 25 tenths
      {1000, 1182, 100},      // 182 ticks are ten seconds
      {kLast - 9, 38, 26},    // 10 ticks before midnight and 38 after: 48
      {kLast, 0, 0},          // one tick across midnight
      {kLast - 44, 0, 24},    // 45 ticks ending exactly at midnight
      {0, kLast, (kTicksPerDay - 1) * 100ULL / 182},
  };
  for (const auto& c : cases)
    EXPECT_EQ(elapsed_tenths(c.from, c.to), c.tenths) << c.from << " -> " << c.to;
}

TEST(Clock, TicksBetweenWrapsOnceAtMidnight) {
  EXPECT_EQ(ticks_between(5, 5), 0u);
  EXPECT_EQ(ticks_between(5, 4), kTicksPerDay - 1);
  EXPECT_EQ(ticks_between(kTicksPerDay - 1, 2), 3u);
  // A count of a full day is midnight itself.
  EXPECT_EQ(ticks_between(kTicksPerDay, 1), 1u);
}

TEST(Clock, TicksAndMilliseconds) {
  EXPECT_EQ(ticks_to_ms(0), 0u);
  EXPECT_EQ(ticks_to_ms(1), 54u);  // 54.925 ms
  EXPECT_EQ(ticks_to_ms(48), 2636u);
  EXPECT_EQ(ticks_to_ms(kTicksPerDay), 86'400'000u);
  EXPECT_EQ(ms_to_ticks(54), 0u);
  EXPECT_EQ(ms_to_ticks(55), 1u);
  EXPECT_EQ(ms_to_ticks(160), 2u);  // the beep's 16 hundredths in whole ticks
  EXPECT_EQ(ms_to_ticks(1000), 18u);
  EXPECT_EQ(ms_to_ticks(86'400'000), kTicksPerDay);
  // A round trip never gains time.
  for (uint64_t t : {1ULL, 2ULL, 17ULL, 18ULL, 48ULL, 1000ULL, 1573039ULL})
    EXPECT_EQ(ms_to_ticks(ticks_to_ms(t) + 1), t) << t;
}

}  // namespace
}  // namespace kx::platform

/*
 * Turns tick counts into time spans with integer arithmetic, multiplying before dividing to keep
 * precision.
 */
#include "platform/clock.h"

namespace kx::platform {

namespace {
constexpr uint64_t kMsPerDay = 86'400'000;
}

uint32_t ticks_between(uint32_t from, uint32_t to) {
  from %= kTicksPerDay;
  to %= kTicksPerDay;
  // Across midnight, 1573030 to 5 gives 5 + 1573040 - 1573030 = 15 ticks.
  return to >= from ? to - from : to + kTicksPerDay - from;
}

uint32_t elapsed_tenths(uint32_t from, uint32_t to) {
  return static_cast<uint32_t>(uint64_t{ticks_between(from, to)} * 100 / 182);
}

uint64_t ticks_to_ms(uint64_t ticks) { return ticks * kMsPerDay / kTicksPerDay; }

uint64_t ms_to_ticks(uint64_t ms) { return ms * kTicksPerDay / kMsPerDay; }

}  // namespace kx::platform

// The BIOS clock as the runtime measures time with it: a tick count from midnight, about
// 18.2 ticks a second, that starts again from 0 after kTicksPerDay ticks.
#pragma once

#include <cstdint>

#include "platform/backend.h"

namespace kx::platform {

// Ticks from `from` to `to`. A `to` lower than `from` means midnight passed in between
// (one wrap at most). Counts of kTicksPerDay or more are taken modulo a day.
uint32_t ticks_between(uint32_t from, uint32_t to);

// Tenths of a second from `from` to `to`: ticks x 100 / 182, rounded down, across
// midnight too. 48 ticks give 26 tenths, 45 give 24.
uint32_t elapsed_tenths(uint32_t from, uint32_t to);

// Milliseconds of a number of ticks (a day of ticks is a day of milliseconds), rounded down.
uint64_t ticks_to_ms(uint64_t ticks);
// Whole ticks in a number of milliseconds, rounded down (160 ms is 2 ticks).
uint64_t ms_to_ticks(uint64_t ms);

}  // namespace kx::platform

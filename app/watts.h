// SORT_WATTS of a WATTS text as it is stored: five characters, read at once. The same value
// as sort_watts (app/match.h) gives for those five characters: leading blanks skipped, then
// the digits up to the first other character; 0 where there are none. At most 99999.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kx::app {

inline constexpr size_t kWattsLength = 5;

// p: the five bytes of the field (all five are read).
[[gnu::always_inline]] inline uint32_t watts_of(const uint8_t* p) {
  uint64_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t u;
    std::memcpy(&u, p, 4);
    x = u;
  } else {
    x = static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
        static_cast<uint64_t>(p[3]) << 24;
  }
  x |= static_cast<uint64_t>(p[4]) << 32;
  // The leading blanks and then the digits found from per-byte flags, the digits moved to
  // the top of a word and summed pairwise.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7FULL, kHigh = 0x8080808080ULL, kEnd = 1ULL << 47;
  // Bit 7 of each byte: the character is not a blank; is not a digit.
  const uint64_t blank = x ^ 0x2020202020ULL;
  const uint64_t not_blank = (((blank & kLow7) + kLow7) | blank) & kHigh;
  const uint64_t digit = x ^ 0x3030303030ULL;  // a digit's value where it is one
  const uint64_t not_digit = (((digit & kLow7) + 0x7676767676ULL) | digit) & kHigh;
  const int lead = std::countr_zero(not_blank | kEnd) / 8;  // 0 to 5
  const int digits = std::countr_zero((not_digit | kEnd) >> (8 * lead)) / 8;
  uint64_t v = (digit >> (8 * lead)) & ((1ULL << (8 * digits)) - 1);
  v <<= (8 * (8 - digits)) & 63;  // digits 0 leaves v 0
  v = (v & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
  v = (v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
  return static_cast<uint32_t>(v);
}

}  // namespace kx::app

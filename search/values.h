// The small readings of typed values the parameters and the kinds' own criteria share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::search {

// Blanks cut at either end; ASCII letters lower-cased.
std::string trim(std::string_view s);
std::string lower(std::string_view s);
// Some digits and nothing else.
bool all_digits(std::string_view s);
// A non-negative decimal with at most frac fraction digits and int_digits before the
// point, scaled by 10^frac.
bool scaled_decimal(std::string_view s, int int_digits, int frac, int64_t& value);

}  // namespace kx::search

#include "app/catalog_kind.h"

#include <string_view>

namespace kx::app {

namespace {

// The number a part of INPUT_RANGE holds, in tenths: leading blanks skipped, a sign right
// before the digits, digits, and a fraction after a point rounded half up to tenths.
int64_t text_to_tenths(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i + 1 < s.size() && (s[i] == '-' || s[i] == '+') && s[i + 1] >= '0' && s[i + 1] <= '9') {
    negative = s[i] == '-';
    ++i;
  }
  int64_t whole = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) whole = std::min<int64_t>(whole * 10 + (s[i] - '0'), 1'000'000'000);
  int64_t tenths = whole * 10;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      tenths += s[i] - '0';
      ++i;
      if (i < s.size() && s[i] >= '5' && s[i] <= '9') ++tenths;
    }
  }
  return negative ? -tenths : tenths;
}

}  // namespace

std::optional<InputRange> input_range(std::string_view range) {
  // A plain loop: the field is 7 characters, and this runs for every DC/DC model searched.
  size_t p = 0;
  while (p < range.size() && range[p] != '-') ++p;
  if (p == range.size()) return std::nullopt;
  return InputRange{text_to_tenths(range.substr(0, p + 1)), text_to_tenths(range.substr(p + 1))};
}

bool DcKind::accepts(const Entry& e, const Request& r, const Collation&) {
  if (packed_volts(&e.image[DcRecord::kInput]) * 10LL == r.input_tenths) return true;
  const auto range = input_range({reinterpret_cast<const char*>(&e.image[DcRecord::kInputRange]), 7});
  return range && r.input_tenths >= range->low_tenths && r.input_tenths <= range->high_tenths;
}

}  // namespace kx::app

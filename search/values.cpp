/*
 * Trims, lower-cases and checks typed text, and reads decimals as scaled integers without floating
 * point.
 */
#include "search/values.h"

#include <cctype>

namespace kx::search {

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string lower(std::string_view s) {
  std::string r(s);
  // tolower is undefined for a negative char, hence the unsigned cast.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool scaled_decimal(std::string_view s, int int_digits, int frac, int64_t& value) {
  const size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view part = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  // ".5" reads as 0.5, while "." alone stays empty and is refused below, as is "5.".
  if (whole.empty() && !part.empty()) whole = "0";
  if (!all_digits(whole)) return false;
  if (point != std::string_view::npos && !all_digits(part)) return false;
  if (part.size() > static_cast<size_t>(frac)) return false;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  // Leading zeros are already gone, so "007" counts as one digit.
  if (whole.size() > static_cast<size_t>(int_digits)) return false;
  value = 0;
  for (char c : whole) value = value * 10 + (c - '0');
  // Missing fraction digits count as zeros: "12.5" with frac 2 gives 1250. The result fits int64_t
  // as long as int_digits + frac is at most 18.
  for (int k = 0; k < frac; ++k) value = value * 10 + (static_cast<size_t>(k) < part.size() ? part[k] - '0' : 0);
  return true;
}

}  // namespace kx::search

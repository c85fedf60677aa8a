/*
 * Turns the text of the search's filter parameters into the fields of Filters, and raises a least
 * current by a percentage. The parsers trim spaces, check the text through the small number
 * readers at the top, and return either an empty status or a refusal saying what is accepted.
 * Sizes become whole hundredths and percentages whole numbers, so no floating point is involved.
 * Approvals, size and efficiency are stored only once their whole text has been accepted.
 */
#include "search/filters.h"

#include <cctype>

#include "app/catalog_kind.h"
#include "search/refusal.h"
#include "search/values.h"

namespace kx::search {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A whole number of at most digits digits (leading zeros aside).
bool whole(std::string_view s, size_t digits, int64_t& value) {
  if (!all_digits(s)) return false;
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  // Counted after leading zeros are dropped, so "007" has one digit. Checking the length before
  // the loop keeps the sum below from overflowing.
  if (s.size() > digits) return false;
  value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  return true;
}

// Inches with at most 3 digits before the point and 2 after, in hundredths.
bool inches(std::string_view s, int64_t& hundredths) {
  const size_t point = s.find('.');
  // With no point, find gives npos and substr(0, npos) takes the whole text as the whole part.
  std::string_view w = s.substr(0, point), part = point == std::string_view::npos ? "" : s.substr(point + 1);
  // Lets ".5" read as 0.5.
  if (w.empty() && point != std::string_view::npos) w = "0";
  int64_t v = 0;
  if (!whole(w, 3, v) || part.size() > 2 || (!part.empty() && !all_digits(part))) return false;
  if (point != std::string_view::npos && part.empty()) return false;
  // The first decimal counts tens of hundredths: "1.5" gives 100 + 50 = 150, "1.05" gives 100 + 0
  // + 5 = 105.
  hundredths = v * 100 + (part.size() > 0 ? (part[0] - '0') * 10 : 0) + (part.size() > 1 ? part[1] - '0' : 0);
  return true;
}

constexpr const char* kMarks = "UCVT";

}  // namespace

runtime::Status parse_watts(std::string_view text, Filters& f) {
  const std::string_view t = trimmed(text);
  const size_t dash = t.find('-');
  const char* accepted = "accepted: MIN-MAX in whole watts, either side may be left out: 50-100, 50-, -100";
  if (dash == std::string_view::npos || t.find('-', dash + 1) != std::string_view::npos) {
    return refusal("", accepted);
  }
  const std::string_view low = trimmed(t.substr(0, dash)), high = trimmed(t.substr(dash + 1));
  if (low.empty() && high.empty()) {
    return refusal("", std::string("needs a bound; ") + accepted);
  }
  int64_t v = 0;
  if (!low.empty()) {
    if (!whole(low, 9, v)) return refusal("", accepted);
    f.watts_min = v;
  }
  if (!high.empty()) {
    if (!whole(high, 9, v)) return refusal("", accepted);
    f.watts_max = v;
  }
  if (f.watts_min && f.watts_max && *f.watts_min > *f.watts_max) {
    return refusal("", "the lower bound is above the upper one");
  }
  // Rebuilt from the trimmed sides, so " 50 - 100 " is kept as "50-100".
  f.watts_text = std::string(low) + "-" + std::string(high);
  return {};
}

runtime::Status parse_approvals(std::string_view text, Filters& f) {
  bool named[4] = {};
  const std::string_view t = trimmed(text);
  for (char c : t) {
    // The position in kMarks is also the index into named. The cast to unsigned char is needed
    // because toupper is undefined for negative values other than EOF.
    const size_t k = std::string_view(kMarks).find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (k == std::string_view::npos) {
      return refusal("", "accepted: some of the letters U, C, V and T (the marks that must be set), such as UC");
    }
    named[k] = true;
  }
  if (t.empty()) {
    return refusal("", "needs at least one of U, C, V and T");
  }
  f.approvals.clear();
  // Walking kMarks rather than the text fixes the order and drops repeats: "tcuu" gives "UCT".
  for (int k = 0; k < 4; ++k)
    if (named[k]) f.approvals += kMarks[k];
  return {};
}

runtime::Status parse_max_size(std::string_view text, Filters& f) {
  std::array<int64_t, 3> size{};
  std::string_view rest = trimmed(text);
  for (size_t k = 0; k < 3; ++k) {
    const size_t comma = rest.find(',');
    // A comma must follow the first two values and not the third, so exactly three are accepted.
    if ((comma == std::string_view::npos) != (k == 2) || !inches(trimmed(rest.substr(0, comma)), size[k])) {
      return refusal("", "accepted: the length, width and height in inches, each up to 999.99, such as 5,3,1.5");
    }
    if (comma != std::string_view::npos) rest = rest.substr(comma + 1);
  }
  f.max_size = size;
  return {};
}

runtime::Status parse_min_efficiency(std::string_view text, Filters& f) {
  int64_t v = 0;
  if (!whole(trimmed(text), 3, v) || v > 100) {
    return refusal("", "accepted: a whole percentage from 0 to 100, such as 80");
  }
  f.min_efficiency = static_cast<int>(v);
  return {};
}

runtime::Status parse_headroom(std::string_view text, int& percent) {
  int64_t v = 0;
  if (!whole(trimmed(text), 4, v) || v > 1000) {
    return refusal("", "accepted: a whole percentage from 0 to 1000, such as 20");
  }
  percent = static_cast<int>(v);
  return {};
}

int64_t with_headroom(int64_t least, int percent) {
  const int64_t scaled = least * (100 + percent);
  // Rounds up in whole numbers: 33 raised by 20 percent is 3960, giving 39 + 1 = 40, while 50
  // gives exactly 60.
  return scaled / 100 + (scaled % 100 != 0);
}

}  // namespace kx::search

/*
 * Finds the catalog numbers closest to a typed one, counting single-character edits between forms
 * without blanks, hyphens or letter case. suggest_models walks the sources in order and keeps a
 * short list, closest first, using the length difference to avoid needless edit_distance calls.
 */
#include "tools/kxfind/suggestions.h"

#include <algorithm>
#include <numeric>

#include "platform/cp437.h"
#include "runtime/text.h"

namespace kx::kxfind {

// "ab-12 c" becomes "AB12C".
std::string compared_form(std::string_view number) {
  std::string form;
  for (char c : runtime::upper(number))
    if (c != ' ' && c != '-') form += c;
  return form;
}

size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back (for a swap), the last one and the one being made.
  std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  // Making the first j characters of b from nothing takes j insertions.
  std::iota(last.begin(), last.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t replace = last[j - 1] + (a[i - 1] != b[j - 1]);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
      // Two neighbours swapped count as one edit: "AB12" to "A1B2" is 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    // After both swaps the finished row is in last, and the oldest is free to overwrite.
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::vector<std::string> suggest_models(const std::vector<std::unique_ptr<CatalogSource>>& sources,
                                        const std::string& typed) {
  const std::string wanted = compared_form(platform::utf8_to_cp437(typed));
  // A third of the length, at least 1: 9 characters allow 3 edits, 2 allow 1.
  const size_t most = std::max<size_t>(1, wanted.size() / 3);
  struct Near {
    size_t distance;
    std::string number;  // code page 437, trailing blanks cut
  };
  std::vector<Near> best;  // closest first, ties in the order met
  for (const auto& source : sources) {
    const size_t n = source->ac() ? source->ac_entries().size() : source->dc_entries().size();
    for (size_t i = 0; i < n; ++i) {
      const std::string_view key = source->ac() ? source->ac_entries()[i].key() : source->dc_entries()[i].key();
      const std::string form = compared_form(key);
      const size_t gap = form.size() > wanted.size() ? form.size() - wanted.size() : wanted.size() - form.size();
      // The distance is never less than the difference in length.
      if (gap > most) continue;
      const size_t d = edit_distance(wanted, form);
      if (d > most) continue;
      if (best.size() == kMostSuggestions && d >= best.back().distance) continue;
      const std::string number = runtime::trim_right(key);
      // Compared as stored, so "AB-1" and "AB1" can both be suggested.
      if (std::any_of(best.begin(), best.end(), [&](const Near& b) { return b.number == number; })) continue;
      const auto at = std::upper_bound(best.begin(), best.end(), d, [](size_t v, const Near& b) { return v < b.distance; });
      best.insert(at, {d, number});
      if (best.size() > kMostSuggestions) best.pop_back();
    }
  }
  std::vector<std::string> out;
  for (const Near& b : best) out.push_back(platform::cp437_to_utf8(b.number));
  return out;
}

}  // namespace kx::kxfind

#include "search/suggestions.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "platform/cp437.h"
#include "runtime/text.h"

namespace kx::search {

namespace {

// The compared form into form: one catalog number after another without a new string each.
void compared_form_into(std::string_view number, std::string& form, const runtime::TextTables& tables) {
  form.clear();
  for (char c : number) {
    const char u = static_cast<char>(tables.upper(static_cast<uint8_t>(c)));
    if (u != ' ' && u != '-') form += u;
  }
}

// The distance over three rows of the table (two back, for a swap; the last; the one being
// made), each of b.size() + 1 entries, rotated as the rows advance. An entry is at least
// the least of the row above, or of the row two above plus one (a swap): once two rows in
// turn lie wholly above limit, every later one does, and the distance is given as
// limit + 1.
size_t distance_with(std::string_view a, std::string_view b, size_t limit, size_t* before, size_t* last,
                     size_t* row) {
  std::iota(last, last + b.size() + 1, size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t replace = last[j - 1] + (a[i - 1] != b[j - 1]);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    const size_t least_now = *std::min_element(row, row + b.size() + 1);
    const size_t least_last = *std::min_element(last, last + b.size() + 1);
    if (least_now > limit && least_last > limit) return limit + 1;
    size_t* const oldest = before;
    before = last;
    last = row;
    row = oldest;
  }
  return last[b.size()];
}

size_t bounded_distance(std::string_view a, std::string_view b, size_t limit) {
  // Model numbers have 15 characters: their rows need no allocation.
  constexpr size_t kSmall = 32;
  if (b.size() < kSmall) {
    std::array<size_t, kSmall> r0, r1, r2;
    return distance_with(a, b, limit, r0.data(), r1.data(), r2.data());
  }
  std::vector<size_t> rows(3 * (b.size() + 1));
  return distance_with(a, b, limit, rows.data(), rows.data() + b.size() + 1, rows.data() + 2 * (b.size() + 1));
}

}  // namespace

// The distance from a pattern of 1 to 64 characters to b, the edit table's column for each
// character of b held in two words: bit i of vp (vn) is set where the distance goes up (down)
// by one from row i to row i + 1 of the column; the last row's value is followed from the
// column's top bit. eq holds, for each character, the rows where the pattern has it. A swap
// of neighbours is taken where the previous column took no diagonal step down at the row
// below and the character before matched the row below: it ends a diagonal of its own.
struct PatternBits {
  explicit PatternBits(std::string_view pattern) : size(pattern.size()) {
    for (size_t i = 0; i < pattern.size(); ++i) eq[static_cast<uint8_t>(pattern[i])] |= uint64_t{1} << i;
  }
  static bool fits(std::string_view pattern) { return !pattern.empty() && pattern.size() <= 64; }

  size_t distance(std::string_view b) const {
    const uint64_t top = uint64_t{1} << (size - 1);
    uint64_t vp = ~uint64_t{0}, vn = 0, d0 = 0, eq_before = 0;
    size_t d = size;
    for (const char c : b) {
      const uint64_t e = eq[static_cast<uint8_t>(c)];
      const uint64_t swap = ((~d0 & e) << 1) & eq_before;
      d0 = (((e & vp) + vp) ^ vp) | e | vn | swap;
      uint64_t hp = vn | ~(d0 | vp);
      const uint64_t hn = d0 & vp;
      d += (hp & top) != 0;
      d -= (hn & top) != 0;
      hp = (hp << 1) | 1;
      vp = (hn << 1) | ~(d0 | hp);
      vn = d0 & hp;
      eq_before = e;
    }
    return d;
  }

  size_t size;
  std::array<uint64_t, 256> eq{};
};

std::string compared_form(std::string_view number, const runtime::TextTables& tables) {
  std::string form;
  compared_form_into(number, form, tables);
  return form;
}

size_t edit_distance(std::string_view a, std::string_view b) {
  if (PatternBits::fits(a)) return PatternBits(a).distance(b);
  return bounded_distance(a, b, std::max(a.size(), b.size()));
}

SuggestionSearch::SuggestionSearch(const std::string& typed, const runtime::TextTables& tables)
    : tables_(tables), wanted_(compared_form(platform::utf8_to_cp437(typed), tables)),
      most_(std::max<size_t>(1, wanted_.size() / 3)),
      bits_(PatternBits::fits(wanted_) ? std::make_shared<PatternBits>(wanted_) : nullptr) {}

SuggestionSearch SuggestionSearch::part() const {
  SuggestionSearch s = *this;
  s.best_.clear();
  return s;
}

bool SuggestionSearch::before(size_t d, size_t catalog, std::string_view key, int32_t recno, const Near& b) const {
  if (d != b.distance) return d < b.distance;
  if (catalog != b.catalog) return catalog < b.catalog;
  const int c = runtime::compare_text(key, b.key, tables_);
  return c != 0 ? c < 0 : recno < b.recno;
}

void SuggestionSearch::offer(std::string_view key, size_t catalog, int32_t recno) {
  compared_form_into(key, form_, tables_);
  const size_t gap = form_.size() > wanted_.size() ? form_.size() - wanted_.size() : wanted_.size() - form_.size();
  if (gap > most_) return;
  const size_t d = bits_ ? bits_->distance(form_) : bounded_distance(wanted_, form_, most_);
  if (d <= most_) consider(d, catalog, key, recno);
}

// The closest numbers are the same whatever the order they are offered in: each is kept at
// its first place in the order, and only the five first distinct numbers are.
void SuggestionSearch::merge(const SuggestionSearch& part) {
  for (const Near& b : part.best_) consider(b.distance, b.catalog, b.key, b.recno);
}

void SuggestionSearch::consider(size_t d, size_t catalog, std::string_view key, int32_t recno) {
  if (best_.size() == kMostSuggestions && !before(d, catalog, key, recno, best_.back())) return;
  const std::string number = runtime::trim_right(key);
  // The same number again: the one kept comes first unless this one does.
  const auto same = std::find_if(best_.begin(), best_.end(), [&](const Near& b) { return b.number == number; });
  if (same != best_.end()) {
    if (!before(d, catalog, key, recno, *same)) return;
    best_.erase(same);
  }
  const auto at = std::find_if(best_.begin(), best_.end(),
                               [&](const Near& b) { return before(d, catalog, key, recno, b); });
  best_.insert(at, {d, catalog, std::string(key), recno, number});
  if (best_.size() > kMostSuggestions) best_.pop_back();
}

std::vector<std::string> SuggestionSearch::result() const {
  std::vector<std::string> out;
  for (const Near& b : best_) out.push_back(platform::cp437_to_utf8(b.number));
  return out;
}

std::vector<std::string> suggest_models(const std::vector<std::unique_ptr<CatalogSource>>& sources,
                                        const std::string& typed) {
  // The catalogs of one directory share its tables.
  const runtime::TextTables& tables = sources.empty() ? runtime::default_tables() : sources.front()->tables();
  SuggestionSearch search(typed, tables);
  for (size_t k = 0; k < sources.size(); ++k)
    for (int64_t e = 1, n = sources[k]->count(); e <= n; ++e) search.offer(sources[k]->model(e), k, sources[k]->recno(e));
  return search.result();
}

}  // namespace kx::search

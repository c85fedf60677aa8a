// --sort: the order of each list, sorted on its own; models that tie keep the selector's
// order (ascending watts, then the table's order).
//
//   watts       the selector's order (nothing moves)
//   model       the memory table's order of model numbers (through the collating table)
//   current     the rating in amperes of the model output serving requested output 1,
//               highest first; a model with none, or with a unit neither A nor mA, last
//   a kind's own key, as its search descriptor orders it (search_kind.h):
//   efficiency  DC/DC: EFFICIENCY, highest first; a blank (zero) efficiency last
//   size        AC/DC: LENGTH x WIDTH x HEIGHT, smallest first; a blank (zero) dimension last
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "app/catalog.h"
#include "app/match.h"
#include "runtime/text.h"
#include "search/request.h"
#include "search/search_kind.h"

namespace kx::search {

// The value a model sorts by under key (not model): smaller first. served_first is the
// model output serving requested output 1 (0: none).
template <class Kind>
int64_t sort_value(SortKey key, const typename Kind::Entry& e, int served_first) {
  switch (key) {
    case SortKey::kCurrent: {
      if (served_first == 0) return kSortsLast;
      const std::optional<int64_t> current = app::output_current(e, served_first);
      return current ? -*current : kSortsLast;
    }
    case SortKey::kWatts:
    case SortKey::kModel:
      return 0;
    case SortKey::kEfficiency:
    case SortKey::kSize:
      break;
  }
  // A key of the kind's own; one it does not offer leaves the order as it is.
  if (!offers_sort<Kind>(key)) return 0;
  return SearchKind<Kind>::sort_value(key, typename Kind::Record(e.image));
}

// Whether a's model number comes before b's in the memory table's order, with the
// catalog's tables.
template <class Entry>
bool model_before(const Entry& a, const Entry& b, const runtime::TextTables& tables) {
  return runtime::compare_text(a.key(), b.key(), tables) < 0;
}

// Sorts a list in the selector's order by key, keeping ties in that order. Each item names
// its model by the 1-based index into entries (Item::*entry) and carries the outputs
// serving the requested ones (Item::*served).
template <class Kind, class Item, class Served>
void sort_list(SortKey key, std::vector<Item>& list, std::span<const typename Kind::Entry> entries,
               int64_t Item::*entry, Served Item::*served, const runtime::TextTables& tables) {
  using Entry = typename Kind::Entry;
  if (key == SortKey::kWatts || list.size() < 2) return;
  auto entry_of = [&](size_t i) -> const Entry& { return entries[static_cast<size_t>(list[i].*entry - 1)]; };
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (key == SortKey::kModel) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return model_before(entry_of(a), entry_of(b), tables); });
  } else {
    std::vector<int64_t> value(list.size());
    for (size_t i = 0; i < list.size(); ++i) value[i] = sort_value<Kind>(key, entry_of(i), (list[i].*served)[0]);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return value[a] < value[b]; });
  }
  std::vector<Item> sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  list.swap(sorted);
}

}  // namespace kx::search

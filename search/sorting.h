// --sort: the order of each list, sorted on its own; models that tie keep the selector's
// order (ascending watts, then the table's order).
//
//   watts       the selector's order (nothing moves)
//   model       the memory table's order of model numbers (through the collating table)
//   current     the rating in amperes of the model output serving requested output 1,
//               highest first; a model with none, or with a unit neither A nor mA, last
//   efficiency  DC/DC: EFFICIENCY, highest first; a blank (zero) efficiency last
//   size        AC/DC: LENGTH x WIDTH x HEIGHT, smallest first; a blank (zero) dimension last
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "app/catalog_kind.h"
#include "runtime/text.h"
#include "search/options.h"

namespace kx::search {

// The value a model sorts by under key (not model): smaller first. served_first is the
// model output serving requested output 1 (0: none).
int64_t sort_value(SortKey key, const app::AcEntry& e, int served_first);
int64_t sort_value(SortKey key, const app::DcEntry& e, int served_first);
// Whether a's model number comes before b's in the memory table's order.
// Model numbers in the memory table's order, with the catalog's tables.
bool model_before(const app::AcEntry& a, const app::AcEntry& b, const runtime::TextTables& tables);
bool model_before(const app::DcEntry& a, const app::DcEntry& b, const runtime::TextTables& tables);

// Sorts a list in the selector's order by key, keeping ties in that order. Each item names
// its model by the 1-based index into entries (Item::*entry) and carries the outputs
// serving the requested ones (Item::*served).
template <class Entry, class Item>
void sort_list(SortKey key, std::vector<Item>& list, std::span<const Entry> entries, int64_t Item::*entry,
               std::array<uint8_t, app::kAcOutputs> Item::*served, const runtime::TextTables& tables) {
  if (key == SortKey::kWatts || list.size() < 2) return;
  auto entry_of = [&](size_t i) -> const Entry& { return entries[static_cast<size_t>(list[i].*entry - 1)]; };
  std::vector<size_t> order(list.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (key == SortKey::kModel) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return model_before(entry_of(a), entry_of(b), tables); });
  } else {
    std::vector<int64_t> value(list.size());
    for (size_t i = 0; i < list.size(); ++i) value[i] = sort_value(key, entry_of(i), (list[i].*served)[0]);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return value[a] < value[b]; });
  }
  std::vector<Item> sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(std::move(list[i]));
  list.swap(sorted);
}

}  // namespace kx::search

// Memory tables: entries kept in ascending order of a key field, numbered from 1.
//
// An entry type gives its key with key(): a text (std::string_view, compared with
// compare_text: byte by byte through the collating table, trailing blanks insignificant)
// or an integer. For example an index entry of a catalog:
//
//   struct AcEntry {
//     int32_t recno;
//     std::array<char, 15> model;
//     std::array<uint8_t, 82> image;
//     std::string_view key() const { return {model.data(), model.size()}; }
//   };
//   MemTable<AcEntry> ac_table;
//
// Adding is cheap: new entries wait at the end and are sorted into place (stably, after
// the equal keys already there) when the table is next read, so loading N entries and
// reading them all costs O(N log N).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/text.h"

namespace kx::runtime {

inline int compare_keys(std::string_view a, std::string_view b) { return compare_text(a, b); }
template <std::integral T>
int compare_keys(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <class Entry>
concept TableEntry = requires(const Entry& e) {
  { compare_keys(e.key(), e.key()) } -> std::same_as<int>;
};

template <TableEntry Entry>
class MemTable {
 public:
  using Key = std::remove_cvref_t<decltype(std::declval<const Entry&>().key())>;

  // Adds the entry after every entry whose key is not greater; it becomes the current
  // entry. Clears the last error.
  Status add(Entry entry) {
    entries_.push_back(std::move(entry));
    added_last_ = true;
    return report(err::kNone);
  }

  // Loads entry number n (1 to count()) into out and makes it current. Out of range: error
  // 30 "ENTRY NOT FOUND", nothing loaded, the current entry unchanged.
  Status get(long n, Entry& out) {
    if (n < 1 || n > count()) return report(err::kEntryNotFound);
    settle();
    out = entries_[static_cast<size_t>(n - 1)];
    position_ = n;
    added_last_ = false;
    return report(err::kNone);
  }

  // Finds the first entry whose key is not less than value. When its key equals value,
  // loads it and makes it current. Otherwise error 30, nothing loaded, and the current
  // position is that first greater entry (0 when value is greater than every key).
  Status get_by_key(const Key& value, Entry& out) {
    settle();
    auto it = std::lower_bound(entries_.begin(), entries_.end(), value,
                               [](const Entry& e, const Key& v) { return compare_keys(e.key(), v) < 0; });
    added_last_ = false;
    if (it == entries_.end()) {
      position_ = 0;
      return report(err::kEntryNotFound);
    }
    position_ = static_cast<long>(it - entries_.begin()) + 1;
    if (compare_keys(it->key(), value) != 0) return report(err::kEntryNotFound);
    out = *it;
    return report(err::kNone);
  }

  // The number of the entry last got or added; 0 when there is none.
  long position() {
    settle();
    return position_;
  }

  long count() const { return static_cast<long>(entries_.size()); }

  // Empties the table.
  void free() {
    entries_.clear();
    entries_.shrink_to_fit();
    sorted_ = 0;
    position_ = 0;
    added_last_ = false;
  }

 private:
  static bool less(const Entry& a, const Entry& b) { return compare_keys(a.key(), b.key()) < 0; }

  // Sorts the waiting entries into place: stable among themselves, and after the equal
  // keys already in the table, so equal keys stay in the order they were added.
  void settle() {
    if (sorted_ == entries_.size()) return;
    const auto middle = entries_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    const Entry last = entries_.back();
    std::stable_sort(middle, entries_.end(), less);
    std::inplace_merge(entries_.begin(), middle, entries_.end(), less);
    sorted_ = entries_.size();
    if (added_last_) {
      // The entry added last went after every equal key: the last of its run.
      auto it = std::upper_bound(entries_.begin(), entries_.end(), last, less);
      position_ = static_cast<long>(it - entries_.begin());
      added_last_ = false;
    }
  }

  std::vector<Entry> entries_;
  size_t sorted_ = 0;  // entries_[0, sorted_) are in key order, the rest wait in the order added
  long position_ = 0;
  bool added_last_ = false;  // the current entry is the last one added
};

}  // namespace kx::runtime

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
#include <bit>
#include <cstring>
#include <cstdint>
#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace kx::runtime {

inline int compare_keys(std::string_view a, std::string_view b) { return compare_text(a, b); }
template <std::integral T>
int compare_keys(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
// The same with the collating table of the tables given (an integer key has no use for it).
inline int compare_keys(std::string_view a, std::string_view b, const TextTables& t) { return compare_text(a, b, t); }
template <std::integral T>
int compare_keys(T a, T b, const TextTables&) {
  return compare_keys(a, b);
}

// A 16-byte summary of a key whose order never contradicts compare_keys: when the
// prefixes of two keys differ, the keys compare the same way. For a text: its first 16
// bytes blank-padded and collated, exactly what compare_text looks at first (padding with
// anything but the collated blank would misplace bytes that sort below it, such as "\x01"
// or a "-" an OPTIONS.CTL ranks low), so that keys of up to 16 bytes (model numbers) are
// ordered by their prefixes alone; for an integer: the value itself.
struct KeyPrefix {
  uint64_t hi = 0, lo = 0;
  friend bool operator==(const KeyPrefix&, const KeyPrefix&) = default;
  friend bool operator<(const KeyPrefix& a, const KeyPrefix& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
};
inline constexpr size_t kPrefixBytes = 16;  // the key bytes a prefix covers
inline KeyPrefix key_prefix(std::string_view s, const TextTables& t) {
  char bytes[16];
  std::memset(bytes, ' ', sizeof bytes);
  std::memcpy(bytes, s.data(), std::min(s.size(), sizeof bytes));
  if (t.localisation().collate)
    for (char& c : bytes) c = static_cast<char>(t.collate(static_cast<uint8_t>(c)));
  uint64_t hi, lo;
  std::memcpy(&hi, bytes, 8);
  std::memcpy(&lo, bytes + 8, 8);
  if constexpr (std::endian::native == std::endian::little) return {__builtin_bswap64(hi), __builtin_bswap64(lo)};
  return {hi, lo};
}
inline KeyPrefix key_prefix(std::string_view s) { return key_prefix(s, text_tables()); }
template <std::integral T>
KeyPrefix key_prefix(T v) {
  if constexpr (std::is_signed_v<T>)
    return {static_cast<uint64_t>(static_cast<int64_t>(v)) ^ (uint64_t{1} << 63), 0};
  else
    return {static_cast<uint64_t>(v), 0};
}
template <std::integral T>
KeyPrefix key_prefix(T v, const TextTables&) {
  return key_prefix(v);
}

namespace detail {

// The sorted order of prefixes: order[t] is the index of the prefix that goes to place t,
// equal prefixes in ascending index. Radix passes over the bits that vary between the
// prefixes, so the cost grows with their number and with the number of prefixes, not with
// comparisons. Needs fewer than 2^32 prefixes.
std::vector<uint32_t> prefix_order(std::span<const KeyPrefix> prefixes);

}  // namespace detail

template <class Entry>
concept TableEntry = requires(const Entry& e) {
  { compare_keys(e.key(), e.key()) } -> std::same_as<int>;
  { key_prefix(e.key()) } -> std::same_as<KeyPrefix>;
};

// The table's order is made with the collating table in force when the entries are read
// after being added, or with the tables the table was made with; changing the collating
// table later does not reorder a table.
template <TableEntry Entry>
class MemTable {
 public:
  using Key = std::remove_cvref_t<decltype(std::declval<const Entry&>().key())>;

  MemTable() = default;
  // A table ordered and searched with tables (which must outlive it) whatever the tables in
  // force, for a reader with no runtime of its own.
  explicit MemTable(const TextTables& tables) : tables_(&tables) {}

  // Adds the entry after every entry whose key is not greater; it becomes the current
  // entry. Clears the last error (an add cannot fail).
  void add(Entry entry) {
    entries_.push_back(std::move(entry));
    added();
  }

  // As add(Entry(args...)), the entry made in its place in the table.
  template <class... Args>
  void emplace(Args&&... args) {
    entries_.emplace_back(std::forward<Args>(args)...);
    added();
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
    added_last_ = false;
    const TextTables& t = tables();
    const size_t at = first_not_less(key_prefix(value, t), value, t);
    if (at == entries_.size()) {
      position_ = 0;
      return report(err::kEntryNotFound);
    }
    position_ = static_cast<long>(at) + 1;
    if (compare_keys(entries_[at].key(), value, t) != 0) return report(err::kEntryNotFound);
    out = entries_[at];
    return report(err::kNone);
  }

  // The number of the entry last got or added; 0 when there is none.
  long position() {
    settle();
    return position_;
  }

  long count() const { return static_cast<long>(entries_.size()); }

  // The entries in table order, entry n at index n - 1, for code that only reads them (a
  // search over the whole table). Sorts waiting entries first; the view is valid until the
  // next add or free. Moves no position and sets no error.
  std::span<const Entry> view() {
    settle();
    return {entries_.data(), entries_.size()};
  }

  // Makes room for n entries in all (a loader that knows how many records are coming).
  void reserve(size_t n) {
    entries_.reserve(n);
    platform::prefer_large_pages(entries_.data(), entries_.capacity() * sizeof(Entry));
  }

  // Empties the table.
  void free() {
    entries_.clear();
    entries_.shrink_to_fit();
    prefixes_.clear();
    prefixes_.shrink_to_fit();
    sorted_ = 0;
    position_ = 0;
    added_last_ = false;
  }

 private:
  // What every add does after the entry is in: it becomes the current one and the last
  // error is cleared (a load adds entry after entry: no error value is made for each).
  void added() {
    added_last_ = true;
    if (has_runtime()) rt().last_error = err::kNone;
  }

  // The tables the keys are ordered with.
  const TextTables& tables() const { return tables_ ? *tables_ : text_tables(); }

  // Order of two keys with their prefixes: <0, 0, >0.
  static int compare(const KeyPrefix& pa, const Key& a, const KeyPrefix& pb, const Key& b, const TextTables& t) {
    if (pa != pb) return pa < pb ? -1 : 1;
    return compare_keys(a, b, t);
  }

  // The index of the first sorted entry whose key is not less than value.
  size_t first_not_less(const KeyPrefix& prefix, const Key& value, const TextTables& t) const {
    size_t lo = 0, hi = sorted_;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (compare(prefixes_[mid], entries_[mid].key(), prefix, value, t) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // Sorts the waiting entries into place: among themselves in key order and then in the
  // order added, and after the equal keys already in the table. The waiting entries are
  // sorted by their prefixes and indices, so that the entries themselves are moved once.
  void settle() {
    const size_t n = entries_.size();
    if (sorted_ == n) return;
    std::vector<KeyPrefix> prefixes;
    std::vector<uint32_t> order = waiting_order(prefixes);
    if (sorted_ == 0) {
      settle_in_place(prefixes, order);
      return;
    }
    std::vector<Entry> merged;
    std::vector<KeyPrefix> merged_prefixes;
    merged.reserve(n);
    merged_prefixes.reserve(n);
    size_t old = 0;
    size_t last_at = 0;  // where the entry added last lands
    const TextTables& t = tables();
    for (size_t w = 0; w < order.size(); ++w) {
      const size_t index = sorted_ + order[w];
      const KeyPrefix& prefix = prefixes[order[w]];
      // The entries are gathered in sorted order from all over the table: fetch ahead.
      if (w + 8 < order.size()) __builtin_prefetch(&entries_[sorted_ + order[w + 8]]);
      const Key key = entries_[index].key();
      while (old < sorted_ && compare(prefixes_[old], entries_[old].key(), prefix, key, t) <= 0) {
        merged.push_back(std::move(entries_[old]));
        merged_prefixes.push_back(prefixes_[old]);
        ++old;
      }
      if (index == n - 1) last_at = merged.size();
      merged.push_back(std::move(entries_[index]));
      merged_prefixes.push_back(prefix);
    }
    for (; old < sorted_; ++old) {
      merged.push_back(std::move(entries_[old]));
      merged_prefixes.push_back(prefixes_[old]);
    }
    entries_.swap(merged);
    prefixes_.swap(merged_prefixes);
    sorted_ = n;
    if (added_last_) {
      position_ = static_cast<long>(last_at) + 1;
      added_last_ = false;
    }
  }

  // The order the waiting entries go in, by key and equal keys in the order added:
  // order[t] is the waiting entry (counted from 0 at sorted_) that goes to place t among
  // them. prefixes gets the key prefix of each waiting entry.
  std::vector<uint32_t> waiting_order(std::vector<KeyPrefix>& prefixes) const {
    const size_t n = entries_.size() - sorted_;
    if (n > UINT32_MAX)
      raise_error("", err::kInsufficientMemory, "a memory table holds at most 4294967295 entries");
    prefixes.reserve(n);
    platform::prefer_large_pages(prefixes.data(), n * sizeof(KeyPrefix));
    prefixes.resize(n);
    bool long_keys = false;
    const TextTables& t = tables();
    for (size_t i = 0; i < n; ++i) {
      const Key key = entries_[sorted_ + i].key();
      if constexpr (std::is_same_v<Key, std::string_view>) {
        long_keys |= key.size() > kPrefixBytes;
        prefixes[i] = key_prefix(key, t);
      } else {
        prefixes[i] = key_prefix(key);
      }
    }
    std::vector<uint32_t> order = detail::prefix_order(prefixes);
    if (!long_keys) return order;
    // Keys longer than the prefix can tie on it and still differ further on: such a run of
    // ties is put in the order of the whole keys, stably.
    for (auto run = order.begin(); run != order.end();) {
      const auto end =
          std::find_if(run + 1, order.end(), [&](uint32_t w) { return !(prefixes[w] == prefixes[*run]); });
      if (end - run > 1)
        std::stable_sort(run, end, [this, &t](uint32_t a, uint32_t b) {
          return compare_keys(entries_[sorted_ + a].key(), entries_[sorted_ + b].key(), t) < 0;
        });
      run = end;
    }
    return order;
  }

  // The first sort of a table (nothing sorted yet): the entries are put in order where they
  // stand, following the cycles of the permutation, so that the table never holds two
  // copies of its entries. Uses up prefixes (by index) and order (the permutation).
  void settle_in_place(std::vector<KeyPrefix>& prefixes, std::vector<uint32_t>& order) {
    const size_t n = entries_.size();
    size_t last_at = n - 1;  // unless the entry added last moves along a cycle
    // order[t] is the index of the entry that belongs at t. The cycles of the permutation
    // are written out first, one after the other, each followed by its first place again:
    // following a cycle reads order from all over, and order alone stays in the cache.
    std::vector<uint32_t> cycles;
    cycles.reserve(n + n / 2);  // a cycle has two places at least
    platform::prefer_large_pages(cycles.data(), cycles.capacity() * sizeof(uint32_t));
    for (size_t start = 0; start < n; ++start) {
      if (order[start] == start) continue;
      cycles.push_back(static_cast<uint32_t>(start));
      for (size_t t = start;;) {
        const uint32_t f = order[t];
        if (f == n - 1) last_at = t;
        order[t] = static_cast<uint32_t>(t);
        cycles.push_back(f);
        if (f == start) break;
        t = f;
      }
    }
    order = {};
    // Then the entries and their prefixes move along each cycle, the entry at the next place
    // in the cycle to the place before it. The places are known ahead now: the entries
    // moved next are fetched while these move, so that the moves do not each wait for the
    // memory.
    constexpr size_t kAhead = 16;
    auto fetch = [&](size_t i) {
      const char* p = reinterpret_cast<const char*>(&entries_[i]);
      __builtin_prefetch(p);
      __builtin_prefetch(p + sizeof(Entry) - 1);
      __builtin_prefetch(&prefixes[i]);
    };
    for (size_t i = 0; i < std::min(kAhead, cycles.size()); ++i) fetch(cycles[i]);
    for (size_t i = 0; i < cycles.size();) {
      const size_t start = cycles[i++];
      Entry held = std::move(entries_[start]);
      const KeyPrefix held_prefix = prefixes[start];
      size_t t = start;
      for (;; ++i) {
        if (i + kAhead < cycles.size()) fetch(cycles[i + kAhead]);
        const size_t f = cycles[i];
        if (f == start) break;
        entries_[t] = std::move(entries_[f]);
        prefixes[t] = prefixes[f];
        t = f;
      }
      entries_[t] = std::move(held);
      prefixes[t] = held_prefix;
      ++i;
    }
    prefixes_ = std::move(prefixes);
    sorted_ = n;
    if (added_last_) {
      position_ = static_cast<long>(last_at) + 1;
      added_last_ = false;
    }
  }

  const TextTables* tables_ = nullptr;  // none: those in force
  std::vector<Entry> entries_;
  std::vector<KeyPrefix> prefixes_;  // key_prefix of each sorted entry
  size_t sorted_ = 0;  // entries_[0, sorted_) are in key order, the rest wait in the order added
  long position_ = 0;
  bool added_last_ = false;  // the current entry is the last one added
};

}  // namespace kx::runtime

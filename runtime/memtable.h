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
// reading them all costs O(N log N). A loader that can go over its items twice (a file)
// uses add_all instead: the keys are ordered first and each entry is then made once, in its
// final place.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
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
  // The 16 bytes as two words, read straight from the key where it is long enough and
  // made in registers (bytes stored one by one and read back as words stall every load).
  // a and b hold bytes 0-7 and 8-15 with the first byte the least significant.
  constexpr uint64_t kBlanks = 0x2020202020202020;
  auto word = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  };
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t a = kBlanks, b = kBlanks;
  if (n >= 16) {
    a = word(p);
    b = word(p + 8);
  } else if (n > 8) {
    a = word(p);
    const unsigned gap = 8 * static_cast<unsigned>(16 - n);  // the blank bits: 8 to 56
    b = word(p + n - 8) >> gap | kBlanks << (64 - gap);
  } else if (n == 8) {
    a = word(p);
  } else {
    for (size_t i = n; i-- > 0;) a = a << 8 | static_cast<uint8_t>(p[i]);
  }
  // The prefix wants the first byte the most significant.
  if (!t.localisation().collate) return {__builtin_bswap64(a), __builtin_bswap64(b)};
  uint64_t hi = 0, lo = 0;
  for (unsigned i = 0; i < 64; i += 8) {
    hi = hi << 8 | t.collate(static_cast<uint8_t>(a >> i));
    lo = lo << 8 | t.collate(static_cast<uint8_t>(b >> i));
  }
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
// The same order told the other way round: places[i] is the place of prefix i.
std::unique_ptr<uint32_t[]> prefix_places(std::span<const KeyPrefix> prefixes);
// The same into places[0, prefixes.size()), working in work: kPlacesWorkBytes bytes an item,
// aligned for a uint64_t, apart from prefixes and places (null: memory of its own).
inline constexpr size_t kPlacesWorkBytes = 2 * sizeof(uint64_t) + sizeof(uint32_t);
void prefix_places(std::span<const KeyPrefix> prefixes, uint32_t* places, std::byte* work);
// Memory for n indices, not written.
std::unique_ptr<uint32_t[]> place_indices(size_t n);

// A growing array of entries, as std::vector, that can also hand out room for entries the
// caller makes later, one by one and in any order (room, made): a load then writes each entry
// once, in its place, and no page is written before the entry that fills it.
template <class T>
class EntryStore {
 public:
  EntryStore() = default;
  EntryStore(const EntryStore&) = delete;
  EntryStore& operator=(const EntryStore&) = delete;
  EntryStore(EntryStore&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}
  EntryStore& operator=(EntryStore&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  ~EntryStore() { release(); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  void reserve(size_t n) {
    if (n <= capacity_) return;
    T* fresh = std::allocator<T>().allocate(n);
    std::uninitialized_move_n(data_, size_, fresh);
    std::destroy_n(data_, size_);
    if (data_) std::allocator<T>().deallocate(data_, capacity_);
    data_ = fresh;
    capacity_ = n;
  }
  template <class... Args>
  void emplace_back(Args&&... args) {
    if (size_ == capacity_) reserve(std::max<size_t>(16, capacity_ * 2));
    std::construct_at(data_ + size_, std::forward<Args>(args)...);
    ++size_;
  }
  // Room for n entries after the last one: [room(n), room(n) + n), entries not made yet. The
  // caller makes each of them there (std::construct_at) and then counts them in with made(n).
  T* room(size_t n) {
    reserve(size_ + n);
    return data_ + size_;
  }
  void made(size_t n) { size_ += n; }
  // Destroys every entry and gives back the memory.
  void release() {
    std::destroy_n(data_, size_);
    if (data_) std::allocator<T>().deallocate(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};

// A running check of a sequence of keys: the same keys in the same order give the same value.
inline uint64_t key_check(uint64_t check, std::string_view key) {
  // The key's first 16 bytes as two words that share no byte, read where the key is.
  const char* p = key.data();
  const size_t n = key.size();
  uint64_t a = 0, b = 0;
  if (n >= 16) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
  } else if (n > 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    b = std::endian::native == std::endian::little ? b >> 8 * (16 - n) : b << 8 * (16 - n);  // bytes 8 on
  } else if (n == 8) {
    std::memcpy(&a, p, 8);
  } else {
    for (size_t i = 0; i < n; ++i) a = a << 8 | static_cast<uint8_t>(p[i]);
  }
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15;
  return (((check ^ a) * kMix ^ b) * kMix ^ n) * kMix;
}
template <std::integral T>
uint64_t key_check(uint64_t check, T key) {
  return (check ^ static_cast<uint64_t>(key)) * 0x9E3779B97F4A7C15;
}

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
    entries_.emplace_back(std::move(entry));
    added();
  }

  // As add(Entry(args...)), the entry made in its place in the table.
  template <class... Args>
  void emplace(Args&&... args) {
    entries_.emplace_back(std::forward<Args>(args)...);
    added();
  }

  // Adds the items of a source that is gone over twice in the same order, as emplace() of
  // each in turn and a read of the table would, but each entry is made once, in its final
  // place. First keys(on_key) calls on_key(key) with the key of each item in turn; then
  // entries(make) calls make(args...) for each item, in the same order, the entry being
  // Entry(args...) with that key. expected is the number of items the source says it holds
  // (room is made for them up front, and its memory made ready for writing: a caller says no
  // more than the source can hold; any number may come). Should the second pass give other
  // items than the first (a source that changed between the passes), every entry it gave is
  // in the table all the same, in key order. An entry type may tell the key Entry(args...)
  // will have with a static Entry::key_of(args...), which is then used to compare the passes.
  template <class Keys, class Entries>
  void add_all(size_t expected, Keys&& keys, Entries&& entries) {
    // Each by itself, the old way: a table that holds entries already, or entries that need
    // destroying (a fatal error in the second pass would leave some of them made).
    auto one_by_one = [&] {
      bool any = false;
      entries([&](auto&&... args) {
        entries_.emplace_back(std::forward<decltype(args)>(args)...);
        any = true;
      });
      if (any) added();
    };
    if (entries_.size() != 0 || !std::is_trivially_destructible_v<Entry>) return one_by_one();

    // The prefixes and the ordering's work space lie in the room the entries are made in
    // later (kWorkBytes an item), so that no fresh memory is written for them: as many as
    // the room has space for; past that, the prefixes go to memory of their own.
    constexpr size_t kWorkBytes = sizeof(KeyPrefix) + detail::kPlacesWorkBytes;
    Entry* room = entries_.room(expected);
    platform::prefer_large_pages(room, expected * sizeof(Entry));
    platform::prepare_pages(room, expected * sizeof(Entry));
    const bool room_aligned = reinterpret_cast<uintptr_t>(room) % alignof(KeyPrefix) == 0;
    const size_t in_room = room_aligned ? expected * sizeof(Entry) / kWorkBytes : 0;
    KeyPrefix* room_prefixes = reinterpret_cast<KeyPrefix*>(room);
    std::vector<KeyPrefix> own;
    size_t n = 0;
    bool long_keys = false;
    uint64_t check = 0;
    const TextTables& tables = this->tables();
    keys([&](const Key& key) {
      KeyPrefix prefix;
      if constexpr (std::is_same_v<Key, std::string_view>) {
        long_keys |= key.size() > kPrefixBytes;
        prefix = key_prefix(key, tables);
      } else {
        prefix = key_prefix(key);
      }
      check = detail::key_check(check, key);
      if (n < in_room) {
        std::construct_at(room_prefixes + n, prefix);
      } else {
        if (n == in_room) own.assign(room_prefixes, room_prefixes + n);
        own.push_back(prefix);
      }
      ++n;
    });
    // Keys that tie on their prefixes and differ further on are ordered with the entries.
    if (long_keys || n > UINT32_MAX) {
      own = {};
      return one_by_one();
    }
    if (n == 0) return;
    std::unique_ptr<uint32_t[]> places = detail::place_indices(n);
    if (n <= in_room) {
      detail::prefix_places({room_prefixes, n}, places.get(), reinterpret_cast<std::byte*>(room_prefixes + n));
    } else {
      detail::prefix_places(own, places.get(), nullptr);
      own = {};
      room = entries_.room(n);
      platform::prefer_large_pages(room, n * sizeof(Entry));
      platform::prepare_pages(room, n * sizeof(Entry));
    }

    size_t made = 0;
    uint64_t again = 0;
    std::vector<Entry> extra;  // items past the first pass's
    entries([&](auto&&... args) {
      if (made == n) {
        extra.emplace_back(std::forward<decltype(args)>(args)...);
        return;
      }
      // The places are known ahead: the lines written next are fetched while this is.
      constexpr size_t kAhead = 16;
      if (made + kAhead < n) {
        const char* p = reinterpret_cast<const char*>(room + places[made + kAhead]);
        __builtin_prefetch(p, 1);
        __builtin_prefetch(p + sizeof(Entry) - 1, 1);
      }
      // Made in its place. Its key is read from what it is made of where the entry type
      // can tell (Entry::key_of(args...)): read back from the place, the key would wait for
      // the stores there, which need not forward to it (an entry may straddle lines).
      if constexpr (requires { Entry::key_of(args...); }) {
        again = detail::key_check(again, Entry::key_of(args...));
        std::construct_at(room + places[made], std::forward<decltype(args)>(args)...);
      } else {
        const Entry* place = std::construct_at(room + places[made], std::forward<decltype(args)>(args)...);
        again = detail::key_check(again, place->key());
      }
      ++made;
    });
    if (made == n && extra.empty() && again == check) {
      entries_.made(n);
      sorted_ = n;
      position_ = static_cast<long>(places[n - 1]) + 1;
      added_last_ = false;
      if (has_runtime()) rt().last_error = err::kNone;
      return;
    }
    // The source changed: the entries made close up, the extra ones follow, and the table
    // is sorted again on its next read.
    if (made < n) {
      std::vector<bool> is_made(n);
      for (size_t i = 0; i < made; ++i) is_made[places[i]] = true;
      size_t kept = 0;
      for (size_t t = 0; t < n; ++t)
        if (is_made[t]) {
          if (kept != t) std::construct_at(room + kept, std::move(room[t]));
          ++kept;
        }
      entries_.made(kept);
    } else {
      entries_.made(n);
    }
    for (Entry& e : extra) entries_.emplace_back(std::move(e));
    sorted_ = 0;
    if (made != 0 || !extra.empty()) added();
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
    const size_t at = first_not_less(value, t);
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
  // The same of a settled table, which no reader then changes: safe on any number of
  // threads at once. A table with entries waiting to be sorted in is a bug of its loader
  // (std::logic_error).
  std::span<const Entry> view() const {
    if (!settled()) throw std::logic_error("a table read before its entries were sorted in");
    return {entries_.data(), entries_.size()};
  }
  // Whether every entry is in key order (none waits to be sorted in).
  bool settled() const { return sorted_ == entries_.size(); }
  // get_by_key's search without its effects, on a settled table (std::logic_error
  // otherwise): the number of the first entry whose key is not less than value, 0 when
  // value is greater than every key (the position get_by_key leaves); equal tells whether
  // that entry's key equals value. Safe on any number of threads at once.
  long first_at_least(const Key& value, bool& equal) const {
    if (!settled()) throw std::logic_error("a table read before its entries were sorted in");
    const TextTables& t = tables();
    const size_t at = first_not_less(value, t);
    equal = at < entries_.size() && compare_keys(entries_[at].key(), value, t) == 0;
    return at == entries_.size() ? 0 : static_cast<long>(at) + 1;
  }

  // Sorts the waiting entries into place: among themselves in key order and then in the
  // order added, and after the equal keys already in the table. The waiting entries are
  // sorted by their prefixes and indices, so that the entries themselves are moved once.
  // Every read above does it first; a loader does it once, so that the table can then be
  // read through its const view.
  void settle() { settle_waiting(); }

  // Makes room for n entries in all (a loader that knows how many records are coming).
  void reserve(size_t n) {
    entries_.reserve(n);
    platform::prefer_large_pages(entries_.data(), entries_.capacity() * sizeof(Entry));
  }

  // Empties the table.
  void free() {
    entries_.release();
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

  // The index of the first sorted entry whose key is not less than value.
  size_t first_not_less(const Key& value, const TextTables& t) const {
    size_t lo = 0, hi = sorted_;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (compare_keys(entries_[mid].key(), value, t) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  void settle_waiting() {
    const size_t n = entries_.size();
    if (sorted_ == n) return;
    std::vector<uint32_t> order = waiting_order();
    if (sorted_ == 0) {
      settle_in_place(order);
      return;
    }
    detail::EntryStore<Entry> merged;
    merged.reserve(n);
    size_t old = 0;
    size_t last_at = 0;  // where the entry added last lands
    const TextTables& t = tables();
    for (size_t w = 0; w < order.size(); ++w) {
      const size_t index = sorted_ + order[w];
      // The entries are gathered in sorted order from all over the table: fetch ahead.
      if (w + 8 < order.size()) __builtin_prefetch(&entries_[sorted_ + order[w + 8]]);
      const Key key = entries_[index].key();
      while (old < sorted_ && compare_keys(entries_[old].key(), key, t) <= 0) merged.emplace_back(std::move(entries_[old++]));
      if (index == n - 1) last_at = merged.size();
      merged.emplace_back(std::move(entries_[index]));
    }
    for (; old < sorted_; ++old) merged.emplace_back(std::move(entries_[old]));
    entries_ = std::move(merged);
    sorted_ = n;
    if (added_last_) {
      position_ = static_cast<long>(last_at) + 1;
      added_last_ = false;
    }
  }

  // The order the waiting entries go in, by key and equal keys in the order added:
  // order[t] is the waiting entry (counted from 0 at sorted_) that goes to place t among
  // them.
  std::vector<uint32_t> waiting_order() const {
    const size_t n = entries_.size() - sorted_;
    if (n > UINT32_MAX)
      raise_error("", err::kInsufficientMemory, "a memory table holds at most 4294967295 entries");
    std::vector<KeyPrefix> prefixes;
    prefixes.reserve(n);
    platform::prefer_large_pages(prefixes.data(), n * sizeof(KeyPrefix));
    bool long_keys = false;
    const TextTables& t = tables();
    for (size_t i = 0; i < n; ++i) {
      const Key key = entries_[sorted_ + i].key();
      if constexpr (std::is_same_v<Key, std::string_view>) {
        long_keys |= key.size() > kPrefixBytes;
        prefixes.push_back(key_prefix(key, t));
      } else {
        prefixes.push_back(key_prefix(key));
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
  // copies of its entries. Uses up order (the permutation).
  void settle_in_place(std::vector<uint32_t>& order) {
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
    // Then the entries move along each cycle, the entry at the next place in the cycle to
    // the place before it. The places are known ahead now: the entries moved next are
    // fetched while these move, so that the moves do not each wait for the memory.
    constexpr size_t kAhead = 16;
    auto fetch = [&](size_t i) {
      const char* p = reinterpret_cast<const char*>(&entries_[i]);
      __builtin_prefetch(p);
      __builtin_prefetch(p + sizeof(Entry) - 1);
    };
    for (size_t i = 0; i < std::min(kAhead, cycles.size()); ++i) fetch(cycles[i]);
    for (size_t i = 0; i < cycles.size();) {
      const size_t start = cycles[i++];
      Entry held = std::move(entries_[start]);
      size_t t = start;
      for (;; ++i) {
        if (i + kAhead < cycles.size()) fetch(cycles[i + kAhead]);
        const size_t f = cycles[i];
        if (f == start) break;
        entries_[t] = std::move(entries_[f]);
        t = f;
      }
      entries_[t] = std::move(held);
      ++i;
    }
    sorted_ = n;
    if (added_last_) {
      position_ = static_cast<long>(last_at) + 1;
      added_last_ = false;
    }
  }

  const TextTables* tables_ = nullptr;  // none: those in force
  detail::EntryStore<Entry> entries_;
  size_t sorted_ = 0;  // entries_[0, sorted_) are in key order, the rest wait in the order added
  long position_ = 0;
  bool added_last_ = false;  // the current entry is the last one added
};

}  // namespace kx::runtime

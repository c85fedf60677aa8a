// The catalog in memory: the entries of a kind's table (AC_TABLE, DC_TABLE), a record
// number and a byte copy of the whole record, whose first bytes are the model number, and the SORT_WATTS of
// its WATTS, which the matching orders by. (The result lists EXACT_TABLE and ALT_TABLE
// are the matching's lists, app/match.h.)
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "app/records.h"
#include "app/watts.h"
#include "runtime/memtable.h"
#include "storage/data_file.h"

namespace kx::app {

// The entry of a kind's table: K, the kind's descriptor (app/catalog_kind.h), whose record
// of N bytes holds its WATTS text at WattsAt and begins with the model number. The entry
// names its kind (Kind) and reads nothing else of it, so a descriptor can name its entry.
template <class K, size_t N, size_t WattsAt>
struct CatalogEntry {
  using Kind = K;
  static constexpr size_t kWattsAt = WattsAt;
  static_assert(kWattsAt + kWattsLength <= N && kModelLength <= N);
  // held_watts when the value is not held (it does not fit, or the image was not made by
  // take()): sort_watts() works it out from the image.
  static constexpr uint16_t kWattsNotHeld = 0xFFFF;

  int32_t recno;                 // RECNO: the record's number in its data file
  std::array<uint8_t, N> image;  // IMAGE: the whole record as stored
  // SORT_WATTS of the image's WATTS, set by take() (in bytes the layout leaves over). An
  // image changed other than through take() or take_unheld() leaves it stale: change one
  // through them.
  uint16_t held_watts;

  CatalogEntry() : recno(0), image{}, held_watts(kWattsNotHeld) {}
  // The entry of record number number whose bytes are record (a record shorter than N
  // bytes is zero-filled to N).
  CatalogEntry(int32_t number, std::span<const uint8_t> record) { take(number, record); }
  // The same in place: this entry becomes the entry of record number number.
  void take(int32_t number, std::span<const uint8_t> record) {
    copy(number, record);
    const uint32_t watts = watts_of(record.size() >= N ? record.data() + kWattsAt : image.data() + kWattsAt);
    held_watts = watts < kWattsNotHeld ? static_cast<uint16_t>(watts) : kWattsNotHeld;
  }
  // As take(), holding no watts: for an entry that one search reads once (a scan's chunk),
  // where working out every model's watts ahead costs more than reading the listed ones'.
  void take_unheld(int32_t number, std::span<const uint8_t> record) {
    copy(number, record);
    held_watts = kWattsNotHeld;
  }
  // SORT_WATTS of the record's WATTS (app/watts.h).
  uint32_t sort_watts() const {
    if (held_watts != kWattsNotHeld) [[likely]]
      return held_watts;
    return watts_of(image.data() + kWattsAt);
  }
  // MODEL: the model number, the first kModelLength bytes of the image.
  std::string_view model() const { return {reinterpret_cast<const char*>(image.data()), kModelLength}; }
  std::string_view key() const { return model(); }
  // The key of the entry a record would make, read from the record (kModelLength bytes
  // at least: every kind's record image is longer).
  static std::string_view key_of(std::span<const uint8_t> record) {
    return {reinterpret_cast<const char*>(record.data()), std::min(record.size(), kModelLength)};
  }
  // The same for the entry CatalogEntry(number, record) makes (a table's load reads it).
  static std::string_view key_of(int32_t, std::span<const uint8_t> record) { return key_of(record); }

 private:
  void copy(int32_t number, std::span<const uint8_t> record) {
    recno = number;
    // A whole record (every record a file holds) is a copy of a size known here.
    if (record.size() >= N) {
      std::memcpy(image.data(), record.data(), N);
    } else {
      std::memcpy(image.data(), record.data(), record.size());
      std::memset(image.data() + record.size(), 0, N - record.size());
    }
  }
};

// A header's record count is a claim: a loader makes room up front for at most this many
// entries, and the table grows past it as records really come.
inline constexpr uint64_t kMaxReserve = uint64_t{1} << 24;
inline size_t entries_to_reserve(uint64_t live_count) {
  return static_cast<size_t>(std::min(live_count, kMaxReserve));
}

// Loading a table (OPENFILES without its screen texts): sequential passes over the file in
// record-number order, which skip deleted records and add one entry per live record — its
// record number and its whole image — in ascending order of the model number; equal model
// numbers stay in record-number order. The first pass reads the model numbers (and walks
// each record's memo chain, as NEXT does), the second makes each entry in its place. A
// file that is not open is opened by the first pass, and every error of the file layer
// there is fatal (the error report ends the program). Returns the number of entries added.
template <class Entry>
int64_t load_table(storage::DataFile& file, runtime::MemTable<Entry>& table) {
  file.set();
  const long before = table.count();
  table.add_all(
      entries_to_reserve(file.live_count_held()),
      // With a run current (the selector's), a fatal error of a pass ends the program inside
      // the statement and a reported one stays the last error: the passes' values add nothing.
      [&](const auto& on_key) {
        static_cast<void>(
            file.scan_each([&](uint32_t, std::span<const uint8_t> image) { on_key(Entry::key_of(image)); }));
      },
      [&](const auto& make) {
        // The memo chains were walked by the first pass (a broken one ends the load there).
        const bool memo_checks = file.memo_checks();
        file.set_memo_checks(false);
        static_cast<void>(file.scan_each(
            [&](uint32_t number, std::span<const uint8_t> image) { make(static_cast<int32_t>(number), image); }));
        file.set_memo_checks(memo_checks);
      });
  // Sorted into place now, while the user waits for the load anyway.
  table.view();
  return table.count() - before;
}

}  // namespace kx::app

#include "app/catalog.h"

#include <algorithm>
#include <span>

namespace kx::app {

namespace {

// A header's record count is a claim: room is made for at most this many entries up front,
// the table grows past it as records really come.
constexpr uint64_t kMaxReserve = 1u << 24;

// Two passes over the file: the model numbers first, to order them, then the entries, each
// made in its place.
template <size_t N>
int64_t load(storage::DataFile& file, runtime::MemTable<CatalogEntry<N>>& table) {
  file.set();
  const long before = table.count();
  table.add_all(
      static_cast<size_t>(std::min<uint64_t>(file.header().live_count(), kMaxReserve)),
      [&](const auto& on_key) {
        file.scan([&](uint32_t, std::span<const uint8_t> image) { on_key(CatalogEntry<N>::key_of(image)); });
      },
      [&](const auto& make) {
        // The memo chains were walked by the first pass (a broken one ends the load there).
        const bool memo_checks = file.memo_checks();
        file.set_memo_checks(false);
        file.scan([&](uint32_t number, std::span<const uint8_t> image) { make(static_cast<int32_t>(number), image); });
        file.set_memo_checks(memo_checks);
      });
  // Sorted into place now, while the user waits for the load anyway.
  table.view();
  return table.count() - before;
}

}  // namespace

int64_t load_table(storage::DataFile& file, AcTable& table) { return load(file, table); }
int64_t load_table(storage::DataFile& file, DcTable& table) { return load(file, table); }

}  // namespace kx::app

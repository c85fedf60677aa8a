#include "app/catalog.h"

#include <algorithm>
#include <span>

namespace kx::app {

namespace {

// Two passes over the file: the model numbers first, to order them, then the entries, each
// made in its place.
template <size_t N>
int64_t load(storage::DataFile& file, runtime::MemTable<CatalogEntry<N>>& table) {
  file.set();
  const long before = table.count();
  table.add_all(
      entries_to_reserve(file.live_count_held()),
      [&](const auto& on_key) {
        static_cast<void>(file.scan_each([&](uint32_t, std::span<const uint8_t> image) { on_key(CatalogEntry<N>::key_of(image)); }));
      },
      [&](const auto& make) {
        // The memo chains were walked by the first pass (a broken one ends the load there).
        const bool memo_checks = file.memo_checks();
        file.set_memo_checks(false);
        static_cast<void>(file.scan_each([&](uint32_t number, std::span<const uint8_t> image) { make(static_cast<int32_t>(number), image); }));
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

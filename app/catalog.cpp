#include "app/catalog.h"

#include <algorithm>
#include <utility>

namespace kx::app {

namespace {

template <size_t N>
int64_t load(storage::DataFile& file, runtime::MemTable<CatalogEntry<N>>& table) {
  file.set();
  table.reserve(static_cast<size_t>(table.count()) + entries_to_reserve(file.header().live_count()));
  int64_t added = 0;
  while (!file.eof()) {
    if (!file.next().ok()) break;
    table.emplace(static_cast<int32_t>(file.pointer()), std::as_const(file).record());
    ++added;
  }
  // Sorted into place now, while the user waits for the load anyway.
  table.view();
  return added;
}

}  // namespace

int64_t load_table(storage::DataFile& file, AcTable& table) { return load(file, table); }
int64_t load_table(storage::DataFile& file, DcTable& table) { return load(file, table); }

}  // namespace kx::app

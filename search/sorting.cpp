/*
 * Reduces a catalog entry to one integer that sorts ascending, so a list can be ordered by
 * comparing plain numbers. Quantities wanted highest first are negated, and an entry without a
 * usable value gets the largest integer, which puts it last. Model numbers are compared as text
 * through the collating tables instead.
 */
#include "search/sorting.h"

#include <limits>

#include "app/catalog_kind.h"
#include "app/match.h"
#include "runtime/text.h"

namespace kx::search {

namespace {

constexpr int64_t kLast = std::numeric_limits<int64_t>::max();

template <class Kind>
int64_t value_of(SortKey key, const typename Kind::Entry& e, int served_first) {
  const typename Kind::Record r(e.image);
  switch (key) {
    case SortKey::kCurrent: {
      if (served_first == 0) return kLast;
      const std::optional<int64_t> current = app::output_current(e, served_first);
      return current ? -*current : kLast;
    }
    // The constexpr test leaves this out for AC entries, which all get 0 and, tied in a stable
    // sort, keep their order.
    case SortKey::kEfficiency:
      if constexpr (Kind::kKind == app::CatalogKind::kDc) return r.efficiency() == 0 ? kLast : -r.efficiency();
      break;
    case SortKey::kSize:
      if constexpr (Kind::kKind == app::CatalogKind::kAc) {
        // Without the test below, a zero dimension would give volume 0 and sort first.
        const int64_t l = r.length_hundredths(), w = r.width_hundredths(), h = r.height_hundredths();
        return l <= 0 || w <= 0 || h <= 0 ? kLast : l * w * h;
      }
      break;
    case SortKey::kWatts:
    case SortKey::kModel:
      break;
  }
  return 0;
}

}  // namespace

int64_t sort_value(SortKey key, const app::AcEntry& e, int served_first) {
  return value_of<app::AcKind>(key, e, served_first);
}
int64_t sort_value(SortKey key, const app::DcEntry& e, int served_first) {
  return value_of<app::DcKind>(key, e, served_first);
}

bool model_before(const app::AcEntry& a, const app::AcEntry& b, const runtime::TextTables& tables) {
  return runtime::compare_text(a.key(), b.key(), tables) < 0;
}
bool model_before(const app::DcEntry& a, const app::DcEntry& b, const runtime::TextTables& tables) {
  return runtime::compare_text(a.key(), b.key(), tables) < 0;
}

}  // namespace kx::search

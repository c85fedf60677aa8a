// The filters' tests of a model, over any kind: the common ones (watts) and the kind's own
// (its search descriptor's check_filters). Included where the lists are gathered.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/match.h"
#include "search/filters.h"
#include "search/search_kind.h"

namespace kx::search {

namespace filter_detail {

// The model's value for each filter, and whether it meets it; accounts appended to why
// when it is given.
template <class Kind>
bool check(const Filters& f, const typename Kind::Entry& e, std::vector<std::string>* why) {
  bool ok = true;
  auto fail = [&](std::string account) {
    ok = false;
    if (why) why->push_back(std::move(account));
  };
  const typename Kind::Record r(e.image);
  if (f.watts()) {
    const int64_t w = app::sort_watts(r.watts());
    if ((f.watts_min && w < *f.watts_min) || (f.watts_max && w > *f.watts_max))
      fail("watts " + std::to_string(w) + ", " + f.watts_text + " asked");
  }
  SearchKind<Kind>::check_filters(f, r, fail);
  return ok;
}

template <class Kind>
std::vector<size_t> drop(const Filters& f, std::span<const typename Kind::Entry> part, app::MatchResult& m,
                         std::optional<int64_t> looked_up) {
  std::vector<size_t> dropped;
  if (!f.any()) return dropped;
  for (std::vector<app::Match>* list : {&m.exact, &m.alternate}) {
    size_t kept = 0;
    for (size_t k = 0; k < list->size(); ++k) {
      const app::Match& x = (*list)[k];
      const size_t i = static_cast<size_t>(x.entry - 1);
      const bool reference = list == &m.exact && k == 0 && looked_up && x.entry == *looked_up;
      if (reference || check<Kind>(f, part[i], nullptr)) {
        (*list)[kept++] = x;
      } else {
        dropped.push_back(i);
      }
    }
    list->resize(kept);
  }
  return dropped;
}

}  // namespace filter_detail

// Whether the model meets every filter: watts, then the kind's own filters (its search
// descriptor's check_filters). A filter the kind does not offer is not looked at.
template <class Kind>
bool passes(const Filters& f, const typename Kind::Entry& e) {
  return filter_detail::check<Kind>(f, e, nullptr);
}

// The filters the model does not meet, one account each ("watts 150, 50-100 asked"), in
// the order they are tested; empty when it meets them all.
template <class Kind>
std::vector<std::string> filter_failures(const Filters& f, const typename Kind::Entry& e) {
  std::vector<std::string> why;
  filter_detail::check<Kind>(f, e, &why);
  return why;
}

// Removes from both lists of a match over part the models that do not meet the filters,
// the looked-up model excepted (the first of the exact list when looked_up is set and it is
// there); returns the indices into part of the models removed.
template <class Kind>
std::vector<size_t> drop_filtered(const Filters& f, std::span<const typename Kind::Entry> part, app::MatchResult& m,
                                  std::optional<int64_t> looked_up) {
  return filter_detail::drop<Kind>(f, part, m, looked_up);
}

}  // namespace kx::search

// The catalog kinds the search runs over, listed once: the tuple of their requests a
// search's criteria hold, and a call for each in this order (the order the help, the
// command words and the messages name them in). Everything else the search knows of a
// kind is its app descriptor (app/catalog_kind.h) and its search descriptor
// (search/search_kind.h).
#pragma once

#include <tuple>

#include "app/catalog_kind.h"

namespace kx::search {

template <class... Kind>
struct KindList {
  using Requests = std::tuple<typename Kind::Request...>;
  static constexpr size_t kCount = sizeof...(Kind);
  // f(Kind{}) for each kind in order.
  template <class F>
  static void each(F&& f) {
    (f(Kind{}), ...);
  }
};

using Kinds = KindList<app::AcKind, app::DcKind>;

}  // namespace kx::search

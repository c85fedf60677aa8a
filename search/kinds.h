// The catalog kinds the search runs over: the registry's (app/catalog_kind.h), in its order
// (the order the help, the command words and the messages name them in), with the tuple of
// their requests a search's criteria hold. Everything else the search knows of a kind is its
// app descriptor and its search descriptor (search/search_kind.h).
#pragma once

#include <tuple>

#include "app/catalog_kind.h"

namespace kx::search {

template <class List>
struct SearchKinds;

template <class... Kind>
struct SearchKinds<app::KindList<Kind...>> {
  using Requests = std::tuple<typename Kind::Request...>;
  static constexpr size_t kCount = sizeof...(Kind);
  // f(Kind{}) for each kind in order.
  template <class F>
  static void each(F&& f) {
    app::for_each_kind(f);
  }
};

using Kinds = SearchKinds<app::Kinds>;

}  // namespace kx::search

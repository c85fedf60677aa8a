// What a search is asked, in the search's own terms: which search (a list of one catalog
// kind, a model's lists, a comparison, the numbers matching a pattern), the criteria of a
// list, and how its answer is gathered and written. A Request is built from (name, value)
// pairs through the parameter table (search/parameters.h); kxfind's command line and a
// query string are two ways of giving those pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/catalog_kind.h"
#include "search/catalog_source.h"
#include "search/filters.h"
#include "search/kinds.h"

namespace kx::search {

// The searches: the lists of one catalog kind's models for requested outputs, the lists for
// a looked-up model's own outputs, models side by side, the numbers matching a pattern.
enum class Search { kList, kModel, kCompare, kModels };
enum class ListChoice { kExact, kAlternate, kBoth };
enum class Format { kTable, kCsv, kJson };
// The order of each list (sorting.h); the keys of one kind's fields are offered by that
// kind's search descriptor.
enum class SortKey { kWatts, kModel, kCurrent, kEfficiency, kSize };

// A requested output, as typed ("+5@10A"): polarity, whole volts and an optional least
// current in hundred-thousandths of an ampere (10 µA), the finest unit that both "A" and
// "mA" ratings with two decimals reach.
struct OutArg {
  char polarity = '+';
  int volts = 0;
  std::optional<int64_t> min_current;  // 10 µA units
  std::string text;                    // as typed, for messages and the query echo
};

// What was asked, in the form the matching takes: the request of the catalog's kind.
struct Criteria {
  app::CatalogKind kind = app::CatalogKind::kNone;
  Kinds::Requests requests;  // the kind's is the one filled
  int want_count = 0;
  std::vector<OutArg> outs;  // as asked (from a looked-up model: its outputs)

  template <class Kind>
  typename Kind::Request& request() {
    return std::get<typename Kind::Request>(requests);
  }
  template <class Kind>
  const typename Kind::Request& request() const {
    return std::get<typename Kind::Request>(requests);
  }
};

struct Request {
  Search search = Search::kList;
  // kList: the kind searched. kModel, kCompare, kModels: the one catalog to look in (the
  // type parameter), kNone for each in turn.
  app::CatalogKind kind = app::CatalogKind::kNone;
  Criteria criteria;  // kList: complete (the kind's own criterion, the outputs, headroom applied)
  std::vector<OutArg> outs;  // kList: the requested outputs, in the order given ("±12" gives two)
  std::string model;                // kModel: the number as typed
  std::vector<std::string> models;  // kCompare
  std::string pattern;              // kModels: the shell pattern as typed
  ListChoice list = ListChoice::kBoth;
  Format format = Format::kTable;
  std::optional<int64_t> limit;  // rows per list
  std::optional<std::string> why_not;
  bool near_misses = false;
  Filters filters;                 // kList, kModel: on top of the matching
  std::optional<int> headroom;     // kList: percent added to each least current (in outs)
  SortKey sort = SortKey::kWatts;  // kList, kModel
  bool all_outputs = false;        // kList, kModel
  // Not a parameter: how the work on a large catalog is shared out among threads (the
  // processors' count by default; tests give small parts).
  CatalogSource::Split split = CatalogSource::default_split();
};

}  // namespace kx::search

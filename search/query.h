// kxfind's searches over one loaded catalog: the request built from the command line or
// from a looked-up model, the two result lists of the selector's matching, the near
// misses, and the account of why one model is or is not listed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/catalog_kind.h"
#include "app/match.h"
#include "search/catalog_source.h"
#include "search/filters.h"
#include "search/options.h"

namespace kx::search {

// One listed model: its entry in the table (1-based), the model output serving each
// requested output (0: none), and for a near miss the rule it fails.
struct Row {
  int64_t entry = 0;
  decltype(app::Match::served_by) served_by{};
  std::string rule;
};

// What was asked, in the form the matching takes: the request of the catalog's kind.
struct Criteria {
  app::CatalogKind kind = app::CatalogKind::kAc;
  std::tuple<app::AcKind::Request, app::DcKind::Request> requests;  // the kind's is the one filled
  int want_count = 0;
  std::vector<OutArg> outs;  // as asked (from a looked-up model: its outputs)

  bool ac() const { return kind == app::CatalogKind::kAc; }
  template <class Kind>
  typename Kind::Request& request() {
    return std::get<typename Kind::Request>(requests);
  }
  template <class Kind>
  const typename Kind::Request& request() const {
    return std::get<typename Kind::Request>(requests);
  }
};

// Why a model is or is not listed: "exact list, position 3", or each rule it fails, in
// the order the search tests them. found is false when the number is not in the catalog.
struct WhyNot {
  bool found = false;
  std::string model;
  std::vector<std::string> reasons;  // empty when listed
  std::string listed;                // "exact list, position 3" when listed
  // Not found: the numbers of the catalog searched that look like it (suggest_models).
  std::vector<std::string> suggestions;
};

// An output as a model has it or a request asks it: a polarity byte (code page 437) and
// whole volts.
struct OutputVolts {
  char polarity = '+';
  int volts = 0;
  bool operator==(const OutputVolts&) const = default;
};

struct Listing {
  std::vector<Row> exact, alternate, near_misses;
  size_t exact_total = 0, alternate_total = 0, near_total = 0;  // before --limit
  std::optional<WhyNot> why_not;
  // With ListRequest::memos, the memos of every model listed (read with the lists), or the
  // problem of the first, in record order, that could not be read.
  std::optional<MemoTexts> memos;
  std::string memo_problem;
  // With ListRequest::catalog_outputs, when no model serves the requested outputs: every
  // output the catalog's models have ('+' first, then '-', then any other polarity; volts
  // ascending), and the requested outputs (indexes, each output once) that none has.
  std::vector<OutputVolts> catalog_outputs;
  std::vector<size_t> outputs_none_has;
};

// What to gather besides the two lists.
struct ListRequest {
  std::optional<int64_t> limit;        // rows per list
  bool near_misses = false;            // the models failing exactly one rule, with it
  std::optional<std::string> why_not;  // a model number to account for
  Filters filters;                     // on top of the matching (filters.h)
  SortKey sort = SortKey::kWatts;      // each list's order (sorting.h)
  // A scan's lists are all written whole with the memos (CSV, JSON, no limit, both lists):
  // the memos are read with them (Listing::memos).
  bool memos = false;
  // A scan: when no model serves the requested outputs, the outputs its models have
  // (Listing::catalog_outputs), gathered by the scan itself from the chunks where none did.
  bool catalog_outputs = false;
};

// The criteria of an ac or dc command.
Criteria criteria_from_options(const Options& o);

// The looked-up model's own criteria, as the model-number screen takes them: its outputs
// in order, its technology letter (AC/DC) or its nominal input (DC/DC); the model heads
// the exact list. entry is 1-based in the loaded table.
Criteria criteria_from_model(CatalogSource& source, int64_t entry);

// The lists over a loaded table: the selector's exact and alternate lists (with least
// currents, the models whose outputs can be assigned one to each requested output, each
// carrying its minimum), less the models the filters remove, each sorted by r.sort and cut
// to the limit; near misses (that meet the filters) in the lists' order.
Listing list_models(CatalogSource& source, const Criteria& c, const ListRequest& r);
// The same, scanning DIR's catalog instead of loading it; false with the problem.
bool scan_models(CatalogSource& source, const std::string& dir, const Criteria& c, const ListRequest& r,
                 Listing& listing, std::string& problem);

// The lists for a looked-up model kept in the source (c from criteria_from_model on its
// entry there, the source opened with open_for_lookup), scanning DIR's catalog: the same
// lists as list_models over the loaded table. False with the problem.
bool scan_lookup(CatalogSource& source, const std::string& dir, const Criteria& c, const ListRequest& r,
                 Listing& listing, std::string& problem);

// For a number in none of the catalogs, each read by one scan of DIR: for each catalog in
// turn the numbers of the not-found list (as nearby_entries and model_of give them over
// the loaded table), and the suggestions (as suggest_models gives them). False with the
// problem.
bool scan_not_found(const std::vector<std::unique_ptr<CatalogSource>>& sources, const std::string& dir,
                    const std::string& typed, std::vector<std::vector<std::string>>& nearby,
                    std::vector<std::string>& suggestions, std::string& problem);

// The entry of a model number in the loaded table as the model-number screen looks it up:
// upper case, leading blanks removed, compared as a 15-character text; the first of
// equal numbers. When the upper-cased number is not there, the number as typed (leading
// blanks removed): a catalog may hold numbers with lower-case letters.
std::optional<int64_t> find_entry(CatalogSource& source, const std::string& typed);

// The 13 catalog numbers that the not-found list shows for a number not in the catalog:
// from the first number that sorts after it, the page clamped to the last 13 numbers, and
// from the start when it sorts after all of them. Entry numbers, 1-based. The source must
// be loaded sorted.
std::vector<int64_t> nearby_entries(CatalogSource& source, const std::string& typed);

// Whether a typed number (UTF-8) is longer than a model number, its blanks at either end
// aside: no catalog can hold it.
bool beyond_model_length(const std::string& typed);
// Its first 15 characters (UTF-8), leading blanks aside: what a number too long to be in a
// catalog is placed and compared by in the not-found list and the suggestions.
std::string within_model_length(const std::string& typed);

// The model number of entry n, trailing blanks cut, as UTF-8.
std::string model_of(CatalogSource& source, int64_t entry);

// The text the matching uses for a typed model number: upper case through the letter
// tables, left-justified, 15.
std::string model_key(const std::string& typed, const runtime::TextTables& tables);
// The same without the upper-casing: the number as typed, left-justified, 15.
std::string typed_model_key(const std::string& typed);

}  // namespace kx::search

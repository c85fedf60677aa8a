/*
 * Finds typed model numbers in a directory's catalogs and gathers what belongs to them: a listing
 * when found, otherwise nearby models and suggestions. look_up() and find_compared() first try the
 * key files; when one cannot be used, they open the catalogs again with their tables loaded. A
 * result owns its opened catalogs and its source pointer points into them, so the source may be
 * used only while the result lives.
 */
#include "search/answers.h"

#include <algorithm>

#include "search/refusal.h"
#include "search/search_kind.h"
#include "search/suggestions.h"

namespace kx::search {

runtime::TextTables catalog_tables(const std::string& dir) {
  return runtime::TextTables(runtime::read_options_ctl(dir + "/OPTIONS.CTL").value_or(runtime::Localisation{}));
}

// Near misses count whichever list is chosen: with 3 exact, 5 alternate and 2 near misses asked
// for, kAlternate gives 5 + 2 = 7.
size_t rows_shown(const Request& r, const Listing& l) {
  size_t shown = 0;
  if (r.list != ListChoice::kAlternate) shown += l.exact.size();
  if (r.list != ListChoice::kExact) shown += l.alternate.size();
  if (r.near_misses) shown += l.near_misses.size();
  return shown;
}

// A single kind asked for must be there; among several, an absent catalog is passed over and its
// problem reported only when none could be read. Another failure drops the sources opened so far
// and is reported alone.
Catalogs open_catalogs(const Request& r, const std::string& dir, const runtime::TextTables& tables, Reading reading) {
  std::vector<app::CatalogKind> kinds;
  Kinds::each([&](auto k) {
    if (r.kind == app::CatalogKind::kNone || r.kind == decltype(k)::kKind) kinds.push_back(decltype(k)::kKind);
  });
  Catalogs c;
  std::vector<std::string> absent;
  for (app::CatalogKind kind : kinds) {
    auto source = std::make_unique<CatalogSource>(kind, tables, r.split);
    std::string problem;
    const bool read = !failed(reading == Reading::kLoad ? source->load(dir) : source->open_for_lookup(dir), problem);
    if (read) {
      c.sources.push_back(std::move(source));
    } else if (source->absent() && kinds.size() > 1) {
      absent.push_back(problem);
    } else {
      c.sources.clear();
      c.problems = {problem};
      return c;
    }
  }
  if (c.sources.empty()) c.problems = std::move(absent);
  return c;
}

namespace {

// The keyed look-up; false (nothing found out) when a catalog's key file cannot stand in
// for its table (key_lookup_usable).
bool keyed_look_up(const Request& r, const std::string& dir, const runtime::TextTables& tables, LookUp& a) {
  a.catalogs = open_catalogs(r, dir, tables, Reading::kLookUp);
  // True means the question is settled, by an error too: the caller then does not go on to load
  // the tables.
  if (!a.catalogs.ok()) return true;
  const auto& sources = a.catalogs.sources;
  for (const auto& source : sources)
    if (!source->key_lookup_usable()) return false;
  // A number longer than any model number is in no catalog: not looked for.
  const bool too_long = beyond_model_length(r.model);
  std::string problem;
  for (const auto& source : sources) {
    if (too_long) break;
    std::optional<int64_t> entry;
    if (failed(source->find_by_key(model_key(r.model, source->tables()), typed_model_key(r.model), entry), problem)) {
      a.status = catalog_failure(std::move(problem));
      return true;
    }
    if (!entry) continue;
    a.source = source.get();
    a.criteria = criteria_from_model(*source, *entry);
    a.status = scan_lookup(*source, dir, a.criteria, list_request(r), a.listing);
    return true;
  }
  std::vector<std::vector<std::string>> models;
  a.status = scan_not_found(sources, dir, within_model_length(r.model), models, a.suggestions);
  if (a.status.failed()) return true;
  for (size_t k = 0; k < sources.size(); ++k) a.nearby.push_back({sources[k]->kind(), std::move(models[k])});
  return true;
}

}  // namespace

LookUp look_up(const Request& r, const std::string& dir, const runtime::TextTables& tables) {
  LookUp a;
  if (keyed_look_up(r, dir, tables, a)) return a;
  // Drops the sources opened for look-up only, and whatever else the keyed attempt left, before
  // everything is loaded.
  a = LookUp{};
  a.catalogs = open_catalogs(r, dir, tables, Reading::kLoad);
  if (!a.catalogs.ok()) return a;
  const auto& sources = a.catalogs.sources;
  const bool too_long = beyond_model_length(r.model);
  const std::string placed = within_model_length(r.model);
  for (const auto& source : sources) {
    if (const std::optional<int64_t> entry = too_long ? std::nullopt : find_entry(*source, r.model)) {
      a.source = source.get();
      a.criteria = criteria_from_model(*source, *entry);
      a.listing = list_models(*source, a.criteria, list_request(r));
      // Catalogs searched before this one have left their nearby models; a number that was found
      // keeps none.
      a.nearby.clear();
      return a;
    }
    NotFound nf{source->kind(), {}};
    for (int64_t e : nearby_entries(*source, placed)) nf.models.push_back(model_of(*source, e));
    a.nearby.push_back(std::move(nf));
  }
  a.suggestions = suggest_models(sources, placed);
  return a;
}

Comparing find_compared(const Request& r, const std::string& dir, const runtime::TextTables& tables) {
  // The models are found through the key files when they can stand in for the tables
  // (nothing else of a catalog is read then), else in the loaded tables.
  Comparing a;
  a.catalogs = open_catalogs(r, dir, tables, Reading::kLookUp);
  if (!a.catalogs.ok()) return a;
  // One unusable key file sends all the catalogs to the loaded tables, because find works one way
  // for the whole call.
  const bool keyed = std::all_of(a.catalogs.sources.begin(), a.catalogs.sources.end(),
                                 [](const auto& s) { return s->key_lookup_usable(); });
  if (!keyed) {
    a.catalogs = open_catalogs(r, dir, tables, Reading::kLoad);
    if (!a.catalogs.ok()) return a;
  }
  std::string problem;
  auto find = [&](CatalogSource& source, const std::string& typed, std::optional<int64_t>& entry) {
    if (!keyed) {
      entry = find_entry(source, typed);
      return true;
    }
    return !failed(source.find_by_key(model_key(typed, source.tables()), typed_model_key(typed), entry), problem);
  };
  const auto& sources = a.catalogs.sources;
  a.found_in.assign(r.models.size(), std::nullopt);
  for (size_t k = 0; k < sources.size(); ++k) {
    std::vector<int64_t> entries;
    for (size_t i = 0; i < r.models.size(); ++i) {
      std::optional<int64_t> e;
      if (!find(*sources[k], r.models[i], e)) {
        a.status = catalog_failure(std::move(problem));
        return a;
      }
      if (!e) continue;
      entries.push_back(*e);
      // Keeps the first catalog holding the model, which need not be the one chosen: with A in
      // catalogs 0 and 1 and B only in 1, found_in is {0, 1} while source is catalog 1.
      if (!a.found_in[i]) a.found_in[i] = k;
    }
    // All the models must be in one catalog; when they are spread over several, source stays unset
    // and found_in tells where each was found.
    if (entries.size() == r.models.size()) {
      a.source = sources[k].get();
      a.entries = std::move(entries);
      return a;
    }
  }
  return a;
}

// Only the suggestions are kept, not the nearby models. The scan takes a list of owned sources and
// searched is only borrowed, so a new source with the same kind, tables and split is made.
runtime::Status suggest_for_why_not(const CatalogSource& searched, const std::string& dir, WhyNot& w) {
  std::vector<std::unique_ptr<CatalogSource>> one;
  one.push_back(std::make_unique<CatalogSource>(searched.kind(), searched.tables(), searched.split()));
  std::vector<std::vector<std::string>> nearby;
  return scan_not_found(one, dir, within_model_length(w.model), nearby, w.suggestions);
}

// Empty unless the criteria came from a looked-up model. The image is read as a record of c.kind,
// so source must be of that kind.
std::string list_heading(const Criteria& c, CatalogSource& source) {
  return app::with_kind(c.kind, [&](auto k) -> std::string {
    using Kind = decltype(k);
    const std::optional<int64_t> entry = c.request<Kind>().looked_up;
    if (!entry) return {};
    return SearchKind<Kind>::list_heading(typename Kind::Record(source.image(*entry)));
  });
}

}  // namespace kx::search

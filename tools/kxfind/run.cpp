#include "tools/kxfind/run.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "platform/cp437.h"
#include "runtime/text.h"

#include "tools/common/guarded.h"
#include "search/shown_text.h"
#include "search/output.h"
#include "search/patterns.h"
#include "search/query.h"
#include "search/suggestions.h"

namespace kx::kxfind {

using namespace kx::search;

namespace {

int catalog_problem(std::ostream& err, const std::string& problem) {
  err << "kxfind: " << problem << "\n";
  return kCatalogProblem;
}

// A --why-not number that is not in the catalog searched: the numbers of that catalog
// that look like it, found by a scan of their own (a number not there is rare, and looking
// for it with every search would cost every search).
bool suggest_why_not(const Options& o, const CatalogSource& searched, WhyNot& w, std::string& problem) {
  std::vector<std::unique_ptr<CatalogSource>> one;
  one.push_back(std::make_unique<CatalogSource>(searched.kind(), searched.tables(), searched.split()));
  std::vector<std::vector<std::string>> nearby;
  return scan_not_found(one, catalog_dir(o), within_model_length(w.model), nearby, w.suggestions, problem);
}

// A looked-up DC/DC model whose INPUT is 0 with an INPUT_RANGE: its lists search its own
// input, 0 V, and so hold every range-only model with its outputs. Empty for any other.
std::string input_zero_heading(const Criteria& c, CatalogSource& source) {
  if (c.ac()) return {};
  const std::optional<int64_t> entry = c.request<app::DcKind>().looked_up;
  if (!entry) return {};
  const app::DcRecord model(source.image(*entry));
  const std::string range = runtime::trim_right(runtime::trim_left(model.input_range()));
  if (model.input() != 0 || range.empty()) return {};
  return platform::cp437_to_utf8(runtime::trim_right(model.model())) + " has INPUT 0 and INPUT_RANGE " +
         platform::cp437_to_utf8(range) + ": its lists search input 0 V, which every range-only model takes";
}

int write(const Options& o, const Criteria& c, Listing l, CatalogSource& source, std::ostream& out,
          std::ostream& err) {
  std::string problem;
  // A heading over the table; CSV and JSON have no place for it.
  if (const std::string heading = input_zero_heading(c, source); !heading.empty()) {
    if (o.format == Format::kTable)
      out << heading << "\n\n";
    else
      err << "kxfind: " << heading << "\n";
  }
  if (l.why_not && !l.why_not->found && !suggest_why_not(o, source, *l.why_not, problem))
    return catalog_problem(err, problem);
  if (!write_listing(out, err, source, {o, c, l, l.why_not ? &*l.why_not : nullptr}, problem))
    return catalog_problem(err, problem);
  size_t shown = 0;
  if (o.list != ListChoice::kAlternate) shown += l.exact.size();
  if (o.list != ListChoice::kExact) shown += l.alternate.size();
  if (o.near_misses) shown += l.near_misses.size();
  return shown > 0 ? kListed : kNoneListed;
}

ListRequest list_request(const Options& o) { return {o.limit, o.near_misses, o.why_not, o.filters, o.sort}; }

// The catalogs a look-up by number searches, in order: the one --type names, else the
// AC/DC catalog, then the DC/DC one. Without --type, a catalog whose data file is not in
// the directory is passed over: a folder may hold only one of the two. False (with status
// 3 and the problems written) when one cannot be read or is damaged, or when none is there.
// The letter and collating tables of the catalog's directory: the selector started there
// reads them from OPTIONS.CTL, and numbers are then upper-cased and ordered as it orders
// them. The defaults when the file is missing or damaged, as the selector's.
runtime::TextTables catalog_tables(const Options& o) {
  return runtime::TextTables(runtime::read_options_ctl(catalog_dir(o) + "/OPTIONS.CTL").value_or(runtime::Localisation{}));
}

// How load_catalogs reads each catalog: all of it into the table, or opened for look-ups
// by the model-number key.
enum class Reading { kLoad, kLookUp };

bool load_catalogs(const Options& o, std::ostream& err, std::vector<std::unique_ptr<CatalogSource>>& sources,
                   Reading reading = Reading::kLoad) {
  std::vector<app::CatalogKind> kinds;
  if (o.type != CatalogType::kDc) kinds.push_back(app::CatalogKind::kAc);
  if (o.type != CatalogType::kAc) kinds.push_back(app::CatalogKind::kDc);
  std::vector<std::string> absent;
  const runtime::TextTables tables = catalog_tables(o);
  for (app::CatalogKind kind : kinds) {
    auto source = std::make_unique<CatalogSource>(kind, tables, o.split);
    std::string problem;
    const bool read = !failed(reading == Reading::kLoad ? source->load(catalog_dir(o))
                                                        : source->open_for_lookup(catalog_dir(o)), problem);
    if (read) {
      sources.push_back(std::move(source));
    } else if (source->absent() && kinds.size() > 1) {
      absent.push_back(problem);
    } else {
      catalog_problem(err, problem);
      return false;
    }
  }
  if (!sources.empty()) return true;
  for (const std::string& problem : absent) catalog_problem(err, problem);
  return false;
}

const char* kind_name(const CatalogSource& s) { return s.ac() ? "AC/DC" : "DC/DC"; }

std::string volts_text(char polarity, int volts) {
  return platform::cp437_to_utf8(std::string_view(&polarity, 1)) + std::to_string(volts);
}

// ac and dc: each requested output that no model of the catalog has at all, then what the
// models have, on one line.
void tell_outputs_none_has(const Criteria& c, const std::vector<size_t>& none_has,
                           const std::vector<OutputVolts>& outputs, const char* kind, std::ostream& err) {
  if (none_has.empty()) return;
  for (size_t k : none_has)
    err << "kxfind: no " << kind << " model has a " << volts_text(c.outs[k].polarity, c.outs[k].volts)
        << " V output\n";
  if (outputs.empty()) {
    err << "kxfind: the catalog holds no " << kind << " model with an output\n";
    return;
  }
  err << "kxfind: the outputs " << kind << " models have:";
  for (size_t i = 0; i < outputs.size(); ++i)
    err << (i ? ", " : " ") << volts_text(outputs[i].polarity, outputs[i].volts);
  err << " V\n";
}

// The look-up through each catalog's model-number key file, the lists and the not-found
// page read by scans: memory does not grow with the catalogs. Nothing is written and
// false when a catalog's key file cannot stand in for the table (key_lookup_usable).
bool keyed_lookup(const Options& o, std::ostream& out, std::ostream& err, int& status) {
  std::vector<std::unique_ptr<CatalogSource>> sources;
  if (!load_catalogs(o, err, sources, Reading::kLookUp)) {
    status = kCatalogProblem;
    return true;
  }
  for (const auto& source : sources)
    if (!source->key_lookup_usable()) return false;
  std::string problem;
  // A number longer than any model number is in no catalog: not looked for.
  const bool too_long = beyond_model_length(o.model);
  for (const auto& source : sources) {
    if (too_long) break;
    std::optional<int64_t> entry;
    if (failed(source->find_by_key(model_key(o.model, source->tables()), typed_model_key(o.model), entry), problem)) {
      status = catalog_problem(err, problem);
      return true;
    }
    if (!entry) continue;
    const Criteria c = criteria_from_model(*source, *entry);
    Listing l;
    if (!scan_lookup(*source, catalog_dir(o), c, list_request(o), l, problem)) {
      status = catalog_problem(err, problem);
      return true;
    }
    status = write(o, c, std::move(l), *source, out, err);
    return true;
  }
  std::vector<std::vector<std::string>> models;
  std::vector<std::string> suggestions;
  if (!scan_not_found(sources, catalog_dir(o), within_model_length(o.model), models, suggestions, problem)) {
    status = catalog_problem(err, problem);
    return true;
  }
  std::vector<NotFound> nearby;
  for (size_t k = 0; k < sources.size(); ++k) nearby.push_back({sources[k]->ac() ? "AC" : "DC", std::move(models[k])});
  write_not_found(out, o, o.model, nearby, suggestions);
  status = kNoneListed;
  return true;
}

int lookup(const Options& o, std::ostream& out, std::ostream& err) {
  if (int status = 0; keyed_lookup(o, out, err, status)) return status;
  std::vector<std::unique_ptr<CatalogSource>> sources;
  if (!load_catalogs(o, err, sources)) return kCatalogProblem;
  std::vector<NotFound> nearby;
  const bool too_long = beyond_model_length(o.model);
  const std::string placed = within_model_length(o.model);
  for (const auto& source : sources) {
    if (const std::optional<int64_t> entry = too_long ? std::nullopt : find_entry(*source, o.model)) {
      const Criteria c = criteria_from_model(*source, *entry);
      return write(o, c, list_models(*source, c, list_request(o)), *source, out, err);
    }
    NotFound nf{source->ac() ? "AC" : "DC", {}};
    for (int64_t e : nearby_entries(*source, placed)) nf.models.push_back(model_of(*source, e));
    nearby.push_back(std::move(nf));
  }
  write_not_found(out, o, o.model, nearby, suggest_models(sources, placed));
  return kNoneListed;
}

int compare(const Options& o, std::ostream& out, std::ostream& err) {
  // The models are found through the key files when they can stand in for the tables
  // (nothing else of a catalog is read then), else in the loaded tables.
  std::vector<std::unique_ptr<CatalogSource>> sources;
  if (!load_catalogs(o, err, sources, Reading::kLookUp)) return kCatalogProblem;
  const bool keyed = std::all_of(sources.begin(), sources.end(), [](const auto& s) { return s->key_lookup_usable(); });
  if (!keyed) {
    sources.clear();
    if (!load_catalogs(o, err, sources)) return kCatalogProblem;
  }
  std::string problem;
  auto find = [&](CatalogSource& source, const std::string& typed, std::optional<int64_t>& entry) {
    if (!keyed) {
      entry = find_entry(source, typed);
      return true;
    }
    return !failed(source.find_by_key(model_key(typed, source.tables()), typed_model_key(typed), entry), problem);
  };
  // Where each model is: the first catalog holding it, by index into sources.
  std::vector<std::optional<size_t>> found_in(o.models.size());
  for (size_t k = 0; k < sources.size(); ++k) {
    std::vector<int64_t> entries;
    for (size_t i = 0; i < o.models.size(); ++i) {
      std::optional<int64_t> e;
      if (!find(*sources[k], o.models[i], e)) return catalog_problem(err, problem);
      if (!e) continue;
      entries.push_back(*e);
      if (!found_in[i]) found_in[i] = k;
    }
    if (entries.size() == o.models.size()) {
      if (!write_compare(out, *sources[k], o, entries, problem)) return catalog_problem(err, problem);
      return kListed;
    }
  }
  bool missing = false;
  for (size_t i = 0; i < o.models.size(); ++i) {
    if (found_in[i]) continue;
    missing = true;
    err << "kxfind: " << search::shown_text(o.models[i]) << ": not in the catalog\n";
  }
  if (!missing) {
    // Each is somewhere, but not all in one catalog.
    err << "kxfind: the models compared must all be AC/DC or all DC/DC:";
    for (size_t i = 0; i < o.models.size(); ++i)
      err << (i ? ", " : " ") << search::shown_text(o.models[i]) << " is " << kind_name(*sources[*found_in[i]]);
    err << "\n";
  }
  return kNoneListed;
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return run(args, out, err, CatalogSource::default_split());
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err, search::CatalogSource::Split split) {
  ParseResult p = parse_options(args);
  if (!p.ok) {
    err << "kxfind: " << p.error << "\n";
    return kUsage;
  }
  p.options.split = split;
  const Options& o = p.options;
  switch (o.command) {
    case Command::kHelp:
      out << usage_text();
      return kListed;
    case Command::kVersion:
      out << version_text();
      return kListed;
    case Command::kAc:
    case Command::kDc: {
      CatalogSource source(o.command == Command::kAc ? app::CatalogKind::kAc : app::CatalogKind::kDc,
                           catalog_tables(o), o.split);
      const Criteria c = criteria_from_options(o);
      Listing l;
      std::string problem;
      ListRequest r = list_request(o);
      r.memos = o.format != Format::kTable && !o.limit && o.list == ListChoice::kBoth;
      r.catalog_outputs = true;
      if (!scan_models(source, catalog_dir(o), c, r, l, problem)) return catalog_problem(err, problem);
      const std::vector<size_t> none_has = l.outputs_none_has;
      const std::vector<OutputVolts> outputs = l.catalog_outputs;
      const int status = write(o, c, std::move(l), source, out, err);
      if (status != kCatalogProblem) tell_outputs_none_has(c, none_has, outputs, kind_name(source), err);
      return status;
    }
    case Command::kModel:
      return lookup(o, out, err);
    case Command::kCompare:
      return compare(o, out, err);
    case Command::kModels: {
      std::vector<std::unique_ptr<CatalogSource>> sources;
      if (!load_catalogs(o, err, sources)) return kCatalogProblem;
      return write_models(out, err, o, sources);
    }
  }
  return kUsage;
}

int run_guarded(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return tools::run_guarded("kxfind", err, kCatalogProblem, [&] { return run(args, out, err); });
}

}  // namespace kx::kxfind

#include "tools/kxfind/run.h"

#include "platform/headless.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "storage/catalog_folder.h"

#include "tools/kxfind/output.h"
#include "tools/kxfind/query.h"

namespace kx::kxfind {

namespace {

int catalog_problem(std::ostream& err, const std::string& problem) {
  err << "kxfind: " << problem << "\n";
  return kCatalogProblem;
}

int write(const Options& o, const Criteria& c, const Listing& l, CatalogSource& source, std::ostream& out,
          std::ostream& err) {
  std::string problem;
  if (!write_listing(out, err, source, {o, c, l, l.why_not ? &*l.why_not : nullptr}, problem))
    return catalog_problem(err, problem);
  size_t shown = 0;
  if (o.list != ListChoice::kAlternate) shown += l.exact.size();
  if (o.list != ListChoice::kExact) shown += l.alternate.size();
  if (o.near_misses) shown += l.near_misses.size();
  return shown > 0 ? kListed : kNoneListed;
}

ListRequest list_request(const Options& o) { return {o.limit, o.near_misses, o.why_not}; }

int lookup(const Options& o, std::ostream& out, std::ostream& err) {
  std::vector<bool> kinds;
  if (o.type != CatalogType::kDc) kinds.push_back(true);
  if (o.type != CatalogType::kAc) kinds.push_back(false);
  std::vector<NotFound> nearby;
  for (bool ac : kinds) {
    CatalogSource source(ac);
    std::string problem;
    if (!source.load(o.dir, problem)) return catalog_problem(err, problem);
    if (const std::optional<int64_t> entry = find_entry(source, o.model)) {
      const Criteria c = criteria_from_model(source, *entry);
      return write(o, c, list_models(source, c, list_request(o)), source, out, err);
    }
    NotFound nf{ac ? "AC" : "DC", {}};
    for (int64_t e : nearby_entries(source, o.model)) nf.models.push_back(model_of(source, e));
    nearby.push_back(std::move(nf));
  }
  write_not_found(out, o, o.model, nearby);
  return kNoneListed;
}

int compare(const Options& o, std::ostream& out, std::ostream& err) {
  std::vector<bool> kinds;
  if (o.type != CatalogType::kDc) kinds.push_back(true);
  if (o.type != CatalogType::kAc) kinds.push_back(false);
  std::vector<std::string> missing;
  for (bool ac : kinds) {
    CatalogSource source(ac);
    std::string problem;
    if (!source.load(o.dir, problem)) return catalog_problem(err, problem);
    std::vector<int64_t> entries;
    missing.clear();
    for (const std::string& m : o.models) {
      if (const std::optional<int64_t> e = find_entry(source, m))
        entries.push_back(*e);
      else
        missing.push_back(m);
    }
    if (missing.empty()) {
      if (!write_compare(out, source, o, entries, problem)) return catalog_problem(err, problem);
      return kListed;
    }
  }
  for (const std::string& m : missing)
    err << "kxfind: " << m << ": not in the catalog"
        << (kinds.size() > 1 ? " (the models compared must all be AC/DC or all DC/DC)" : "") << "\n";
  return kNoneListed;
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const ParseResult p = parse_options(args);
  if (!p.ok) {
    err << "kxfind: " << p.error << "\n";
    return kUsage;
  }
  Options o = p.options;
  o.dir = storage::catalog_folder_to_read(o.dir);
  // A runtime of kxfind's own for the run, without a screen, holding the letter and
  // collating tables: the selector started in the catalog's directory reads them from
  // OPTIONS.CTL there, and numbers are then upper-cased and ordered as it orders them.
  // It never reports an error itself (no dump file): the catalog's errors come back as
  // values.
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope(backend);
  scope.runtime().dump_file.clear();
  scope.runtime().report_errors = false;
  if (o.command != Command::kHelp && o.command != Command::kVersion)
    (void)runtime::load_options_ctl((o.dir.empty() ? std::string(".") : o.dir) + "/OPTIONS.CTL");
  switch (o.command) {
    case Command::kHelp:
      out << usage_text();
      return kListed;
    case Command::kVersion:
      out << version_text();
      return kListed;
    case Command::kAc:
    case Command::kDc: {
      CatalogSource source(o.command == Command::kAc);
      const Criteria c = criteria_from_options(o);
      Listing l;
      std::string problem;
      if (!scan_models(source, o.dir, c, list_request(o), l, problem)) return catalog_problem(err, problem);
      return write(o, c, l, source, out, err);
    }
    case Command::kModel:
      return lookup(o, out, err);
    case Command::kCompare:
      return compare(o, out, err);
  }
  return kUsage;
}

}  // namespace kx::kxfind

/*
 * Carries one kxfind call from its arguments to an exit status. The arguments are parsed first,
 * and a usage error, help or version ends the call before a catalog is touched; otherwise the kind
 * of search picks list, look_up, compare or models. Those open their catalogs, search, and write
 * results to out, while a failed status becomes a "kxfind: " line on err and kCatalogProblem. list
 * and look_up both end in write, which decides between kListed and kNoneListed.
 */
#include "tools/kxfind/run.h"

#include <memory>
#include <optional>

#include "platform/cp437.h"
#include "search/answers.h"
#include "search/kinds.h"
#include "search/output.h"
#include "search/patterns.h"
#include "search/query.h"
#include "search/search_kind.h"
#include "search/shown_text.h"
#include "tools/common/guarded.h"
#include "tools/kxfind/arguments.h"

namespace kx::kxfind {

namespace {

using search::CatalogSource;
using search::Criteria;
using search::Format;
using search::Listing;
using search::Request;

// Returns the status along with writing the message, so a caller can report and leave in one
// statement.
int catalog_problem(std::ostream& err, const std::string& problem) {
  err << "kxfind: " << problem << "\n";
  return kCatalogProblem;
}

// The catalogs that could not be opened, each on a line of its own.
int catalogs_problem(std::ostream& err, const search::Catalogs& c) {
  for (const std::string& problem : c.problems) catalog_problem(err, problem);
  return kCatalogProblem;
}

// A listing: the heading its kind puts above it, the suggestions for a --why-not number not in the catalog, the lists.
int write(const Options& options, const Criteria& c, Listing l, CatalogSource& source, std::ostream& out,
          std::ostream& err) {
  // The listing is taken by value because the suggestions are filled into its why_not below.
  const Request& o = options.request;
  if (const std::string heading = search::list_heading(c, source); !heading.empty()) {
    make_writer(o.format, out, err)->heading(heading);
  }
  // This has to come before write_listing, which is handed a pointer to the same why_not and
  // prints what it then holds.
  if (l.why_not && !l.why_not->found)
    if (const runtime::Status s = search::suggest_for_why_not(source, catalog_dir(options), *l.why_not); s.failed())
      return catalog_problem(err, s.reason);
  if (const runtime::Status s = write_listing(out, err, source, {o, c, l, l.why_not ? &*l.why_not : nullptr});
      s.failed())
    return catalog_problem(err, s.reason);
  // The status follows the rows shown for this request, so a listing that shows none gives
  // kNoneListed even though it was written without trouble.
  return search::rows_shown(o, l) > 0 ? kListed : kNoneListed;
}

std::string volts_text(char polarity, int volts) {
  // The polarity is a single code page 437 byte, converted so that err gets UTF-8: '+' and 5 give
  // "+5".
  return platform::cp437_to_utf8(std::string_view(&polarity, 1)) + std::to_string(volts);
}

// ac and dc: each requested output that no model of the catalog has at all, then what the
// models have, on one line.
void tell_outputs_none_has(const Criteria& c, const std::vector<size_t>& none_has,
                           const std::vector<search::OutputVolts>& outputs, const char* kind, std::ostream& err) {
  if (none_has.empty()) return;
  // none_has holds indexes into the outputs asked, not voltages.
  for (size_t k : none_has)
    err << "kxfind: no " << kind << " model has a " << volts_text(c.outs[k].polarity, c.outs[k].volts)
        << " V output\n";
  // With nothing to list, the line below would end in a bare " V".
  if (outputs.empty()) {
    err << "kxfind: the catalog holds no " << kind << " model with an output\n";
    return;
  }
  err << "kxfind: the outputs " << kind << " models have:";
  // Outputs +5 and -12 end the line as ": +5, -12 V".
  for (size_t i = 0; i < outputs.size(); ++i)
    err << (i ? ", " : " ") << volts_text(outputs[i].polarity, outputs[i].volts);
  err << " V\n";
}

int list(const Options& o, std::ostream& out, std::ostream& err) {
  const Request& q = o.request;
  CatalogSource source(q.kind, search::catalog_tables(catalog_dir(o)), q.split);
  Listing l;
  search::ListRequest r = search::list_request(q);
  // A scan's lists all written whole with the memos are read with them.
  r.memos = search::writes_memos(q.format) && !q.limit && q.list == search::ListChoice::kBoth;
  // Asks the scan to gather the outputs the catalog's models have, for tell_outputs_none_has.
  r.catalog_outputs = true;
  if (const runtime::Status s = scan_models(source, catalog_dir(o), q.criteria, r, l); s.failed())
    return catalog_problem(err, s.reason);
  // Copied out here because the listing is moved into write before they are used.
  const std::vector<size_t> none_has = l.outputs_none_has;
  const std::vector<search::OutputVolts> outputs = l.catalog_outputs;
  const int status = write(o, q.criteria, std::move(l), source, out, err);
  // Told after the results, and not at all when writing them failed, so the catalog problem stays
  // the last message.
  if (status != kCatalogProblem) tell_outputs_none_has(q.criteria, none_has, outputs, search::kind_name(source.kind()), err);
  return status;
}

int look_up(const Options& o, std::ostream& out, std::ostream& err) {
  const Request& q = o.request;
  search::LookUp a = search::look_up(q, catalog_dir(o), search::catalog_tables(catalog_dir(o)));
  if (!a.catalogs.ok()) return catalogs_problem(err, a.catalogs);
  if (a.status.failed()) return catalog_problem(err, a.status.reason);
  // A source is set when the number was found. The listing is moved out, but the source stays
  // owned by a until write returns.
  if (a.source) return write(o, a.criteria, std::move(a.listing), *a.source, out, err);
  // A number not found is an answer, not an error: the nearby entries and suggestions go to out.
  write_not_found(out, q, q.model, a.nearby, a.suggestions);
  return kNoneListed;
}

int compare(const Options& o, std::ostream& out, std::ostream& err) {
  const Request& q = o.request;
  const search::Comparing a = search::find_compared(q, catalog_dir(o), search::catalog_tables(catalog_dir(o)));
  if (!a.catalogs.ok()) return catalogs_problem(err, a.catalogs);
  if (a.status.failed()) return catalog_problem(err, a.status.reason);
  // A source here means one catalog holds all the models compared; without one, the rest works out
  // which message to give.
  if (a.source) {
    if (const runtime::Status s = write_compare(out, *a.source, q, a.entries); s.failed())
      return catalog_problem(err, s.reason);
    return kListed;
  }
  bool missing = false;
  for (size_t i = 0; i < q.models.size(); ++i) {
    // found_in[i] is the index of the catalog that has model i, empty when none has it.
    if (a.found_in[i]) continue;
    missing = true;
    err << "kxfind: " << search::shown_text(q.models[i]) << ": not in the catalog\n";
  }
  // Missing models are reported by themselves; the message about kinds comes only when each number
  // was found.
  if (!missing) {
    // Each is somewhere, but not all in one catalog.
    std::string kinds;
    // Kinds named A and B give "A or all B", so the message reads "must all be A or all B".
    search::Kinds::each([&](auto k) { kinds += (kinds.empty() ? "" : " or all ") + std::string(decltype(k)::kName); });
    err << "kxfind: the models compared must all be " << kinds << ":";
    for (size_t i = 0; i < q.models.size(); ++i)
      err << (i ? ", " : " ") << search::shown_text(q.models[i]) << " is "
          << search::kind_name(a.catalogs.sources[*a.found_in[i]]->kind());
    err << "\n";
  }
  return kNoneListed;
}

int models(const Options& o, std::ostream& out, std::ostream& err) {
  const search::Catalogs c = search::open_catalogs(o.request, catalog_dir(o), search::catalog_tables(catalog_dir(o)),
                                                   search::Reading::kLoad);
  if (!c.ok()) return catalogs_problem(err, c);
  // The status of write_models is passed on as it is.
  return write_models(out, err, o.request, c.sources);
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return run(args, out, err, CatalogSource::default_split());
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err, CatalogSource::Split split) {
  ParseResult p = parse_options(args);
  if (!p.ok) {
    err << "kxfind: " << p.error << "\n";
    return kUsage;
  }
  // Set before the options are bound as const, so each search below sees the split.
  p.options.request.split = split;
  const Options& o = p.options;
  switch (o.command) {
    case Command::kHelp:
      out << usage_text();
      return kListed;
    case Command::kVersion:
      out << version_text();
      return kListed;
    case Command::kSearch:
      // The one case that goes on to the second switch.
      break;
  }
  switch (o.request.search) {
    case search::Search::kList:
      return list(o, out, err);
    case search::Search::kModel:
      return look_up(o, out, err);
    case search::Search::kCompare:
      return compare(o, out, err);
    case search::Search::kModels:
      return models(o, out, err);
  }
  // Reached only if search holds none of the four values above.
  return kUsage;
}

int run_guarded(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // The lambda calls the three-argument run, so the default split is used.
  return tools::run_guarded("kxfind", err, kCatalogProblem, [&] { return run(args, out, err); });
}

}  // namespace kx::kxfind

// The searches as calls over a request and a catalog folder, each returning its answer as
// a value for a front end to print: the catalogs a search reads, a model's look-up (its
// lists, or the not-found page), the models compared, and the suggestions for a --why-not
// number not in the catalog.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/text.h"
#include "search/catalog_source.h"
#include "search/query.h"
#include "search/request.h"
#include "search/writer.h"

namespace kx::search {

// The letter and collating tables of a catalog folder: the selector started there reads
// them from OPTIONS.CTL, and numbers are then upper-cased and ordered as it orders them.
// The defaults when the file is missing or damaged, as the selector's.
runtime::TextTables catalog_tables(const std::string& dir);

// The rows a listing writes: those of the lists the request asks for.
size_t rows_shown(const Request& r, const Listing& l);

// How a catalog is read: all of it into the table, or opened for look-ups by the
// model-number key.
enum class Reading { kLoad, kLookUp };

// The catalogs a search reads, in order: the one the request's kind names, else each kind
// in turn (app/catalog_kind.h's order, search/kinds.h). Without a kind named, a catalog
// whose data file is not in the folder is passed over: a folder may hold only one. When
// one cannot be read or is damaged, or none is there, no sources and the problems: that
// one's, or each catalog's absence.
struct Catalogs {
  std::vector<std::unique_ptr<CatalogSource>> sources;
  std::vector<std::string> problems;
  bool ok() const { return problems.empty(); }
};
Catalogs open_catalogs(const Request& r, const std::string& dir, const runtime::TextTables& tables, Reading reading);

// model NUMBER: through each catalog's model-number key file when each can stand in for
// its table (the lists and the not-found page read by scans: memory does not grow with the
// catalogs), else over the loaded tables. Found: the first catalog holding it, its criteria
// and lists; else the not-found lists and the suggestions.
struct LookUp {
  Catalogs catalogs;       // !catalogs.ok(): nothing else is set
  runtime::Status status;  // a catalog that could not be read in the look-up
  CatalogSource* source = nullptr;  // found: its catalog, among catalogs.sources
  Criteria criteria;
  Listing listing;
  std::vector<NotFound> nearby;
  std::vector<std::string> suggestions;
};
LookUp look_up(const Request& r, const std::string& dir, const runtime::TextTables& tables);

// compare: the first catalog holding every model compared, with their entries; else where
// each was found (the first catalog holding it, by index into catalogs.sources; none: in
// no catalog).
struct Comparing {
  Catalogs catalogs;
  runtime::Status status;
  CatalogSource* source = nullptr;
  std::vector<int64_t> entries;
  std::vector<std::optional<size_t>> found_in;
};
Comparing find_compared(const Request& r, const std::string& dir, const runtime::TextTables& tables);

// A --why-not number that is not in the catalog searched: the numbers of that catalog
// that look like it (into w.suggestions), found by a scan of their own (a number not there
// is rare, and looking for it with every search would cost every search).
runtime::Status suggest_for_why_not(const CatalogSource& searched, const std::string& dir, WhyNot& w);

// The line a looked-up model's kind puts above its lists (a DC/DC model of INPUT 0 with an
// INPUT_RANGE: what its lists search); empty for none.
std::string list_heading(const Criteria& c, CatalogSource& source);

}  // namespace kx::search

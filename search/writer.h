// The writers of the search's answers, one per format behind one interface: table
// (write_table.cpp), CSV (write_csv.cpp) and JSON (write_json.cpp). The format is chosen
// once (make_writer); write_listing, write_not_found, write_compare and write_models
// (output.h, patterns.h) gather what is written and hand it to the writer.
//
// A listing is written as begin, then list for each list the document has (the exact and
// the alternate list, the near misses when asked), then end. A writer that finds its output
// failing (a full disk) writes nothing more of the listing: the caller finds out from the
// stream.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.h"
#include "search/catalog_source.h"
#include "search/query.h"
#include "search/request.h"

namespace kx::search {

class CatalogRows;  // kind_rows.h

// What one listing is written from.
struct ListOutput {
  const Request& request;
  const Criteria& criteria;
  const Listing& listing;
  const WhyNot* why_not = nullptr;  // --why-not: after the lists (table), in the document
                                    // (json), on the error stream (csv, err); its
                                    // suggestions on the error stream (all three)
};

// A number not in the catalog: per catalog tried, the numbers of its not-found list.
struct NotFound {
  app::CatalogKind kind;
  std::vector<std::string> models;
};

// compare: the models' fields by the kind's columns, and the columns whose fields differ.
struct Comparison {
  CatalogSource& source;
  const std::vector<app::Column>& columns;
  const std::vector<int64_t>& entries;
  const std::vector<std::vector<std::string>>& records;  // per model, per column
  const std::vector<bool>& differs;                      // per column
};

// models: a matching model, its catalog and entry, and its memo (read for CSV and JSON).
struct ModelMatch {
  CatalogSource* source;
  int64_t entry;
  std::string_view memo;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Whether the writer writes each model's memo (COMMENTS: CSV and JSON do): the memos of
  // the rows are read before it is given them.
  virtual bool writes_memos() const = 0;
  // A line about the search above a listing (the heading a looked-up model's kind puts
  // there): over the table; where a document has no place for it, on the error stream.
  virtual void heading(const std::string& line) = 0;
  // A listing over rows (kind_rows.h), which give the models' records and memos (the
  // memos of the rows written, for CSV and JSON).
  virtual void begin(const CatalogRows& rows, const ListOutput& what) = 0;
  // which: 0 the exact list, 1 the alternate list, 2 the near misses.
  virtual void list(int which) = 0;
  virtual void end() = 0;
  // The number typed (as typed), the numbers that look like it, the not-found lists.
  virtual void not_found(const Request& r, const std::string& typed, const std::vector<NotFound>& lists,
                         const std::vector<std::string>& suggestions) = 0;
  virtual void compare(const Comparison& c) = 0;
  // The matches of r.pattern, in order (none: the pattern matched nothing).
  virtual void models(const Request& r, const std::vector<ModelMatch>& found) = 0;
};

// The writer of a format, writing results to out and messages ("kxfind: ...") to err.
std::unique_ptr<Writer> make_writer(Format format, std::ostream& out, std::ostream& err);
// Whether the format's writer writes the memos (Writer::writes_memos).
bool writes_memos(Format format);
std::unique_ptr<Writer> make_table_writer(std::ostream& out, std::ostream& err);
std::unique_ptr<Writer> make_csv_writer(std::ostream& out, std::ostream& err);
std::unique_ptr<Writer> make_json_writer(std::ostream& out, std::ostream& err);

}  // namespace kx::search

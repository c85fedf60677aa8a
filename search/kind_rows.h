// The search's work on one catalog kind, as templates over the kind's descriptors: a kind's
// table given as a view (KindTable: its entries in the table's order, the letter and
// collating tables, how a memo is found), and what the writers read of the models a listing
// is over (CatalogRows), made for a kind by KindRows. A loaded or scanned catalog
// (CatalogSource) goes through these same templates, reached through app::with_kind; a kind
// that is not in the registry (one a test makes) can be given an in-memory table of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.h"
#include "app/formats.h"
#include "platform/cp437.h"
#include "runtime/text.h"
#include "search/all_outputs.h"
#include "search/catalog_source.h"
#include "search/query.h"
#include "search/search_kind.h"
#include "search/table.h"
#include "search/writer.h"
#include "search/writer_parts.h"

namespace kx::search {

// A table of one kind as the lists are gathered over it: entry n (from 1) is entries[n - 1],
// in the table's order (ascending model number, equal numbers in record order); memo, when
// given, is entry n's memo (COMMENTS).
template <class Kind>
struct KindTable {
  std::span<const typename Kind::Entry> entries;
  const runtime::TextTables* tables = &runtime::default_tables();
  std::function<std::string_view(int64_t entry)> memo = {};
};

// What a writer reads of the models of one listing: by entry number (from 1), each model's
// record image and memo, and what the kind gives of a row.
class CatalogRows {
 public:
  virtual ~CatalogRows() = default;
  // The kind's name ("ac") and its columns (the dump's).
  virtual const char* word() const = 0;
  virtual const std::vector<app::Column>& columns() const = 0;
  virtual std::span<const uint8_t> image(int64_t entry) const = 0;
  // Its memo (empty when not read); fetch_memo has the cache fetch where it lies.
  virtual std::string_view memo(int64_t entry) const = 0;
  virtual void fetch_memo(int64_t entry) const = 0;
  // The parts n rows are written in, on threads of their own (1: on the calling thread).
  virtual size_t parts_for_rows(size_t n) const = 0;
  virtual std::string outputs_text(std::span<const uint8_t> image) const = 0;
  virtual nlohmann::ordered_json outputs_json(std::span<const uint8_t> image) const = 0;
  // The kind's criterion in the JSON query.
  virtual void criterion_json(nlohmann::ordered_json& q) const = 0;
  // List which (0 exact, 1 alternate, 2 near misses) of the listing as a text table.
  virtual void table_list(std::ostream& out, const ListOutput& w, int which) const = 0;
};

namespace rows_detail {

using kind_text::or_plain;
using kind_text::utf8;
using kind_text::utf8_char;

// The output cells of one row: the serving output's rating and unit.
template <class Kind>
void output_cells(const typename Kind::Record& r, std::span<const uint8_t> image, const Row& row, int count,
                  std::vector<TableCell>& cells) {
  const std::string unit(reinterpret_cast<const char*>(image.data()) + Kind::kShape.rating_unit, 2);
  for (int k = 0; k < count; ++k) {
    const int j = row.served_by[static_cast<size_t>(k)];
    if (j == 0) {
      cells.push_back({""});
      continue;
    }
    const app::Output o = r.output(j);
    cells.push_back({utf8(runtime::number_to_text(static_cast<double>(o.rating_hundredths) / 100.0) +
                          runtime::trim_right(unit))});
  }
}

}  // namespace rows_detail

// One list as a text table: its heading line ("Exact match list: 3 models"), the column
// heading and one line per model: model number, watts, the kind's cells before the outputs,
// one column per requested output, the alternates' output count, the kind's cells after,
// with --all-outputs every output, for near misses the rule failed.
template <class Kind>
void table_list(std::ostream& out, const CatalogRows& s, const ListOutput& w, int which) {
  using namespace rows_detail;
  using Search = SearchKind<Kind>;
  const std::vector<Row>& rows = writer_parts::list_of(w.listing, which);
  const size_t total = writer_parts::total_of(w.listing, which);
  const char* title = which == 0 ? "Exact match list" : which == 1 ? "Alternate list" : "Near misses";
  out << title << ": " << total << (total == 1 ? " model" : " models");
  if (rows.size() < total) out << ", " << rows.size() << " shown";
  out << "\n";
  if (rows.empty()) return;
  const int count = w.criteria.want_count;
  std::vector<std::vector<TableCell>> t;
  std::vector<TableCell> head{{"Model Number", true}, {"Watts"}};
  Search::head_before(head);
  for (const OutArg& o : w.criteria.outs) head.push_back({utf8_char(o.polarity) + std::to_string(o.volts)});
  if (which != 0) head.push_back({"Outs"});
  Search::head_after(head);
  if (w.request.all_outputs) head.push_back({"Outputs", true});
  if (which == 2) head.push_back({"Rule", true});
  t.push_back(head);
  for (const Row& row : rows) {
    std::vector<TableCell> cells;
    const auto image = s.image(row.entry);
    const typename Kind::Record r(image);
    cells.push_back({utf8(runtime::trim_right(r.model())), true});
    cells.push_back({or_plain(app::watts_cell(r.watts()), app::sort_watts(r.watts()))});
    Search::cells_before(r, cells);
    output_cells<Kind>(r, image, row, count, cells);
    if (which != 0) cells.push_back({std::to_string(r.outs())});
    Search::cells_after(r, cells);
    if (w.request.all_outputs) cells.push_back({outputs_text_of<Kind>(image), true});
    if (which == 2) cells.push_back({row.rule, true});
    t.push_back(std::move(cells));
  }
  print_table(out, t);
}

// The rows of a listing of Kind: over a loaded or scanned catalog with the memos read for
// it, or over a table given as a view.
template <class Kind>
class KindRows final : public CatalogRows {
 public:
  using Entry = typename Kind::Entry;
  KindRows(const CatalogSource& source, const typename Kind::Request& request, const MemoTexts& memos)
      : entries_(source.entries<Kind>()), request_(request), source_(&source), memos_(&memos) {}
  KindRows(const KindTable<Kind>& table, const typename Kind::Request& request)
      : entries_(table.entries), request_(request), table_memo_(table.memo) {}

  const char* word() const override { return Kind::kWord; }
  const std::vector<app::Column>& columns() const override { return Kind::columns(); }
  std::span<const uint8_t> image(int64_t entry) const override { return entries_[static_cast<size_t>(entry - 1)].image; }
  std::string_view memo(int64_t entry) const override {
    if (memos_)
      return memos_->indexed() ? memos_->of_entry(entry) : memos_->find(entries_[static_cast<size_t>(entry - 1)].recno);
    return table_memo_ ? table_memo_(entry) : std::string_view();
  }
  void fetch_memo(int64_t entry) const override {
    if (memos_) memos_->fetch_entry(entry);
  }
  size_t parts_for_rows(size_t n) const override { return source_ ? source_->parts_for_rows(n) : 1; }
  std::string outputs_text(std::span<const uint8_t> image) const override { return outputs_text_of<Kind>(image); }
  nlohmann::ordered_json outputs_json(std::span<const uint8_t> image) const override {
    return outputs_json_of<Kind>(image);
  }
  void criterion_json(nlohmann::ordered_json& q) const override { SearchKind<Kind>::criterion_json(q, request_); }
  void table_list(std::ostream& out, const ListOutput& w, int which) const override {
    search::table_list<Kind>(out, *this, w, which);
  }

 private:
  std::span<const Entry> entries_;
  const typename Kind::Request& request_;
  const CatalogSource* source_ = nullptr;
  const MemoTexts* memos_ = nullptr;
  std::function<std::string_view(int64_t)> table_memo_;
};

// Writes a listing over rows (the lists of list_table or list_models) in the request's
// format, results to out and messages to err: as write_listing (output.h) does over a
// catalog, the memos the rows give.
void write_rows(std::ostream& out, std::ostream& err, const CatalogRows& rows, const ListOutput& what);

}  // namespace kx::search

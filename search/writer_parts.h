// What the three writers share: the lists of a listing by number, the memo of a row, a
// field as JSON, the JSON query and why-not, the account of --why-not. Only the writers
// (write_*.cpp, output.cpp) and the rows they write (kind_rows.h) include it.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.h"
#include "search/writer.h"

namespace kx::search::writer_parts {

const std::vector<app::Column>& columns_of(app::CatalogKind kind);
// Display columns of UTF-8 text: one per code point.
size_t width(std::string_view s);
// "exact", "alternate", "near-miss": a list's name in CSV.
std::string list_name(int which);
const std::vector<Row>& list_of(const Listing& l, int which);
// Whether the request asks for the list.
bool wanted(const Request& o, int which);
// The listing's total of a list, before the limit.
size_t total_of(const Listing& l, int which);
std::string_view memo_of(CatalogSource& s, int64_t entry, const MemoTexts& memos);
// A field in the JSON document: numbers as numbers (whole ones as integers), texts as
// texts, a field the record does not show (an output beyond OUTS) as null.
nlohmann::ordered_json field_value(const app::Column& c, std::span<const uint8_t> image, const std::string& text);
// The query of a listing over rows.
nlohmann::ordered_json query_json(const CatalogRows& rows, const ListOutput& w);
// The dump's fields of a listed model by name, then "outputs" (as add_model_fields, output.h).
void add_model_fields(nlohmann::ordered_json& m, const CatalogRows& rows, int64_t entry, std::string_view memo);
nlohmann::ordered_json why_json(const WhyNot& w);

// What the CSV and JSON writers share: documents written with the memos, with no place for
// a heading above a listing (it goes to the error stream), and the listing being written.
class DocumentWriter : public Writer {
 public:
  DocumentWriter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  bool writes_memos() const override { return true; }
  void heading(const std::string& line) override { err_ << "kxfind: " << line << "\n"; }

 protected:
  void take(const CatalogRows& rows, const ListOutput& what) {
    rows_ = &rows;
    what_ = &what;
  }

  std::ostream& out_;
  std::ostream& err_;
  const CatalogRows* rows_ = nullptr;
  const ListOutput* what_ = nullptr;
};

}  // namespace kx::search::writer_parts

// The search's three output forms of a search: the selector's list columns as a text table,
// CSV with the catalog dump's columns, and one JSON document.
//
// table: for each list a heading line ("Exact match list: 3 models"), the column heading
//   and one line per model: model number, watts, one column per requested output with the
//   rating and unit of the model output serving it, then U C V T marks and page (AC/DC)
//   or input, %Eff, Regulated and page (DC/DC); the alternate list adds the model's own
//   output count, --all-outputs a column Outputs with every output, near misses the rule
//   failed. Columns widen to what they hold.
// csv: LIST (exact, alternate or near-miss), POSITION (from 1 in its list), then the
//   columns of `kxcat dump` for the catalog, COMMENTS included; with --all-outputs a column
//   OUTPUTS, with near misses a last column RULE.
// json: {"query": {...}, "exact": [...], "alternate": [...]} (and "near_misses"), each
//   model an object of the dump's fields by name, numbers as numbers, empty fields as
//   null, with "position", "outputs" (every output of the model), "served_by" (per
//   requested output the number of the model output serving it, null for none) and for
//   near misses "rule".
#pragma once

#include <nlohmann/json.hpp>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/request.h"
#include "search/table.h"
#include "search/writer.h"
#include "search/query.h"

namespace kx::search {

// The problem (catalog_failure, refusal.h) when a memo (CSV and JSON carry COMMENTS) cannot be read. Once out
// fails (a full disk), the rest of a long listing is not made; the caller finds out from out.
runtime::Status write_listing(std::ostream& out, std::ostream& err, CatalogSource& source, const ListOutput& what);

// A number not in the catalog: "NUMBER: not in the catalog", the numbers that look like it
// ("did you mean: ...", "suggestions" in JSON; CSV leaves them out) and, per catalog tried,
// the numbers of its not-found list.
void write_not_found(std::ostream& out, const Request& o, const std::string& typed, const std::vector<NotFound>& lists,
                     const std::vector<std::string>& suggestions = {});

// Entry n (from 1) of the source's entries: its record image and its record number.
std::span<const uint8_t> image_of(CatalogSource& source, int64_t entry);
int32_t recno_of(CatalogSource& source, int64_t entry);


// Adds to m the dump's fields of a model by name (numbers as numbers, an output beyond OUTS
// as null), then "outputs": every output of the model. memo: its COMMENTS as read.
void add_model_fields(nlohmann::ordered_json& m, CatalogSource& source, int64_t entry, std::string_view memo);

// A --why-not number not in the catalog: the numbers that look like it, on one line
// ("kxfind: did you mean: ..."), whatever the format; nothing when there are none.
void write_suggestions(std::ostream& err, const WhyNot& w);

// --why-not's account of one model as one line: "MODEL: exact list, position 3" or
// "MODEL: not listed: REASON; REASON".
std::string why_not_line(const WhyNot& w);

// compare: the models' fields side by side, the fields that differ marked.
runtime::Status write_compare(std::ostream& out, CatalogSource& source, const Request& o,
                              const std::vector<int64_t>& entries);

}  // namespace kx::search

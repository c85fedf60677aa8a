/*
 * Turns the results of a search into table, CSV or JSON output through a Writer chosen by format.
 * A listing takes its memos from the caller or, where the format carries them, reads them from the
 * catalog before any list is written; it then wraps the catalog in rows of its kind and drives the
 * writer from begin through the lists to end. A comparison reads its memos first too, then hands
 * the writer complete records with the differing columns marked. Read problems travel as plain
 * text through the inner functions, and the outer ones turn them into a catalog_failure status.
 */
#include "search/output.h"

#include <nlohmann/json.hpp>

#include "search/all_outputs.h"
#include "search/kind_rows.h"
#include "search/refusal.h"
#include "search/search_kind.h"
#include "search/shown_text.h"
#include "search/writer_parts.h"

namespace kx::search {

std::span<const uint8_t> image_of(CatalogSource& s, int64_t entry) { return s.image(entry); }
int32_t recno_of(CatalogSource& s, int64_t entry) { return s.recno(entry); }

namespace writer_parts {

using nlohmann::ordered_json;
using kind_text::utf8_char;

const std::vector<app::Column>& columns_of(app::CatalogKind kind) {
  return app::with_kind(kind, [](auto k) -> const std::vector<app::Column>& { return k.columns(); });
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points: "±5"
// is three bytes long and two wide.
size_t width(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The list numbers are shared by list_of, total_of, wanted and the writers' list calls: 0 exact, 1
// alternate, anything else near misses. They have to change together.
std::string list_name(int which) { return which == 0 ? "exact" : which == 1 ? "alternate" : "near-miss"; }

const std::vector<Row>& list_of(const Listing& l, int which) {
  return which == 0 ? l.exact : which == 1 ? l.alternate : l.near_misses;
}

size_t total_of(const Listing& l, int which) {
  return which == 0 ? l.exact_total : which == 1 ? l.alternate_total : l.near_total;
}

// Near misses follow their own flag, whatever the list choice. The other two are tested by
// exclusion, so kBoth passes both tests.
bool wanted(const Request& o, int which) {
  if (which == 2) return o.near_misses;
  if (which == 0) return o.list != ListChoice::kAlternate;
  return o.list != ListChoice::kExact;
}

std::string_view memo_of(CatalogSource& s, int64_t entry, const MemoTexts& memos) {
  return memos.indexed() ? memos.of_entry(entry) : memos.find(recno_of(s, entry));
}

// The order of the tests matters: a column not shown for this record is null even if it could be
// read as a number. A number goes out as an integer unless its column is a decimal with fraction
// digits, so JSON gets 12 and not 12.0; what has no number stays text.
ordered_json field_value(const app::Column& c, std::span<const uint8_t> image, const std::string& text) {
  if (!c.shown(image)) return nullptr;
  if (const std::optional<double> n = c.number(image)) {
    if (c.kind != app::ColumnKind::kDecimal || c.digits.fraction == 0) return static_cast<int64_t>(*n);
    return *n;
  }
  return text;
}

ordered_json query_json(const CatalogRows& rows, const ListOutput& w) {
  const Request& o = w.request;
  ordered_json q;
  q["catalog"] = rows.word();
  if (o.search == Search::kModel) q["model"] = o.model;
  rows.criterion_json(q);
  ordered_json outs = ordered_json::array();
  for (const OutArg& a : w.criteria.outs) {
    ordered_json j;
    j["polarity"] = utf8_char(a.polarity);
    j["volts"] = a.volts;
    // Least currents are held in units of 10 µA, 100000 to the ampere: 50000 is written as 0.5.
    // This shows the current after any headroom was added.
    if (a.min_current) j["least_amperes"] = static_cast<double>(*a.min_current) / 100000.0;
    outs.push_back(j);
  }
  q["outputs"] = outs;
  q["list"] = o.list == ListChoice::kExact ? "exact" : o.list == ListChoice::kAlternate ? "alternate" : "both";
  // The limit is written as null when none was given, while near_total, filters, headroom and sort
  // are left out altogether when they do not apply.
  q["limit"] = o.limit ? ordered_json(*o.limit) : ordered_json(nullptr);
  q["exact_total"] = w.listing.exact_total;
  q["alternate_total"] = w.listing.alternate_total;
  if (o.near_misses) q["near_total"] = w.listing.near_total;
  // What refines the search, when given.
  const Filters& f = o.filters;
  if (f.any()) {
    ordered_json j;
    // Both places of the range are kept, so a reader can tell the sides apart: a minimum of 50
    // alone gives [50, null].
    if (f.watts()) j["watts"] = {f.watts_min ? ordered_json(*f.watts_min) : ordered_json(nullptr),
                                 f.watts_max ? ordered_json(*f.watts_max) : ordered_json(nullptr)};
    if (!f.approvals.empty()) j["approvals"] = f.approvals;
    // The dimensions are held in hundredths of an inch: 1250 becomes 12.5.
    if (f.max_size) j["max_size"] = {(*f.max_size)[0] / 100.0, (*f.max_size)[1] / 100.0, (*f.max_size)[2] / 100.0};
    if (f.min_efficiency) j["min_efficiency"] = *f.min_efficiency;
    if (f.regulated) j["regulated"] = true;
    q["filters"] = j;
  }
  if (o.headroom) q["headroom"] = *o.headroom;
  if (o.sort != SortKey::kWatts) {
    // Indexed by the number of the sort key, so the names must stay in the order of SortKey, and a
    // new key needs its name here.
    const char* names[] = {"watts", "model", "current", "efficiency", "size"};
    q["sort"] = names[static_cast<size_t>(o.sort)];
  }
  return q;
}

// The variant for callers that hold CatalogRows and not a source. ordered_json keeps the order of
// insertion, so the fields come out in column order with the outputs last.
void add_model_fields(ordered_json& m, const CatalogRows& rows, int64_t entry, std::string_view memo) {
  const auto image = rows.image(entry);
  for (const app::Column& c : rows.columns()) m[c.name] = field_value(c, image, c.text(image, memo));
  m["outputs"] = rows.outputs_json(image);
}

// A reader tells the cases apart by in_catalog. Suggestions go with a number that was not found,
// even as an empty array; "listed" appears when the model is in one of the lists.
ordered_json why_json(const WhyNot& w) {
  ordered_json j;
  j["model"] = w.model;
  j["in_catalog"] = w.found;
  if (!w.listed.empty()) j["listed"] = w.listed;
  j["reasons"] = w.reasons;
  if (!w.found) j["suggestions"] = w.suggestions;
  return j;
}

}  // namespace writer_parts

using namespace writer_parts;

namespace {

using Memos = MemoTexts;

// The memos of every row to be written, read in one pass in record order.
bool read_memos(CatalogSource& s, const std::vector<const std::vector<Row>*>& lists, Memos& memos,
                std::string& problem) {
  std::vector<int32_t> recnos;
  std::vector<uint32_t> links;
  // A sorted source gets the record numbers in list order and an empty set of links. In the other
  // branch record numbers and links are filled side by side, so that index i of both means the
  // same entry.
  if (s.sorted()) {
    for (const auto* l : lists)
      for (const Row& r : *l) recnos.push_back(recno_of(s, r.entry));
  } else {
    // The kept entries, few and mostly in record order: the listed ones marked, then taken
    // in entry order.
    std::vector<uint8_t> listed(static_cast<size_t>(s.count()), 0);
    // Entries count from 1, hence the mark of entry e at e - 1. A model in two lists is marked
    // once and read once, so n is an upper bound for the reserve.
    size_t n = 0;
    for (const auto* l : lists) {
      n += l->size();
      for (const Row& r : *l) listed[static_cast<size_t>(r.entry - 1)] = 1;
    }
    recnos.reserve(n);
    links.reserve(n);
    for (size_t e = 0; e < listed.size(); ++e) {
      if (!listed[e]) continue;
      recnos.push_back(recno_of(s, static_cast<int64_t>(e) + 1));
      links.push_back(s.memo_link(static_cast<int64_t>(e) + 1));
    }
  }
  if (failed(s.read_memos(std::move(recnos), memos, std::move(links)), problem)) return false;
  // Done only after a successful read. memo_of asks the set whether it is indexed and looks up by
  // entry if so, otherwise by record number.
  s.index_memos(memos);
  return true;
}

// The texts stand in column order, which write_compare_in_words relies on when it compares two
// records index by index.
std::vector<std::string> record_fields(CatalogSource& s, int64_t entry, const Memos& memos) {
  const std::string_view memo = memo_of(s, entry, memos);
  const std::vector<app::Column>& columns = columns_of(s.kind());
  std::vector<std::string> fields;
  fields.reserve(columns.size());
  for (const app::Column& c : columns) fields.push_back(c.text(image_of(s, entry), memo));
  return fields;
}

}  // namespace

void add_model_fields(ordered_json& m, CatalogSource& s, int64_t entry, std::string_view memo) {
  const std::vector<app::Column>& cols = columns_of(s.kind());
  const auto image = image_of(s, entry);
  for (const app::Column& c : cols) m[c.name] = field_value(c, image, c.text(image, memo));
  m["outputs"] = outputs_json(s.kind(), image);
}

void write_suggestions(std::ostream& err, const WhyNot& w) {
  if (w.found || w.suggestions.empty()) return;
  err << "kxfind: did you mean: ";
  for (size_t i = 0; i < w.suggestions.size(); ++i) err << (i ? ", " : "") << w.suggestions[i];
  err << "\n";
}

// The cases are tested in order: not found, listed, then the reasons joined by semicolons, so
// reasons A and B give "MODEL: not listed: A; B".
std::string why_not_line(const WhyNot& w) {
  if (!w.found) return search::shown_text(w.model) + ": not in the catalog";
  if (!w.listed.empty()) return w.model + ": " + w.listed;
  std::string s = w.model + ": not listed: ";
  for (size_t i = 0; i < w.reasons.size(); ++i) s += (i ? "; " : "") + w.reasons[i];
  return s;
}

// begin, the exact and the alternate list, then the near misses when asked, end.
static void write_listing_to(Writer& writer, const CatalogRows& rows, const ListOutput& w) {
  writer.begin(rows, w);
  // Lists 0 and 1 are announced to the writer whatever the list choice says; only the near misses
  // are held back here.
  for (int which = 0; which < 3; ++which)
    if (which < 2 || w.request.near_misses) writer.list(which);
  writer.end();
}

static bool write_listing_in_words(std::ostream& out, std::ostream& err, CatalogSource& s, const ListOutput& w, std::string& problem) {
  const Request& o = w.request;
  Memos read;
  // The memos that came with the listing are used if there are any; otherwise this refers to read,
  // which stays empty unless the format needs it.
  const Memos& memos = w.listing.memos ? *w.listing.memos : read;
  if (w.listing.memos && !w.listing.memo_problem.empty()) {
    problem = w.listing.memo_problem;
    return false;
  }
  const std::unique_ptr<Writer> writer = make_writer(o.format, out, err);
  // Memos cost a pass over the catalog, so they are read only for a format that writes them and
  // only for the wanted lists. This comes before begin, so a failed read is reported before the
  // listing is started.
  if (writer->writes_memos() && !w.listing.memos) {
    std::vector<const std::vector<Row>*> lists;
    for (int which = 0; which < 3; ++which)
      if (wanted(o, which)) lists.push_back(&list_of(w.listing, which));
    if (!read_memos(s, lists, read, problem)) return false;
  }
  // Turns the run-time kind into a type. The KindRows object is a temporary that lives until
  // write_listing_to returns, so a writer may refer to it between begin and end but no longer.
  app::with_kind(s.kind(), [&](auto k) {
    using Kind = decltype(k);
    write_listing_to(*writer, KindRows<Kind>(s, w.criteria.request<Kind>(), memos), w);
  });
  return true;
}

// The rows bring their own data, so nothing is read from a catalog here and there is no status to
// return.
void write_rows(std::ostream& out, std::ostream& err, const CatalogRows& rows, const ListOutput& what) {
  write_listing_to(*make_writer(what.request.format, out, err), rows, what);
}

void write_not_found(std::ostream& out, const Request& o, const std::string& typed, const std::vector<NotFound>& lists,
                     const std::vector<std::string>& suggestions) {
  // Messages go nowhere: a not-found page has none.
  std::ostream none(nullptr);
  make_writer(o.format, out, none)->not_found(o, typed, lists, suggestions);
}

static bool write_compare_in_words(std::ostream& out, CatalogSource& s, const Request& o, const std::vector<int64_t>& entries,
                   std::string& problem) {
  const std::vector<app::Column>& cols = columns_of(s.kind());
  std::vector<Row> rows;
  // The entries are wrapped as rows without further data because read_memos takes lists of rows.
  for (int64_t e : entries) rows.push_back({e, {}, {}});
  Memos memos;
  if (!read_memos(s, {&rows}, memos, problem)) return false;
  std::vector<std::vector<std::string>> records;
  for (int64_t e : entries) records.push_back(record_fields(s, e, memos));
  // Comparing with the first record is enough: if all equal it, they equal one another. Texts "5",
  // "5", "12" mark the column at the third record. Without entries the inner loop does not run, so
  // records[0] is not touched.
  std::vector<bool> differs(cols.size(), false);
  for (size_t c = 0; c < cols.size(); ++c)
    for (const auto& r : records) differs[c] = differs[c] || r[c] != records[0][c];
  std::ostream none(nullptr);
  make_writer(o.format, out, none)->compare({s, cols, entries, records, differs});
  return true;
}

// Makes a writer just to ask it, so the answer is kept in one place, the writer itself. A stream
// without a buffer drops whatever is written to it.
bool writes_memos(Format format) {
  std::ostream none(nullptr);
  return make_writer(format, none, none)->writes_memos();
}

std::unique_ptr<Writer> make_writer(Format format, std::ostream& out, std::ostream& err) {
  switch (format) {
    case Format::kTable:
      return make_table_writer(out, err);
    case Format::kCsv:
      return make_csv_writer(out, err);
    case Format::kJson:
      return make_json_writer(out, err);
  }
  // Reached only by a Format value that has no case above.
  return make_table_writer(out, err);
}

runtime::Status write_listing(std::ostream& out, std::ostream& err, CatalogSource& s, const ListOutput& w) {
  std::string problem;
  if (!write_listing_in_words(out, err, s, w, problem)) return catalog_failure(std::move(problem));
  return {};
}

runtime::Status write_compare(std::ostream& out, CatalogSource& s, const Request& o, const std::vector<int64_t>& entries) {
  std::string problem;
  if (!write_compare_in_words(out, s, o, entries, problem)) return catalog_failure(std::move(problem));
  return {};
}

}  // namespace kx::search

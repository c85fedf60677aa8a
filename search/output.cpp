#include "search/output.h"

#include <nlohmann/json.hpp>

#include "app/formats.h"
#include "platform/cp437.h"
#include "runtime/text.h"
#include "search/csv.h"
#include "search/record_csv.h"
#include "search/shown_text.h"
#include "search/all_outputs.h"

namespace kx::search {

std::span<const uint8_t> image_of(CatalogSource& s, int64_t entry) { return s.image(entry); }
int32_t recno_of(CatalogSource& s, int64_t entry) { return s.recno(entry); }

namespace {

using nlohmann::ordered_json;

const std::vector<app::Column>& columns_of(app::CatalogKind kind) {
  return app::with_kind(kind, [](auto k) -> const std::vector<app::Column>& { return k.columns(); });
}


// Display columns of UTF-8 text: one per code point.
size_t width(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string utf8(std::string_view cp437) { return platform::cp437_to_utf8(cp437); }
// One byte of a record (a polarity, a technology letter), code page 437, as UTF-8.
std::string utf8_char(char cp437) { return platform::cp437_to_utf8(std::string_view(&cp437, 1)); }

// A formatted cell, or the plain value when the selector's format would fill the cell
// with asterisks: nothing the catalog holds is cut.
std::string or_plain(const std::string& cell, int64_t value) {
  return cell.find('*') == std::string::npos ? cell : std::to_string(value);
}

std::string list_name(int which) { return which == 0 ? "exact" : which == 1 ? "alternate" : "near-miss"; }

const std::vector<Row>& list_of(const Listing& l, int which) {
  return which == 0 ? l.exact : which == 1 ? l.alternate : l.near_misses;
}

bool wanted(const Options& o, int which) {
  if (which == 2) return o.near_misses;
  if (which == 0) return o.list != ListChoice::kAlternate;
  return o.list != ListChoice::kExact;
}

// ---- table ----



// The output cells of one row: the serving output's rating and unit.
template <class Record>
void output_cells(const Record& r, const Row& row, int count, std::vector<TableCell>& cells) {
  for (int k = 0; k < count; ++k) {
    const int j = row.served_by[static_cast<size_t>(k)];
    if (j == 0) {
      cells.push_back({""});
      continue;
    }
    const app::Output o = r.output(j);
    cells.push_back({utf8(runtime::number_to_text(static_cast<double>(o.rating_hundredths) / 100.0) +
                          runtime::trim_right(r.rating_unit()))});
  }
}

void table_list(std::ostream& out, CatalogSource& s, const ListOutput& w, int which) {
  const std::vector<Row>& rows = list_of(w.listing, which);
  const size_t total = which == 0   ? w.listing.exact_total
                       : which == 1 ? w.listing.alternate_total
                                    : w.listing.near_total;
  const char* title = which == 0 ? "Exact match list" : which == 1 ? "Alternate list" : "Near misses";
  out << title << ": " << total << (total == 1 ? " model" : " models");
  if (rows.size() < total) out << ", " << rows.size() << " shown";
  out << "\n";
  if (rows.empty()) return;
  const int count = w.criteria.want_count;
  std::vector<std::vector<TableCell>> t;
  std::vector<TableCell> head{{"Model Number", true}, {"Watts"}};
  if (!s.ac()) head.push_back({"Input", true});
  for (const OutArg& o : w.criteria.outs) head.push_back({utf8_char(o.polarity) + std::to_string(o.volts)});
  if (which != 0) head.push_back({"Outs"});
  if (s.ac()) {
    head.push_back({"U C V T", true});
  } else {
    head.push_back({"%Eff"});
    head.push_back({"Regulated", true});
  }
  head.push_back({"Page"});
  if (w.options.all_outputs) head.push_back({"Outputs", true});
  if (which == 2) head.push_back({"Rule", true});
  t.push_back(head);
  for (const Row& row : rows) {
    std::vector<TableCell> cells;
    const auto image = image_of(s, row.entry);
    if (s.ac()) {
      const app::AcRecord r(image);
      cells.push_back({utf8(runtime::trim_right(r.model())), true});
      cells.push_back({or_plain(app::watts_cell(r.watts()), app::sort_watts(r.watts()))});
      output_cells(r, row, count, cells);
      if (which != 0) cells.push_back({std::to_string(r.outs())});
      cells.push_back({utf8(app::mark_cell(r.mark_u()) + " " + app::mark_cell(r.mark_c()) + " " +
                            app::mark_cell(r.mark_v()) + " " + app::mark_cell(r.mark_t())),
                       true});
      cells.push_back({r.page() == 0 ? "NEW" : or_plain(app::page_cell(r.page()), r.page())});
    } else {
      const app::DcRecord r(image);
      cells.push_back({utf8(runtime::trim_right(r.model())), true});
      cells.push_back({or_plain(app::watts_cell(r.watts()), app::sort_watts(r.watts()))});
      cells.push_back({utf8(app::dc_input_cell(r.input_range(), r.input())), true});
      output_cells(r, row, count, cells);
      if (which != 0) cells.push_back({std::to_string(r.outs())});
      cells.push_back({or_plain(app::efficiency_cell(r.efficiency()), r.efficiency())});
      cells.push_back({runtime::trim_right(app::regulated_cell(r.regulated())), true});
      cells.push_back({r.page() == 0 ? "NEW" : or_plain(app::page_cell(r.page()), r.page())});
    }
    if (w.options.all_outputs) cells.push_back({outputs_text(s.kind(), image), true});
    if (which == 2) cells.push_back({row.rule, true});
    t.push_back(std::move(cells));
  }
  print_table(out, t);
}

// ---- csv and json: the dump's columns ----

using Memos = MemoTexts;

// The rows of CSV one thread writes at a time when many rows are written on several.
constexpr size_t kRowsPerThread = 4096;

// The memos of every row to be written, read in one pass in record order.
bool read_memos(CatalogSource& s, const std::vector<const std::vector<Row>*>& lists, Memos& memos,
                std::string& problem) {
  std::vector<int32_t> recnos;
  std::vector<uint32_t> links;
  if (s.sorted()) {
    for (const auto* l : lists)
      for (const Row& r : *l) recnos.push_back(recno_of(s, r.entry));
  } else {
    // The kept entries, few and mostly in record order: the listed ones marked, then taken
    // in entry order.
    std::vector<uint8_t> listed(static_cast<size_t>(s.count()), 0);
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
  s.index_memos(memos);
  return true;
}

std::string_view memo_of(CatalogSource& s, int64_t entry, const Memos& memos) {
  return memos.indexed() ? memos.of_entry(entry) : memos.find(recno_of(s, entry));
}

std::vector<std::string> record_fields(CatalogSource& s, int64_t entry, const Memos& memos) {
  const std::string_view memo = memo_of(s, entry, memos);
  const std::vector<app::Column>& columns = columns_of(s.kind());
  std::vector<std::string> fields;
  fields.reserve(columns.size());
  for (const app::Column& c : columns) fields.push_back(c.text(image_of(s, entry), memo));
  return fields;
}

// A field in the JSON document: numbers as numbers (whole ones as integers), texts as
// texts, a field the record does not show (an output beyond OUTS) as null.
ordered_json field_value(const app::Column& c, std::span<const uint8_t> image, const std::string& text) {
  if (!c.shown(image)) return nullptr;
  if (const std::optional<double> n = c.number(image)) {
    if (c.kind != app::ColumnKind::kDecimal || c.digits.fraction == 0) return static_cast<int64_t>(*n);
    return *n;
  }
  return text;
}

}  // namespace

void print_table(std::ostream& out, const std::vector<std::vector<TableCell>>& rows) {
  std::vector<size_t> w;
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i) {
      if (w.size() <= i) w.resize(i + 1, 0);
      w[i] = std::max(w[i], width(r[i].text));
    }
  for (const auto& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) line += "  ";
      const std::string fill(w[i] - width(r[i].text), ' ');
      line += r[i].left ? r[i].text + fill : fill + r[i].text;
    }
    out << runtime::trim_right(line) << "\n";
    // An output that cannot be written takes nothing more: the rest is not made.
    if (!out) return;
  }
}

void add_model_fields(ordered_json& m, CatalogSource& s, int64_t entry, std::string_view memo) {
  const std::vector<app::Column>& cols = columns_of(s.kind());
  const auto image = image_of(s, entry);
  for (const app::Column& c : cols) m[c.name] = field_value(c, image, c.text(image, memo));
  m["outputs"] = outputs_json(s.kind(), image);
}

namespace {

ordered_json query_json(const ListOutput& w) {
  const Options& o = w.options;
  ordered_json q;
  q["catalog"] = w.criteria.ac() ? "ac" : "dc";
  if (o.command == Command::kModel) q["model"] = o.model;
  if (w.criteria.ac())
    q["tech"] = utf8_char(w.criteria.request<app::AcKind>().tech);
  else
    q["input"] = static_cast<double>(w.criteria.request<app::DcKind>().input_tenths) / 10.0;
  ordered_json outs = ordered_json::array();
  for (const OutArg& a : w.criteria.outs) {
    ordered_json j;
    j["polarity"] = utf8_char(a.polarity);
    j["volts"] = a.volts;
    if (a.min_current) j["least_amperes"] = static_cast<double>(*a.min_current) / 100000.0;
    outs.push_back(j);
  }
  q["outputs"] = outs;
  q["list"] = o.list == ListChoice::kExact ? "exact" : o.list == ListChoice::kAlternate ? "alternate" : "both";
  q["limit"] = o.limit ? ordered_json(*o.limit) : ordered_json(nullptr);
  q["exact_total"] = w.listing.exact_total;
  q["alternate_total"] = w.listing.alternate_total;
  if (o.near_misses) q["near_total"] = w.listing.near_total;
  // What refines the search, when given.
  const Filters& f = o.filters;
  if (f.any()) {
    ordered_json j;
    if (f.watts()) j["watts"] = {f.watts_min ? ordered_json(*f.watts_min) : ordered_json(nullptr),
                                 f.watts_max ? ordered_json(*f.watts_max) : ordered_json(nullptr)};
    if (!f.approvals.empty()) j["approvals"] = f.approvals;
    if (f.max_size) j["max_size"] = {(*f.max_size)[0] / 100.0, (*f.max_size)[1] / 100.0, (*f.max_size)[2] / 100.0};
    if (f.min_efficiency) j["min_efficiency"] = *f.min_efficiency;
    if (f.regulated) j["regulated"] = true;
    q["filters"] = j;
  }
  if (o.headroom) q["headroom"] = *o.headroom;
  if (o.sort != SortKey::kWatts) {
    const char* names[] = {"watts", "model", "current", "efficiency", "size"};
    q["sort"] = names[static_cast<size_t>(o.sort)];
  }
  return q;
}

ordered_json why_json(const WhyNot& w) {
  ordered_json j;
  j["model"] = w.model;
  j["in_catalog"] = w.found;
  if (!w.listed.empty()) j["listed"] = w.listed;
  j["reasons"] = w.reasons;
  if (!w.found) j["suggestions"] = w.suggestions;
  return j;
}

}  // namespace

void write_suggestions(std::ostream& err, const WhyNot& w) {
  if (w.found || w.suggestions.empty()) return;
  err << "kxfind: did you mean: ";
  for (size_t i = 0; i < w.suggestions.size(); ++i) err << (i ? ", " : "") << w.suggestions[i];
  err << "\n";
}

std::string why_not_line(const WhyNot& w) {
  if (!w.found) return search::shown_text(w.model) + ": not in the catalog";
  if (!w.listed.empty()) return w.model + ": " + w.listed;
  std::string s = w.model + ": not listed: ";
  for (size_t i = 0; i < w.reasons.size(); ++i) s += (i ? "; " : "") + w.reasons[i];
  return s;
}

bool write_listing(std::ostream& out, std::ostream& err, CatalogSource& s, const ListOutput& w, std::string& problem) {
  const Options& o = w.options;
  const std::vector<app::Column>& cols = columns_of(s.kind());
  Memos read;
  const Memos& memos = w.listing.memos ? *w.listing.memos : read;
  if (w.listing.memos && !w.listing.memo_problem.empty()) {
    problem = w.listing.memo_problem;
    return false;
  }
  if (o.format != Format::kTable && !w.listing.memos) {
    std::vector<const std::vector<Row>*> lists;
    for (int which = 0; which < 3; ++which)
      if (wanted(o, which)) lists.push_back(&list_of(w.listing, which));
    if (!read_memos(s, lists, read, problem)) return false;
  }
  switch (o.format) {
    case Format::kTable: {
      bool first = true;
      for (int which = 0; which < 3; ++which) {
        if (!wanted(o, which)) continue;
        if (!first) out << "\n";
        first = false;
        table_list(out, s, w, which);
      }
      if (w.why_not) {
        out << "\n" << why_not_line(*w.why_not) << "\n";
        write_suggestions(err, *w.why_not);
      }
      return true;
    }
    case Format::kCsv: {
      std::string text;
      std::vector<std::string> head{"LIST", "POSITION"};
      for (const std::string& h : search::csv_header(cols)) head.push_back(h);
      if (o.all_outputs) head.push_back("OUTPUTS");
      if (o.near_misses) head.push_back("RULE");
      search::append_csv_record(text, head);
      auto append_row = [&](std::string& to, const std::string& list, const std::vector<Row>& rows, size_t i) {
        const auto image = image_of(s, rows[i].entry);
        const std::string_view memo = memo_of(s, rows[i].entry, memos);
        to += list;
        to += ',';
        to += std::to_string(i + 1);
        to += ',';
        search::append_csv_fields(to, cols, image, memo);
        if (o.all_outputs) {
          to += ',';
          search::append_csv_field(to, outputs_text(s.kind(), image));
        }
        if (o.near_misses) {
          to += ',';
          search::append_csv_field(to, rows[i].rule);
        }
        to += '\n';
      };
      // The rows of the lists written, one after another: row g of them all is row
      // g - first of list k, for the last k whose first <= g.
      struct Span {
        const std::vector<Row>* rows;
        std::string list;
        size_t first;
      };
      std::vector<Span> spans;
      size_t total = 0;
      for (int which = 0; which < 3; ++which) {
        if (!wanted(o, which)) continue;
        spans.push_back({&list_of(w.listing, which), list_name(which), total});
        total += spans.back().rows->size();
      }
      // The records and memos of the rows lie all over memory: those of the row a few
      // ahead are fetched into the cache while a row is written.
      constexpr size_t kAhead = 8;
      auto fetch_ahead = [&](size_t g, size_t& k) {
        while (g - spans[k].first >= spans[k].rows->size()) ++k;
        const int64_t entry = (*spans[k].rows)[g - spans[k].first].entry;
        const auto image = image_of(s, entry);
        for (size_t at = 0; at < image.size(); at += 64) __builtin_prefetch(image.data() + at);
        const std::string_view memo = memo_of(s, entry, memos);
        for (size_t at = 0; at < memo.size(); at += 64) __builtin_prefetch(memo.data() + at);
        // Where the memo of the row twice as far ahead lies is itself fetched now.
        size_t k2 = k;
        const size_t g2 = g + kAhead;
        while (k2 < spans.size() && g2 - spans[k2].first >= spans[k2].rows->size()) ++k2;
        if (k2 < spans.size()) memos.fetch_entry((*spans[k2].rows)[g2 - spans[k2].first].entry);
      };
      auto append_rows = [&](std::string& to, size_t from, size_t end) {
        size_t k = 0;
        while (k + 1 < spans.size() && spans[k + 1].first <= from) ++k;
        size_t ahead_k = k;
        for (size_t g = from; g < std::min(end, from + kAhead); ++g) fetch_ahead(g, ahead_k);
        for (size_t g = from; g < end; ++g) {
          if (g + kAhead < end) fetch_ahead(g + kAhead, ahead_k);
          while (g - spans[k].first >= spans[k].rows->size()) ++k;
          append_row(to, spans[k].list, *spans[k].rows, g - spans[k].first);
        }
      };
      const size_t parts = s.parts_for_rows(total);
      if (parts > 1) {
        // Many rows: a batch at a time, each thread writing a consecutive run of the
        // batch's rows into a text of its own, the texts then written in order.
        const size_t batch = parts * kRowsPerThread;
        std::vector<std::string> texts(parts);
        out << text;
        text.clear();
        for (size_t at = 0; at < total; at += batch) {
          const size_t n = std::min(batch, total - at);
          run_parts(parts, [&](size_t p) {
            // Written into a string of the thread's own: strings side by side in one
            // vector would share cache lines between the threads.
            std::string t = std::move(texts[p]);
            t.clear();
            append_rows(t, at + n * p / parts, at + n * (p + 1) / parts);
            texts[p] = std::move(t);
          });
          for (const std::string& t : texts) out << t;
          // A full disk stops the listing here rather than after every row is made.
          if (!out) return true;
        }
      } else {
        for (size_t at = 0; at < total; at += 4096) {
          append_rows(text, at, std::min(total, at + 4096));
          if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
            if (!out) return true;
          }
        }
      }
      out << text;
      if (w.why_not) {
        err << "kxfind: " << why_not_line(*w.why_not) << "\n";
        write_suggestions(err, *w.why_not);
      }
      return true;
    }
    case Format::kJson: {
      // Written as it goes, one model object a line, so that a list of a million models
      // is never one document in memory.
      std::string text = "{\n  \"query\": " + query_json(w).dump();
      const char* keys[] = {"exact", "alternate", "near_misses"};
      for (int which = 0; which < 3; ++which) {
        if (which == 2 && !o.near_misses) continue;
        text += std::string(",\n  \"") + keys[which] + "\": [";
        const std::vector<Row>& rows = list_of(w.listing, which);
        const size_t n = wanted(o, which) ? rows.size() : 0;
        for (size_t i = 0; i < n; ++i) {
          ordered_json m;
          m["position"] = i + 1;
          add_model_fields(m, s, rows[i].entry, memo_of(s, rows[i].entry, memos));
          ordered_json served = ordered_json::array();
          for (int k = 0; k < w.criteria.want_count; ++k) {
            const int j = rows[i].served_by[static_cast<size_t>(k)];
            served.push_back(j ? ordered_json(j) : ordered_json(nullptr));
          }
          m["served_by"] = served;
          if (which == 2) m["rule"] = rows[i].rule;
          text += (i ? ",\n    " : "\n    ") + m.dump();
          if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
            if (!out) return true;
          }
        }
        text += n ? "\n  ]" : "]";
      }
      if (w.why_not) text += ",\n  \"why_not\": " + why_json(*w.why_not).dump();
      out << text << "\n}\n";
      if (w.why_not) write_suggestions(err, *w.why_not);
      return true;
    }
  }
  return true;
}

void write_not_found(std::ostream& out, const Options& o, const std::string& typed, const std::vector<NotFound>& lists,
                     const std::vector<std::string>& suggestions) {
  switch (o.format) {
    case Format::kTable:
      out << search::shown_text(typed) << ": not in the catalog\n";
      if (!suggestions.empty()) {
        out << "did you mean: ";
        for (size_t i = 0; i < suggestions.size(); ++i) out << (i ? ", " : "") << suggestions[i];
        out << "\n";
      }
      for (const NotFound& l : lists) {
        out << "\n" << (l.catalog == "AC" ? "AC/DC" : "DC/DC") << " model numbers from where it would sort:\n";
        for (const std::string& m : l.models) out << m << "\n";
      }
      return;
    case Format::kCsv: {
      std::string text;
      search::append_csv_record(text, {"CATALOG", "POSITION", "MODEL"});
      for (const NotFound& l : lists)
        for (size_t i = 0; i < l.models.size(); ++i) search::append_csv_record(text, {l.catalog, std::to_string(i + 1), l.models[i]});
      out << text;
      return;
    }
    case Format::kJson: {
      ordered_json doc;
      doc["query"] = {{"model", o.model}};
      doc["in_catalog"] = false;
      doc["suggestions"] = suggestions;
      ordered_json near = ordered_json::object();
      for (const NotFound& l : lists) near[l.catalog == "AC" ? "ac" : "dc"] = l.models;
      doc["nearby"] = near;
      out << doc.dump(2) << "\n";
      return;
    }
  }
}

bool write_compare(std::ostream& out, CatalogSource& s, const Options& o, const std::vector<int64_t>& entries,
                   std::string& problem) {
  const std::vector<app::Column>& cols = columns_of(s.kind());
  std::vector<Row> rows;
  for (int64_t e : entries) rows.push_back({e, {}, {}});
  Memos memos;
  if (!read_memos(s, {&rows}, memos, problem)) return false;
  std::vector<std::vector<std::string>> records;
  for (int64_t e : entries) records.push_back(record_fields(s, e, memos));
  std::vector<bool> differs(cols.size(), false);
  for (size_t c = 0; c < cols.size(); ++c)
    for (const auto& r : records) differs[c] = differs[c] || r[c] != records[0][c];
  switch (o.format) {
    case Format::kTable: {
      std::vector<std::vector<TableCell>> t;
      for (size_t c = 0; c < cols.size(); ++c) {
        std::vector<TableCell> row{{differs[c] ? "*" : " ", true}, {cols[c].name, true}};
        for (const auto& r : records) {
          // A memo shows as one line, its lines joined with " / ".
          std::string v = r[c];
          for (size_t at; (at = v.find('\n')) != std::string::npos;) v.replace(at, 1, " / ");
          row.push_back({v, true});
        }
        t.push_back(std::move(row));
      }
      print_table(out, t);
      return true;
    }
    case Format::kCsv: {
      std::string text;
      std::vector<std::string> head{"FIELD", "DIFFERS"};
      for (const auto& r : records) head.push_back(r[0]);
      search::append_csv_record(text, head);
      for (size_t c = 0; c < cols.size(); ++c) {
        std::vector<std::string> line{cols[c].name, differs[c] ? "Y" : "N"};
        for (const auto& r : records) line.push_back(r[c]);
        search::append_csv_record(text, line);
      }
      out << text;
      return true;
    }
    case Format::kJson: {
      ordered_json doc;
      doc["catalog"] = s.ac() ? "ac" : "dc";
      ordered_json models = ordered_json::array();
      for (size_t i = 0; i < records.size(); ++i) {
        ordered_json m;
        const auto image = image_of(s, entries[i]);
        for (size_t c = 0; c < cols.size(); ++c) m[cols[c].name] = field_value(cols[c], image, records[i][c]);
        models.push_back(std::move(m));
      }
      doc["models"] = models;
      ordered_json diff = ordered_json::array();
      for (size_t c = 0; c < cols.size(); ++c)
        if (differs[c]) diff.push_back(cols[c].name);
      doc["differing"] = diff;
      out << doc.dump(2) << "\n";
      return true;
    }
  }
  return true;
}

}  // namespace kx::search

// The CSV writer: for a listing LIST (exact, alternate or near-miss), POSITION (from 1 in
// its list), then the columns of `kxcat dump` for the catalog, COMMENTS included; with
// --all-outputs a column OUTPUTS, with near misses a last column RULE. Many rows are made
// on several threads, a batch at a time, and written in order.
#include <algorithm>

#include "app/formats.h"
#include "search/all_outputs.h"
#include "search/csv.h"
#include "search/kind_rows.h"
#include "search/output.h"
#include "search/record_csv.h"
#include "search/search_kind.h"
#include "search/writer_parts.h"

namespace kx::search {

using namespace writer_parts;

namespace {

// The rows of CSV one thread writes at a time when many rows are written on several.
constexpr size_t kRowsPerThread = 4096;

class CsvWriter : public DocumentWriter {
 public:
  using DocumentWriter::DocumentWriter;

  // The header line; the lists' rows are all written at the end, so that the threads
  // making them share batches across the lists.
  void begin(const CatalogRows& rows, const ListOutput& what) override {
    take(rows, what);
    spans_.clear();
    total_ = 0;
  }
  void list(int which) override {
    if (!wanted(what_->request, which)) return;
    spans_.push_back({&list_of(what_->listing, which), list_name(which), total_});
    total_ += spans_.back().rows->size();
  }
  void end() override;

  void not_found(const Request&, const std::string&, const std::vector<NotFound>& lists,
                 const std::vector<std::string>&) override {
    std::string text;
    append_csv_record(text, {"CATALOG", "POSITION", "MODEL"});
    for (const NotFound& l : lists)
      for (size_t i = 0; i < l.models.size(); ++i) append_csv_record(text, {kind_tag(l.kind), std::to_string(i + 1), l.models[i]});
    out_ << text;
  }

  void compare(const Comparison& c) override {
    std::string text;
    std::vector<std::string> head{"FIELD", "DIFFERS"};
    for (const auto& r : c.records) head.push_back(r[0]);
    append_csv_record(text, head);
    for (size_t k = 0; k < c.columns.size(); ++k) {
      std::vector<std::string> line{c.columns[k].name, c.differs[k] ? "Y" : "N"};
      for (const auto& r : c.records) line.push_back(r[k]);
      append_csv_record(text, line);
    }
    out_ << text;
  }

  // One catalog (the request's kind): its dump's columns.
  void models(const Request& r, const std::vector<ModelMatch>& found) override {
    const std::vector<app::Column>& cols = columns_of(r.kind);
    std::string text;
    std::vector<std::string> head{"POSITION"};
    for (const std::string& h : csv_header(cols)) head.push_back(h);
    head.push_back("OUTPUTS");
    append_csv_record(text, head);
    for (size_t i = 0; i < found.size(); ++i) {
      CatalogSource& s = *found[i].source;
      text += std::to_string(i + 1) + ",";
      append_csv_fields(text, cols, s.image(found[i].entry), found[i].memo);
      text += ',';
      append_csv_field(text, outputs_text(s.kind(), s.image(found[i].entry)));
      text += '\n';
    }
    out_ << text;
  }

 private:
  // The rows of the lists written, one after another: row g of them all is row
  // g - first of list k, for the last k whose first <= g.
  struct Span {
    const std::vector<Row>* rows;
    std::string list;
    size_t first;
  };
  std::vector<Span> spans_;
  size_t total_ = 0;
};

void CsvWriter::end() {
  std::ostream& out = out_;
  std::ostream& err = err_;
  const CatalogRows& s = *rows_;
  const ListOutput& w = *what_;
  const Request& o = w.request;
  const std::vector<app::Column>& cols = s.columns();
  const std::vector<Span>& spans = spans_;
  const size_t total = total_;
  std::string text;
  std::vector<std::string> head{"LIST", "POSITION"};
  for (const std::string& h : search::csv_header(cols)) head.push_back(h);
  if (o.all_outputs) head.push_back("OUTPUTS");
  if (o.near_misses) head.push_back("RULE");
  search::append_csv_record(text, head);
  auto append_row = [&](std::string& to, const std::string& list, const std::vector<Row>& rows, size_t i) {
    const auto image = s.image(rows[i].entry);
    const std::string_view memo = s.memo(rows[i].entry);
    to += list;
    to += ',';
    to += std::to_string(i + 1);
    to += ',';
    search::append_csv_fields(to, cols, image, memo);
    if (o.all_outputs) {
      to += ',';
      search::append_csv_field(to, s.outputs_text(image));
    }
    if (o.near_misses) {
      to += ',';
      search::append_csv_field(to, rows[i].rule);
    }
    to += '\n';
  };
  // The records and memos of the rows lie all over memory: those of the row a few
  // ahead are fetched into the cache while a row is written.
  constexpr size_t kAhead = 8;
  auto fetch_ahead = [&](size_t g, size_t& k) {
    while (g - spans[k].first >= spans[k].rows->size()) ++k;
    const int64_t entry = (*spans[k].rows)[g - spans[k].first].entry;
    const auto image = s.image(entry);
    for (size_t at = 0; at < image.size(); at += 64) __builtin_prefetch(image.data() + at);
    const std::string_view memo = s.memo(entry);
    for (size_t at = 0; at < memo.size(); at += 64) __builtin_prefetch(memo.data() + at);
    // Where the memo of the row twice as far ahead lies is itself fetched now.
    size_t k2 = k;
    const size_t g2 = g + kAhead;
    while (k2 < spans.size() && g2 - spans[k2].first >= spans[k2].rows->size()) ++k2;
    if (k2 < spans.size()) s.fetch_memo((*spans[k2].rows)[g2 - spans[k2].first].entry);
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
      if (!out) return;
    }
  } else {
    for (size_t at = 0; at < total; at += 4096) {
      append_rows(text, at, std::min(total, at + 4096));
      if (text.size() > (1u << 20)) {
        out << text;
        text.clear();
        if (!out) return;
      }
    }
  }
  out << text;
  if (w.why_not) {
    err << "kxfind: " << why_not_line(*w.why_not) << "\n";
    write_suggestions(err, *w.why_not);
  }
}

}  // namespace

std::unique_ptr<Writer> make_csv_writer(std::ostream& out, std::ostream& err) {
  return std::make_unique<CsvWriter>(out, err);
}

}  // namespace kx::search

// The table writer: the selector's list columns as a text table, a comparison's fields side
// by side, the models command's matches; columns widen to what they hold.
#include <algorithm>

#include "app/formats.h"
#include "runtime/text.h"
#include "search/all_outputs.h"
#include "search/kind_rows.h"
#include "search/output.h"
#include "search/search_kind.h"
#include "search/shown_text.h"
#include "search/table.h"
#include "search/writer_parts.h"

namespace kx::search {

using namespace writer_parts;

namespace {

using kind_text::or_plain;
using kind_text::utf8;
using kind_text::utf8_char;

// The models command's cells of a match: the watts cell, the technology or input.
std::string watts_of(CatalogSource& s, int64_t entry) {
  // The lambda is built for the record type of the catalog's kind, so the watts text comes from
  // the field that kind's Record reads out of the raw image.
  const std::string watts =
      app::with_kind(s.kind(), [&](auto k) { return typename decltype(k)::Record(s.image(entry)).watts(); });
  const std::string cell = app::watts_cell(watts);
  // A cell containing an asterisk is not shown as it is: the number sort_watts gets from the same
  // watts text stands in its place.
  return cell.find('*') == std::string::npos ? cell : std::to_string(app::sort_watts(watts));
}
std::string tech_or_input(CatalogSource& s, int64_t entry) {
  return with_search_kind(s.kind(), [&](auto k) {
    return decltype(k)::tech_or_input(typename decltype(k)::Record(s.image(entry)));
  });
}

// Prints answers as aligned text. A listing keeps its state in members between begin() and end(),
// while compare() and models() build their rows whole and hand them to print_table, which needs
// each cell before it can set a width.
class TableWriter : public Writer {
 public:
  TableWriter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // False spares the caller reading memos, and models() accordingly leaves ModelMatch::memo alone.
  bool writes_memos() const override { return false; }
  void heading(const std::string& line) override {
    out_ << line << "\n\n";
  }

  void begin(const CatalogRows& rows, const ListOutput& what) override {
    // Only addresses are kept, so rows and what must outlive the listing; list() and end() follow
    // them without a null test and need begin() first.
    rows_ = &rows;
    what_ = &what;
    first_ = true;
  }
  void list(int which) override {
    // Returning before first_ is touched keeps the blank line between printed lists only: if the
    // exact list is not wanted, the alternate list opens without one.
    if (!wanted(what_->request, which)) return;
    if (!first_) out_ << "\n";
    first_ = false;
    rows_->table_list(out_, *what_, which);
  }
  void end() override {
    if (!what_->why_not) return;
    out_ << "\n" << why_not_line(*what_->why_not) << "\n";
    write_suggestions(err_, *what_->why_not);
  }

  void not_found(const Request&, const std::string& typed, const std::vector<NotFound>& lists,
                 const std::vector<std::string>& suggestions) override {
    out_ << shown_text(typed) << ": not in the catalog\n";
    if (!suggestions.empty()) {
      out_ << "did you mean: ";
      for (size_t i = 0; i < suggestions.size(); ++i) out_ << (i ? ", " : "") << suggestions[i];
      out_ << "\n";
    }
    for (const NotFound& l : lists) {
      out_ << "\n" << kind_name(l.kind) << " model numbers from where it would sort:\n";
      for (const std::string& m : l.models) out_ << m << "\n";
    }
  }

  void compare(const Comparison& c) override {
    std::vector<std::vector<TableCell>> t;
    for (size_t k = 0; k < c.columns.size(); ++k) {
      // The table is turned on its side: a row is one field, starting with its difference mark and
      // name, then one cell per model.
      std::vector<TableCell> row{{c.differs[k] ? "*" : " ", true}, {c.columns[k].name, true}};
      for (const auto& r : c.records) {
        // A memo shows as one line, its lines joined with " / ".
        std::string v = r[k];
        // Each search starts again at the front of v, and ends because the replacement holds no
        // newline: "a\nb" becomes "a / b".
        for (size_t at; (at = v.find('\n')) != std::string::npos;) v.replace(at, 1, " / ");
        row.push_back({v, true});
      }
      t.push_back(std::move(row));
    }
    print_table(out_, t);
  }

  void models(const Request& r, const std::vector<ModelMatch>& found) override {
    if (found.empty()) {
      out_ << shown_text(r.pattern) << ": no model number matches\n";
      return;
    }
    std::vector<std::vector<TableCell>> rows;
    // Watts names no alignment here or in the rows below, so heading and values share TableCell's
    // default.
    rows.push_back({{"Type", true}, {"Model Number", true}, {"Watts"}, {"Outputs", true}, {"Tech/Input", true}});
    for (const ModelMatch& f : found) {
      CatalogSource& s = *f.source;
      // Cells must stay in the order of the heading row. The model number loses its padding first,
      // which would otherwise widen the column.
      rows.push_back({{kind_name(s.kind()), true},
                      {platform::cp437_to_utf8(runtime::trim_right(s.model(f.entry))), true},
                      {watts_of(s, f.entry)},
                      {outputs_text(s.kind(), s.image(f.entry)), true},
                      {tech_or_input(s, f.entry), true}});
    }
    print_table(out_, rows);
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  const CatalogRows* rows_ = nullptr;
  const ListOutput* what_ = nullptr;
  bool first_ = true;
};

}  // namespace

// Goes over the rows twice, first for the widest cell of each column, then to print. With "Type"
// above "AC" the column is 4 wide, so a left-aligned "AC" gets 2 blanks, then the 2 that separate
// columns.
void print_table(std::ostream& out, const std::vector<std::vector<TableCell>>& rows) {
  std::vector<size_t> w;
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size(); ++i) {
      // Rows may differ in length; the widths grow to the longest one.
      if (w.size() <= i) w.resize(i + 1, 0);
      w[i] = std::max(w[i], width(r[i].text));
    }
  for (const auto& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) line += "  ";
      // The first pass made w[i] at least this cell's width, so the unsigned subtraction cannot
      // wrap.
      const std::string fill(w[i] - width(r[i].text), ' ');
      line += r[i].left ? r[i].text + fill : fill + r[i].text;
    }
    // Trimming drops the fill after a left-aligned last cell.
    out << runtime::trim_right(line) << "\n";
    // An output that cannot be written takes nothing more: the rest is not made.
    if (!out) return;
  }
}

std::unique_ptr<Writer> make_table_writer(std::ostream& out, std::ostream& err) {
  return std::make_unique<TableWriter>(out, err);
}

}  // namespace kx::search

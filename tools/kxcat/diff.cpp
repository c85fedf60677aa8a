#include "tools/kxcat/diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/kxcat/commands.h"
#include "search/csv.h"

namespace kx::kxcat {

namespace {

// One edition in memory: the record images one after another, the memos without their
// trailing blanks one after another, and each record's model number as text.
struct Edition {
  size_t record_length = 0;
  std::vector<uint8_t> images;
  std::string memos;
  std::vector<size_t> memo_ends;
  std::vector<std::string> models;

  size_t size() const { return models.size(); }
  storage::Bytes image(size_t i) const { return {images.data() + i * record_length, record_length}; }
  std::string_view memo(size_t i) const {
    const size_t start = i ? memo_ends[i - 1] : 0;
    return std::string_view(memos).substr(start, memo_ends[i] - start);
  }
};

storage::CatalogError read_edition(const Catalog& cat, const app::Column& model, const std::string& path,
                                   Edition& ed) {
  ed.record_length = cat.record_length();
  return read_catalog(
      cat, path, [] {},
      [&](storage::Bytes image, std::string_view memo) {
        // An image shorter than the declaration's (never from the file layer) reads as zeros.
        const size_t n = std::min(image.size(), ed.record_length);
        ed.images.insert(ed.images.end(), image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
        ed.images.resize(ed.images.size() + ed.record_length - n, 0);
        // The memo's text is the same without its trailing blanks (app::append_memo_lines).
        ed.memos.append(memo.substr(0, memo.find_last_not_of(' ') + 1));
        ed.memo_ends.push_back(ed.memos.size());
        ed.models.push_back(model.text(image));
      });
}

// The records in the order of their model numbers, one number's records in record order.
std::vector<uint32_t> by_model(const Edition& ed) {
  std::vector<uint32_t> order(ed.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ed.models[a] < ed.models[b]; });
  return order;
}

struct FieldChange {
  const std::string* field;
  std::string old_text, new_text;
};

// A value on one line of the text form (see diff.h).
void append_value(std::string& out, std::string_view v) {
  const bool plain = !v.empty() && v.front() != ' ' && v.back() != ' ' && v.find_first_of("\n\"\\") == v.npos;
  if (plain) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += '\\', out += c;
    else out += c;
  }
  out += '"';
}

enum class Change { kRemoved, kAdded, kChanged };

const char* name_of(Change c) {
  switch (c) {
    case Change::kRemoved:
      return "removed";
    case Change::kAdded:
      return "added";
    case Change::kChanged:
      break;
  }
  return "changed";
}

// The report, in the form asked for, on stdout as it grows.
class Report {
 public:
  explicit Report(DiffFormat format) : format_(format) {
    if (format_ == DiffFormat::kCsv) search::append_csv_record(out_, {"CHANGE", "MODEL", "FIELD", "OLD", "NEW"});
  }

  // A model removed, added or changed (its fields follow); occurrence 0 when its number is
  // held once on either side.
  void model(Change change, const std::string& number, size_t occurrence) {
    if (format_ == DiffFormat::kCsv) {
      if (change != Change::kChanged) search::append_csv_record(out_, {name_of(change), number, "", "", ""});
    } else {
      out_ += name_of(change);
      out_ += ' ';
      out_ += number;
      if (occurrence) out_ += " (occurrence " + std::to_string(occurrence) + ")";
      out_ += '\n';
    }
    flush_some();
  }
  void field(const std::string& number, const FieldChange& c) {
    if (format_ == DiffFormat::kCsv) {
      search::append_csv_record(out_, {name_of(Change::kChanged), number, *c.field, c.old_text, c.new_text});
    } else {
      out_ += "  ";
      out_ += *c.field;
      out_ += ": ";
      append_value(out_, c.old_text);
      out_ += " \u2192 ";
      append_value(out_, c.new_text);
      out_ += '\n';
    }
    flush_some();
  }
  // Whether stdout has failed: the comparison stops then, its report lost.
  bool failed() const { return !std::cout; }
  // Writes the rest and the summary; false when stdout could not be written (the summary
  // is then not told on stderr either: it would count a report that is not there).
  bool finish(const std::string& summary) {
    if (format_ == DiffFormat::kText) out_ += summary + "\n";
    std::cout << out_ << std::flush;
    if (!std::cout) return false;
    if (format_ == DiffFormat::kCsv) std::cerr << summary << "\n";
    return true;
  }

 private:
  void flush_some() {
    if (out_.size() < (1 << 20)) return;
    std::cout << out_;
    out_.clear();
  }

  DiffFormat format_;
  std::string out_;
};

}  // namespace

int diff_command(const Catalog& cat, const std::string& old_path, const std::string& new_path, DiffFormat format) {
  const auto model_column = std::find_if(cat.columns.begin(), cat.columns.end(),
                                         [](const Column& c) { return c.name() == "MODEL"; });
  const app::Column& model = *model_column->field;
  // One at a time: the first is closed before the second is opened (they may be one file).
  Edition old_ed, new_ed;
  for (auto [path, ed] : {std::pair{&old_path, &old_ed}, std::pair{&new_path, &new_ed}}) {
    if (storage::CatalogError e = read_edition(cat, model, *path, *ed); e.failed()) {
      std::cerr << "kxcat: " << e.message() << "\n";
      return kDiffUnreadable;
    }
  }
  const std::vector<uint32_t> old_order = by_model(old_ed), new_order = by_model(new_ed);

  Report report(format);
  size_t removed = 0, added = 0, changed = 0, unchanged = 0;
  std::vector<FieldChange> changes;
  // Compares the matched pair o (in OLD) and n (in NEW): the fields whose texts differ.
  auto compare = [&](uint32_t o, uint32_t n) {
    changes.clear();
    const storage::Bytes a = old_ed.image(o), b = new_ed.image(n);
    const std::string_view am = old_ed.memo(o), bm = new_ed.memo(n);
    // The same bytes give the same texts; only records that differ are read field by field.
    if (std::memcmp(a.data(), b.data(), a.size()) == 0 && am == bm) return;
    for (const Column& c : cat.columns) {
      FieldChange ch{&c.name(), c.field->text(a, am), c.field->text(b, bm)};
      if (ch.old_text != ch.new_text) changes.push_back(std::move(ch));
    }
  };

  size_t i = 0, j = 0;
  while ((i < old_order.size() || j < new_order.size()) && !report.failed()) {
    // The next model number and how many records hold it on each side.
    const std::string* number = nullptr;
    if (i < old_order.size()) number = &old_ed.models[old_order[i]];
    if (j < new_order.size() && (!number || new_ed.models[new_order[j]] < *number))
      number = &new_ed.models[new_order[j]];
    size_t in_old = 0, in_new = 0;
    while (i + in_old < old_order.size() && old_ed.models[old_order[i + in_old]] == *number) ++in_old;
    while (j + in_new < new_order.size() && new_ed.models[new_order[j + in_new]] == *number) ++in_new;
    const bool repeated = in_old > 1 || in_new > 1;
    const std::string& model_number = *number;
    for (size_t k = 0; k < std::min(in_old, in_new); ++k) {
      compare(old_order[i + k], new_order[j + k]);
      if (changes.empty()) {
        ++unchanged;
        continue;
      }
      ++changed;
      report.model(Change::kChanged, model_number, repeated ? k + 1 : 0);
      for (const FieldChange& c : changes) report.field(model_number, c);
    }
    for (size_t k = in_new; k < in_old; ++k, ++removed)
      report.model(Change::kRemoved, model_number, repeated ? k + 1 : 0);
    for (size_t k = in_old; k < in_new; ++k, ++added)
      report.model(Change::kAdded, model_number, repeated ? k + 1 : 0);
    i += in_old;
    j += in_new;
  }
  const std::string summary = std::to_string(removed) + " removed, " + std::to_string(added) + " added, " +
                              std::to_string(changed) + " changed, " + std::to_string(unchanged) + " unchanged";
  // main() says that stdout could not be written, as for every command.
  if (!report.finish(summary)) return kDiffUnreadable;
  return removed + added + changed == 0 ? kDiffSame : kDiffDiffers;
}

}  // namespace kx::kxcat

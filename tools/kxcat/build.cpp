#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "runtime/text.h"
#include "storage/key_writer.h"
#include "tools/common/csv.h"
#include "tools/common/shown_text.h"
#include "tools/kxcat/catalog_check.h"
#include "tools/kxcat/catalog_output.h"
#include "tools/kxcat/commands.h"

namespace kx::kxcat {

namespace {

// The problems printed of a CSV; the rest are counted.
constexpr size_t kShownProblems = 50;

// The live records that the header of a data file standing at path counts (0 when there is
// none or it is not a data file).
uint32_t live_models(const std::string& path) {
  storage::DataHeader h;
  return read_data_header(path, h) ? h.live_count() : 0;
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// The problems of a CSV as they are found, in line order: the first kShownProblems kept with
// their lines, the rest counted.
struct Problems {
  std::vector<std::pair<size_t, std::string>> shown;
  size_t count = 0;
  void add(size_t line, std::string text) {
    if (shown.size() < kShownProblems) shown.emplace_back(line, std::move(text));
    ++count;
  }
};

// The CSV line of each model read, by its record number, a byte each: the step from the
// line of the record before (a step of 255 or more is kept aside with its line).
class Lines {
 public:
  void add(uint32_t record, size_t line) {
    const size_t step = line - last_;
    last_ = line;
    steps_.push_back(static_cast<uint8_t>(std::min<size_t>(step, kFar)));
    if (step >= kFar) far_.emplace_back(record, line);
  }
  // The lines of the given records, found in one pass.
  std::vector<size_t> lines_of(const std::vector<uint32_t>& records) const {
    std::vector<uint32_t> sorted = records;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<size_t> found(sorted.size());
    size_t line = 0, far = 0, next = 0;
    for (uint32_t r = 1; r <= steps_.size() && next < sorted.size(); ++r) {
      if (steps_[r - 1] == kFar) line = far_[far++].second;
      else line += steps_[r - 1];
      if (r == sorted[next]) found[next++] = line;
    }
    std::vector<size_t> out;
    for (uint32_t r : records)
      out.push_back(found[std::lower_bound(sorted.begin(), sorted.end(), r) - sorted.begin()]);
    return out;
  }

 private:
  static constexpr size_t kFar = 255;
  std::vector<uint8_t> steps_;
  std::vector<std::pair<uint32_t, size_t>> far_;
  size_t last_ = 0;
};

// Text kept for the end: in memory up to a megabyte, beyond that in a temporary file, so that
// a CSV that warns on every row costs no memory for it.
class Spool {
 public:
  ~Spool() {
    if (file_) std::fclose(file_);
  }
  void add(const std::string& text) {
    if (!file_ && memory_.size() + text.size() > kInMemory && (file_ = std::tmpfile())) {
      std::fwrite(memory_.data(), 1, memory_.size(), file_);
      std::string().swap(memory_);
    }
    if (file_) std::fwrite(text.data(), 1, text.size(), file_);
    else memory_ += text;
  }
  void write_to(std::ostream& os) {
    if (file_) {
      std::rewind(file_);
      char buf[1 << 16];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) os.write(buf, static_cast<std::streamsize>(n));
    }
    os << memory_;
  }

 private:
  static constexpr size_t kInMemory = size_t{1} << 20;
  std::string memory_;
  std::FILE* file_ = nullptr;
};

}  // namespace

int build_command(const Catalog& cat, const std::string& csv_path, const std::string& dir, bool allow_empty) {
  const int fd = ::open(csv_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "kxcat: " << csv_path << ": cannot be read: " << std::strerror(errno) << "\n";
    return 1;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::vector<std::string> header = header_row(cat);
  const size_t model_offset = cat.columns.at(0).field->offset, model_length = cat.columns.at(0).field->length;
  // The default letters: a catalog is built for any directory.
  const runtime::TextTables& tables = runtime::default_tables();

  // The rows are written as they are read, into files that have no name until every row has
  // passed (CatalogOutput::begin). When that cannot start, or a write fails, the rows are
  // still all checked, and the failure is the one problem of a CSV that passes.
  CatalogOutput out(cat, dir);
  std::string write_error;
  const bool begun = out.begin(write_error);
  bool writing = begun;
  Problems problems;
  Lines lines;
  Spool warnings;
  auto at_line = [&](size_t line, const std::string& what) {
    return csv_path + ":" + std::to_string(line) + ": " + what;
  };
  bool seen_header = false;
  uint32_t models = 0;
  tools::CsvReader reader(fd);
  tools::CsvRecord rec;
  std::vector<uint8_t> image;
  std::string memo;
  std::vector<std::string> row_problems;
  std::string syntax;
  size_t syntax_line = 0;
  for (bool more = true; more;) {
    switch (reader.next(rec)) {
      case tools::CsvReader::Result::kReadError:
        std::cerr << "kxcat: " << csv_path << ": cannot be read: " << reader.error() << "\n";
        return 1;
      case tools::CsvReader::Result::kSyntax:
        syntax = reader.error(), syntax_line = reader.error_line();
        more = false;
        continue;
      case tools::CsvReader::Result::kEnd:
        more = false;
        continue;
      case tools::CsvReader::Result::kRecord:
        break;
    }
    if (!seen_header) {
      seen_header = true;
      if (rec.fields == header) continue;
      // Without the right columns no row can be read.
      problems.add(rec.line, at_line(rec.line, "the header row must be " + join(header)));
      break;
    }
    row_problems.clear();
    const bool good = parse_row(cat, rec.fields, image, memo, row_problems);
    for (const std::string& p : row_problems) problems.add(rec.line, at_line(rec.line, p));
    if (!good) continue;
    // The selector's model-number field upper-cases what is typed, and its look-up
    // compares letter case: such a number is found only from the not-found list.
    const uint8_t* model = image.data() + model_offset;
    if (std::any_of(model, model + model_length, [&](uint8_t c) { return tables.upper(c) != c; }))
      warnings.add("kxcat: warning: " +
                   at_line(rec.line, "MODEL " + tools::quoted_text(rec.fields[0]) +
                                         " holds lower-case letters: the selector's model-number field "
                                         "types capitals only, so it can only be reached from the "
                                         "not-found list") +
                   "\n");
    lines.add(++models, rec.line);
    // Whether the model number is already there is asked of the key, once every row is in.
    if (writing && !out.add(image, memo, write_error)) writing = false;
    if (!writing) out.key().add_record(image, models);
  }

  // Two rows whose key values are the same: the later one is a problem.
  out.key().sort();
  const std::vector<storage::KeyFileBuilder::Duplicate> duplicates = out.key().duplicates();
  if (!duplicates.empty()) {
    // Only the first of them can be shown: the lines of those and of the rows they repeat.
    std::vector<uint32_t> records;
    for (size_t i = 0; i < duplicates.size() && i < kShownProblems; ++i) {
      records.push_back(out.key().record(duplicates[i].entry));
      records.push_back(out.key().record(duplicates[i].first));
    }
    const std::vector<size_t> found = lines.lines_of(records);
    std::vector<std::pair<size_t, std::string>> merged;
    size_t p = 0, d = 0;
    while (merged.size() < kShownProblems && (p < problems.shown.size() || d * 2 < found.size())) {
      if (d * 2 < found.size() && (p == problems.shown.size() || found[d * 2] < problems.shown[p].first)) {
        const std::string model = runtime::trim_right(out.key().value(duplicates[d].entry));
        merged.emplace_back(found[d * 2], at_line(found[d * 2], "MODEL " + tools::quoted_text(model) + " is already on line " +
                                                                   std::to_string(found[d * 2 + 1])));
        ++d;
      } else {
        merged.push_back(std::move(problems.shown[p++]));
      }
    }
    problems.shown = std::move(merged);
    problems.count += duplicates.size();
  }
  if (!syntax.empty()) problems.add(syntax_line, at_line(syntax_line, syntax));
  if (problems.count == 0 && !seen_header) problems.add(1, at_line(1, "no header row (the file is empty)"));
  if (problems.count > 0) {
    for (const auto& [line, text] : problems.shown) std::cerr << "kxcat: " << text << "\n";
    if (problems.count > kShownProblems) {
      const size_t more = problems.count - kShownProblems;
      std::cerr << "kxcat: " << csv_path << ": and " << more << (more == 1 ? " more problem" : " more problems")
                << "\n";
    }
    std::cerr << "kxcat: " << csv_path << ": " << problems.count << (problems.count == 1 ? " problem" : " problems")
              << ", nothing written\n";
    return 1;
  }

  std::string error;
  bool written = out.open(error);
  if (!out.recovered().empty()) std::cerr << "kxcat: note: " << out.recovered() << "\n";
  // A start that failed fails again in open() with today's reason; if not, its own reason.
  if (written && !writing) {
    error = write_error;
    written = false;
  }
  if (written && models == 0 && !allow_empty) {
    const std::string existing = (dir.empty() ? std::string(".") : dir) + "/" + cat.file_name("DAT");
    if (const uint32_t live = live_models(existing); live > 0) {
      std::cerr << "kxcat: " << csv_path << ": holds no models, and " << existing << " holds " << live
                << (live == 1 ? " model" : " models") << "; give --allow-empty to replace it with an empty catalog\n";
      return 1;
    }
  }
  if (written) written = out.commit(error);
  if (!written) {
    std::cerr << "kxcat: " << error << "\n";
    return 1;
  }
  warnings.write_to(std::cerr);
  std::cout << csv_path << ": " << models << (models == 1 ? " model" : " models") << " written to " << dir << "/"
            << cat.file_name("DAT") << "\n";
  // The catalog stands, but what is left of the replacement makes check and a key file
  // rebuild refuse the folder until a build finishes it: not a success.
  if (!out.left_over().empty()) {
    std::cerr << "kxcat: warning: " << out.left_over() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kx::kxcat

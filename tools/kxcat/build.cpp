#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/file.h"
#include "runtime/text.h"
#include "storage/key_writer.h"
#include "search/csv.h"
#include "search/shown_text.h"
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

// The warnings, kept for the end with their lines: in memory up to a megabyte, beyond that
// in a temporary file, so that a CSV that warns on every row costs no memory for them.
class Spool {
 public:
  ~Spool() {
    if (file_) std::fclose(file_);
  }
  // text: one line, without its line feed.
  void add(size_t line, const std::string& text) {
    const std::string entry = std::to_string(line) + " " + text + "\n";
    if (!file_ && memory_.size() + entry.size() > kInMemory && (file_ = std::tmpfile())) {
      std::fwrite(memory_.data(), 1, memory_.size(), file_);
      std::string().swap(memory_);
    }
    if (file_) std::fwrite(entry.data(), 1, entry.size(), file_);
    else memory_ += entry;
  }
  // Calls f(line, text) for every warning, in the order they were added.
  template <class F>
  void each(F f) {
    auto take = [&](std::string_view entry) {
      const size_t blank = entry.find(' ');
      f(static_cast<size_t>(std::strtoull(std::string(entry.substr(0, blank)).c_str(), nullptr, 10)),
        entry.substr(blank + 1));
    };
    if (file_) {
      std::rewind(file_);
      char* buf = nullptr;
      size_t cap = 0;
      for (ssize_t n; (n = ::getline(&buf, &cap, file_)) > 0;) take(std::string_view(buf, static_cast<size_t>(n) - 1));
      std::free(buf);
    }
    for (size_t at = 0; at < memory_.size();) {
      const size_t end = memory_.find('\n', at);
      take(std::string_view(memory_).substr(at, end - at));
      at = end + 1;
    }
  }

 private:
  static constexpr size_t kInMemory = size_t{1} << 20;
  std::string memory_;
  std::FILE* file_ = nullptr;
};

}  // namespace

int build_command(const Catalog& cat, const std::string& csv_path, const std::string& dir, bool allow_empty) {
  const int fd = platform::open_fd(csv_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "kxcat: " << csv_path << ": cannot be read: " << std::strerror(errno) << "\n";
    return 1;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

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
  // The rows given a record number: every good row, and a refused one whose MODEL was read,
  // so that a repeated number is found among all the rows in the same round. After the
  // first refused row nothing more is written (the build has failed) and the key alone
  // takes the rows.
  uint32_t models = 0;
  bool refused = false;
  search::CsvReader reader(fd, search::CsvReader::kBlock, csv_limits(cat));
  search::CsvRecord rec;
  std::vector<uint8_t> image;
  std::string memo;
  RowNotes notes;
  std::string syntax;
  size_t syntax_line = 0;
  for (bool more = true; more;) {
    switch (reader.next(rec)) {
      case search::CsvReader::Result::kReadError:
        std::cerr << "kxcat: " << csv_path << ": cannot be read: " << reader.error().reason << "\n";
        return 1;
      case search::CsvReader::Result::kSyntax:
        syntax = reader.error().reason, syntax_line = reader.error_line();
        more = false;
        continue;
      case search::CsvReader::Result::kEnd:
        more = false;
        continue;
      case search::CsvReader::Result::kRecord:
        break;
    }
    if (!seen_header) {
      seen_header = true;
      const std::vector<std::string> wrong = header_problems(cat, rec.fields);
      if (wrong.empty()) continue;
      // Without the right columns no row can be read.
      for (const std::string& p : wrong) problems.add(rec.line, at_line(rec.line, p));
      break;
    }
    notes.clear();
    const bool good = parse_row(cat, rec.fields, image, memo, notes);
    for (const std::string& p : notes.problems) problems.add(rec.line, at_line(rec.line, p));
    for (const std::string& w : notes.warnings) warnings.add(rec.line, "kxcat: warning: " + at_line(rec.line, w));
    if (!notes.model_read) continue;
    if (!good) refused = true;
    lines.add(++models, rec.line);
    // Whether the model number is already there is asked of the key, once every row is in.
    if (writing && !refused && !out.add(image, memo, write_error)) writing = false;
    if (!writing || refused) out.key().add_record(image, models);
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
      if (d * 2 < found.size() && (p == problems.shown.size() || found[d * 2] <= problems.shown[p].first)) {
        const std::string model = runtime::trim_right(out.key().value(duplicates[d].entry));
        merged.emplace_back(found[d * 2], at_line(found[d * 2], "MODEL " + search::quoted_text(model) + " is already on line " +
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
  // The problems and the warnings together in line order, a line's problems first.
  {
    size_t next = 0;
    warnings.each([&](size_t line, std::string_view text) {
      for (; next < problems.shown.size() && problems.shown[next].first <= line; ++next)
        std::cerr << "kxcat: " << problems.shown[next].second << "\n";
      std::cerr << text << "\n";
    });
    for (; next < problems.shown.size(); ++next) std::cerr << "kxcat: " << problems.shown[next].second << "\n";
  }
  if (problems.count > 0) {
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

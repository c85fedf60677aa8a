#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <unordered_map>

#include "runtime/text.h"
#include "storage/key_writer.h"
#include "tools/kxcat/catalog_check.h"
#include "tools/kxcat/catalog_output.h"
#include "tools/kxcat/commands.h"
#include "tools/kxcat/csv.h"

namespace kx::kxcat {

namespace {

// The problems printed of a CSV; the rest are counted.
constexpr size_t kShownProblems = 50;

struct Row {
  std::vector<uint8_t> image;
  std::string memo;
};

// The whole file into text; false with the system's reason.
bool read_file(const std::string& path, std::string& text, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  text.clear();
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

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

}  // namespace

int build_command(const Catalog& cat, const std::string& csv_path, const std::string& dir, bool allow_empty) {
  std::string text, why;
  if (!read_file(csv_path, text, why)) {
    std::cerr << "kxcat: " << csv_path << ": cannot be read: " << why << "\n";
    return 1;
  }
  const std::vector<std::string> header = header_row(cat);
  const storage::KeyDeclaration& key = cat.decl->keys.at(0);
  const size_t model_offset = cat.columns.at(0).field->offset, model_length = cat.columns.at(0).field->length;
  std::vector<Row> rows;
  std::unordered_map<std::string, size_t> model_lines;  // key value -> line
  bool seen_header = false;
  // Every row is checked; each problem is kept with its line.
  std::vector<std::string> problems, warnings;
  auto at_line = [&](size_t line, const std::string& what) {
    return csv_path + ":" + std::to_string(line) + ": " + what;
  };
  std::string syntax;
  size_t syntax_line = 0;
  const bool read = read_csv(
      text,
      [&](const CsvRecord& rec) {
        if (!seen_header) {
          seen_header = true;
          if (rec.fields == header) return true;
          // Without the right columns no row can be read.
          problems.push_back(at_line(rec.line, "the header row must be " + join(header)));
          return false;
        }
        Row row;
        std::vector<std::string> row_problems;
        const bool good = parse_row(cat, rec.fields, row.image, row.memo, row_problems);
        for (const std::string& p : row_problems) problems.push_back(at_line(rec.line, p));
        if (!good) return true;
        const std::string k = storage::key_value(key, row.image);
        const std::string model =
            runtime::trim_right(std::string(reinterpret_cast<const char*>(row.image.data()) + model_offset, model_length));
        auto [it, fresh] = model_lines.emplace(k, rec.line);
        if (!fresh) {
          problems.push_back(at_line(rec.line, "MODEL " + quoted(runtime::trim_right(std::string(k))) +
                                                   " is already on line " + std::to_string(it->second)));
          return true;
        }
        // The selector's model-number field upper-cases what is typed, and its look-up
        // compares letter case: such a number is found only from the not-found list. The
        // default letters: a catalog is built for any directory.
        if (runtime::upper(model, runtime::default_tables()) != model)
          warnings.push_back(at_line(rec.line, "MODEL " + quoted(rec.fields[0]) +
                                                   " holds lower-case letters: the selector's model-number field "
                                                   "types capitals only, so it can only be reached from the "
                                                   "not-found list"));
        rows.push_back(std::move(row));
        return true;
      },
      syntax, syntax_line);
  if (!read && !syntax.empty()) problems.push_back(at_line(syntax_line, syntax));
  if (problems.empty() && !seen_header) problems.push_back(at_line(1, "no header row (the file is empty)"));
  if (!problems.empty()) {
    for (size_t i = 0; i < problems.size() && i < kShownProblems; ++i) std::cerr << "kxcat: " << problems[i] << "\n";
    if (problems.size() > kShownProblems) {
      const size_t more = problems.size() - kShownProblems;
      std::cerr << "kxcat: " << csv_path << ": and " << more << (more == 1 ? " more problem" : " more problems")
                << "\n";
    }
    std::cerr << "kxcat: " << csv_path << ": " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
              << ", nothing written\n";
    return 1;
  }

  CatalogOutput out(cat, dir);
  std::string error;
  bool written = out.open(error);
  if (!out.recovered().empty()) std::cerr << "kxcat: note: " << out.recovered() << "\n";
  if (written && rows.empty() && !allow_empty) {
    const std::string existing = (dir.empty() ? std::string(".") : dir) + "/" + cat.file_name("DAT");
    if (const uint32_t models = live_models(existing); models > 0) {
      std::cerr << "kxcat: " << csv_path << ": holds no models, and " << existing << " holds " << models
                << (models == 1 ? " model" : " models") << "; give --allow-empty to replace it with an empty catalog\n";
      return 1;
    }
  }
  for (size_t i = 0; written && i < rows.size(); ++i) written = out.add(rows[i].image, rows[i].memo, error);
  if (written) written = out.commit(error);
  if (!written) {
    std::cerr << "kxcat: " << error << "\n";
    return 1;
  }
  for (const std::string& w : warnings) std::cerr << "kxcat: warning: " << w << "\n";
  std::cout << csv_path << ": " << rows.size() << (rows.size() == 1 ? " model" : " models") << " written to " << dir
            << "/" << cat.file_name("DAT") << "\n";
  return 0;
}

}  // namespace kx::kxcat

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "platform/file.h"
#include "runtime/text.h"
#include "storage/data_format.h"
#include "storage/key_writer.h"
#include "tools/kxcat/catalog_output.h"
#include "tools/kxcat/commands.h"
#include "tools/kxcat/csv.h"

namespace kx::kxcat {

namespace {

struct Row {
  std::vector<uint8_t> image;
  std::string memo;
};

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

// The live records that the header of a data file standing at path counts (0 when there is
// none or it is not a data file).
uint32_t live_models(const std::string& path) {
  platform::File f;
  uint8_t raw[storage::kHeaderSize];
  size_t got = 0;
  storage::DataHeader h;
  if (f.open(path, platform::Access::kRead, platform::Share::kCompat).failed() ||
      f.read_at(0, raw, sizeof raw, got).failed() || !storage::decode_header(storage::Bytes(raw, got), h) ||
      h.signature != storage::kDataSignature)
    return 0;
  return h.live_count();
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

}  // namespace

int build_command(const Catalog& cat, const std::string& csv_path, const std::string& dir, bool allow_empty) {
  std::string text;
  if (!read_file(csv_path, text)) {
    std::cerr << "kxcat: " << csv_path << ": cannot be read\n";
    return 1;
  }
  const std::vector<std::string> header = header_row(cat);
  const storage::KeyDeclaration& key = cat.decl->keys.at(0);
  std::vector<Row> rows;
  std::unordered_map<std::string, size_t> model_lines;  // key value -> line
  bool seen_header = false;
  std::string problem;
  size_t problem_line = 0;
  bool ok = read_csv(
      text,
      [&](const CsvRecord& rec) {
        problem_line = rec.line;
        if (!seen_header) {
          seen_header = true;
          if (rec.fields != header) {
            problem = "the header row must be " + join(header);
            return false;
          }
          return true;
        }
        Row row;
        if (!parse_row(cat, rec.fields, row.image, row.memo, problem)) return false;
        const std::string k = storage::key_value(key, row.image);
        auto [it, fresh] = model_lines.emplace(k, rec.line);
        if (!fresh) {
          problem = "MODEL \"" + runtime::trim_right(std::string(k)) + "\" is already on line " +
                    std::to_string(it->second);
          return false;
        }
        rows.push_back(std::move(row));
        return true;
      },
      problem, problem_line);
  if (ok && !seen_header) {
    ok = false;
    problem = "no header row (the file is empty)";
    problem_line = 1;
  }
  if (!ok) {
    std::cerr << "kxcat: " << csv_path << ":" << problem_line << ": " << problem << "\n";
    return 1;
  }

  if (rows.empty() && !allow_empty) {
    const std::string existing = (dir.empty() ? std::string(".") : dir) + "/" + cat.file_name("DAT");
    if (const uint32_t models = live_models(existing); models > 0) {
      std::cerr << "kxcat: " << csv_path << ": holds no models, and " << existing << " holds " << models
                << (models == 1 ? " model" : " models") << "; give --allow-empty to replace it with an empty catalog\n";
      return 1;
    }
  }

  CatalogOutput out(cat, dir);
  std::string error;
  bool written = out.open(error);
  for (size_t i = 0; written && i < rows.size(); ++i) written = out.add(rows[i].image, rows[i].memo, error);
  if (written) written = out.commit(error);
  if (!written) {
    std::cerr << "kxcat: " << error << "\n";
    return 1;
  }
  std::cout << csv_path << ": " << rows.size() << (rows.size() == 1 ? " model" : " models") << " written to " << dir
            << "/" << cat.file_name("DAT") << "\n";
  return 0;
}

}  // namespace kx::kxcat

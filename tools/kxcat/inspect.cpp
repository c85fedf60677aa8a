// dump and check: the catalog read back as the selector opens it.
#include <iostream>

#include "tools/kxcat/catalog_reader.h"
#include "tools/kxcat/commands.h"
#include "tools/kxcat/csv.h"

namespace kx::kxcat {

int dump_command(const std::string& dat_path) {
  CatalogFiles files;
  std::string error;
  if (!files.open(dat_path, error)) {
    std::cerr << "kxcat: " << error << "\n";
    return 1;
  }
  const Catalog& cat = files.catalog();
  std::string out;
  append_csv_record(out, header_row(cat));
  // As the selector reads: every live record in record-number order, up to the last live
  // record the header names, none past the records the file holds.
  const uint32_t n = std::min(files.record_count(), files.records_present());
  for (uint32_t r = 1; r <= n; ++r) {
    if (files.deleted(r)) continue;
    std::string memo;
    if (!files.memo(r, memo, error)) {
      std::cerr << "kxcat: " << files.mem_path() << ": record " << r << ": " << error << "\n";
      return 1;
    }
    append_csv_record(out, format_row(cat, files.image(r), memo));
    if (out.size() > (1 << 20)) {
      std::cout << out;
      out.clear();
    }
  }
  std::cout << out << std::flush;
  return std::cout ? 0 : 1;
}

int check_command(const std::string& dat_path) {
  CatalogFiles files;
  std::string error;
  if (!files.open(dat_path, error)) {
    std::cerr << "kxcat: " << error << "\n";
    return 1;
  }
  const std::vector<std::string> problems = files.check();
  for (const std::string& p : problems) std::cerr << "kxcat: " << p << "\n";
  std::cout << dat_path << ": " << files.record_count() << " records, " << problems.size()
            << (problems.size() == 1 ? " problem\n" : " problems\n");
  return problems.empty() ? 0 : 1;
}

}  // namespace kx::kxcat

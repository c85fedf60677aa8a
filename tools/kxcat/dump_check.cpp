// dump and check: the catalog read back as the selector opens and reads it.
#include <iostream>

#include "tools/kxcat/catalog_reader.h"
#include "tools/kxcat/commands.h"
#include "tools/kxcat/csv.h"
#include "tools/kxcat/selector_open.h"

namespace kx::kxcat {

namespace {

const Catalog* catalog_or_complain(const std::string& dat_path) {
  const Catalog* cat = catalog_of_file(dat_path);
  if (!cat) std::cerr << "kxcat: " << dat_path << ": not a catalog file name (AC.DAT or DC.DAT)\n";
  return cat;
}

}  // namespace

int dump_command(const std::string& dat_path) {
  const Catalog* cat = catalog_or_complain(dat_path);
  if (!cat) return 1;
  SelectorCatalog catalog(*cat);
  std::string problem;
  if (!catalog.open(dat_path, true, problem)) {
    std::cerr << "kxcat: " << problem << "\n";
    return 1;
  }
  storage::DataFile& file = catalog.file();
  std::string out;
  append_csv_record(out, header_row(*cat));
  // As the selector reads at its start: SET, then NEXT until EOF.
  try {
    file.set();
    while (!file.eof()) {
      // A last live record stated beyond the true last ends the loop with RECORD NOT
      // AVAILABLE, the buffer holding the record already written.
      if (!file.next().ok()) break;
      append_csv_record(out, format_row(*cat, file.record(), file.memo_text()));
      if (out.size() > (1 << 20)) {
        std::cout << out;
        out.clear();
      }
    }
  } catch (const runtime::ProgramEnd& end) {
    std::cout << out << std::flush;
    std::cerr << "kxcat: " << catalog.describe_fatal(end, "NEXT") << "\n";
    return 1;
  }
  std::cout << out << std::flush;
  return std::cout ? 0 : 1;
}

int check_command(const std::string& dat_path) {
  const Catalog* cat = catalog_or_complain(dat_path);
  if (!cat) return 1;
  // Read before the open, which clears or rewrites them.
  std::vector<std::string> problems = check_header_marks(*cat, dat_path);
  SelectorCatalog catalog(*cat);
  std::string problem;
  uint32_t records = 0;
  if (!catalog.open(dat_path, false, problem)) {
    problems.push_back(problem);
  } else {
    records = catalog.file().header().record_count;
    try {
      for (std::string& p : CatalogCheck(*cat, catalog.file()).run()) problems.push_back(std::move(p));
    } catch (const runtime::ProgramEnd& end) {
      problems.push_back(catalog.describe_fatal(end, "reading"));
    }
  }
  for (const std::string& p : problems) std::cerr << "kxcat: " << p << "\n";
  std::cout << dat_path << ": " << records << " records, " << problems.size()
            << (problems.size() == 1 ? " problem\n" : " problems\n");
  return problems.empty() ? 0 : 1;
}

}  // namespace kx::kxcat

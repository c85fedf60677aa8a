// dump and check: the catalog read back as the selector opens and reads it, through the
// storage layer's catalog access, which changes nothing in the files.
#include <iostream>

#include "storage/catalog_access.h"
#include "tools/common/csv.h"
#include "tools/common/record_csv.h"
#include "tools/common/shown_text.h"
#include "tools/kxcat/catalog_check.h"
#include "tools/kxcat/catalog_replace.h"
#include "tools/kxcat/commands.h"

namespace kx::kxcat {

namespace {

// "FILE: what the selector's open would repair".
std::vector<std::string> withheld(const storage::CatalogAccess& catalog) {
  std::vector<std::string> out;
  for (const std::string& r : catalog.withheld_repairs()) out.push_back(catalog.path() + ": " + r);
  return out;
}

}  // namespace

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

const Catalog* catalog_or_complain(const std::string& dat_path) {
  const Catalog* cat = catalog_of_file(dat_path);
  if (!cat) std::cerr << "kxcat: " << tools::quoted_text(dat_path) << " is not a catalog file name (AC.DAT or DC.DAT)\n";
  return cat;
}

storage::CatalogError read_catalog(const Catalog& cat, const std::string& dat_path,
                                   const std::function<void()>& on_open,
                                   const std::function<void(storage::Bytes image, std::string_view memo)>& on_record) {
  storage::CatalogAccess catalog(*cat.decl, directory_of(dat_path));
  // Unlike the selector, a reader here opens the catalog for reading alone, and so reads
  // one it can only open for reading.
  catalog.open_for_reading_only();
  if (storage::CatalogError e = catalog.open(); e.failed() && e.number != runtime::err::kFileOpenedReadOnly)
    return e;
  for (const std::string& note : withheld(catalog)) std::cerr << "kxcat: note: " << note << " (left as it is)\n";
  on_open();
  storage::CatalogError memo_error;
  storage::CatalogError e = catalog.load([&](uint32_t, std::span<const uint8_t> image) {
    std::string_view memo;
    if (memo_error.ok()) memo_error = catalog.memo_text(memo);
    on_record(image, memo);
  });
  if (e.ok()) e = std::move(memo_error);
  return e;
}

int dump_command(const std::string& dat_path) {
  const Catalog* cat = catalog_or_complain(dat_path);
  if (!cat) return 1;
  std::string out;
  storage::CatalogError e = read_catalog(
      *cat, dat_path, [&] { tools::append_csv_record(out, header_row(*cat)); },
      [&](storage::Bytes image, std::string_view memo) {
        tools::append_csv_fields(out, *cat->record_columns, image, memo);
        out += '\n';
        if (out.size() > (1 << 20)) {
          std::cout << out;
          out.clear();
        }
      });
  std::cout << out << std::flush;
  if (e.failed()) {
    std::cerr << "kxcat: " << e.message() << "\n";
    return 1;
  }
  return std::cout ? 0 : 1;
}

int check_command(const std::string& dat_path) {
  const Catalog* cat = catalog_or_complain(dat_path);
  if (!cat) return 1;
  // A replacement under way is neither the old catalog nor the new one: it is reported as
  // what it is, and the files are not checked as if they were one catalog.
  const CatalogReplacement replacement(directory_of(dat_path), cat->tag);
  const CatalogReplacement::State state = replacement.state();
  if (state == CatalogReplacement::State::kInterrupted || state == CatalogReplacement::State::kLeftAside) {
    std::cerr << "kxcat: " << replacement.describe_state() << "\n";
    std::cout << dat_path << ": an interrupted build, 1 problem\n";
    return 1;
  }
  storage::CatalogAccess catalog(*cat->decl, directory_of(dat_path));
  std::vector<std::string> problems, notes;
  if (state == CatalogReplacement::State::kAbandoned) notes.push_back(replacement.describe_state());
  uint32_t records = 0;
  // The selector stops on a catalog it can only open for reading: a problem here too.
  storage::CatalogError e = catalog.open();
  problems = withheld(catalog);
  if (e.failed()) problems.push_back(e.message());
  if (catalog.is_open()) {
    records = catalog.file().header().record_count;
    CatalogCheck check(*cat, catalog.file());
    e = catalog.guarded("reading", [&] { static_cast<void>(check.run()); });
    for (const std::string& p : check.problems()) problems.push_back(p);
    for (const std::string& n : check.notes()) notes.push_back(n);
    if (e.failed()) problems.push_back(e.message());
  } else if (storage::DataHeader h; read_data_header(catalog.path(), h)) {
    // The open failed past the data file's header (a missing key file, say): what the
    // data file holds is still told.
    records = h.record_count;
  }
  for (const std::string& p : problems) std::cerr << "kxcat: " << p << "\n";
  for (const std::string& n : notes) std::cerr << "kxcat: note: " << n << "\n";
  std::cout << dat_path << ": " << records << (records == 1 ? " record, " : " records, ") << problems.size()
            << (problems.size() == 1 ? " problem" : " problems");
  if (!notes.empty()) std::cout << " (" << notes.size() << (notes.size() == 1 ? " note)" : " notes)");
  std::cout << "\n";
  return problems.empty() ? 0 : 1;
}

}  // namespace kx::kxcat

// dump and check: the catalog read back as the selector opens and reads it, through the
// storage layer's catalog access, which changes nothing in the files.
#include <iostream>

#include "app/kx.h"
#include "platform/file.h"
#include "storage/catalog_access.h"
#include "storage/catalog_folder.h"
#include "search/csv.h"
#include "search/record_csv.h"
#include "search/shown_text.h"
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

// What a catalog that opens for reading only means for the selector: on that folder itself
// it stops; the installed catalog is read through each user's working copy instead.
std::string read_only_note(const std::string& data_path, const std::string& dir) {
  std::string note = data_path + ": can be opened for reading only; kx started on this folder itself (-C " + dir +
                     ", KX_CATALOG or from inside it) stops with FILE OPENED READ-ONLY";
  const std::string here = platform::absolute_path(dir);
  for (const std::string& installed : storage::installed_catalog_candidates())
    if (platform::absolute_path(installed) == here)
      return note + ", while without -C it runs this installed catalog through your working copy";
  return note;
}

}  // namespace

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

const Catalog* catalog_or_complain(const std::string& dat_path) {
  const Catalog* cat = catalog_of_file(dat_path);
  if (!cat) std::cerr << "kxcat: " << search::quoted_text(dat_path) << " is not a catalog file name (AC.DAT or DC.DAT)\n";
  return cat;
}

storage::CatalogError read_catalog(const Catalog& cat, const std::string& dat_path,
                                   const std::function<void()>& on_open,
                                   const std::function<void(storage::Bytes image, std::string_view memo)>& on_record) {
  storage::CatalogAccess catalog(*cat.decl, directory_of(dat_path));
  // Unlike the selector, a reader here opens the catalog for reading alone, and so reads
  // one it can only open for reading.
  catalog.open_for_reading_only();
  if (storage::CatalogError e = catalog.open(); e.failed() && e.code != runtime::err::kFileOpenedReadOnly)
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
      *cat, dat_path, [&] { search::append_csv_record(out, header_row(*cat)); },
      [&](storage::Bytes image, std::string_view memo) {
        // Once stdout has failed (a full disk), the records left are read but not written.
        if (!std::cout) return;
        search::append_csv_fields(out, *cat->record_columns, image, memo);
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
  // A dump not all written is said and given its status by main(), as for every command.
  return 0;
}

int check_command(const std::string& dat_path, const std::optional<std::string>& help_file) {
  const Catalog* cat = catalog_or_complain(dat_path);
  if (!cat) return 1;
  const std::string dir = directory_of(dat_path);
  // A replacement under way is neither the old catalog nor the new one: it is reported as
  // what it is, and the files are not checked as if they were one catalog.
  const CatalogReplacement replacement(dir, cat->tag);
  const CatalogReplacement::State state = replacement.state();
  if (state == CatalogReplacement::State::kInterrupted || state == CatalogReplacement::State::kLeftAside) {
    std::cerr << "kxcat: " << replacement.describe_state() << "\n";
    std::cout << dat_path << ": an interrupted build, 1 problem\n";
    return 1;
  }
  storage::CatalogAccess catalog(*cat->decl, dir);
  std::vector<std::string> problems, notes, warnings;
  if (state == CatalogReplacement::State::kAbandoned) notes.push_back(replacement.describe_state());
  uint32_t records = 0;
  // The help file the topics are looked up in: the one named, or KX.HLP beside the catalog.
  std::optional<HelpTopics> topics;
  if (const std::string beside = platform::resolve_case(dir + "/" + app::kHelpFile);
      help_file || platform::file_exists(beside)) {
    topics.emplace();
    if (const runtime::Status s = topics->load(help_file.value_or(beside)); s.failed()) {
      problems.push_back(s.context + ": " + s.reason + "; the topics the records name are not checked");
      topics.reset();
    }
  }
  // The selector opens its catalog for update. One it can only open for reading is open all
  // the same and is checked; the selector started on this folder stops on it.
  storage::CatalogError e = catalog.open();
  for (const std::string& p : withheld(catalog)) problems.push_back(p);
  if (e.code == runtime::err::kFileOpenedReadOnly && catalog.is_open()) {
    notes.push_back(read_only_note(catalog.path(), dir));
  } else if (e.failed()) {
    std::string message = e.message();
    if (e.code == runtime::err::kKeyFileMustBeRebuilt) message += "; run: kxcat reindex " + dat_path;
    problems.push_back(message);
  }
  if (catalog.is_open()) {
    records = catalog.file().header().record_count;
    CatalogCheck check(*cat, catalog.file());
    if (topics) check.check_topics_in(*topics);
    e = catalog.guarded("reading", [&] { return check.run(); });
    for (const std::string& p : check.problems()) problems.push_back(p);
    for (const std::string& n : check.notes()) notes.push_back(n);
    for (const std::string& w : check.warnings()) warnings.push_back(w);
    if (e.failed()) problems.push_back(e.message());
  } else if (storage::DataHeader h; read_data_header(catalog.path(), h)) {
    // The open failed past the data file's header (a missing key file, say): what the
    // data file holds is still told.
    records = h.record_count;
  }
  for (const std::string& p : problems) std::cerr << "kxcat: " << p << "\n";
  for (const std::string& w : warnings) std::cerr << "kxcat: warning: " << w << "\n";
  for (const std::string& n : notes) std::cerr << "kxcat: note: " << n << "\n";
  std::cout << dat_path << ": " << records << (records == 1 ? " record, " : " records, ") << problems.size()
            << (problems.size() == 1 ? " problem" : " problems");
  std::vector<std::string> lesser;
  if (!warnings.empty()) lesser.push_back(std::to_string(warnings.size()) + (warnings.size() == 1 ? " warning" : " warnings"));
  if (!notes.empty()) lesser.push_back(std::to_string(notes.size()) + (notes.size() == 1 ? " note" : " notes"));
  if (!lesser.empty()) std::cout << " (" << lesser[0] << (lesser.size() > 1 ? ", " + lesser[1] : "") << ")";
  std::cout << "\n";
  return problems.empty() ? 0 : 1;
}

}  // namespace kx::kxcat

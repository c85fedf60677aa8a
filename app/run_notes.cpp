/*
 * Builds message lines as vectors of strings and prints nothing itself. One path starts from the
 * missing catalog files: it drops those of a kind whose build was interrupted, then reports either
 * that there is no catalog or which files are missing, with kind_notes adding at most one remedy
 * per kind. The other path reads what the run left in the runtime and reports it in a fixed order:
 * abort, error report, help file. The kxcat commands built here pass folder names through
 * shell_word, so a folder with blanks stays one argument.
 */
#include "app/run_notes.h"

#include <algorithm>
#include <string_view>

#include "app/catalog_kind.h"
#include "help/help_file.h"
#include "help/infopop.h"
#include "platform/file.h"
#include "runtime/critical.h"
#include "storage/catalog_edition.h"

namespace kx::app {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

// True when name is in the missing list, that is, when the folder lacks the file. The comparison
// is exact, letter case included.
bool lacks(const std::vector<std::string>& missing, std::string_view name) {
  return std::find(missing.begin(), missing.end(), name) != missing.end();
}

// The file's name as it stands in the folder (its letter case there), or the name itself.
std::string name_in(const std::string& folder, const std::string& name) {
  // If the resolved path has no slash, npos + 1 wraps to 0 and the whole string is returned.
  const std::string path = platform::resolve_case(folder + "/" + name);
  return path.substr(path.find_last_of('/') + 1);
}

// How to make the missing files of one kind (Kind: its descriptor).
template <class Kind>
void kind_notes(const std::string& folder, const std::vector<std::string>& missing, std::vector<std::string>& notes) {
  const std::string kind = Kind::kTag, word = Kind::kWord, data = Kind::kDataFile;
  const std::string csv = word + ".csv";
  const std::string dir = shell_word(folder);
  // The tests go from the widest loss to the narrowest, and the first that applies ends the
  // function. A missing data file therefore hides a missing memo or key file of the same kind.
  if (lacks(missing, data)) {
    notes.push_back("to make an empty " + kind + " catalog there: kxcat template " + word + " > " + csv +
                    ", then kxcat build " + word + " " + csv + " " + dir + " --allow-empty");
    return;
  }
  if (lacks(missing, Kind::kMemoFile)) {
    notes.push_back(std::string(Kind::kMemoFile) + ", the " + kind + " catalog's memo file, cannot be made from " +
                    name_in(folder, data) + ": rebuild the catalog from its CSV: kxcat build " + word + " " + csv +
                    " " + dir);
    return;
  }
  // Reached only with the data and memo files present, so reindexing is advised only where a data
  // file exists to work from.
  if (lacks(missing, Kind::kKeyFile))
    notes.push_back("to make the key file " + std::string(Kind::kKeyFile) + " again: kxcat reindex " +
                    shell_word(folder + "/" + name_in(folder, data)));
}

}  // namespace

std::string shell_word(const std::string& word) {
  // all_of is true for an empty word, so emptiness is tested apart: an empty word comes out as ''
  // and still counts as an argument.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./-+:,=@%").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> missing_catalog_notes(const storage::EnteredCatalog& entered,
                                               std::vector<std::string> missing) {
  // A catalog missing because its build was interrupted is named as such, and its files
  // are not among those to make.
  std::vector<std::string> notes;
  for_each_kind([&](auto kind) {
    const std::string tag = decltype(kind)::kTag;
    const storage::CatalogEdition edition(entered.folder, tag);
    // This return leaves only the lambda; the loop goes on with the next kind.
    if (!edition.interrupted()) return;
    notes.push_back(edition.interrupted_message());
    std::erase_if(missing, [&](const std::string& f) { return f.starts_with(tag + "."); });
  });
  if (missing.empty()) return notes;
  const std::string places = storage::catalog_places(entered);
  // Compared after the interrupted kinds' files are gone: with AC's three taken out of six, three
  // are left, and the result is an incomplete catalog with advice for the other kind.
  if (missing.size() == storage::kCatalogFiles.size()) {
    notes.push_back("no catalog: " + joined(missing) + " not found in " + places +
                    "; name a catalog folder with -C DIR or " + storage::kCatalogVariable + "=DIR");
    return notes;
  }
  notes.push_back("incomplete catalog: " + joined(missing) + " not found in " + places);
  for_each_kind([&](auto kind) { kind_notes<decltype(kind)>(entered.folder, missing, notes); });
  return notes;
}

std::vector<std::string> run_end_notes(runtime::Runtime& r, const storage::EnteredCatalog& entered) {
  std::vector<std::string> notes;
  if (std::string abort = runtime::critical_abort_note(r); !abort.empty()) notes.push_back(abort);

  const runtime::DumpOutcome& dump = r.dump_outcome;
  if (dump.tried) {
    // An absolute path is reported unchanged; any other is placed in the entered folder.
    const std::string path = !dump.path.empty() && dump.path[0] == '/'
                                 ? dump.path
                                 : entered.folder + "/" + name_in(entered.folder, dump.path);
    if (dump.written) {
      notes.push_back("the error report was appended to " + path);
      if (entered.choice.origin == storage::CatalogOrigin::kInstalled)
        notes.push_back("to start again from the installed catalog, remove " + entered.folder);
    } else {
      notes.push_back("the error report was not written to " + path + ": " + dump.why);
    }
  }

  const std::string help = help::help_file_problem(r.slots.slot<help::InfoPop>().file());
  if (!help.empty()) notes.push_back("no help pages: " + help + "; the pages said \"No help is available\"");
  return notes;
}

}  // namespace kx::app

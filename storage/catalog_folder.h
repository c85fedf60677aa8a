// Which folder a program's catalog is read from, for kx and the tools that read catalogs.
//
// The order, first that applies:
//   1. -C DIR on the command line;
//   2. the environment variable KX_CATALOG=DIR;
//   3. the current directory, when it holds AC.DAT or DC.DAT;
//   4. the catalog installed with the programs (share/kx beside their bin folder, or the
//      program's own folder in a build tree); kx runs on a per-user working copy of it,
//      $XDG_DATA_HOME/kx (default ~/.local/share/kx), so that it never writes the
//      installed files and opens its catalog for update as on any other folder;
//   5. otherwise the current directory, where the catalog is then missing.
// Folders 1 to 3 are used as they are: a read-only catalog there stays read-only.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"

namespace kx::storage {

// The files of the two catalogs.
inline constexpr std::array<std::string_view, 6> kCatalogFiles = {"AC.DAT", "AC.MEM", "AC.K01",
                                                                  "DC.DAT", "DC.MEM", "DC.K01"};
// The environment variable that names a catalog folder.
inline constexpr const char* kCatalogVariable = "KX_CATALOG";

// Whether dir holds a catalog: AC.DAT or DC.DAT, in any letter case.
bool holds_catalog(const std::string& dir);
// The catalog files (kCatalogFiles) that dir lacks, in that order.
std::vector<std::string> missing_catalog_files(const std::string& dir);

// The folders where the installed catalog is looked for, in order: the data folder as
// installed relative to the running program's folder, the data folder the programs were
// built for, the program's own folder (a build tree). Absolute paths, no duplicates.
std::vector<std::string> installed_catalog_candidates();
// The first of those that holds a catalog; "" when none does.
std::string installed_catalog();

enum class CatalogOrigin { kOption, kEnvironment, kCurrentDirectory, kInstalled, kNone };

struct CatalogChoice {
  CatalogOrigin origin = CatalogOrigin::kNone;
  // The folder: as given for kOption and kEnvironment, "." for kCurrentDirectory and
  // kNone, the installed folder for kInstalled.
  std::string dir = ".";
};

// The order above. option_dir is -C's value ("" when not given), environment that of
// KX_CATALOG (null or "" when unset), installed the installed catalog ("" when none).
CatalogChoice choose_catalog(const std::string& option_dir, const char* environment,
                             const std::string& installed);
// The same with KX_CATALOG read from the environment and installed_catalog().
CatalogChoice choose_catalog(const std::string& option_dir);

// The folder of a reader that never writes (kxfind): the choice's folder, the installed
// one itself included.
std::string catalog_folder_to_read(const std::string& option_dir);

// The per-user working copy's folder: $XDG_DATA_HOME/kx when that variable is an absolute
// path, else $HOME/.local/share/kx (HOME from the password database when unset). "" when
// no home folder is known.
std::string working_copy_folder();

// Brings the working copy in `to` up to date with the installed catalog in `from`: creates
// `to` (and its missing parents, private to the user) and copies each catalog file,
// KX.HLP and OPTIONS.CTL of `from` that is missing in `to` or older there than in `from`
// (every one when the copy was made from another folder). A file is written beside its
// place and renamed over it, user-writable, with the installed file's modification time.
// Nothing in `from` is written. A failure is error 999 with the reason in words (message()
// tells it) and the file or folder concerned as its context.
runtime::Status refresh_working_copy(const std::string& from, const std::string& to);

// What enter_catalog_folder() chose and where it went.
struct EnteredCatalog {
  CatalogChoice choice;
  std::string folder;  // the absolute path of the folder, now the current directory
};

// For the programs that run the selector (kx, kxplay): chooses the folder in the order
// above, for the installed catalog brings the working copy up to date
// (working_copy_folder(), refresh_working_copy()), and makes the folder the current
// directory, where the selector reads its catalog and writes its dump file. Error 999 with
// the reason in words (message() tells it) when the working copy cannot be made or the
// folder cannot be entered.
runtime::Status enter_catalog_folder(const std::string& option_dir, EnteredCatalog& entered);

// Where the catalog was looked for, in words, for a line that explains a missing one: the
// folder and why it was chosen ("/srv/cat (named with -C)"), or for kNone the current
// directory and the installed catalog's folders.
std::string catalog_places(const EnteredCatalog& entered);

}  // namespace kx::storage

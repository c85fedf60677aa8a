// What the programs that run the selector (kx, kxplay) say on standard error once the
// program has ended and the terminal is restored: a missing or incomplete catalog and how
// to make what is missing, an end at Abort in the critical-error window, where the error
// report went (or why it could not be written), and a help file that was not found. Each
// note is one line without the program's name, which the caller puts in front.
#pragma once

#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "storage/catalog_folder.h"

namespace kx::app {

// A word as a shell reads it back: unchanged when it holds only letters, digits and
// "_./-+:,=@%", else in single quotes.
std::string shell_word(const std::string& word);

// The notes for the catalog files (storage::kCatalogFiles) missing from the entered
// folder. A kind whose build was interrupted (its journal standing, its data file gone)
// is said first, as "an interrupted build of AC.DAT: run kxcat build again (or kxcat check
// DIR/AC.DAT)", and its files are left out of the rest. None missing: no notes. All six: the one line "no catalog: ... not found in
// PLACES; name a catalog folder with -C DIR or KX_CATALOG=DIR". Some: which are missing
// where, then for each kind the way to make them: a missing data file (the whole kind)
// from a template and an empty build, a missing key file with kxcat reindex of the data
// file (under its name in the folder, in its letter case), a missing memo file by
// rebuilding the catalog from its CSV.
std::vector<std::string> missing_catalog_notes(const storage::EnteredCatalog& entered,
                                               std::vector<std::string> missing);

// The notes from the state the run left in r (and in its pop-up module): Abort in the
// critical-error window (which file failed and how), the error report appended to the
// dump file in the folder (and, for the installed catalog's working copy, how to start
// again from the installed files) or not written and why, the help file not found (where
// it was looked for) or not a help file.
std::vector<std::string> run_end_notes(runtime::Runtime& r, const storage::EnteredCatalog& entered);

}  // namespace kx::app

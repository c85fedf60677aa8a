// The kxcat commands. Each prints its problems on stderr, prefixed "kxcat: " and naming the
// file (and line), and returns the program's exit status: 0 done, 1 failed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "storage/catalog_access.h"
#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

// Refuses a CSV without rows over a catalog in dir that holds models, unless allow_empty.
int build_command(const Catalog& cat, const std::string& csv_path, const std::string& dir, bool allow_empty = false);
int gen_command(const Catalog& cat, uint64_t count, const std::string& dir);
int dump_command(const std::string& dat_path);
// help_file: the help file whose topics the records name; nullopt: KX.HLP beside the data
// file when it is there, otherwise topics are not checked.
int check_command(const std::string& dat_path, const std::optional<std::string>& help_file = std::nullopt);
// Rebuilds the key file beside the data file from its live records, as build writes it.
int reindex_command(const std::string& dat_path);
// The CSV header row that build reads for the catalog, on stdout.
int template_command(const Catalog& cat);

// The directory part of a path ("." when it has none); the catalog is opened by its declared
// name from there, as the selector opens it from its current directory.
std::string directory_of(const std::string& path);
// The catalog a data file path names, or nullptr after saying so on stderr.
const Catalog* catalog_or_complain(const std::string& dat_path);

// The live records of the catalog cat at dat_path, read as dump reads them: opened and
// read through the catalog access exactly as the selector loads it, except that a catalog
// it can only open for reading is read too; nothing in the files changes, and each repair
// the selector's open would make is a note on stderr. on_open is called once the catalog
// is open, then on_record for each live record in record-number order with its image and
// its memo (memo length bytes, blank padded; empty after the memo text of an earlier
// record failed). Returns the first error: of the open (nothing called then), of the
// reading (it ends there), or of a memo.
storage::CatalogError read_catalog(const Catalog& cat, const std::string& dat_path,
                                   const std::function<void()>& on_open,
                                   const std::function<void(storage::Bytes image, std::string_view memo)>& on_record);

}  // namespace kx::kxcat

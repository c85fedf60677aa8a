// The kxcat commands. Each prints its problems on stderr, prefixed "kxcat: " and naming the
// file (and line), and returns the program's exit status: 0 done, 1 failed.
#pragma once

#include <cstdint>
#include <string>

#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

// Refuses a CSV without rows over a catalog in dir that holds models, unless allow_empty.
int build_command(const Catalog& cat, const std::string& csv_path, const std::string& dir, bool allow_empty = false);
int gen_command(const Catalog& cat, uint64_t count, const std::string& dir);
int dump_command(const std::string& dat_path);
int check_command(const std::string& dat_path);
// Rebuilds the key file beside the data file from its live records, as build writes it.
int reindex_command(const std::string& dat_path);
// The CSV header row that build reads for the catalog, on stdout.
int template_command(const Catalog& cat);

// The directory part of a path ("." when it has none); the catalog is opened by its declared
// name from there, as the selector opens it from its current directory.
std::string directory_of(const std::string& path);
// The catalog a data file path names, or nullptr after saying so on stderr.
const Catalog* catalog_or_complain(const std::string& dat_path);

}  // namespace kx::kxcat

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

}  // namespace kx::kxcat

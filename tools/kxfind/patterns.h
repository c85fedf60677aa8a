// `kxfind models PATTERN`: the model numbers that match a shell pattern, letter case aside.
//
// The pattern is matched against the whole number (trailing blanks cut): "*" matches any
// run of characters (none included), "?" any one character, "[...]" one of the characters
// listed ("[abc]", a range "[0-9]", "[!...]" or "[^...]" any other; a "]" first in the list
// is listed), and "\" takes the next character as it is. Letters are compared upper-cased,
// as the selector upper-cases a typed number.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kxfind/catalog_source.h"
#include "tools/kxfind/options.h"

namespace kx::kxfind {

// Whether a pattern is one kxfind takes (every "[" closed, no "\" at the end); false with
// the reason.
bool check_pattern(std::string_view pattern, std::string& error);

// Whether text matches pattern, both as given (a checked pattern; bytes compared as they
// are). Time at most the product of their lengths.
bool pattern_matches(std::string_view pattern, std::string_view text);

// The models command over the loaded catalogs, in their order: for each catalog the
// numbers of its table (in the table's order) that match, written as o.format asks.
// Returns the exit status: 0 some matched, 1 none, 3 a memo that cannot be read (written
// to err).
int write_models(std::ostream& out, std::ostream& err, const Options& o,
                 const std::vector<std::unique_ptr<CatalogSource>>& sources);

}  // namespace kx::kxfind

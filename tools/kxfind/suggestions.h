// "did you mean": for a model number in none of the catalogs, the numbers that look like
// it. Both are compared upper-cased with blanks and dashes left out, by the number of
// single-character edits (insert, delete, replace, or swap two neighbours) from one to the
// other; a number within a third of the typed number's length (at least 1) looks like it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"
#include "tools/kxfind/catalog_source.h"

namespace kx::kxfind {

inline constexpr size_t kMostSuggestions = 5;

// The form two numbers are compared in: upper-cased (as the selector upper-cases a typed
// number), blanks and dashes left out. cp437 in, cp437 out.
std::string compared_form(std::string_view number, const runtime::TextTables& tables = runtime::default_tables());

// The edits from a to b: optimal string alignment distance.
size_t edit_distance(std::string_view a, std::string_view b);

// Up to kMostSuggestions numbers (UTF-8) of the loaded catalogs, in their order, that look
// like typed (UTF-8, as given): closest first, ties in the catalogs' order and then in each
// table's order; a number held more than once is named once.
std::vector<std::string> suggest_models(const std::vector<std::unique_ptr<CatalogSource>>& sources,
                                        const std::string& typed);

}  // namespace kx::kxfind

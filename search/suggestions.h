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
#include "search/catalog_source.h"

namespace kx::search {

inline constexpr size_t kMostSuggestions = 5;

// The form two numbers are compared in: upper-cased (as the selector upper-cases a typed
// number), blanks and dashes left out. cp437 in, cp437 out.
std::string compared_form(std::string_view number, const runtime::TextTables& tables = runtime::default_tables());

// The edits from a to b: optimal string alignment distance.
size_t edit_distance(std::string_view a, std::string_view b);

struct PatternBits;

// The search behind suggest_models, offered one catalog number at a time in any order:
// each number comes with its catalog's place in the catalogs' order and its record number,
// and the numbers are ranked as if met in the catalogs' order and then each table's.
class SuggestionSearch {
 public:
  // typed: UTF-8, as given; tables: the catalogs' directory's.
  SuggestionSearch(const std::string& typed, const runtime::TextTables& tables);
  // The same search with nothing offered yet: for a part of the numbers, merged after.
  SuggestionSearch part() const;
  // key: a catalog number as stored (code page 437).
  void offer(std::string_view key, size_t catalog, int32_t recno);
  // What a part was offered, as if it had been offered here.
  void merge(const SuggestionSearch& part);
  // The numbers (UTF-8), closest first.
  std::vector<std::string> result() const;

 private:
  struct Near {
    size_t distance;
    size_t catalog;
    std::string key;     // as stored
    int32_t recno;
    std::string number;  // code page 437, trailing blanks cut
  };
  bool before(size_t d, size_t catalog, std::string_view key, int32_t recno, const Near& b) const;
  void consider(size_t d, size_t catalog, std::string_view key, int32_t recno);

  const runtime::TextTables& tables_;
  std::string wanted_;
  size_t most_;
  std::string form_;
  std::vector<Near> best_;  // closest first
  std::shared_ptr<const PatternBits> bits_;  // the typed number's, when it fits a word
};

// Up to kMostSuggestions numbers (UTF-8) of the loaded catalogs, in their order, that look
// like typed (UTF-8, as given): closest first, ties in the catalogs' order and then in each
// table's order; a number held more than once is named once.
std::vector<std::string> suggest_models(const std::vector<std::unique_ptr<CatalogSource>>& sources,
                                        const std::string& typed);

}  // namespace kx::search

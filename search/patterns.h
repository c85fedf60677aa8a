// `kxfind models PATTERN`: the model numbers that match a shell pattern, letter case aside.
//
// The pattern is matched against the whole number (trailing blanks cut): "*" matches any
// run of characters (none included), "?" any one character, "[...]" one of the characters
// listed ("[abc]", a range "[0-9]", "[!...]" or "[^...]" any other; a "]" first in the list
// is listed), and "\" takes the next character as it is. Letters are compared upper-cased,
// as the selector upper-cases a typed number.
#pragma once

#include <bitset>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "search/catalog_source.h"
#include "runtime/errors.h"
#include "search/request.h"

namespace kx::search {

// The most characters a pattern may have: far more than any pattern of 15-character
// numbers needs, and few enough that a pattern is made ready in no time.
inline constexpr size_t kMostPatternCharacters = 256;

// Whether a pattern (UTF-8, as typed) is one kxfind takes: at most kMostPatternCharacters
// characters, every "[" closed, no "\" at the end; else a refusal (refusal.h) with the reason.
runtime::Status check_pattern(std::string_view pattern);

// A checked pattern made ready to match many numbers: read once into its elements, a run
// of "*" as one, every other element a table of the 256 bytes it takes, so that matching
// never reads the pattern's text again.
class CompiledPattern {
 public:
  // pattern: checked (check_pattern), bytes taken as they are.
  explicit CompiledPattern(std::string_view pattern);
  // Whether the whole of text matches. Time at most the elements times the text's length,
  // and none for a text shorter than the elements that take one character each.
  bool matches(std::string_view text) const;

 private:
  struct Element {
    bool star = false;
    size_t set = 0;  // the bytes it takes: sets_[set] (not a star)
  };
  std::vector<Element> elements_;
  std::vector<std::bitset<256>> sets_;
  size_t singles_ = 0;  // the elements that take one character each
  bool any_star_ = false;
};

// Whether text matches pattern, both as given (a checked pattern; bytes compared as they
// are): CompiledPattern for one text.
bool pattern_matches(std::string_view pattern, std::string_view text);

// The models command over the loaded catalogs, in their order: for each catalog the
// numbers of its table (in the table's order) that match, written as o.format asks (o.kind: the catalog CSV writes the columns of).
// Returns the exit status: 0 some matched, 1 none, 3 a memo that cannot be read (written
// to err).
int write_models(std::ostream& out, std::ostream& err, const Request& o,
                 const std::vector<std::unique_ptr<CatalogSource>>& sources);

}  // namespace kx::search

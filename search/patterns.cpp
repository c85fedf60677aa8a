/*
 * Matches the catalogs' model numbers against a shell pattern and writes those that match.
 * check_pattern refuses a malformed pattern, and CompiledPattern reads an accepted one into
 * elements that matches() walks for each number. Both find the end of a list through bracket_end,
 * so they agree on where it closes. write_models gathers the matches of every catalog first, then
 * reads the memos if the writer wants them, and hands everything to the writer last.
 */
#include "search/patterns.h"

#include "app/formats.h"
#include "platform/cp437.h"
#include "runtime/text.h"
#include "search/csv.h"
#include "search/record_csv.h"
#include "search/shown_text.h"
#include "search/all_outputs.h"
#include "search/output.h"
#include "search/writer.h"
#include "search/refusal.h"
#include "search/search_kind.h"

namespace kx::search {

namespace {

constexpr size_t kNone = std::string_view::npos;

// The end of the bracket expression opening at open (the index of its "]"), kNone when it
// is not closed.
size_t bracket_end(std::string_view pattern, size_t open) {
  size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  // A "]" met first, after any "!" or "^", is listed and does not close: "[]a]" ends at index 3.
  // An escaped character is stepped over, so "\]" does not close either.
  for (bool first = true; i < pattern.size(); ++i, first = false) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (pattern[i] == ']' && !first) {
      return i;
    }
  }
  return kNone;
}

std::string upper_cp437(std::string_view utf8, const runtime::TextTables& tables) {
  return runtime::upper(platform::utf8_to_cp437(utf8), tables);
}

// A matching model: its catalog (index into sources) and entry number.
struct Found {
  size_t source;
  int64_t entry;
};

}  // namespace

runtime::Status check_pattern(std::string_view pattern) {
  size_t characters = 0;
  // UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte letter is one character.
  for (unsigned char c : pattern) characters += (c & 0xC0) != 0x80;
  if (characters > kMostPatternCharacters) {
    return refusal("", "a pattern has at most " + std::to_string(kMostPatternCharacters) + " characters");
  }
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      // Steps onto the escaped character, so that the "[" of "\[" is not taken as opening a list.
      if (++i == pattern.size()) {
        return refusal("", "ends with \\, which takes the next character as it is");
      }
    } else if (pattern[i] == '[') {
      const size_t end = bracket_end(pattern, i);
      if (end == kNone) {
        return refusal("", "a [ is not closed by ]; accepted: *, ?, [...] (such as 'QSD-[0-9]*')");
      }
      i = end;
    }
  }
  return {};
}

CompiledPattern::CompiledPattern(std::string_view pattern) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(pattern[i]); };
  for (size_t p = 0; p < pattern.size();) {
    if (pattern[p] == '*') {
      if (elements_.empty() || !elements_.back().star) elements_.push_back({true, 0});
      any_star_ = true;
      ++p;
      continue;
    }
    std::bitset<256> set;
    const size_t end = pattern[p] == '[' ? bracket_end(pattern, p) : kNone;
    if (pattern[p] == '?') {
      set.set();
      ++p;
    } else if (end != kNone) {
      size_t i = p + 1;
      const bool negate = pattern[i] == '!' || pattern[i] == '^';
      if (negate) ++i;
      while (i < end) {
        if (pattern[i] == '\\') ++i;
        const unsigned low = byte(i);
        unsigned high = low;
        // A "-" makes a range only with a character after it inside the list: in "[a-]" it is
        // listed as itself.
        if (i + 2 < end && pattern[i + 1] == '-') {
          i += 2;
          if (pattern[i] == '\\') ++i;
          high = byte(i);
        }
        // Both ends are included, in byte order; a reversed range such as "[9-0]" adds nothing.
        // The counter is wider than a byte, so a range up to 255 ends.
        for (unsigned c = low; c <= high; ++c) set.set(c);
        ++i;
      }
      if (negate) set.flip();
      p = end + 1;
    } else if (pattern[p] == '\\' && p + 1 < pattern.size()) {
      set.set(byte(p + 1));
      p += 2;
    } else {
      // A "[" that is not closed stands for itself, as any other character.
      set.set(byte(p));
      ++p;
    }
    elements_.push_back({false, sets_.size()});
    sets_.push_back(set);
    ++singles_;
  }
}

bool CompiledPattern::matches(std::string_view text) const {
  // Each single takes exactly one byte, so without a "*" the lengths must be equal.
  if (text.size() < singles_ || (!any_star_ && text.size() != singles_)) return false;
  const size_t n = elements_.size();
  size_t p = 0, t = 0, star = kNone, star_t = 0;
  while (t < text.size()) {
    if (p < n && elements_[p].star) {
      // Remembers the element after the star and where its run starts; the star takes nothing at
      // first.
      star = ++p;
      star_t = t;
      continue;
    }
    if (p < n && sets_[elements_[p].set].test(static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
      continue;
    }
    // Back to the last "*", which takes one more character.
    if (star == kNone) return false;
    // Only the last star need be retried. "*12" on "112": "1" fits, the second "1" is not "2", so
    // the star takes the first "1" and "12" fits the rest.
    p = star;
    t = ++star_t;
  }
  while (p < n && elements_[p].star) ++p;
  // Elements left over once the text has ended mean no match, unless they are stars.
  return p == n;
}

bool pattern_matches(std::string_view pattern, std::string_view text) { return CompiledPattern(pattern).matches(text); }

int write_models(std::ostream& out, std::ostream& err, const Request& o,
                 const std::vector<std::unique_ptr<CatalogSource>>& sources) {
  std::vector<Found> found;
  for (size_t k = 0; k < sources.size(); ++k) {
    CatalogSource& s = *sources[k];
    // Compiled anew for each catalog, since upper-casing goes by that catalog's own tables, as it
    // does for its numbers.
    const CompiledPattern pattern(upper_cp437(o.pattern, s.tables()));
    for (int64_t e = 1, n = s.count(); e <= n; ++e)
      if (pattern.matches(runtime::upper(runtime::trim_right(s.model(e)), s.tables()))) found.push_back({k, e});
  }
  const std::unique_ptr<Writer> writer = make_writer(o.format, out, err);
  std::vector<MemoTexts> memos(sources.size());
  if (writer->writes_memos()) {
    for (size_t k = 0; k < sources.size(); ++k) {
      std::vector<int32_t> recnos;
      for (const Found& f : found)
        if (f.source == k) recnos.push_back(recno_of(*sources[k], f.entry));
      std::string problem;
      // A catalog without matches is not asked for memos. A failed read returns before the writer
      // is given any match.
      if (!recnos.empty() && failed(sources[k]->read_memos(std::move(recnos), memos[k]), problem)) {
        err << "kxfind: " << problem << "\n";
        return 3;
      }
    }
  }
  std::vector<ModelMatch> matches;
  matches.reserve(found.size());
  for (const Found& f : found) {
    CatalogSource& s = *sources[f.source];
    const std::string_view memo = writer->writes_memos() ? memos[f.source].find(recno_of(s, f.entry)) : std::string_view();
    matches.push_back({&s, f.entry, memo});
  }
  writer->models(o, matches);
  // The writer is called even when nothing matched; only the exit status tells the difference.
  return found.empty() ? 1 : 0;
}

}  // namespace kx::search

/*
 * Finds the models whose number matches a pattern of the shell's kind and writes them in the
 * chosen format. write_models turns pattern and model numbers alike into upper-case code page 437,
 * so matching ignores case and compares single bytes. Matches are kept as source index and entry
 * number, in the order of the sources and then of their entries, and positions count through them
 * all. The result is 0 with matches, 1 without and 3 when memos cannot be read. check_pattern
 * reports faulty syntax separately; the matcher itself takes such characters literally.
 */
#include "tools/kxfind/patterns.h"

#include "app/formats.h"
#include "platform/cp437.h"
#include "runtime/text.h"
#include "tools/common/csv.h"
#include "tools/common/record_csv.h"
#include "tools/common/shown_text.h"
#include "tools/kxfind/all_outputs.h"
#include "tools/kxfind/output.h"

namespace kx::kxfind {

namespace {

constexpr size_t kNone = std::string_view::npos;

// The end of the bracket expression opening at open (the index of its "]"), kNone when it
// is not closed.
size_t bracket_end(std::string_view pattern, size_t open) {
  size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  // A "]" standing first, after any "!" or "^", is a member of the set: in "[]a]" the closing one
  // is at index 3. A backslash hides the character after it in the same way.
  for (bool first = true; i < pattern.size(); ++i, first = false) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (pattern[i] == ']' && !first) {
      return i;
    }
  }
  return kNone;
}

// Whether the pattern element at p matches the character c; next is set past the element.
bool element_matches(std::string_view pattern, size_t p, unsigned char c, size_t& next) {
  // p must be inside the pattern, and "*" must have been handled by the caller, as here it would
  // only match itself.
  const char e = pattern[p];
  if (e == '?') {
    next = p + 1;
    return true;
  }
  // A lone backslash at the end, like an unclosed "[", falls through to the literal comparison at
  // the bottom.
  if (e == '\\' && p + 1 < pattern.size()) {
    next = p + 2;
    return static_cast<unsigned char>(pattern[p + 1]) == c;
  }
  if (e == '[') {
    const size_t end = bracket_end(pattern, p);
    if (end != kNone) {
      next = end + 1;
      size_t i = p + 1;
      const bool negate = pattern[i] == '!' || pattern[i] == '^';
      if (negate) ++i;
      bool in = false;
      while (i < end) {
        if (pattern[i] == '\\') ++i;
        const auto low = static_cast<unsigned char>(pattern[i]);
        auto high = low;
        // A "-" makes a range only with a member on both sides. In "[0-9]" i is 1 and end is 4, so
        // 9 becomes high; in "[a-]" i + 2 equals end and the "-" is a member itself. A reversed
        // range such as "[9-0]" matches nothing.
        if (i + 2 < end && pattern[i + 1] == '-') {
          i += 2;
          if (pattern[i] == '\\') ++i;
          high = static_cast<unsigned char>(pattern[i]);
        }
        in = in || (c >= low && c <= high);
        ++i;
      }
      return in != negate;
    }
  }
  next = p + 1;
  return static_cast<unsigned char>(e) == c;
}

std::string upper_cp437(std::string_view utf8, const runtime::TextTables& tables) {
  // Converted first, because the catalog's model numbers are upper-cased as code page 437 bytes
  // too and both sides must pass through the same tables.
  return runtime::upper(platform::utf8_to_cp437(utf8), tables);
}

// A matching model: its catalog (index into sources) and entry number.
struct Found {
  size_t source;
  int64_t entry;
};

const char* kind_name(const CatalogSource& s) { return s.ac() ? "AC/DC" : "DC/DC"; }


// The technology letter (AC/DC) or the input (DC/DC) as the lists show it.
std::string tech_or_input(CatalogSource& s, int64_t entry) {
  const auto image = image_of(s, entry);
  if (s.ac()) {
    const char t = app::AcRecord(image).tech();
    return platform::cp437_to_utf8(std::string_view(&t, 1));
  }
  const app::DcRecord r(image);
  std::string cell = app::dc_input_cell(r.input_range(), r.input());
  const size_t b = cell.find_first_not_of(' ');
  // A cell of blanks only gives npos, and substr would throw on that position.
  return platform::cp437_to_utf8(b == std::string::npos ? std::string() : runtime::trim_right(cell.substr(b)));
}

std::string watts_of(CatalogSource& s, int64_t entry) {
  const auto image = image_of(s, entry);
  const std::string watts = s.ac() ? app::AcRecord(image).watts() : app::DcRecord(image).watts();
  const std::string cell = app::watts_cell(watts);
  // A cell filled with asterisks gives way to the plain number, as in the search lists.
  return cell.find('*') == std::string::npos ? cell : std::to_string(app::sort_watts(watts));
}

}  // namespace

bool check_pattern(std::string_view pattern, std::string& error) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i == pattern.size()) {
        error = "ends with \\, which takes the next character as it is";
        return false;
      }
    } else if (pattern[i] == '[') {
      const size_t end = bracket_end(pattern, i);
      if (end == kNone) {
        error = "a [ is not closed by ]; accepted: *, ?, [...] (such as 'QSD-[0-9]*')";
        return false;
      }
      // Goes on after the set, so a "[" inside it is not taken for another opening.
      i = end;
    }
  }
  return true;
}

bool pattern_matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = kNone, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // star is where the pattern goes on after the "*", star_t where the text it has taken ends;
      // at first it takes nothing.
      star = ++p;
      star_t = t;
      continue;
    }
    size_t next = 0;
    if (p < pattern.size() && element_matches(pattern, p, static_cast<unsigned char>(text[t]), next)) {
      p = next;
      ++t;
      continue;
    }
    // Back to the last "*", which takes one more character.
    if (star == kNone) return false;
    // Only the last "*" needs to be retried, since it can take up whatever an earlier one could
    // have taken. For "A*C" and "ABCBC" the first C fits too early, so the "*" grows from "B" to
    // "BCB" and the last C matches.
    p = star;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int write_models(std::ostream& out, std::ostream& err, const Options& o,
                 const std::vector<std::unique_ptr<CatalogSource>>& sources) {
  std::vector<Found> found;
  for (size_t k = 0; k < sources.size(); ++k) {
    CatalogSource& s = *sources[k];
    // Done per source, because each brings its own tables.
    const std::string pattern = upper_cp437(o.pattern, s.tables());
    for (int64_t e = 1, n = s.count(); e <= n; ++e)
      if (pattern_matches(pattern, runtime::upper(runtime::trim_right(s.model(e)), s.tables()))) found.push_back({k, e});
  }
  // One slot per source, at the source's index; a source without matches keeps an empty one.
  std::vector<MemoTexts> memos(sources.size());
  if (o.format != Format::kTable) {
    for (size_t k = 0; k < sources.size(); ++k) {
      std::vector<int32_t> recnos;
      for (const Found& f : found)
        if (f.source == k) recnos.push_back(recno_of(*sources[k], f.entry));
      std::string problem;
      if (!recnos.empty() && !sources[k]->read_memos(std::move(recnos), memos[k], problem)) {
        err << "kxfind: " << problem << "\n";
        return 3;
      }
    }
  }
  switch (o.format) {
    case Format::kTable: {
      if (found.empty()) {
        out << tools::shown_text(o.pattern) << ": no model number matches\n";
        // Leaves the switch rather than the function, so that the empty result still returns 1.
        break;
      }
      std::vector<std::vector<TableCell>> rows;
      rows.push_back({{"Type", true}, {"Model Number", true}, {"Watts"}, {"Outputs", true}, {"Tech/Input", true}});
      for (const Found& f : found) {
        CatalogSource& s = *sources[f.source];
        const std::string_view key = s.model(f.entry);
        rows.push_back({{kind_name(s), true},
                        {platform::cp437_to_utf8(runtime::trim_right(key)), true},
                        {watts_of(s, f.entry)},
                        {outputs_text(s.kind(), image_of(s, f.entry)), true},
                        {tech_or_input(s, f.entry), true}});
      }
      print_table(out, rows);
      break;
    }
    case Format::kCsv: {
      // One catalog (--type): its dump's columns.
      const std::vector<app::Column>& cols = o.type == CatalogType::kAc ? app::ac_columns() : app::dc_columns();
      std::string text;
      std::vector<std::string> head{"POSITION"};
      for (const std::string& h : tools::csv_header(cols)) head.push_back(h);
      head.push_back("OUTPUTS");
      tools::append_csv_record(text, head);
      for (size_t i = 0; i < found.size(); ++i) {
        CatalogSource& s = *sources[found[i].source];
        text += std::to_string(i + 1) + ",";
        tools::append_csv_fields(text, cols, image_of(s, found[i].entry),
                                 memos[found[i].source].find(recno_of(s, found[i].entry)));
        text += ',';
        tools::append_csv_field(text, outputs_text(s.kind(), image_of(s, found[i].entry)));
        text += '\n';
      }
      out << text;
      break;
    }
    case Format::kJson: {
      nlohmann::ordered_json query;
      query["pattern"] = o.pattern;
      query["type"] = o.type == CatalogType::kAc   ? nlohmann::ordered_json("ac")
                      : o.type == CatalogType::kDc ? nlohmann::ordered_json("dc")
                                                   : nlohmann::ordered_json(nullptr);
      query["total"] = found.size();
      std::string text = "{\n  \"query\": " + query.dump() + ",\n  \"models\": [";
      for (size_t i = 0; i < found.size(); ++i) {
        CatalogSource& s = *sources[found[i].source];
        nlohmann::ordered_json m;
        m["catalog"] = s.ac() ? "ac" : "dc";
        m["position"] = i + 1;
        add_model_fields(m, s, found[i].entry, memos[found[i].source].find(recno_of(s, found[i].entry)));
        text += (i ? ",\n    " : "\n    ") + m.dump();
      }
      text += found.empty() ? "]" : "\n  ]";
      out << text << "\n}\n";
      break;
    }
  }
  return found.empty() ? 1 : 0;
}

}  // namespace kx::kxfind

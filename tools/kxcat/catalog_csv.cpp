#include "tools/kxcat/catalog_csv.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdio>

#include "app/catalog_kind.h"
#include "platform/cp437.h"
#include "runtime/text.h"
#include "search/record_csv.h"
#include "search/shown_text.h"

namespace kx::kxcat {

using app::AcRecord;
using app::DcRecord;

namespace {

// What a column accepts beyond its type, by the field's name (OUTPUT members without
// their entry number). A column not named here takes any value of its type; numbers are
// never negative (POLARITY carries the sign of an output).
struct Accepts {
  const char* field;
  const char* choices;
  bool required;
  // A max of 0 means no limits are given here and those of the column's type stand.
  long min, max;
  bool range;
};

// kxcat's side of a kind: what its columns accept, the fields that name help topics.
template <class Kind>
struct CsvKind;

template <>
struct CsvKind<app::AcKind> {
  static constexpr Accepts kAccepts[] = {
      {"MODEL", "", true, 0, 0, false},       {"POLARITY", "+-", false, 0, 0, false},
      {"OUTS", "", false, 1, app::AcKind::kOutputs, false}, {"MARK_U", "YN", false, 0, 0, false},
      {"MARK_C", "YN", false, 0, 0, false},   {"MARK_V", "YN", false, 0, 0, false},
      {"MARK_T", "YN", false, 0, 0, false},   {"PAGE", "", false, 0, 32767, false},
      {"TECH", "SL", true, 0, 0, false},
  };
  static constexpr TopicField kTopics[] = {{"HANDBOOK", AcRecord::kHandbook, true}};
};

template <>
struct CsvKind<app::DcKind> {
  static constexpr Accepts kAccepts[] = {
      {"MODEL", "", true, 0, 0, false},          {"INPUT_RANGE", "", false, 0, 0, true},
      {"POLARITY", "+-", false, 0, 0, false},    {"OUTS", "", false, 1, app::DcKind::kOutputs, false},
      {"PAGE", "", false, 0, 32767, false},      {"EFFICIENCY", "", false, 0, 100, false},
      {"REGULATED", "YN", false, 0, 0, false},
  };
  static constexpr TopicField kTopics[] = {{"INFO1", DcRecord::kInfo1, false}, {"INFO2", DcRecord::kInfo2, false}};
};

template <class Kind>
Catalog make_catalog() {
  Catalog c;
  c.kind = Kind::kKind;
  c.tag = Kind::kTag;
  c.data_file = Kind::kDataFile;
  c.decl = &Kind::declaration();
  c.fields = &Kind::fields();
  c.record_columns = &Kind::columns();
  c.topics.assign(std::begin(CsvKind<Kind>::kTopics), std::end(CsvKind<Kind>::kTopics));
  for (const app::Column& f : Kind::columns()) {
    Column col;
    col.field = &f;
    if (f.kind == app::ColumnKind::kByte) col.max = 255;
    if (f.kind == app::ColumnKind::kShort) col.max = 32767;
    std::string base = f.name;
    if (f.output > 0) base.resize(base.find_last_not_of("0123456789") + 1);
    for (const Accepts& a : CsvKind<Kind>::kAccepts) {
      if (base != a.field) continue;
      col.choices = a.choices;
      col.required = a.required;
      col.range = a.range;
      if (a.max != 0) col.min = a.min, col.max = a.max;
    }
    // An output's volts place it in the lists: 0 is no stand-in for a voltage not known.
    col.zero_if_unknown = f.kind != app::ColumnKind::kText && f.kind != app::ColumnKind::kMemo && base != "VOLTS";
    c.columns.push_back(col);
  }
  c.input = c.input_range = c.columns.size();
  for (size_t k = 0; k < c.columns.size(); ++k) {
    if (c.columns[k].name() == "OUTS") c.outs = k;
    if (c.columns[k].name() == "INPUT") c.input = k;
    if (c.columns[k].name() == "INPUT_RANGE") c.input_range = k;
  }
  return c;
}

// Strips blanks only, not tabs. The result is a view into s, so the text behind it must stay alive
// and unchanged.
std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

std::string_view trim_right_view(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}

// The memo of a COMMENTS value as app::memo_from_lines() makes it, a line of the value at a
// time: a line break fills the memo line with blanks (a break right after a full line adds
// nothing), and the memo goes without its trailing blanks.
void memo_from_value(std::string_view text, std::string& memo) {
  memo.clear();
  size_t col = 0;
  // Tells the two meanings of col 0 apart: a line filled to its last column, where a break adds
  // nothing, and a fresh line, where a break stands for a whole blank line.
  bool line_just_filled = false;
  for (size_t i = 0; i <= text.size();) {
    const size_t end = std::min(text.find('\n', i), text.size());
    const size_t n = end - i;
    memo.append(text.data() + i, n);
    if (n > 0) {
      // Text longer than a line runs on into the next: with 49 columns, 60 characters leave col at
      // 11, and a following break adds 38 blanks.
      col = (col + n) % app::kMemoLineWidth;
      line_just_filled = col == 0;
    }
    if (end == text.size()) break;
    if (!(col == 0 && line_just_filled)) memo.append(app::kMemoLineWidth - col, ' ');
    col = 0;
    line_just_filled = false;
    i = end + 1;
  }
  // Blank lines at the end go too, so a value made only of line breaks gives an empty memo.
  memo.resize(trim_right_view(memo).size());
}

bool all_digits(std::string_view s) {
  // Empty text is not a number, which is why parse_decimal refuses both ".5" and "5.".
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A non-negative decimal with at most frac fraction digits, scaled by 10^frac.
bool parse_decimal(std::string_view s, int int_digits, int frac, int64_t& scaled, std::string& why) {
  const size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view part = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  // Tested before the digits, so that "-5" gets this reason and not the one for malformed numbers.
  if (!s.empty() && s[0] == '-') {
    why = "must not be negative";
    return false;
  }
  if (!all_digits(whole) || (point != std::string_view::npos && !all_digits(part))) {
    why = frac ? "is not a number with up to " + std::to_string(frac) + " decimals" : "is not a whole number";
    return false;
  }
  // Trailing zeros count: with two decimals allowed, "2.500" is refused.
  if (part.size() > static_cast<size_t>(frac)) {
    why = frac ? "has more than " + std::to_string(frac) + " decimals" : "must be a whole number";
    return false;
  }
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  if (whole.size() > static_cast<size_t>(int_digits)) {
    why = "has more than " + std::to_string(int_digits) + " digits before the point";
    return false;
  }
  scaled = 0;
  for (char c : whole) scaled = scaled * 10 + (c - '0');
  // Missing decimals count as zeros: "2.5" with frac 2 goes 2, 25, 250.
  for (int k = 0; k < frac; ++k) scaled = scaled * 10 + (static_cast<size_t>(k) < part.size() ? part[k] - '0' : 0);
  return true;
}

bool parse_whole(std::string_view s, long min, long max, long& v, std::string& why) {
  if (!all_digits(s) && !(s.size() > 1 && s[0] == '-' && all_digits(s.substr(1)))) {
    why = "is not a whole number";
    return false;
  }
  // At most seven characters reach std::stol, sign and leading zeros included, so the value fits a
  // long and the conversion cannot throw.
  if (s.size() > 7) {
    why = "is out of range " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  v = std::stol(std::string(s));
  if (v < min || v > max) {
    why = "is out of range " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  return true;
}

// A bound of a range, a number with at most one decimal, in tenths.
bool range_bound(std::string_view s, long& tenths) {
  const size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? std::string_view{"0"} : s.substr(point + 1);
  if (!all_digits(whole) || !all_digits(part) || part.size() > 1 || whole.size() > 6) return false;
  tenths = std::stol(std::string(whole)) * 10 + (part[0] - '0');
  return true;
}

// "low-high" with numbers of at most one decimal and low <= high, as the search reads it
// (in tenths).
bool valid_range(std::string_view s, std::string& why) {
  const size_t dash = s.find('-');
  if (dash == std::string_view::npos) {
    why = "is not a range such as 18-36";
    return false;
  }
  long low = 0, high = 0;
  if (!range_bound(s.substr(0, dash), low) || !range_bound(s.substr(dash + 1), high)) {
    why = "is not a range such as 18-36 or 4.5-9: bounds must be numbers with at most one decimal";
    return false;
  }
  if (low > high) {
    why = "has its low bound above its high bound";
    return false;
  }
  return true;
}

}  // namespace

template <class Kind>
const Catalog& catalog_of() {
  static const Catalog c = make_catalog<Kind>();
  return c;
}

const std::vector<const Catalog*>& catalogs() {
  static const std::vector<const Catalog*> all = [] {
    std::vector<const Catalog*> v;
    app::for_each_kind([&](auto kind) { v.push_back(&catalog_of<decltype(kind)>()); });
    return v;
  }();
  return all;
}

const Catalog& ac_catalog() { return catalog_of<app::AcKind>(); }
const Catalog& dc_catalog() { return catalog_of<app::DcKind>(); }

const Catalog* catalog_named(std::string_view name) {
  const std::string n = runtime::upper(name, runtime::default_tables());
  for (const Catalog* c : catalogs())
    if (n == c->tag) return c;
  return nullptr;
}

const Catalog* catalog_of_file(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string base = runtime::upper(slash == std::string_view::npos ? path : path.substr(slash + 1), runtime::default_tables());
  for (const Catalog* c : catalogs())
    if (base == c->data_file || base == c->tag) return c;
  return nullptr;
}

std::string data_file_names() {
  std::string names;
  for (const Catalog* c : catalogs()) names += (names.empty() ? "" : " or ") + c->data_file;
  return names;
}

std::vector<std::string> header_row(const Catalog& cat) { return search::csv_header(*cat.record_columns); }

std::vector<std::string> header_problems(const Catalog& cat, const std::vector<std::string>& row) {
  const std::vector<std::string> header = header_row(cat);
  std::vector<std::string> problems;
  if (row == header) return problems;
  const std::string template_hint = "kxcat template " + runtime::lower(cat.tag) + " prints the header row";
  std::vector<bool> given(header.size(), false);
  size_t known = 0;
  for (const std::string& name : row) {
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) continue;
    ++known;
    given[static_cast<size_t>(at - header.begin())] = true;
  }
  // A row of values where the header belongs: naming each of its fields says less than this.
  if (known == 0)
    return {"the first row names no column: it must be the header row (" + template_hint + ")"};
  std::fill(given.begin(), given.end(), false);
  for (const std::string& name : row) {
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) {
      problems.push_back("the header row has " + search::quoted_text(name) + ", which is not a column");
    } else if (given[static_cast<size_t>(at - header.begin())]) {
      problems.push_back("the header row has " + name + " twice");
    } else {
      given[static_cast<size_t>(at - header.begin())] = true;
    }
  }
  for (size_t k = 0; k < header.size(); ++k)
    if (!given[k]) problems.push_back("the header row lacks " + header[k]);
  if (problems.empty()) {
    // The right names in another order: the first out of its place.
    size_t k = 0;
    while (row[k] == header[k]) ++k;
    problems.push_back("the header row has " + row[k] + " as column " + std::to_string(k + 1) + ", where " + header[k] +
                       " belongs (" + template_hint + ")");
  }
  return problems;
}

search::CsvLimits csv_limits(const Catalog& cat) {
  // Every code page 437 character is one of UTF-8's one-, two- or three-byte characters.
  constexpr size_t kUtf8PerCharacter = 3;
  search::CsvLimits limits{0, 0};
  for (const Column& c : cat.columns) {
    const app::Column& f = *c.field;
    size_t value = 0, breaks = 0;
    switch (f.kind) {
      case app::ColumnKind::kText: value = f.length * kUtf8PerCharacter; break;
      case app::ColumnKind::kMemo:
        breaks = app::kMemoLines;
        value = app::kMemoLength * kUtf8PerCharacter + breaks;
        break;
      case app::ColumnKind::kDecimal:
        value = static_cast<size_t>(f.digits.integer + f.digits.fraction) + (f.digits.fraction > 0 ? 1 : 0);
        break;
      case app::ColumnKind::kByte: value = 3; break;   // 255
      case app::ColumnKind::kShort: value = 6; break;  // -32768
    }
    limits.field = std::max(limits.field, value);
    // In the record: its quotes (a quote in it doubled takes two bytes of the three a
    // character may), each line break a CRLF, and the comma or the line end after it.
    limits.record += value + breaks + 2 + 2;
  }
  return limits;
}

namespace {

// A value refused, the reason in words after the value it names ("is not UTF-8 text").
runtime::Status refused(std::string reason) { return {runtime::err::kSuppliedMessage, {}, std::move(reason)}; }

}  // namespace

runtime::Status utf8_to_cp437_strict(std::string_view text, std::string& out, size_t* at) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    // Printable ASCII and line breaks are the same bytes in code page 437: a run of them
    // goes in whole.
    size_t j = i;
    while (j < text.size() && ((text[j] >= 0x20 && text[j] < 0x7F) || text[j] == '\n')) ++j;
    if (j > i) {
      out.append(text.data() + i, j - i);
      i = j;
      continue;
    }
    if (at) *at = i;
    bool ok = true;
    const char32_t cp = platform::decode_utf8(text, i, ok);
    if (!ok) return refused("is not UTF-8 text");
    if (cp == '\n') {
      out += '\n';
      continue;
    }
    if (cp < 0x20 || cp == 0x7F) return refused("holds a control character");
    const int code = platform::unicode_to_cp437(cp);
    if (code < 0) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
      std::string shown;
      // A character that shows nothing by itself (a combining mark, a format character)
      // is named by its number alone.
      const bool visible = cp >= 0xA0 && !(cp >= 0x300 && cp < 0x370) && !(cp >= 0x2000 && cp < 0x2010) &&
                           !(cp >= 0x2028 && cp < 0x2030) && !(cp >= 0x2060 && cp < 0x2070) && cp != 0xFEFF &&
                           !(cp >= 0xFE00 && cp < 0xFE10);
      if (visible) platform::append_utf8(shown, cp);
      return refused(std::string("holds a character that code page 437 lacks: ") + name +
                     (visible ? " (" + shown + ")" : ""));
    }
    out += static_cast<char>(code);
  }
  return {};
}

bool parse_row(const Catalog& cat, const std::vector<std::string>& row, std::vector<uint8_t>& image,
               std::string& memo, RowNotes& notes) {
  std::vector<std::string>& problems = notes.problems;
  image.assign(cat.record_length(), 0);
  memo.clear();
  if (row.size() != cat.columns.size()) {
    problems.push_back(std::to_string(row.size()) + " fields, expected " + std::to_string(cat.columns.size()));
    return false;
  }
  const size_t problems_before = problems.size();
  // The columns refused, by index (a catalog has fewer than 64).
  std::bitset<64> refused;
  // OUTS first: it says which outputs must be given.
  long outs = 0;
  bool outs_known = true;
  {
    const Column& c = cat.columns[cat.outs];
    std::string why;
    if (!parse_whole(trim(row[cat.outs]), c.min, c.max, outs, why)) {
      problems.push_back(c.name() + " " + search::quoted_text(row[cat.outs]) + " " + why);
      outs_known = false;
      refused.set(cat.outs);
    }
  }
  std::string value, why;
  for (size_t k = 0; k < row.size(); ++k) {
    const Column& c = cat.columns[k];
    const app::Column& f = *c.field;
    const std::string& raw = row[k];
    if (k == cat.outs) {
      image[f.offset] = static_cast<uint8_t>(outs);
      continue;
    }
    if (f.output > 0 && !outs_known) continue;
    auto fail = [&](const std::string& reason) {
      problems.push_back(c.name() + " " + search::quoted_text(raw) + " " + reason);
      refused.set(k);
    };
    size_t at = 0;
    if (const runtime::Status s = utf8_to_cp437_strict(raw, value, &at); s.failed()) {
      // The value around what was refused: it may lie beyond what a value cut short shows.
      problems.push_back(c.name() + " " + search::quoted_text_around(raw, at) + " " + s.reason);
      refused.set(k);
      continue;
    }
    if (f.kind != app::ColumnKind::kMemo && value.find('\n') != std::string::npos) {
      fail("holds a line break (only COMMENTS may)");
      continue;
    }
    uint8_t* field = image.data() + f.offset;
    if (f.output > 0 && f.output > outs) {
      if (!trim(value).empty())
        fail("is given for output " + std::to_string(f.output) + " but OUTS is " + std::to_string(outs));
      else if (f.kind == app::ColumnKind::kText) *field = ' ';
      else storage::encode_decimal_scaled(field, f.digits.integer, f.digits.fraction, 0);
      continue;
    }
    const bool must = c.required || f.output > 0;
    const char* const empty_number = c.zero_if_unknown ? "is empty: write 0 when not known" : "is empty";
    // Each case either stores the value or records its one problem; the row goes on.
    switch (f.kind) {
      case app::ColumnKind::kText: {
        if (c.range) {
          const std::string_view t = trim(value);
          if (t.size() > f.length) fail("is longer than " + std::to_string(f.length) + " characters");
          else if (!t.empty() && !valid_range(t, why)) fail(why);
          else app::detail::set_text(image, f.offset, f.length, t);
          break;
        }
        const std::string_view t = trim_right_view(value);
        // A column of choices says what it accepts, whatever the length of what it got.
        const bool chosen = c.choices.empty() || t.empty() ||
                            (t.size() == 1 && c.choices.find(t[0]) != std::string::npos);
        if (must && runtime::is_blank(value)) {
          fail("is empty");
        } else if (!chosen) {
          std::string list;
          for (size_t i = 0; i < c.choices.size(); ++i)
            list += (i ? (i + 1 == c.choices.size() ? " or " : ", ") : "") + std::string(1, c.choices[i]);
          fail("must be " + list + (must ? "" : " or empty"));
        } else if (t.size() > f.length) {
          fail("is longer than " + std::to_string(f.length) + " characters");
        } else {
          app::detail::set_text(image, f.offset, f.length, value);
        }
        break;
      }
      case app::ColumnKind::kDecimal: {
        int64_t scaled;
        const std::string_view t = trim(value);
        if (t.empty()) fail(empty_number);
        else if (!parse_decimal(t, f.digits.integer, f.digits.fraction, scaled, why)) fail(why);
        else storage::encode_decimal_scaled(field, f.digits.integer, f.digits.fraction, scaled);
        break;
      }
      case app::ColumnKind::kByte:
      case app::ColumnKind::kShort: {
        long v;
        if (trim(value).empty()) fail(empty_number);
        else if (!parse_whole(trim(value), c.min, c.max, v, why)) fail(why);
        else if (f.kind == app::ColumnKind::kByte) *field = static_cast<uint8_t>(v);
        else storage::store_u16(field, static_cast<uint16_t>(static_cast<int16_t>(v)));
        break;
      }
      case app::ColumnKind::kMemo: {
        memo_from_value(value, memo);
        if (memo.size() > app::kMemoLength)
          fail("is " + std::to_string(memo.size()) + " characters long with its lines filled to 49 columns;" +
               " at most " + std::to_string(app::kMemoLength) + " fit");
        break;
      }
    }
  }

  // MODEL is the first column.
  notes.model_read = !refused.test(0);
  if (notes.model_read) {
    // The selector's model-number field upper-cases what is typed, and its look-up
    // compares letter case: such a number is found only from the not-found list.
    const app::Column& f = *cat.columns[0].field;
    const runtime::TextTables& tables = runtime::default_tables();
    if (std::any_of(image.begin() + static_cast<std::ptrdiff_t>(f.offset),
                    image.begin() + static_cast<std::ptrdiff_t>(f.offset + f.length),
                    [&](uint8_t ch) { return tables.upper(ch) != ch; }))
      notes.warnings.push_back("MODEL " + search::quoted_text(row[0]) +
                               " holds lower-case letters: the selector's model-number field types capitals only, so "
                               "it can only be reached from the not-found list");
  }
  if (cat.input_range < row.size() && !refused.test(cat.input) && !refused.test(cat.input_range)) {
    // A lookup of the model searches its own INPUT: 0 lists the models whose INPUT is 0
    // (those given by their range alone), whatever this model's range.
    const app::Column& input = *cat.columns[cat.input].field;
    const app::Column& range = *cat.columns[cat.input_range].field;
    const auto at = image.begin() + static_cast<std::ptrdiff_t>(range.offset);
    const bool has_range = std::any_of(at, at + static_cast<std::ptrdiff_t>(range.length), [](uint8_t ch) { return ch != ' ' && ch != 0; });
    if (has_range && storage::decode_decimal_scaled(image.data() + input.offset, input.digits.integer,
                                                    input.digits.fraction) == 0)
      notes.warnings.push_back("INPUT " + search::quoted_text(row[cat.input]) + " with INPUT_RANGE " +
                               search::quoted_text(row[cat.input_range]) +
                               ": its looked-up list will search input 0 (a model-number lookup searches the "
                               "model's own INPUT) and list every model whose INPUT is 0; give INPUT a voltage "
                               "of the range");
  }
  return problems.size() == problems_before;
}

}  // namespace kx::kxcat

#include "tools/kxcat/catalog_csv.h"

#include <cctype>

#include "platform/cp437.h"
#include "runtime/text.h"

namespace kx::kxcat {

using app::AcRecord;
using app::DcRecord;

namespace {

Column text(std::string name, size_t offset, size_t length, std::string choices = "", bool required = false,
            int output = 0) {
  Column c;
  c.name = std::move(name);
  c.offset = offset;
  c.length = length;
  c.choices = std::move(choices);
  c.required = required;
  c.output = output;
  return c;
}
Column decimal(std::string name, size_t offset, int int_digits, int frac_digits, int output = 0) {
  Column c;
  c.name = std::move(name);
  c.kind = ColumnKind::kDecimal;
  c.offset = offset;
  c.length = storage::decimal_size(int_digits, frac_digits);
  c.int_digits = int_digits;
  c.frac_digits = frac_digits;
  c.output = output;
  return c;
}
Column whole(std::string name, ColumnKind kind, size_t offset, long min, long max) {
  Column c;
  c.name = std::move(name);
  c.kind = kind;
  c.offset = offset;
  c.length = kind == ColumnKind::kByte ? 1 : 2;
  c.min = min;
  c.max = max;
  return c;
}
Column range(std::string name, size_t offset, size_t length) {
  Column c = text(std::move(name), offset, length);
  c.kind = ColumnKind::kRange;
  return c;
}
Column comments() {
  Column c;
  c.name = "COMMENTS";
  c.kind = ColumnKind::kComments;
  return c;
}
Column dimension(std::string name, size_t offset) { return decimal(std::move(name), offset, 3, 2); }
Column page(size_t offset) { return whole("PAGE", ColumnKind::kShort, offset, 0, 32767); }

void add_outputs(std::vector<Column>& cols, size_t first, int count) {
  for (int i = 1; i <= count; ++i) {
    const size_t at = first + app::kOutputSize * (i - 1);
    const std::string n = std::to_string(i);
    cols.push_back(text("POLARITY" + n, at, 1, "+-", false, i));
    cols.push_back(decimal("VOLTS" + n, at + 1, 3, 0, i));
    cols.push_back(decimal("RATING" + n, at + 3, 5, 2, i));
  }
}

Catalog make_ac() {
  Catalog c{"AC", &app::ac_declaration(), &app::ac_fields(), app::kAcOutputs, AcRecord::kOuts, {}};
  auto& v = c.columns;
  v.push_back(text("MODEL", AcRecord::kModel, 15, "", true));
  add_outputs(v, AcRecord::kOutput, app::kAcOutputs);
  v.push_back(whole("OUTS", ColumnKind::kByte, AcRecord::kOuts, 1, app::kAcOutputs));
  v.push_back(text("MARK_U", AcRecord::kMarkU, 1, "YN"));
  v.push_back(text("MARK_C", AcRecord::kMarkC, 1, "YN"));
  v.push_back(text("MARK_V", AcRecord::kMarkV, 1, "YN"));
  v.push_back(text("MARK_T", AcRecord::kMarkT, 1, "YN"));
  v.push_back(page(AcRecord::kPage));
  v.push_back(text("RATING_UNIT", AcRecord::kRatingUnit, 2));
  v.push_back(text("TECH", AcRecord::kTech, 1, "SL", true));
  v.push_back(dimension("LENGTH", AcRecord::kLength));
  v.push_back(dimension("WIDTH", AcRecord::kWidth));
  v.push_back(dimension("HEIGHT", AcRecord::kHeight));
  v.push_back(text("HANDBOOK", AcRecord::kHandbook, 8));
  v.push_back(text("WATTS", AcRecord::kWatts, 5));
  v.push_back(comments());
  return c;
}

Catalog make_dc() {
  Catalog c{"DC", &app::dc_declaration(), &app::dc_fields(), app::kDcOutputs, DcRecord::kOuts, {}};
  auto& v = c.columns;
  v.push_back(text("MODEL", DcRecord::kModel, 15, "", true));
  v.push_back(decimal("INPUT", DcRecord::kInput, 3, 0));
  v.push_back(range("INPUT_RANGE", DcRecord::kInputRange, 7));
  add_outputs(v, DcRecord::kOutput, app::kDcOutputs);
  v.push_back(whole("OUTS", ColumnKind::kByte, DcRecord::kOuts, 1, app::kDcOutputs));
  v.push_back(page(DcRecord::kPage));
  v.push_back(whole("EFFICIENCY", ColumnKind::kByte, DcRecord::kEfficiency, 0, 100));
  v.push_back(text("REGULATED", DcRecord::kRegulated, 1, "YN"));
  v.push_back(text("RATING_UNIT", DcRecord::kRatingUnit, 2));
  v.push_back(text("INFO1", DcRecord::kInfo1, 8));
  v.push_back(text("INFO2", DcRecord::kInfo2, 8));
  v.push_back(text("WATTS", DcRecord::kWatts, 5));
  v.push_back(comments());
  return c;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool all_digits(std::string_view s) {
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
  if (!s.empty() && s[0] == '-') {
    why = "must not be negative";
    return false;
  }
  if (!all_digits(whole) || (point != std::string_view::npos && !all_digits(part))) {
    why = frac ? "is not a number with up to " + std::to_string(frac) + " decimals" : "is not a whole number";
    return false;
  }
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
  for (int k = 0; k < frac; ++k) scaled = scaled * 10 + (static_cast<size_t>(k) < part.size() ? part[k] - '0' : 0);
  return true;
}

std::string format_decimal(int64_t scaled, int frac) {
  std::string sign = scaled < 0 ? "-" : "";
  uint64_t mag = scaled < 0 ? static_cast<uint64_t>(-scaled) : static_cast<uint64_t>(scaled);
  std::string digits = std::to_string(mag);
  if (frac == 0) return sign + digits;
  if (digits.size() <= static_cast<size_t>(frac)) digits.insert(0, frac + 1 - digits.size(), '0');
  return sign + digits.substr(0, digits.size() - frac) + "." + digits.substr(digits.size() - frac);
}

bool parse_whole(std::string_view s, long min, long max, long& v, std::string& why) {
  if (!all_digits(s) && !(s.size() > 1 && s[0] == '-' && all_digits(s.substr(1)))) {
    why = "is not a whole number";
    return false;
  }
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

// "low-high" with whole numbers and low <= high.
bool valid_range(std::string_view s, std::string& why) {
  const size_t dash = s.find('-');
  if (dash == std::string_view::npos || !all_digits(s.substr(0, dash)) || !all_digits(s.substr(dash + 1))) {
    why = "is not a range such as 18-36";
    return false;
  }
  if (std::stol(std::string(s.substr(0, dash))) > std::stol(std::string(s.substr(dash + 1)))) {
    why = "has its low bound above its high bound";
    return false;
  }
  return true;
}

std::string stored_text(storage::Bytes image, const Column& c) {
  std::string s(reinterpret_cast<const char*>(image.data() + c.offset), c.length);
  return platform::cp437_to_utf8(runtime::trim_right(s));
}

}  // namespace

const Catalog& ac_catalog() {
  static const Catalog c = make_ac();
  return c;
}
const Catalog& dc_catalog() {
  static const Catalog c = make_dc();
  return c;
}

const Catalog* catalog_named(std::string_view name) {
  std::string n = runtime::upper(name);
  if (n == "AC") return &ac_catalog();
  if (n == "DC") return &dc_catalog();
  return nullptr;
}

const Catalog* catalog_of_file(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string base = runtime::upper(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (base == "AC.DAT" || base == "AC") return &ac_catalog();
  if (base == "DC.DAT" || base == "DC") return &dc_catalog();
  return nullptr;
}

std::vector<std::string> header_row(const Catalog& cat) {
  std::vector<std::string> row;
  for (const Column& c : cat.columns) row.push_back(c.name);
  return row;
}

bool utf8_to_cp437_strict(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    bool ok = true;
    const char32_t cp = platform::decode_utf8(text, i, ok);
    if (!ok) {
      error = "is not UTF-8 text";
      return false;
    }
    if (cp == '\n') {
      out += '\n';
      continue;
    }
    if (cp < 0x20 || cp == 0x7F) {
      error = "holds a control character";
      return false;
    }
    const int code = platform::unicode_to_cp437(cp);
    if (code < 0) {
      error = "holds a character that code page 437 lacks";
      return false;
    }
    out += static_cast<char>(code);
  }
  return true;
}

std::string comments_to_memo(std::string_view text) {
  std::string memo;
  size_t col = 0;
  bool line_just_filled = false;
  for (char c : text) {
    if (c == '\n') {
      // A break right after a full line only ends that line; any other break pads.
      if (!(col == 0 && line_just_filled)) memo.append(kMemoLineWidth - col, ' ');
      col = 0;
      line_just_filled = false;
      continue;
    }
    memo += c;
    col = (col + 1) % kMemoLineWidth;
    line_just_filled = col == 0;
  }
  return runtime::trim_right(memo);
}

std::string memo_to_comments(std::string_view memo) {
  const std::string m = runtime::trim_right(memo);
  std::string out;
  for (size_t at = 0; at < m.size(); at += kMemoLineWidth) {
    if (at) out += '\n';
    out += platform::cp437_to_utf8(runtime::trim_right(std::string_view(m).substr(at, kMemoLineWidth)));
  }
  return out;
}

bool parse_row(const Catalog& cat, const std::vector<std::string>& row, std::vector<uint8_t>& image,
               std::string& memo, std::string& error) {
  if (row.size() != cat.columns.size()) {
    error = std::to_string(row.size()) + " fields, expected " + std::to_string(cat.columns.size());
    return false;
  }
  image.assign(cat.record_length(), 0);
  memo.clear();
  // OUTS first: it says which outputs must be given.
  long outs = 0;
  for (size_t k = 0; k < row.size(); ++k) {
    const Column& c = cat.columns[k];
    if (c.name != "OUTS") continue;
    std::string why;
    if (!parse_whole(trim(row[k]), c.min, c.max, outs, why)) {
      error = c.name + " \"" + row[k] + "\" " + why;
      return false;
    }
  }
  for (size_t k = 0; k < row.size(); ++k) {
    const Column& c = cat.columns[k];
    const std::string& raw = row[k];
    std::string why;
    auto fail = [&](const std::string& reason) {
      error = c.name + " \"" + raw + "\" " + reason;
      return false;
    };
    std::string value;
    if (!utf8_to_cp437_strict(raw, value, why)) return fail(why);
    if (c.kind != ColumnKind::kComments && value.find('\n') != std::string::npos)
      return fail("holds a line break (only COMMENTS may)");
    uint8_t* field = image.data() + c.offset;
    if (c.output > 0 && c.output > outs) {
      if (!trim(value).empty()) return fail("is given for output " + std::to_string(c.output) + " but OUTS is " +
                                             std::to_string(outs));
      if (c.kind == ColumnKind::kText) *field = ' ';
      else storage::encode_decimal_scaled(field, c.int_digits, c.frac_digits, 0);
      continue;
    }
    const bool must = c.required || c.output > 0;
    switch (c.kind) {
      case ColumnKind::kText: {
        if (must && runtime::is_blank(value)) return fail("is empty");
        const std::string t = runtime::trim_right(value);
        if (t.size() > c.length) return fail("is longer than " + std::to_string(c.length) + " characters");
        if (!c.choices.empty() && !t.empty() && (t.size() != 1 || c.choices.find(t[0]) == std::string::npos)) {
          std::string list;
          for (size_t i = 0; i < c.choices.size(); ++i)
            list += (i ? (i + 1 == c.choices.size() ? " or " : ", ") : "") + std::string(1, c.choices[i]);
          return fail("must be " + list + (must ? "" : " or empty"));
        }
        app::detail::set_text(image, c.offset, c.length, value);
        break;
      }
      case ColumnKind::kDecimal: {
        int64_t scaled;
        const std::string t = trim(value);
        if (t.empty()) return fail("is empty");
        if (!parse_decimal(t, c.int_digits, c.frac_digits, scaled, why)) return fail(why);
        storage::encode_decimal_scaled(field, c.int_digits, c.frac_digits, scaled);
        break;
      }
      case ColumnKind::kByte:
      case ColumnKind::kShort: {
        long v;
        if (trim(value).empty()) return fail("is empty");
        if (!parse_whole(trim(value), c.min, c.max, v, why)) return fail(why);
        if (c.kind == ColumnKind::kByte) *field = static_cast<uint8_t>(v);
        else storage::store_u16(field, static_cast<uint16_t>(static_cast<int16_t>(v)));
        break;
      }
      case ColumnKind::kRange: {
        const std::string t = trim(value);
        if (t.size() > c.length) return fail("is longer than " + std::to_string(c.length) + " characters");
        if (!t.empty() && !valid_range(t, why)) return fail(why);
        app::detail::set_text(image, c.offset, c.length, t);
        break;
      }
      case ColumnKind::kComments: {
        memo = comments_to_memo(value);
        if (memo.size() > app::kMemoLength)
          return fail("is " + std::to_string(memo.size()) + " characters long with its lines filled to 49 columns;" +
                      " at most " + std::to_string(app::kMemoLength) + " fit");
        break;
      }
    }
  }
  return true;
}

std::vector<std::string> format_row(const Catalog& cat, storage::Bytes image, std::string_view memo) {
  std::vector<std::string> row;
  const int outs = image[cat.outs_offset];
  for (const Column& c : cat.columns) {
    const uint8_t* field = image.data() + c.offset;
    if (c.output > outs) {
      row.emplace_back();
      continue;
    }
    switch (c.kind) {
      case ColumnKind::kText:
      case ColumnKind::kRange:
        row.push_back(stored_text(image, c));
        break;
      case ColumnKind::kDecimal:
        row.push_back(format_decimal(storage::decode_decimal_scaled(field, c.int_digits, c.frac_digits), c.frac_digits));
        break;
      case ColumnKind::kByte:
        row.push_back(std::to_string(*field));
        break;
      case ColumnKind::kShort:
        row.push_back(std::to_string(storage::load_s16(field)));
        break;
      case ColumnKind::kComments:
        row.push_back(memo_to_comments(memo));
        break;
    }
  }
  return row;
}

}  // namespace kx::kxcat

/*
 * Turns the fixed-layout byte records of the AC and DC model files into typed values and back, and
 * presents them as named columns. The record accessors decode from the bytes on each call and
 * cache nothing, so the image stays the single copy of the data. One field table per record type
 * describes its layout; the file declarations take their field count from it, and columns_of
 * flattens it into columns, one per member and output for the repeated group. A column then reads
 * an image on its own, leaving out outputs beyond the record's OUTS byte. Comments travel apart
 * from the image, as memo text made of fixed-width lines without line breaks.
 */
#include "app/records.h"

#include <charconv>

#include "platform/cp437.h"
#include "runtime/text.h"
#include "storage/codec.h"

namespace kx::app {

using storage::FieldType;

namespace detail {

// The result keeps its blank padding and is always length bytes long; the caller must make sure
// that offset + length lies within the image.
std::string get_text(std::span<const uint8_t> image, size_t offset, size_t length) {
  return std::string(reinterpret_cast<const char*>(image.data() + offset), length);
}

// Fills the whole field, so nothing of a longer earlier value survives: a short text is padded
// with blanks and a long one is cut at length.
void set_text(std::span<uint8_t> image, size_t offset, size_t length, std::string_view text) {
  for (size_t i = 0; i < length; ++i) image[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// An OUTPUT entry: POLARITY string(1), VOLTS decimal(3,0), RATING decimal(5,2).
Output get_output(std::span<const uint8_t> image, size_t offset) {
  // The entry takes 7 bytes: polarity at +0, volts at +1 and +2, rating at +3 to +6. The rating
  // stays a scaled integer, so 1.50 is held as 150 and no rounding creeps in.
  Output out;
  out.polarity = static_cast<char>(image[offset]);
  out.volts = static_cast<int>(
      storage::decode_decimal_scaled(image.data() + offset + 1, kVoltsDigits.integer, kVoltsDigits.fraction));
  out.rating_hundredths =
      storage::decode_decimal_scaled(image.data() + offset + 3, kRatingDigits.integer, kRatingDigits.fraction);
  return out;
}

// Both numbers are encoded into local buffers before the image is touched. If either encoding
// fails, the result is false and the old entry is still whole, never half replaced.
bool set_output(std::span<uint8_t> image, size_t offset, const Output& out) {
  uint8_t volts[2], rating[4];
  if (!storage::encode_decimal_scaled(volts, kVoltsDigits.integer, kVoltsDigits.fraction, out.volts)) return false;
  if (!storage::encode_decimal_scaled(rating, kRatingDigits.integer, kRatingDigits.fraction, out.rating_hundredths))
    return false;
  image[offset] = static_cast<uint8_t>(out.polarity);
  image[offset + 1] = volts[0];
  image[offset + 2] = volts[1];
  for (int i = 0; i < 4; ++i) image[offset + 3 + i] = rating[i];
  return true;
}

}  // namespace detail

namespace {

int16_t get_short(const uint8_t* p) { return storage::load_s16(p); }
// The cast to unsigned keeps the bit pattern, so a negative value comes back unchanged through
// get_short.
void put_short(uint8_t* p, int16_t v) { storage::store_u16(p, static_cast<uint16_t>(v)); }
int64_t get_dimension(const uint8_t* p) {
  return storage::decode_decimal_scaled(p, kDimensionDigits.integer, kDimensionDigits.fraction);
}
bool put_dimension(uint8_t* p, int64_t v) {
  return storage::encode_decimal_scaled(p, kDimensionDigits.integer, kDimensionDigits.fraction, v);
}

// Gives the stored size of a decimal from its digit counts, so that the lengths in the field
// tables follow the digit constants.
constexpr size_t size_of(Digits d) { return storage::decimal_size(d.integer, d.fraction); }

}  // namespace

// Builds what both model files have in common: a single case-insensitive key as long as a model
// number, and a memo. Only the names, the record length and the field count differ.
storage::FileDeclaration make_declaration(std::string name, std::string prefix, size_t record_length,
                                          uint16_t field_count) {
  storage::FileDeclaration d;
  d.name = std::move(name);
  d.attributes = storage::kAttrHasMemo | storage::kAttrReuseDeleted;
  d.record_length = record_length;
  storage::KeyDeclaration key;
  key.attributes = storage::kKeyCaseInsensitive;
  key.length = kModelLength;
  key.components.push_back({FieldType::kString, 0, kModelLength});
  d.keys.push_back(key);
  d.memo_length = kMemoLength;
  d.record_name = "RECORD";
  d.memo_name = "COMMENTS";
  d.prefix = std::move(prefix);
  d.field_descriptors = field_count;
  // Agrees with the four repeated entries in each field table: OUTPUT and its members POLARITY,
  // VOLTS and RATING. A further repeated field would have to be counted here too.
  d.array_descriptors = 4;
  return d;
}

// Outputs are numbered from 1, so output 3 starts two entries after kOutput. The number is not
// checked here; callers keep it between 1 and the record's output count, as the offset is computed
// from it directly.
Output AcRecord::output(int i) const { return detail::get_output(bytes_, kOutput + kOutputSize * (i - 1)); }
bool AcRecord::set_output(int i, const Output& out) {
  return detail::set_output(bytes_, kOutput + kOutputSize * (i - 1), out);
}
int16_t AcRecord::page() const { return get_short(&bytes_[kPage]); }
void AcRecord::set_page(int16_t page) { put_short(&bytes_[kPage], page); }
int64_t AcRecord::length_hundredths() const { return get_dimension(&bytes_[kLength]); }
int64_t AcRecord::width_hundredths() const { return get_dimension(&bytes_[kWidth]); }
int64_t AcRecord::height_hundredths() const { return get_dimension(&bytes_[kHeight]); }
// Dimensions go in as scaled integers, 12.50 as 1250; the result is the encoder's own success
// flag, which the caller has to look at.
bool AcRecord::set_length_hundredths(int64_t v) { return put_dimension(&bytes_[kLength], v); }
bool AcRecord::set_width_hundredths(int64_t v) { return put_dimension(&bytes_[kWidth], v); }
bool AcRecord::set_height_hundredths(int64_t v) { return put_dimension(&bytes_[kHeight], v); }

// The input voltage has the same packed format as an output's volts, hence the shared digit
// constants.
int DcRecord::input() const {
  return static_cast<int>(storage::decode_decimal_scaled(&bytes_[kInput], kVoltsDigits.integer, kVoltsDigits.fraction));
}
bool DcRecord::set_input(int volts) {
  return storage::encode_decimal_scaled(&bytes_[kInput], kVoltsDigits.integer, kVoltsDigits.fraction, volts);
}
Output DcRecord::output(int i) const { return detail::get_output(bytes_, kOutput + kOutputSize * (i - 1)); }
bool DcRecord::set_output(int i, const Output& out) {
  return detail::set_output(bytes_, kOutput + kOutputSize * (i - 1), out);
}
int16_t DcRecord::page() const { return get_short(&bytes_[kPage]); }
void DcRecord::set_page(int16_t page) { put_short(&bytes_[kPage], page); }

const std::vector<FieldInfo>& ac_fields() {
  using R = AcRecord;
  // The order matters to columns_of: a group entry must come directly before its members. Members
  // carry the offsets of the first element, and the last two values give the number of elements
  // and the step between them. The entry count, group included, also goes into the file
  // declaration.
  static const std::vector<FieldInfo> fields = {
      {"MODEL", FieldType::kString, R::kModel, kModelLength},
      {"OUTPUT", FieldType::kGroup, R::kOutput, kOutputSize, 0, 0, kAcOutputs, kOutputSize},
      {"POLARITY", FieldType::kString, R::kOutput, 1, 0, 0, kAcOutputs, kOutputSize},
      {"VOLTS", FieldType::kDecimal, R::kOutput + 1, size_of(kVoltsDigits), kVoltsDigits.integer, kVoltsDigits.fraction, kAcOutputs, kOutputSize},
      {"RATING", FieldType::kDecimal, R::kOutput + 3, size_of(kRatingDigits), kRatingDigits.integer, kRatingDigits.fraction, kAcOutputs, kOutputSize},
      {"OUTS", FieldType::kByte, R::kOuts, 1},
      {"MARK_U", FieldType::kString, R::kMarkU, 1},
      {"MARK_C", FieldType::kString, R::kMarkC, 1},
      {"MARK_V", FieldType::kString, R::kMarkV, 1},
      {"MARK_T", FieldType::kString, R::kMarkT, 1},
      {"PAGE", FieldType::kShort, R::kPage, 2},
      {"RATING_UNIT", FieldType::kString, R::kRatingUnit, 2},
      {"TECH", FieldType::kString, R::kTech, 1},
      {"LENGTH", FieldType::kDecimal, R::kLength, size_of(kDimensionDigits), kDimensionDigits.integer, kDimensionDigits.fraction},
      {"WIDTH", FieldType::kDecimal, R::kWidth, size_of(kDimensionDigits), kDimensionDigits.integer, kDimensionDigits.fraction},
      {"HEIGHT", FieldType::kDecimal, R::kHeight, size_of(kDimensionDigits), kDimensionDigits.integer, kDimensionDigits.fraction},
      {"HANDBOOK", FieldType::kString, R::kHandbook, 8},
      {"WATTS", FieldType::kString, R::kWatts, 5},
  };
  return fields;
}

const std::vector<FieldInfo>& dc_fields() {
  using R = DcRecord;
  static const std::vector<FieldInfo> fields = {
      {"MODEL", FieldType::kString, R::kModel, kModelLength},
      {"INPUT", FieldType::kDecimal, R::kInput, size_of(kVoltsDigits), kVoltsDigits.integer, kVoltsDigits.fraction},
      {"INPUT_RANGE", FieldType::kString, R::kInputRange, 7},
      {"OUTPUT", FieldType::kGroup, R::kOutput, kOutputSize, 0, 0, kDcOutputs, kOutputSize},
      {"POLARITY", FieldType::kString, R::kOutput, 1, 0, 0, kDcOutputs, kOutputSize},
      {"VOLTS", FieldType::kDecimal, R::kOutput + 1, size_of(kVoltsDigits), kVoltsDigits.integer, kVoltsDigits.fraction, kDcOutputs, kOutputSize},
      {"RATING", FieldType::kDecimal, R::kOutput + 3, size_of(kRatingDigits), kRatingDigits.integer, kRatingDigits.fraction, kDcOutputs, kOutputSize},
      {"OUTS", FieldType::kByte, R::kOuts, 1},
      {"PAGE", FieldType::kShort, R::kPage, 2},
      {"EFFICIENCY", FieldType::kByte, R::kEfficiency, 1},
      {"REGULATED", FieldType::kString, R::kRegulated, 1},
      {"RATING_UNIT", FieldType::kString, R::kRatingUnit, 2},
      {"INFO1", FieldType::kString, R::kInfo1, 8},
      {"INFO2", FieldType::kString, R::kInfo2, 8},
      {"WATTS", FieldType::kString, R::kWatts, 5},
  };
  return fields;
}

const storage::FileDeclaration& ac_declaration() {
  // Built on the first call. Because ac_fields() is also a function with a local static, the table
  // is sure to exist by then, whatever the order in which source files are initialized.
  static const storage::FileDeclaration d =
      make_declaration("AC.DAT", "AC", kAcRecordLength, static_cast<uint16_t>(ac_fields().size()));
  return d;
}

const storage::FileDeclaration& dc_declaration() {
  static const storage::FileDeclaration d =
      make_declaration("DC.DAT", "DC", kDcRecordLength, static_cast<uint16_t>(dc_fields().size()));
  return d;
}

namespace {

// Writes a scaled integer as a decimal by placing the point in its digits, without floating point:
// -1250 with two fraction digits gives "-12.50".
void append_decimal(std::string& out, int64_t scaled, int fraction) {
  if (scaled < 0) out += '-';
  // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose positive
  // counterpart does not fit the signed type.
  const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, magnitude).ptr;
  const std::string_view digits(buf, static_cast<size_t>(end - buf));
  if (fraction <= 0) {
    out += digits;
    return;
  }
  const size_t f = static_cast<size_t>(fraction);
  // At least one digit before the point: "0.05".
  if (digits.size() <= f) {
    out += '0';
    out += '.';
    // Zeros fill the gap between the point and the digits: 5 with two fraction digits needs one
    // zero, 50 needs none and gives "0.50".
    out.append(f - digits.size(), '0');
    out += digits;
    return;
  }
  out += digits.substr(0, digits.size() - f);
  out += '.';
  out += digits.substr(digits.size() - f);
}

template <class Int>
void append_integer(std::string& out, Int v) {
  char buf[16];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// The result is a view into the argument, so the text behind it must outlive it.
std::string_view without_trailing_blanks(std::string_view s) {
  return s.substr(0, s.find_last_not_of(' ') + 1);  // npos + 1: nothing but blanks
}

// Groups need no case of their own, since columns_of replaces them by their members before a
// column is made.
ColumnKind kind_of(FieldType t) {
  switch (t) {
    case FieldType::kDecimal:
      return ColumnKind::kDecimal;
    case FieldType::kByte:
      return ColumnKind::kByte;
    case FieldType::kShort:
      return ColumnKind::kShort;
    default:
      return ColumnKind::kText;
  }
}

Column column_of(const FieldInfo& f, std::string name, size_t offset, int output, size_t outs_offset) {
  Column c;
  c.name = std::move(name);
  c.kind = kind_of(f.type);
  c.offset = offset;
  c.length = f.length;
  c.digits = {f.int_digits, f.frac_digits};
  c.output = output;
  c.outs_offset = outs_offset;
  return c;
}

}  // namespace

std::vector<Column> columns_of(const std::vector<FieldInfo>& fields) {
  // OUTS comes after the output group in both tables, so its offset is looked up first; each
  // column carries it to decide later whether its output is in use.
  size_t outs_offset = 0;
  for (const FieldInfo& f : fields)
    if (f.name == "OUTS") outs_offset = f.offset;
  std::vector<Column> out;
  for (size_t k = 0; k < fields.size(); ++k) {
    const FieldInfo& f = fields[k];
    if (f.type != FieldType::kGroup) {
      out.push_back(column_of(f, f.name, f.offset, 0, outs_offset));
      continue;
    }
    // A dimensioned group: its members follow it, each an array of as many elements.
    size_t end = k + 1;
    while (end < fields.size() && fields[end].offset >= f.offset && fields[end].offset < f.offset + f.length) ++end;
    // The output number runs in the outer loop, which keeps one output's values together:
    // POLARITY1, VOLTS1, RATING1, then POLARITY2 and so on. VOLTS2 lies one element step after
    // VOLTS1.
    for (int i = 1; i <= f.elements; ++i)
      for (size_t m = k + 1; m < end; ++m)
        out.push_back(column_of(fields[m], fields[m].name + std::to_string(i),
                                fields[m].offset + fields[m].element_step * static_cast<size_t>(i - 1), i,
                                outs_offset));
    // The members have been emitted already; together with the loop's own increment this goes on
    // at the first field after the group.
    k = end - 1;
  }
  // The memo is not part of the record image, so it has no field entry and is added by hand as the
  // last column.
  Column memo;
  memo.name = "COMMENTS";
  memo.kind = ColumnKind::kMemo;
  out.push_back(memo);
  return out;
}


// Output 0 marks a column outside the repeated group, which is always shown. With an OUTS byte of
// 2, the columns of outputs 1 and 2 are shown and those of output 3 are not, whatever bytes its
// entry still holds.
bool Column::shown(std::span<const uint8_t> image) const {
  return output == 0 || (outs_offset < image.size() && output <= image[outs_offset]);
}

std::string Column::text(std::span<const uint8_t> image, std::string_view memo) const {
  std::string out;
  append_text(out, image, memo);
  return out;
}

void Column::append_text(std::string& out, std::span<const uint8_t> image, std::string_view memo) const {
  // Must come before the image checks: a memo column takes its text from the memo argument and has
  // no place in the image.
  if (kind == ColumnKind::kMemo) return append_memo_lines(out, memo);
  // An unused output, or a field reaching past the end of a short image, appends nothing, so the
  // caller sees empty text and not a zero.
  if (!shown(image) || offset + length > image.size()) return;
  const uint8_t* p = image.data() + offset;
  switch (kind) {
    case ColumnKind::kText:
      platform::append_cp437_as_utf8(
          out, without_trailing_blanks(std::string_view(reinterpret_cast<const char*>(p), length)));
      return;
    case ColumnKind::kDecimal:
      append_decimal(out, storage::decode_decimal_scaled(p, digits.integer, digits.fraction), digits.fraction);
      return;
    case ColumnKind::kByte:
      append_integer(out, static_cast<unsigned>(*p));
      return;
    case ColumnKind::kShort:
      append_integer(out, static_cast<int>(storage::load_s16(p)));
      return;
    case ColumnKind::kMemo:
      return;
  }
}

// An empty result means that there is no number, either because the output is unused, the image is
// too short or the column holds text. A stored zero does come back as 0.
std::optional<double> Column::number(std::span<const uint8_t> image) const {
  if (!shown(image) || offset + length > image.size()) return std::nullopt;
  const uint8_t* p = image.data() + offset;
  switch (kind) {
    case ColumnKind::kDecimal:
      return storage::decode_decimal(p, digits.integer, digits.fraction);
    case ColumnKind::kByte:
      return *p;
    case ColumnKind::kShort:
      return storage::load_s16(p);
    default:
      return std::nullopt;
  }
}

const std::vector<Column>& ac_columns() {
  static const std::vector<Column> columns = columns_of(ac_fields());
  return columns;
}

const std::vector<Column>& dc_columns() {
  static const std::vector<Column> columns = columns_of(dc_fields());
  return columns;
}

// Names must match exactly, with the output number for repeated fields, as in "VOLTS2". The
// pointer leads into the given vector and is valid only as long as that vector is left alone; null
// means no such column.
const Column* find_column(const std::vector<Column>& columns, std::string_view name) {
  for (const Column& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

// Lays text out as memo lines: each break becomes blanks up to the line width, so "ab", a break
// and "cd" put "cd" exactly one width after "ab". Longer lines run on into the next memo line.
// Bytes are copied without conversion, each counting as one column.
std::string memo_from_lines(std::string_view text) {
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
  // Blanks at the end carry no meaning, since append_memo_lines drops them as well.
  return runtime::trim_right(memo);
}

std::string memo_lines(std::string_view memo) {
  std::string out;
  append_memo_lines(out, memo);
  return out;
}

void append_memo_lines(std::string& out, std::string_view memo) {
  // Trimming the whole memo first keeps its unused tail from turning into empty lines at the end;
  // blank lines in the middle remain as empty lines.
  const std::string_view m = without_trailing_blanks(memo);
  for (size_t at = 0; at < m.size(); at += kMemoLineWidth) {
    if (at) out += '\n';
    // The memo is cut into lines before conversion because the width counts stored bytes, and a
    // CP437 character can take several bytes in UTF-8.
    platform::append_cp437_as_utf8(out, without_trailing_blanks(m.substr(at, kMemoLineWidth)));
  }
}

}  // namespace kx::app

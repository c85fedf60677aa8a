// The two catalog records: the AC/DC record of "AC.DAT" (82 bytes) and the DC/DC record of
// "DC.DAT" (73 bytes), their file declarations, and the one field list of each record
// (written into the data file's field descriptors), with the columns that every tool
// takes from it (kxcat's CSV, kxfind's CSV and JSON).
//
// A record is a byte image, exactly as stored after the 5-byte record prefix; the accessors
// read and write its fields in place. Texts are returned as stored (blank padded to the
// field length); setters cut or pad to the field length. Decimals are scaled integers:
// VOLTS and INPUT whole volts, RATING and the dimensions in hundredths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/data_file_writer.h"
#include "storage/declaration.h"

namespace kx::app {

// One declared field (array members give their first element's offset).
using FieldInfo = storage::FieldDescriptor;

inline constexpr size_t kAcRecordLength = 82;
inline constexpr size_t kDcRecordLength = 73;
inline constexpr int kAcOutputs = 5;
inline constexpr int kDcOutputs = 3;
inline constexpr size_t kOutputSize = 7;
inline constexpr size_t kMemoLength = 539;
inline constexpr size_t kModelLength = 15;
// The memo is shown as 11 lines of 49 characters.
inline constexpr size_t kMemoLineWidth = 49;
inline constexpr size_t kMemoLines = kMemoLength / kMemoLineWidth;
static_assert(kMemoLines * kMemoLineWidth == kMemoLength);

// The digits of the decimal fields: integer and fraction digits.
struct Digits {
  int integer = 0;
  int fraction = 0;
};
inline constexpr Digits kVoltsDigits{3, 0};      // VOLTS, INPUT: whole volts
inline constexpr Digits kRatingDigits{5, 2};     // RATING
inline constexpr Digits kDimensionDigits{3, 2};  // LENGTH, WIDTH, HEIGHT: inches

// The OUTPUT group entry: "+" or "-", whole volts, rating in hundredths.
struct Output {
  char polarity = ' ';
  int volts = 0;
  int64_t rating_hundredths = 0;
  double rating() const { return static_cast<double>(rating_hundredths) / 100.0; }
  bool operator==(const Output&) const = default;
};

// VOLTS (and INPUT) as a record image holds it, decimal(3,0): a sign nibble and three digit
// nibbles, read as they are (a digit nibble above 9 counts as its value).
inline int packed_volts(const uint8_t* p) {
  const int v = (p[0] & 0x0F) * 100 + (p[1] >> 4) * 10 + (p[1] & 0x0F);
  return (p[0] & 0x80) ? -v : v;
}

namespace detail {
// Field access on a record image.
std::string get_text(std::span<const uint8_t> image, size_t offset, size_t length);
void set_text(std::span<uint8_t> image, size_t offset, size_t length, std::string_view text);
Output get_output(std::span<const uint8_t> image, size_t offset);
// False (nothing written) when volts or rating do not fit their digits.
bool set_output(std::span<uint8_t> image, size_t offset, const Output& out);
}  // namespace detail

template <size_t N>
class RecordImage {
 public:
  RecordImage() { bytes_.fill(0); }
  explicit RecordImage(std::span<const uint8_t> image) {
    bytes_.fill(0);
    for (size_t i = 0; i < N && i < image.size(); ++i) bytes_[i] = image[i];
  }
  std::array<uint8_t, N>& bytes() { return bytes_; }
  const std::array<uint8_t, N>& bytes() const { return bytes_; }
  bool operator==(const RecordImage&) const = default;

 protected:
  std::string text(size_t offset, size_t length) const { return detail::get_text(bytes_, offset, length); }
  void set(size_t offset, size_t length, std::string_view t) { detail::set_text(bytes_, offset, length, t); }
  std::array<uint8_t, N> bytes_;
};

// The AC/DC record. Output numbers run from 1 to 5.
class AcRecord : public RecordImage<kAcRecordLength> {
 public:
  static constexpr size_t kModel = 0, kOutput = 15, kOuts = 50, kMarkU = 51, kMarkC = 52, kMarkV = 53,
                          kMarkT = 54, kPage = 55, kRatingUnit = 57, kTech = 59, kLength = 60, kWidth = 63,
                          kHeight = 66, kHandbook = 69, kWatts = 77;
  using RecordImage::RecordImage;

  std::string model() const { return text(kModel, 15); }
  Output output(int i) const;
  int outs() const { return bytes_[kOuts]; }
  char mark_u() const { return static_cast<char>(bytes_[kMarkU]); }
  char mark_c() const { return static_cast<char>(bytes_[kMarkC]); }
  char mark_v() const { return static_cast<char>(bytes_[kMarkV]); }
  char mark_t() const { return static_cast<char>(bytes_[kMarkT]); }
  int16_t page() const;
  std::string rating_unit() const { return text(kRatingUnit, 2); }
  char tech() const { return static_cast<char>(bytes_[kTech]); }
  int64_t length_hundredths() const;
  int64_t width_hundredths() const;
  int64_t height_hundredths() const;
  std::string handbook() const { return text(kHandbook, 8); }
  std::string watts() const { return text(kWatts, 5); }

  void set_model(std::string_view v) { set(kModel, 15, v); }
  bool set_output(int i, const Output& out);
  void set_outs(int n) { bytes_[kOuts] = static_cast<uint8_t>(n); }
  void set_mark_u(char c) { bytes_[kMarkU] = static_cast<uint8_t>(c); }
  void set_mark_c(char c) { bytes_[kMarkC] = static_cast<uint8_t>(c); }
  void set_mark_v(char c) { bytes_[kMarkV] = static_cast<uint8_t>(c); }
  void set_mark_t(char c) { bytes_[kMarkT] = static_cast<uint8_t>(c); }
  void set_page(int16_t page);
  void set_rating_unit(std::string_view v) { set(kRatingUnit, 2, v); }
  void set_tech(char c) { bytes_[kTech] = static_cast<uint8_t>(c); }
  bool set_length_hundredths(int64_t v);
  bool set_width_hundredths(int64_t v);
  bool set_height_hundredths(int64_t v);
  void set_handbook(std::string_view v) { set(kHandbook, 8, v); }
  void set_watts(std::string_view v) { set(kWatts, 5, v); }
};

// The DC/DC record. Output numbers run from 1 to 3.
class DcRecord : public RecordImage<kDcRecordLength> {
 public:
  static constexpr size_t kModel = 0, kInput = 15, kInputRange = 17, kOutput = 24, kOuts = 45, kPage = 46,
                          kEfficiency = 48, kRegulated = 49, kRatingUnit = 50, kInfo1 = 52, kInfo2 = 60,
                          kWatts = 68;
  using RecordImage::RecordImage;

  std::string model() const { return text(kModel, 15); }
  int input() const;
  std::string input_range() const { return text(kInputRange, 7); }
  Output output(int i) const;
  int outs() const { return bytes_[kOuts]; }
  int16_t page() const;
  int efficiency() const { return bytes_[kEfficiency]; }
  char regulated() const { return static_cast<char>(bytes_[kRegulated]); }
  std::string rating_unit() const { return text(kRatingUnit, 2); }
  std::string info1() const { return text(kInfo1, 8); }
  std::string info2() const { return text(kInfo2, 8); }
  std::string watts() const { return text(kWatts, 5); }

  void set_model(std::string_view v) { set(kModel, 15, v); }
  bool set_input(int volts);
  void set_input_range(std::string_view v) { set(kInputRange, 7, v); }
  bool set_output(int i, const Output& out);
  void set_outs(int n) { bytes_[kOuts] = static_cast<uint8_t>(n); }
  void set_page(int16_t page);
  void set_efficiency(int percent) { bytes_[kEfficiency] = static_cast<uint8_t>(percent); }
  void set_regulated(char c) { bytes_[kRegulated] = static_cast<uint8_t>(c); }
  void set_rating_unit(std::string_view v) { set(kRatingUnit, 2, v); }
  void set_info1(std::string_view v) { set(kInfo1, 8, v); }
  void set_info2(std::string_view v) { set(kInfo2, 8, v); }
  void set_watts(std::string_view v) { set(kWatts, 5, v); }
};

// Every declared field in declaration order (18 for AC/DC, 15 for DC/DC: the OUTPUT group
// and its three members included).
const std::vector<FieldInfo>& ac_fields();
const std::vector<FieldInfo>& dc_fields();

// A column of a record as the tools show it, taken from the field list: one per field, the
// OUTPUT group's members numbered by entry (POLARITY1, VOLTS1, RATING1, POLARITY2 ...), the
// group itself left out, and the memo last as COMMENTS.
enum class ColumnKind { kText, kDecimal, kByte, kShort, kMemo };

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::kText;
  size_t offset = 0;  // in the record image (this entry's, for an OUTPUT member)
  size_t length = 0;  // bytes in the image (0 for the memo)
  Digits digits;      // decimals
  int output = 0;     // 1.. for the members of OUTPUT entry `output`, 0 otherwise
  size_t outs_offset = 0;  // where OUTS lies, which says how many OUTPUT entries are used

  // Whether the record shows a value here: not for an OUTPUT entry beyond OUTS (never
  // compared or shown).
  bool shown(std::span<const uint8_t> image) const;
  // The value as the tools write it, in UTF-8: texts without their trailing blanks,
  // decimals with exactly their fraction digits ("2.50", "12"), byte and short in decimal,
  // the memo as its 49-character lines without trailing blanks, joined by line feeds.
  // Empty where the record shows nothing (shown() false). memo is used by the memo only.
  std::string text(std::span<const uint8_t> image, std::string_view memo = {}) const;
  // The same text, appended to out.
  void append_text(std::string& out, std::span<const uint8_t> image, std::string_view memo = {}) const;
  // The value as a number: decimals, bytes and shorts; nothing for texts and the memo, and
  // where the record shows nothing.
  std::optional<double> number(std::span<const uint8_t> image) const;
};

// The columns of a record whose declared fields are fields (a kind's field list).
std::vector<Column> columns_of(const std::vector<FieldInfo>& fields);
const std::vector<Column>& ac_columns();
const std::vector<Column>& dc_columns();
// The column of that name, nullptr when there is none.
const Column* find_column(const std::vector<Column>& columns, std::string_view name);

// The memo as text lines and back: memo_lines reads a memo (code page 437) as its lines of
// 49 characters, each without its trailing blanks, joined by line feeds, in UTF-8;
// memo_from_lines makes a memo of a text in code page 437 whose line feeds each end a memo
// line (the rest of it filled with blanks; a break right after a full line adds nothing),
// without trailing blanks. The two round-trip.
std::string memo_lines(std::string_view memo);
void append_memo_lines(std::string& out, std::string_view memo);
std::string memo_from_lines(std::string_view text);

// The declaration of a catalog data file name ("AC.DAT") whose records of record_length
// bytes have field_count declared fields and a memo, keyed by the model number.
storage::FileDeclaration make_declaration(std::string name, std::string prefix, size_t record_length,
                                          uint16_t field_count);
// The declarations of "AC.DAT" and "DC.DAT".
const storage::FileDeclaration& ac_declaration();
const storage::FileDeclaration& dc_declaration();

}  // namespace kx::app

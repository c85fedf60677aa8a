#include "app/records.h"

#include "storage/codec.h"

namespace kx::app {

using storage::FieldType;

namespace detail {

std::string get_text(std::span<const uint8_t> image, size_t offset, size_t length) {
  return std::string(reinterpret_cast<const char*>(image.data() + offset), length);
}

void set_text(std::span<uint8_t> image, size_t offset, size_t length, std::string_view text) {
  for (size_t i = 0; i < length; ++i) image[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// An OUTPUT entry: POLARITY string(1), VOLTS decimal(3,0), RATING decimal(5,2).
Output get_output(std::span<const uint8_t> image, size_t offset) {
  Output out;
  out.polarity = static_cast<char>(image[offset]);
  out.volts = static_cast<int>(storage::decode_decimal_scaled(image.data() + offset + 1, 3, 0));
  out.rating_hundredths = storage::decode_decimal_scaled(image.data() + offset + 3, 5, 2);
  return out;
}

bool set_output(std::span<uint8_t> image, size_t offset, const Output& out) {
  uint8_t volts[2], rating[4];
  if (!storage::encode_decimal_scaled(volts, 3, 0, out.volts)) return false;
  if (!storage::encode_decimal_scaled(rating, 5, 2, out.rating_hundredths)) return false;
  image[offset] = static_cast<uint8_t>(out.polarity);
  image[offset + 1] = volts[0];
  image[offset + 2] = volts[1];
  for (int i = 0; i < 4; ++i) image[offset + 3 + i] = rating[i];
  return true;
}

}  // namespace detail

namespace {

int16_t get_short(const uint8_t* p) { return storage::load_s16(p); }
void put_short(uint8_t* p, int16_t v) { storage::store_u16(p, static_cast<uint16_t>(v)); }
int64_t get_dimension(const uint8_t* p) { return storage::decode_decimal_scaled(p, 3, 2); }
bool put_dimension(uint8_t* p, int64_t v) { return storage::encode_decimal_scaled(p, 3, 2, v); }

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
  d.array_descriptors = 4;
  return d;
}

}  // namespace

Output AcRecord::output(int i) const { return detail::get_output(bytes_, kOutput + kOutputSize * (i - 1)); }
bool AcRecord::set_output(int i, const Output& out) {
  return detail::set_output(bytes_, kOutput + kOutputSize * (i - 1), out);
}
int16_t AcRecord::page() const { return get_short(&bytes_[kPage]); }
void AcRecord::set_page(int16_t page) { put_short(&bytes_[kPage], page); }
int64_t AcRecord::length_hundredths() const { return get_dimension(&bytes_[kLength]); }
int64_t AcRecord::width_hundredths() const { return get_dimension(&bytes_[kWidth]); }
int64_t AcRecord::height_hundredths() const { return get_dimension(&bytes_[kHeight]); }
bool AcRecord::set_length_hundredths(int64_t v) { return put_dimension(&bytes_[kLength], v); }
bool AcRecord::set_width_hundredths(int64_t v) { return put_dimension(&bytes_[kWidth], v); }
bool AcRecord::set_height_hundredths(int64_t v) { return put_dimension(&bytes_[kHeight], v); }

int DcRecord::input() const { return static_cast<int>(storage::decode_decimal_scaled(&bytes_[kInput], 3, 0)); }
bool DcRecord::set_input(int volts) { return storage::encode_decimal_scaled(&bytes_[kInput], 3, 0, volts); }
Output DcRecord::output(int i) const { return detail::get_output(bytes_, kOutput + kOutputSize * (i - 1)); }
bool DcRecord::set_output(int i, const Output& out) {
  return detail::set_output(bytes_, kOutput + kOutputSize * (i - 1), out);
}
int16_t DcRecord::page() const { return get_short(&bytes_[kPage]); }
void DcRecord::set_page(int16_t page) { put_short(&bytes_[kPage], page); }

const std::vector<FieldInfo>& ac_fields() {
  using R = AcRecord;
  static const std::vector<FieldInfo> fields = {
      {"MODEL", FieldType::kString, R::kModel, 15},
      {"OUTPUT", FieldType::kGroup, R::kOutput, kOutputSize, 0, 0, kAcOutputs, kOutputSize},
      {"POLARITY", FieldType::kString, R::kOutput, 1, 0, 0, kAcOutputs, kOutputSize},
      {"VOLTS", FieldType::kDecimal, R::kOutput + 1, 2, 3, 0, kAcOutputs, kOutputSize},
      {"RATING", FieldType::kDecimal, R::kOutput + 3, 4, 5, 2, kAcOutputs, kOutputSize},
      {"OUTS", FieldType::kByte, R::kOuts, 1},
      {"MARK_U", FieldType::kString, R::kMarkU, 1},
      {"MARK_C", FieldType::kString, R::kMarkC, 1},
      {"MARK_V", FieldType::kString, R::kMarkV, 1},
      {"MARK_T", FieldType::kString, R::kMarkT, 1},
      {"PAGE", FieldType::kShort, R::kPage, 2},
      {"RATING_UNIT", FieldType::kString, R::kRatingUnit, 2},
      {"TECH", FieldType::kString, R::kTech, 1},
      {"LENGTH", FieldType::kDecimal, R::kLength, 3, 3, 2},
      {"WIDTH", FieldType::kDecimal, R::kWidth, 3, 3, 2},
      {"HEIGHT", FieldType::kDecimal, R::kHeight, 3, 3, 2},
      {"HANDBOOK", FieldType::kString, R::kHandbook, 8},
      {"WATTS", FieldType::kString, R::kWatts, 5},
  };
  return fields;
}

const std::vector<FieldInfo>& dc_fields() {
  using R = DcRecord;
  static const std::vector<FieldInfo> fields = {
      {"MODEL", FieldType::kString, R::kModel, 15},
      {"INPUT", FieldType::kDecimal, R::kInput, 2, 3, 0},
      {"INPUT_RANGE", FieldType::kString, R::kInputRange, 7},
      {"OUTPUT", FieldType::kGroup, R::kOutput, kOutputSize, 0, 0, kDcOutputs, kOutputSize},
      {"POLARITY", FieldType::kString, R::kOutput, 1, 0, 0, kDcOutputs, kOutputSize},
      {"VOLTS", FieldType::kDecimal, R::kOutput + 1, 2, 3, 0, kDcOutputs, kOutputSize},
      {"RATING", FieldType::kDecimal, R::kOutput + 3, 4, 5, 2, kDcOutputs, kOutputSize},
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
  static const storage::FileDeclaration d =
      make_declaration("AC.DAT", "AC", kAcRecordLength, static_cast<uint16_t>(ac_fields().size()));
  return d;
}

const storage::FileDeclaration& dc_declaration() {
  static const storage::FileDeclaration d =
      make_declaration("DC.DAT", "DC", kDcRecordLength, static_cast<uint16_t>(dc_fields().size()));
  return d;
}

}  // namespace kx::app

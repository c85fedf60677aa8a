// A third catalog kind that exists only in the tests: an inverter catalog, DC in, AC out,
// with a record of its own (a battery voltage, four outputs, a waveform letter), its own
// columns and file declaration, and its own test besides the outputs (the model takes the
// requested battery voltage). It is written against the registry's descriptor contract
// (app/catalog_kind.h: KindDescriptor) and no more, so that the matching and what else runs
// over a descriptor can be run on it as on a real kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog_kind.h"
#include "app/records.h"
#include "storage/codec.h"

namespace kx::app::testing {

// The inverter record, 54 bytes: MODEL, BATTERY (the DC input, decimal(3,0) volts), the
// OUTPUT group of 4 entries, OUTS, RATING_UNIT, WAVEFORM ("S" sine, "M" modified sine),
// WATTS. Output numbers run from 1 to 4.
inline constexpr size_t kInverterRecordLength = 54;
inline constexpr int kInverterOutputs = 4;

class InverterRecord : public RecordImage<kInverterRecordLength> {
 public:
  static constexpr size_t kModel = 0, kBattery = 15, kOutput = 17, kOuts = 45, kRatingUnit = 46, kWaveform = 48,
                          kWatts = 49;
  using RecordImage::RecordImage;

  std::string model() const { return text(kModel, kModelLength); }
  int battery() const { return packed_volts(&bytes_[kBattery]); }
  Output output(int i) const { return detail::get_output(bytes_, kOutput + kOutputSize * static_cast<size_t>(i - 1)); }
  int outs() const { return bytes_[kOuts]; }
  std::string watts() const { return text(kWatts, 5); }

  void set_model(std::string_view v) { set(kModel, kModelLength, v); }
  bool set_battery(int volts) {
    return storage::encode_decimal_scaled(&bytes_[kBattery], kVoltsDigits.integer, kVoltsDigits.fraction, volts);
  }
  bool set_output(int i, const Output& out) {
    return detail::set_output(bytes_, kOutput + kOutputSize * static_cast<size_t>(i - 1), out);
  }
  void set_outs(int n) { bytes_[kOuts] = static_cast<uint8_t>(n); }
  void set_rating_unit(std::string_view v) { set(kRatingUnit, 2, v); }
  void set_waveform(char c) { bytes_[kWaveform] = static_cast<uint8_t>(c); }
  void set_watts(std::string_view v) { set(kWatts, 5, v); }
};

struct InverterKind {
  static constexpr const char* kName = "DC/AC";
  static constexpr const char* kTag = "IV";
  static constexpr const char* kWord = "iv";
  static constexpr const char* kDataFile = "IV.DAT";
  static constexpr const char* kMemoFile = "IV.MEM";
  static constexpr const char* kKeyFile = "IV.K01";

  using Record = InverterRecord;
  using Entry = CatalogEntry<InverterKind, kInverterRecordLength, InverterRecord::kWatts>;
  using Table = runtime::MemTable<Entry>;
  using Request = app::Request<InverterKind>;
  static constexpr size_t kRecordLength = kInverterRecordLength;
  static constexpr int kOutputs = kInverterOutputs;
  static constexpr RecordShape kShape{InverterRecord::kOutput, InverterRecord::kOuts, kInverterOutputs,
                                      InverterRecord::kWatts, InverterRecord::kRatingUnit};
  static constexpr RecordFields kFields{.input = true};

  static const std::vector<FieldInfo>& fields() {
    using R = InverterRecord;
    using storage::FieldType;
    const auto size_of = [](Digits d) { return storage::decimal_size(d.integer, d.fraction); };
    static const std::vector<FieldInfo> f = {
        {"MODEL", FieldType::kString, R::kModel, kModelLength},
        {"BATTERY", FieldType::kDecimal, R::kBattery, size_of(kVoltsDigits), kVoltsDigits.integer, kVoltsDigits.fraction},
        {"OUTPUT", FieldType::kGroup, R::kOutput, kOutputSize, 0, 0, kInverterOutputs, kOutputSize},
        {"POLARITY", FieldType::kString, R::kOutput, 1, 0, 0, kInverterOutputs, kOutputSize},
        {"VOLTS", FieldType::kDecimal, R::kOutput + 1, size_of(kVoltsDigits), kVoltsDigits.integer,
         kVoltsDigits.fraction, kInverterOutputs, kOutputSize},
        {"RATING", FieldType::kDecimal, R::kOutput + 3, size_of(kRatingDigits), kRatingDigits.integer,
         kRatingDigits.fraction, kInverterOutputs, kOutputSize},
        {"OUTS", FieldType::kByte, R::kOuts, 1},
        {"RATING_UNIT", FieldType::kString, R::kRatingUnit, 2},
        {"WAVEFORM", FieldType::kString, R::kWaveform, 1},
        {"WATTS", FieldType::kString, R::kWatts, 5},
    };
    return f;
  }
  static const std::vector<Column>& columns() {
    static const std::vector<Column> c = columns_of(fields());
    return c;
  }
  static const storage::FileDeclaration& declaration() {
    static const storage::FileDeclaration d =
        make_declaration(kDataFile, kTag, kRecordLength, static_cast<uint16_t>(fields().size()));
    return d;
  }

  // The request's own criterion: the battery voltage the inverter is to run from.
  struct Criterion {
    int battery_volts = 0;
  };
  // The model's own test: its BATTERY is the requested voltage.
  static bool accepts(const Entry& e, const Request& r, const Collation&) {
    return packed_volts(&e.image[InverterRecord::kBattery]) == r.battery_volts;
  }
  // Not a one-character test: the scan calls accepts.
  static constexpr std::optional<size_t> kLetterAt = std::nullopt;
  static char letter(const Request&) { return ' '; }
};

static_assert(KindDescriptor<InverterKind>);

}  // namespace kx::app::testing

// The CSV fields of a record: each field as its column writes it, quoted only when it must
// be, whatever bytes the record and its memo hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/records.h"
#include "storage/codec.h"
#include "search/csv.h"
#include "search/record_csv.h"

namespace kx::search {
namespace {

// The fields as the columns write them, one string each.
std::string reference(const std::vector<app::Column>& columns, std::span<const uint8_t> image, std::string_view memo) {
  std::string out;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k) out += ',';
    append_csv_field(out, columns[k].text(image, memo));
  }
  return out;
}

// Bytes mostly of printable ASCII and blanks, with commas, quotes, line ends, digits and
// bytes above 127 among them.
std::string some_bytes(std::mt19937& rng, size_t n) {
  static const std::string kPlain = "ABCXYZabc019 -+./  ";
  static const std::string kOdd = ",\"\r\n\x80\xE1\xFF\x01";
  std::string s(n, ' ');
  for (char& c : s) {
    const unsigned r = rng() % 100;
    c = r < 80 ? kPlain[rng() % kPlain.size()] : r < 95 ? kOdd[rng() % kOdd.size()] : static_cast<char>(rng());
  }
  return s;
}

TEST(RecordCsv, FieldsAreWhatTheColumnsWrite) {
  std::mt19937 rng(18);
  for (const auto* columns : {&app::ac_columns(), &app::dc_columns()}) {
    size_t length = 0;
    for (const app::Column& c : *columns) length = std::max(length, c.offset + c.length);
    for (int round = 0; round < 3000; ++round) {
      // Decimals in most records (small ones, a fraction only, negative ones); anything in
      // some.
      std::string image = some_bytes(rng, length);
      if (round % 3) {
        for (const app::Column& c : *columns) {
          if (c.kind != app::ColumnKind::kDecimal) continue;
          int64_t limit = 1;
          for (int i = 0; i < c.digits.integer + c.digits.fraction; ++i) limit *= 10;
          int64_t v = round % 3 == 1 ? static_cast<int64_t>(rng() % static_cast<uint64_t>(limit))
                                     : static_cast<int64_t>(rng() % 1000) % limit;
          if (rng() % 4 == 0) v = -v;
          ASSERT_TRUE(storage::encode_decimal_scaled(reinterpret_cast<uint8_t*>(image.data()) + c.offset,
                                                     c.digits.integer, c.digits.fraction, v));
        }
      }
      const size_t memo_length = round % 4 == 0 ? 0 : rng() % (app::kMemoLength + 1);
      std::string memo = round % 5 == 0 ? std::string(memo_length, ' ') : some_bytes(rng, memo_length);
      if (round % 7 == 0) memo = std::string(rng() % 60, 'x') + std::string(49, ' ') + "tail";
      // Full lines: one, one and a character, two.
      if (round % 11 == 0) memo = std::string(std::vector<size_t>{48, 49, 50, 98, 99}[rng() % 5], 'x');
      const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size());
      std::string out = "head,";
      append_csv_fields(out, *columns, bytes, memo);
      EXPECT_EQ(out, "head," + reference(*columns, bytes, memo)) << "round " << round;
      // A record shorter than the columns: the fields past its end are empty.
      const std::span<const uint8_t> cut = bytes.first(rng() % bytes.size());
      std::string short_out;
      append_csv_fields(short_out, *columns, cut, memo);
      EXPECT_EQ(short_out, reference(*columns, cut, memo)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kx::search

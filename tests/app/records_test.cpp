/*
 * Pins down the byte layout of the AC and DC catalogue records and the column view that reads
 * them. The record tests write through the setters and compare raw bytes, then read a part of the
 * fields back through the getters. The table and declaration tests hold the field lists and file
 * descriptions to those same offsets and lengths. The column tests look a column up by name and
 * let it turn record bytes into text and numbers; the memo is passed separately because it is not
 * part of those bytes. No test shares a record with another.
 */
#include "app/records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kx::app {
namespace {

// Returns a copy, so later changes to the record do not show in it. Nothing checks the range:
// offset + n must not pass the record's end. bytes() is called twice, and both calls must refer to
// the same storage for the iterators to form one range.
std::vector<uint8_t> bytes_at(const auto& rec, size_t offset, size_t n) {
  return {rec.bytes().begin() + offset, rec.bytes().begin() + offset + n};
}

// An output entry takes 7 bytes: polarity 1, volts 2, rating 4. Entry n starts at 15 + 7 * (n -
// 1), which puts entry 5 at 43 and OUTS, right after it, at 50. Ratings and dimensions are passed
// in hundredths.
TEST(Records, AcFieldsLandAtTheirOffsets) {
  AcRecord r;
  r.set_model("QSA-15-5");
  ASSERT_TRUE(r.set_output(1, {'+', 5, 300}));
  ASSERT_TRUE(r.set_output(5, {'-', 120, 1250}));
  r.set_outs(5);
  r.set_mark_u('Y');
  r.set_mark_c('N');
  r.set_mark_v('Y');
  r.set_mark_t(' ');
  r.set_page(-2);
  r.set_rating_unit("A");
  r.set_tech('S');
  ASSERT_TRUE(r.set_length_hundredths(-1250));
  ASSERT_TRUE(r.set_width_hundredths(75));
  ASSERT_TRUE(r.set_height_hundredths(0));
  r.set_handbook("QSASER");
  r.set_watts("150");

  EXPECT_EQ(bytes_at(r, 0, 15), std::vector<uint8_t>({'Q', 'S', 'A', '-', '1', '5', '-', '5', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(bytes_at(r, 15, 7), std::vector<uint8_t>({'+', 0x00, 0x05, 0x00, 0x00, 0x03, 0x00}));  // +5, 3.00
  // The minus lives in the polarity byte alone; the volts decimal stays positive, so its leading
  // half-byte is 0.
  EXPECT_EQ(bytes_at(r, 43, 7), std::vector<uint8_t>({'-', 0x01, 0x20, 0x00, 0x00, 0x12, 0x50}));  // -120, 12.50
  EXPECT_EQ(r.bytes()[50], 5);
  EXPECT_EQ(bytes_at(r, 51, 4), std::vector<uint8_t>({'Y', 'N', 'Y', ' '}));
  // PAGE is a signed 16-bit number, low byte first: -2 is 0xFFFE, stored as FE FF.
  EXPECT_EQ(bytes_at(r, 55, 2), std::vector<uint8_t>({0xFE, 0xFF}));
  // Two fields in one comparison: the unit padded to two characters, then TECH at 59.
  EXPECT_EQ(bytes_at(r, 57, 3), std::vector<uint8_t>({'A', ' ', 'S'}));
  // The first half-byte holds the sign, 8 for negative, followed by the five digits 01250.
  EXPECT_EQ(bytes_at(r, 60, 3), std::vector<uint8_t>({0x80, 0x12, 0x50}));  // -12.5 as decimal(3,2)
  EXPECT_EQ(bytes_at(r, 63, 3), std::vector<uint8_t>({0x00, 0x00, 0x75}));
  EXPECT_EQ(bytes_at(r, 69, 8), std::vector<uint8_t>({'Q', 'S', 'A', 'S', 'E', 'R', ' ', ' '}));
  EXPECT_EQ(bytes_at(r, 77, 5), std::vector<uint8_t>({'1', '5', '0', ' ', ' '}));

  // And back through the getters.
  EXPECT_EQ(r.model(), "QSA-15-5       ");
  EXPECT_EQ(r.output(5), (Output{'-', 120, 1250}));
  EXPECT_DOUBLE_EQ(r.output(5).rating(), 12.5);
  EXPECT_EQ(r.outs(), 5);
  EXPECT_EQ(r.page(), -2);
  EXPECT_EQ(r.length_hundredths(), -1250);
  EXPECT_EQ(r.width_hundredths(), 75);
  EXPECT_EQ(r.handbook(), "QSASER  ");
  EXPECT_EQ(r.watts(), "150  ");
  EXPECT_EQ(r.mark_u(), 'Y');
  EXPECT_EQ(r.tech(), 'S');
}

// The DC record has three output entries from offset 24, so the third starts at 24 + 2 * 7 = 38
// and OUTS follows at 45.
TEST(Records, DcFieldsLandAtTheirOffsets) {
  DcRecord r;
  r.set_model("QDD-24-15");
  ASSERT_TRUE(r.set_input(24));
  r.set_input_range("18-36");
  ASSERT_TRUE(r.set_output(1, {'+', 15, 50}));
  ASSERT_TRUE(r.set_output(3, {'-', 15, 50}));
  r.set_outs(3);
  r.set_page(0);
  r.set_efficiency(82);
  r.set_regulated('Y');
  r.set_rating_unit("A");
  r.set_info1("QDDSER");
  r.set_info2("WIDEIN");
  r.set_watts("15");

  // A packed decimal shows its digits in hex: 24 is stored as 0x24, not as 0x18.
  EXPECT_EQ(bytes_at(r, 15, 2), std::vector<uint8_t>({0x00, 0x24}));
  EXPECT_EQ(bytes_at(r, 17, 7), std::vector<uint8_t>({'1', '8', '-', '3', '6', ' ', ' '}));
  EXPECT_EQ(bytes_at(r, 24, 7), std::vector<uint8_t>({'+', 0x00, 0x15, 0x00, 0x00, 0x00, 0x50}));
  EXPECT_EQ(bytes_at(r, 38, 7), std::vector<uint8_t>({'-', 0x00, 0x15, 0x00, 0x00, 0x00, 0x50}));
  EXPECT_EQ(r.bytes()[45], 3);
  EXPECT_EQ(bytes_at(r, 46, 2), std::vector<uint8_t>({0, 0}));
  // Efficiency is a plain binary byte, unlike the decimals: 82 is 0x52 here.
  EXPECT_EQ(r.bytes()[48], 82);
  EXPECT_EQ(r.bytes()[49], 'Y');
  EXPECT_EQ(bytes_at(r, 50, 2), std::vector<uint8_t>({'A', ' '}));
  EXPECT_EQ(r.info1(), "QDDSER  ");
  EXPECT_EQ(bytes_at(r, 60, 8), std::vector<uint8_t>({'W', 'I', 'D', 'E', 'I', 'N', ' ', ' '}));
  EXPECT_EQ(bytes_at(r, 68, 5), std::vector<uint8_t>({'1', '5', ' ', ' ', ' '}));
  EXPECT_EQ(r.input(), 24);
  EXPECT_EQ(r.output(3), (Output{'-', 15, 50}));
  EXPECT_EQ(r.efficiency(), 82);
}

TEST(Records, ValuesThatDoNotFitAreRefusedAndNothingChanges) {
  AcRecord r;
  ASSERT_TRUE(r.set_output(1, {'+', 12, 100}));
  EXPECT_FALSE(r.set_output(1, {'+', 1000, 100}));          // VOLTS has 3 digits
  // 10000000 hundredths are 100000.00, one digit more than the seven that RATING holds.
  EXPECT_FALSE(r.set_output(1, {'+', 12, 10000000}));       // RATING at most 99999.99
  EXPECT_FALSE(r.set_length_hundredths(100000));            // 999.99 at most
  EXPECT_EQ(r.output(1), (Output{'+', 12, 100}));
  DcRecord d;
  EXPECT_FALSE(d.set_input(1000));
  // The largest three-digit value still fits, which fixes the limit from both sides.
  EXPECT_TRUE(d.set_input(999));
}

TEST(Records, TextsAreCutAndPaddedToTheirFields) {
  AcRecord r;
  r.set_model("A-MODEL-NUMBER-TOO-LONG");
  r.set_watts("12");
  EXPECT_EQ(r.model(), "A-MODEL-NUMBER-");
  EXPECT_EQ(r.watts(), "12   ");
  // Byte 15 is the polarity of output 1. It was never set, so it must still hold the zero of a new
  // record.
  EXPECT_EQ(r.bytes()[15], 0) << "the next field is untouched";
}

// The field tables agree with the record layouts: every plain field and every array
// element lies inside the record, none overlaps another, and together they cover it.
TEST(Records, FieldTablesCoverTheRecords) {
  struct Case {
    const std::vector<FieldInfo>* fields;
    size_t length;
    size_t count;
  };
  for (const Case& c : {Case{&ac_fields(), kAcRecordLength, 18}, Case{&dc_fields(), kDcRecordLength, 15}}) {
    EXPECT_EQ(c.fields->size(), c.count);
    // Counts for each byte how many field elements claim it.
    std::vector<int> owner(c.length, 0);
    for (const FieldInfo& f : *c.fields) {
      // The group spans the same bytes as its members; counting both would report every output
      // byte as an overlap.
      if (f.type == storage::FieldType::kGroup) continue;  // its members are counted
      for (int e = 0; e < f.elements; ++e)
        for (size_t b = 0; b < f.length; ++b) {
          // The third VOLTS of the AC record, for example, starts at 16 + 2 * 7 = 30. A plain
          // field needs an element count of 1, or its bytes would stay unclaimed.
          const size_t at = f.offset + e * f.element_step + b;
          // Has to stop the test here, since the next line would index past the end of owner.
          ASSERT_LT(at, c.length) << f.name;
          EXPECT_EQ(owner[at]++, 0) << f.name << " overlaps at " << at;
        }
      if (f.type == storage::FieldType::kDecimal) {
        // Half a byte per digit plus one for the sign, rounded up to whole bytes: 5 + 2 digits
        // take 4 bytes.
        EXPECT_EQ(f.length, storage::decimal_size(f.int_digits, f.frac_digits)) << f.name;
      }
    }
    // The loop above finds overlaps; this one finds gaps, bytes left at 0.
    for (size_t b = 0; b < c.length; ++b) EXPECT_EQ(owner[b], 1) << "byte " << b;
  }
}

TEST(Records, Declarations) {
  struct Case {
    const storage::FileDeclaration* decl;
    const char* name;
    const char* prefix;
    size_t length;
    uint16_t fields;
  };
  for (const Case& c : {Case{&ac_declaration(), "AC.DAT", "AC", 82, 18}, Case{&dc_declaration(), "DC.DAT", "DC", 73, 15}}) {
    SCOPED_TRACE(c.name);
    const storage::FileDeclaration& d = *c.decl;
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.prefix, c.prefix);
    EXPECT_EQ(d.attributes, 0x0028);
    EXPECT_EQ(d.record_length, c.length);
    // 11 lines of 49 characters.
    EXPECT_EQ(d.memo_length, 539u);
    EXPECT_EQ(d.memo_name, "COMMENTS");
    EXPECT_EQ(d.record_name, "RECORD");
    EXPECT_EQ(d.field_descriptors, c.fields);
    EXPECT_EQ(d.array_descriptors, 4);
    ASSERT_EQ(d.keys.size(), 1u);
    const storage::KeyDeclaration& k = d.keys[0];
    EXPECT_FALSE(k.is_index);
    EXPECT_EQ(k.attributes, 0x20);
    EXPECT_EQ(k.length, 15u);
    ASSERT_EQ(k.components.size(), 1u);
    // The key is the whole MODEL field, so a lookup value has to be padded with blanks to 15
    // characters.
    EXPECT_EQ(k.components[0].type, storage::FieldType::kString);
    EXPECT_EQ(k.components[0].offset, 0u);
    EXPECT_EQ(k.components[0].length, 15u);
  }
}

std::string names(const std::vector<Column>& columns) {
  std::string out;
  for (const Column& c : columns) out += (out.empty() ? "" : ",") + c.name;
  return out;
}

// The columns come from the field list: OUTPUT members numbered by entry, the group left
// out, COMMENTS last; the names are those of kxcat's CSV header.
TEST(RecordColumns, AreTheFieldListExpanded) {
  EXPECT_EQ(names(ac_columns()),
            "MODEL,POLARITY1,VOLTS1,RATING1,POLARITY2,VOLTS2,RATING2,POLARITY3,VOLTS3,RATING3,POLARITY4,VOLTS4,"
            "RATING4,POLARITY5,VOLTS5,RATING5,OUTS,MARK_U,MARK_C,MARK_V,MARK_T,PAGE,RATING_UNIT,TECH,LENGTH,WIDTH,"
            "HEIGHT,HANDBOOK,WATTS,COMMENTS");
  EXPECT_EQ(names(dc_columns()),
            "MODEL,INPUT,INPUT_RANGE,POLARITY1,VOLTS1,RATING1,POLARITY2,VOLTS2,RATING2,POLARITY3,VOLTS3,RATING3,OUTS,"
            "PAGE,EFFICIENCY,REGULATED,RATING_UNIT,INFO1,INFO2,WATTS,COMMENTS");
  const Column* volts3 = find_column(dc_columns(), "VOLTS3");
  ASSERT_NE(volts3, nullptr);
  // Skips two whole entries and the polarity byte of the third: 24 + 14 + 1 = 39. The output
  // number beside it counts from 1.
  EXPECT_EQ(volts3->offset, DcRecord::kOutput + 2 * kOutputSize + 1);
  EXPECT_EQ(volts3->output, 3);
  EXPECT_EQ(find_column(ac_columns(), "OUTPUT"), nullptr);
}

TEST(RecordColumns, ReadARecordAsTextAndNumber) {
  AcRecord r;
  r.set_model("QSA-15-5");
  ASSERT_TRUE(r.set_output(1, {'+', 5, 300}));
  ASSERT_TRUE(r.set_output(2, {'-', 12, 25}));
  ASSERT_TRUE(r.set_output(3, {'+', 99, 9999}));  // beyond OUTS: never shown
  r.set_outs(2);
  r.set_mark_u('Y');
  r.set_mark_c(' ');
  r.set_page(-2);
  r.set_tech('S');
  ASSERT_TRUE(r.set_length_hundredths(75));
  // The literal is split because a hex escape takes in all hex digits that follow it, and would
  // swallow the "15".
  r.set_handbook("\xF1" "15");  // code page 437 "±"
  r.set_watts("15");
  struct Case {
    const char* column;
    std::string text;
    // Empty for text columns, even when they hold digits as WATTS does, and for outputs beyond
    // OUTS.
    std::optional<double> number;
  };
  const std::vector<Case> cases = {
      {"MODEL", "QSA-15-5", std::nullopt}, {"POLARITY2", "-", std::nullopt}, {"VOLTS1", "5", 5.0},
      {"RATING1", "3.00", 3.0},            {"RATING2", "0.25", 0.25},        {"VOLTS3", "", std::nullopt},
      {"RATING3", "", std::nullopt},       {"POLARITY3", "", std::nullopt},  {"OUTS", "2", 2.0},
      {"PAGE", "-2", -2.0},                {"LENGTH", "0.75", 0.75},         {"HANDBOOK", "\xC2\xB1" "15", std::nullopt},
      {"MARK_C", "", std::nullopt},        {"WATTS", "15", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const Column* col = find_column(ac_columns(), c.column);
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->text(r.bytes()), c.text);
    EXPECT_EQ(col->number(r.bytes()), c.number);
    // The prefix shows that append_text adds to the string instead of replacing it.
    std::string appended = "x,";
    col->append_text(appended, r.bytes());
    EXPECT_EQ(appended, "x," + c.text);
  }
  // The memo as its 49-character lines.
  const Column* comments = find_column(ac_columns(), "COMMENTS");
  ASSERT_NE(comments, nullptr);
  // The second line is b, 3 and 45 blanks, 49 characters in all, so c starts the third. The blanks
  // are cut on reading.
  const std::string memo = std::string(49, 'a') + "b   " + std::string(45, ' ') + "c";
  EXPECT_EQ(comments->text(r.bytes(), memo), std::string(49, 'a') + "\nb\nc");
  std::string appended = "x,";
  comments->append_text(appended, r.bytes(), memo);
  EXPECT_EQ(appended, "x," + std::string(49, 'a') + "\nb\nc");
}

TEST(RecordColumns, DecimalsKeepTheirFractionDigits) {
  const Column* length = find_column(ac_columns(), "LENGTH");
  ASSERT_NE(length, nullptr);
  // -5 is the telling case: its whole part is 0 and carries no sign, so the minus must come from
  // the value itself.
  for (auto [hundredths, text] : {std::pair<int64_t, const char*>{0, "0.00"}, {5, "0.05"}, {75, "0.75"},
                                  {100, "1.00"}, {1234, "12.34"}, {-5, "-0.05"}, {-1234, "-12.34"}}) {
    SCOPED_TRACE(hundredths);
    AcRecord r;
    ASSERT_TRUE(r.set_length_hundredths(hundredths));
    EXPECT_EQ(length->text(r.bytes()), text);
  }
}

TEST(RecordColumns, MemoLinesRoundTrip) {
  struct Case {
    std::string text, memo;
  };
  // Each line but the last is filled up to 49 characters: "one" gets 46 blanks, and an empty line
  // adds 49 more. The last line stays unpadded, so a memo's length need not be a multiple of 49.
  const std::vector<Case> cases = {
      {"", ""},
      {"one", "one"},
      {"one\ntwo", "one" + std::string(46, ' ') + "two"},
      {"one\n\nthree", "one" + std::string(46 + 49, ' ') + "three"},
      // A break right after a full line only ends that line.
      {std::string(49, 'x') + "\nnext", std::string(49, 'x') + "next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(memo_from_lines(c.text), c.memo);
    EXPECT_EQ(memo_lines(c.memo), c.text);
  }
}

}  // namespace
}  // namespace kx::app

/*
 * Checks the byte forms of stored fields and of the key values built from them. Stored numbers are
 * encoded, decoded and read in sequence through a bounds-checked reader; key values are then
 * compared as plain bytes, which must give the order of the numbers behind them. Equal numbers
 * stored in different forms must also yield one key. Strings take their own path, through
 * upper-casing and a collating table, and only the last test needs a current runtime for its
 * tables.
 */
#include "storage/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/headless.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "storage/key_file.h"

namespace kx::storage {
namespace {

using V = std::vector<uint8_t>;

// i and f are the digits before and after the decimal point, and scaled is the value times 10 to
// the power f: -12.5 with f = 2 is -1250.
struct DecimalCase {
  int i, f;
  int64_t scaled;
  V bytes;
};

// A sign nibble comes first, then one digit per nibble with leading zeros. For 3 and 2 digits,
// -1250 becomes 8 0 1 2 5 0, which is 80 12 50.
TEST(Decimal, EncodesAndDecodesTheWorkedExamples) {
  const DecimalCase cases[] = {
      {3, 2, -1250, {0x80, 0x12, 0x50}},
      {1, 2, 725, {0x07, 0x25}},
      {3, 0, 120, {0x01, 0x20}},
      {3, 0, 0, {0x00, 0x00}},
      {5, 2, 1234567, {0x01, 0x23, 0x45, 0x67}},
      {5, 2, -1, {0x80, 0x00, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(decimal_size(c.i, c.f), c.bytes.size());
    // Filled with a non-zero pattern so that a byte or nibble the encoder leaves alone shows up in
    // the comparison.
    V out(c.bytes.size(), 0xEE);
    ASSERT_TRUE(encode_decimal_scaled(out.data(), c.i, c.f, c.scaled)) << c.scaled;
    EXPECT_EQ(out, c.bytes) << c.scaled;
    EXPECT_EQ(decode_decimal_scaled(c.bytes.data(), c.i, c.f), c.scaled);
  }
  const V minus_12_5{0x80, 0x12, 0x50};
  EXPECT_DOUBLE_EQ(decode_decimal(minus_12_5.data(), 3, 2), -12.5);
}

// The first byte's high nibble carries the sign in its top bit and its other three bits are
// ignored: F1 23 is -123, 71 23 is 123.
TEST(Decimal, ReadsTheSignFromBit7Only) {
  const V plain{0x81, 0x23}, other_sign_bits{0x91, 0x23}, all_sign_bits{0xF1, 0x23}, positive{0x71, 0x23};
  EXPECT_EQ(decode_decimal_scaled(plain.data(), 3, 0), -123);
  EXPECT_EQ(decode_decimal_scaled(other_sign_bits.data(), 3, 0), -123);
  EXPECT_EQ(decode_decimal_scaled(all_sign_bits.data(), 3, 0), -123);
  EXPECT_EQ(decode_decimal_scaled(positive.data(), 3, 0), 123);
}

// Three digits hold -999 to 999. A refused value must leave the output untouched, so a caller's
// record is not half overwritten.
TEST(Decimal, RefusesValuesThatDoNotFit) {
  V out{0xAA, 0xBB};
  EXPECT_FALSE(encode_decimal_scaled(out.data(), 3, 0, 1000));
  EXPECT_FALSE(encode_decimal_scaled(out.data(), 3, 0, -1000));
  EXPECT_EQ(out, (V{0xAA, 0xBB}));
  EXPECT_TRUE(encode_decimal_scaled(out.data(), 3, 0, -999));
  EXPECT_EQ(out, (V{0x89, 0x99}));
}

TEST(Reader, ReadsEveryFieldTypeAndStopsAtTheEnd) {
  // The fields lie back to back, without alignment, at offsets 0, 2, 6, 14, 15 and 18, 21 bytes in
  // all.
  V b(2 + 4 + 8 + 1 + 3 + 3, 0);
  store_u16(b.data(), static_cast<uint16_t>(-2));
  store_u32(b.data() + 2, static_cast<uint32_t>(-70000));
  store_f64(b.data() + 6, -2.5);
  b[14] = 200;
  b[15] = 0x80, b[16] = 0x12, b[17] = 0x50;
  b[18] = 'A', b[19] = 'B', b[20] = ' ';
  Reader r(b);
  int16_t s;
  int32_t l;
  double d;
  uint8_t u;
  int64_t dec;
  std::string t;
  // The && chain runs from left to right and stops at the first failure, so the calls consume the
  // fields in the order they were stored.
  ASSERT_TRUE(r.s16(s) && r.s32(l) && r.f64(d) && r.u8(u) && r.decimal(3, 2, dec) && r.text(3, t));
  EXPECT_EQ(s, -2);
  EXPECT_EQ(l, -70000);
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(u, 200);
  EXPECT_EQ(dec, -1250);
  EXPECT_EQ(t, "AB ");
  EXPECT_EQ(r.remaining(), 0u);
  uint16_t x = 7;
  EXPECT_FALSE(r.u16(x));
  EXPECT_EQ(x, 7);
  EXPECT_FALSE(r.skip(1));

  Reader partial(Bytes(b.data(), 3));
  uint32_t y = 9;
  EXPECT_FALSE(partial.u32(y));
  EXPECT_EQ(partial.position(), 0u);  // a failed read leaves the position
  EXPECT_EQ(y, 9u);
  int64_t z = 11;
  // The skip succeeds and moves to 1; the decimal then fails without moving further, so the
  // position stays 1 and not 0.
  EXPECT_FALSE(partial.skip(1) && partial.decimal(3, 2, z));  // 3 bytes wanted, 2 left
  EXPECT_EQ(partial.position(), 1u);
  EXPECT_EQ(z, 11);
}

// Each row: values in ascending numeric order; their key encodings must sort the same way.
template <class T, class Enc>
void expect_ascending(const std::vector<T>& values, size_t n, Enc enc) {
  std::vector<V> keys;
  for (T v : values) {
    V k(n);
    enc(v, k.data());
    keys.push_back(k);
  }
  // Vectors of unsigned bytes compare from the first byte on, as key values do. The comparison is
  // strict, so two neighbouring values sharing one key fail too.
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << "at " << i;
}

TEST(KeyEncoding, NegativesSortFirstForEveryNumericType) {
  expect_ascending<int16_t>({-32768, -2, -1, 0, 1, 2, 32767}, 2, [](int16_t v, uint8_t* o) { key_short(v, o); });
  expect_ascending<int32_t>({INT32_MIN, -70000, -2, -1, 0, 1, 70000, INT32_MAX}, 4,
                            [](int32_t v, uint8_t* o) { key_long(v, o); });
  // Reals hold sign and magnitude, so flipping the sign bit alone would put -1 below -2. Negatives
  // need their other bits reversed in order as well.
  expect_ascending<double>({-1e300, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 1e300}, 8,
                           [](double v, uint8_t* o) { key_real(v, o); });
  // A decimal key is built from the stored bytes, not from the number, so each value is encoded
  // first.
  expect_ascending<int64_t>({-999, -120, -2, -1, 0, 1, 2, 120, 999}, 2, [](int64_t v, uint8_t* o) {
    uint8_t stored[2];
    ASSERT_TRUE(encode_decimal_scaled(stored, 3, 0, v));
    key_decimal(stored, 2, 3, o, 2);
  });
}

// The key value of one decimal or real field, built as a key file builds it.
V field_key(const KeyComponent& c, const V& stored) {
  // The component covers the whole stored value and the byte map changes nothing, so any
  // difference between two keys comes from the encoding of the field type.
  KeyDeclaration key{false, 0, stored.size(), {c}};
  ByteMap identity{};
  for (int i = 0; i < 256; ++i) identity[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  V out(stored.size());
  build_key_value(key, identity, stored, out.data());
  return out;
}

// -0.0 and 0.0 compare equal as doubles but differ in their sign bit, which the stored bytes keep.
V real_bytes(double d) {
  V b(8);
  store_f64(b.data(), d);
  return b;
}

// Two stored forms of one value give one key value, and the keys keep the values' order.
TEST(KeyEncoding, EqualDecimalAndRealValuesGiveEqualKeys) {
  // After the offset come the size in bytes and the digits before and after the point: a sign
  // nibble and three digits fill 2 bytes.
  const KeyComponent d30{FieldType::kDecimal, 0, 2, 3, 0};
  const KeyComponent d20{FieldType::kDecimal, 0, 2, 2, 0};  // a spare nibble at the end
  const KeyComponent d32{FieldType::kDecimal, 0, 3, 3, 2};
  const KeyComponent real{FieldType::kReal, 0, 8};
  const struct {
    const char* name;
    KeyComponent c;
    V a, b;
  } same[] = {
      {"-123, sign nibble 8 or 9", d30, {0x81, 0x23}, {0x91, 0x23}},
      {"-123, sign nibble 8 or F", d30, {0x81, 0x23}, {0xF1, 0x23}},
      {"123, sign nibble 0 or 1", d30, {0x01, 0x23}, {0x11, 0x23}},
      {"-0 and 0", d30, {0x80, 0x00}, {0x00, 0x00}},
      {"-0 with sign nibble 9 and 0", d30, {0x90, 0x00}, {0x00, 0x00}},
      {"-0.00 and 0.00", d32, {0x80, 0x00, 0x00}, {0x00, 0x00, 0x00}},
      {"12 with the spare nibble 0 or F", d20, {0x01, 0x20}, {0x01, 0x2F}},
      {"-12 with the spare nibble 0 or 5", d20, {0x81, 0x20}, {0x81, 0x25}},
      {"real -0 and 0", real, real_bytes(-0.0), real_bytes(0.0)},
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field_key(c.c, c.a), field_key(c.c, c.b));
  }
  // In value order, each value in the forms above.
  const std::vector<std::vector<V>> ascending = {
      {{0x99, 0x99}, {0x89, 0x99}},
      {{0x81, 0x23}, {0x91, 0x23}, {0xF1, 0x23}},
      {{0x80, 0x01}, {0xC0, 0x01}},
      {{0x00, 0x00}, {0x80, 0x00}, {0x90, 0x00}, {0x70, 0x00}},
      {{0x00, 0x01}, {0x70, 0x01}},
      {{0x09, 0x99}},
  };
  // Every form of a value is compared with every form of the next one up, so minus zero, 80 00,
  // must sort above -1 and below 1 just as 00 00 does.
  for (size_t i = 1; i < ascending.size(); ++i)
    for (const V& lower : ascending[i - 1])
      for (const V& higher : ascending[i]) EXPECT_LT(field_key(d30, lower), field_key(d30, higher)) << i;
  EXPECT_LT(field_key(real, real_bytes(-1.0)), field_key(real, real_bytes(-0.0)));
  EXPECT_LT(field_key(real, real_bytes(0.0)), field_key(real, real_bytes(1e-300)));
}

// Flipping the top bit moves negatives below positives in a byte comparison: 1 goes from 00 01 to
// 80 01, and -1 from FF FF to 7F FF.
TEST(KeyEncoding, ShortAndLongAreBigEndianWithTheSignInverted) {
  uint8_t s[2], l[4];
  key_short(1, s);
  EXPECT_EQ(V(s, s + 2), (V{0x80, 0x01}));
  key_short(-1, s);
  EXPECT_EQ(V(s, s + 2), (V{0x7F, 0xFF}));
  key_long(0x01020304, l);
  EXPECT_EQ(V(l, l + 4), (V{0x81, 0x02, 0x03, 0x04}));
}

// Trailing blanks stay, and input beyond 300 characters is cut: 400 letters give 300.
TEST(KeyEncoding, StringsUpperCaseOnlyLettersWhenCaseInsensitive) {
  const runtime::TextTables tables;
  EXPECT_EQ(key_string(tables, "ab-12/x ", true), "AB-12/X ");
  EXPECT_EQ(key_string(tables, "ab-12/x ", false), "ab-12/x ");
  EXPECT_EQ(key_string(tables, std::string(400, 'q'), true), std::string(300, 'Q'));
}

// The runtime must be current before the localisation is set. Upper-casing comes before collating:
// 'a' becomes 'A', 65, and then 190; collated directly it would give 158.
TEST(KeyEncoding, StringsGoThroughTheCollatingTable) {
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope(backend);
  runtime::Localisation loc;
  loc.collate = true;
  for (int i = 0; i < 256; ++i) loc.collating[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  runtime::set_localisation(loc);
  const std::string k = key_string(runtime::text_tables(), "a", true);
  EXPECT_EQ(static_cast<uint8_t>(k[0]), 255 - 'A');
}

}  // namespace
}  // namespace kx::storage
